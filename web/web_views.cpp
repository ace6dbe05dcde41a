#include "web/web_views.h"

#include <QLabel>
#include <QHBoxLayout>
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

}  // namespace

QWidget* WebViewsMissingNotice(QWidget* parent, const std::string& reason) {
  WriteErrorLog(reason);
  return NoticeLabel(parent, kWebViewsMissingText, "lbWebViewsMissing");
}

QWidget* WebPagesAsRootNotice(QWidget* parent, const std::string& where) {
  WriteErrorLog(where + ": 浏览器沙箱开启时无法以root身份显示网页。");
  // A box in the middle of the page's place, so that it reads as a notice
  // and not as a page that failed to draw.
  auto* place = new QWidget(parent);
  auto* layout = new QVBoxLayout(place);
  layout->setContentsMargins(16, 16, 16, 16);
  auto* notice = static_cast<QLabel*>(NoticeLabel(place, kWebPagesAsRootText, "lbWebPagesAsRoot"));
  notice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  notice->setFixedWidth(420);
  notice->setStyleSheet(QStringLiteral("QLabel { background: #fff8e1; border: 1px solid #e0b84f; color: #5a4300; }"));
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(notice);
  row->addStretch(1);
  layout->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(2);
  return place;
}

}  // namespace quillon
