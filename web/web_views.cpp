#include "web/web_views.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "core/config/error_log.h"
#include "platform/module.h"
#include "web/web_environment.h"

namespace quillon {
namespace {

const TWebViews* started = nullptr;

}  // namespace

const TWebViews& WebViews() {
  if (started) return *started;
  const TWebViews* views = platform::ProgramModule(kWebViewsModule).Entry<TWebViewsEntry>(kWebViewsEntry)();
  // The module holds its own copy of the web code: it reaches the MMS
  // frame that this side registers through the environment.
  TWebEnvironment environment = WebEnvironment();
  if (!environment.Target) environment.Target = CurrentMMSTarget;
  views->Start(environment, InstalledErrorLog());
  started = views;
  return *started;
}

bool WebViewsLoaded() { return started != nullptr; }

namespace {

QWidget* NoticeLabel(QWidget* parent, const char* text, const char* name) {
  auto* notice = new QLabel(QString::fromUtf8(text), parent);
  notice->setObjectName(QString::fromLatin1(name));
  notice->setAlignment(Qt::AlignCenter);
  notice->setWordWrap(true);
  notice->setMargin(12);
  return notice;
}

// The root case's notice, a box in the middle of the page's place, so that
// it reads as a notice and not as a page that failed to draw. It wraps to
// the place it is given, down to the MMS page's material column of 150
// pixels: lines of a readable length where there is room. Its one long
// word, the variable's name, breaks after its underscores (a zero-width
// space) only where the place is too narrow to hold it whole.
class TRootNoticePlace : public QWidget {
 public:
  explicit TRootNoticePlace(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 16, 8, 16);
    notice_ = static_cast<QLabel*>(NoticeLabel(this, kWebPagesAsRootText, "lbWebPagesAsRoot"));
    notice_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    notice_->setMaximumWidth(420);
    notice_->setStyleSheet(QStringLiteral("QLabel { background: #fff8e1; border: 1px solid #e0b84f; color: #5a4300; }"));
    notice_->ensurePolished();
    whole_width_ = notice_->minimumSizeHint().width();
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(notice_);
    row->addStretch(1);
    layout->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(2);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const QMargins margins = layout()->contentsMargins();
    QString text = QString::fromUtf8(kWebPagesAsRootText);
    if (width() - margins.left() - margins.right() < whole_width_) {
      text.replace(QLatin1Char('_'), QStringLiteral("_\u200B"));
    }
    if (notice_->text() != text) notice_->setText(text);
  }

 private:
  QLabel* notice_;
  int whole_width_ = 0;  // the narrowest the notice is with the name whole
};

}  // namespace

QWidget* WebViewsMissingNotice(QWidget* parent, const std::string& reason) {
  WriteErrorLog(reason);
  return NoticeLabel(parent, kWebViewsMissingText, "lbWebViewsMissing");
}

QWidget* WebPagesAsRootNotice(QWidget* parent, const std::string& where) {
  WriteErrorLog(where + ": 浏览器沙箱开启时无法以root身份显示网页。");
  return new TRootNoticePlace(parent);
}

}  // namespace quillon
