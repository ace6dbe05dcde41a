/*
 * Shows the account page in an embedded browser, or a notice in its place when the browser cannot
 * start as root.
 */
#include "web/web_home_page.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "web/web_environment.h"
#include "web/web_view.h"
#include "web/web_views.h"

namespace quillon {

namespace {
const QUrl kBlank(QStringLiteral("about:blank"));
}

TfrmWebHome::TfrmWebHome(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmWebHome"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  lbLoading = new QLabel(QStringLiteral("正在加载网页,请稍候..."), this);
  lbLoading->setObjectName(QStringLiteral("lbLoading"));
  lbLoading->setVisible(false);
  layout->addWidget(lbLoading);
  if (!WebEngineCanStart()) {
    EmbWBHome = nullptr;
    layout->addWidget(WebPagesAsRootNotice(this, "账户页面"), 1);
    return;
  }
  EmbWBHome = NewWebView(this, "EmbWBHome");
  layout->addWidget(EmbWBHome, 1);
  connect(EmbWBHome, &QWebEngineView::loadFinished, this, [this] { OnLoaded(); });
}

void TfrmWebHome::Open(const std::string& url) {
  // Without a browser, opening does nothing.
  if (!EmbWBHome) return;
  // Each open goes through about:blank first. The real address waits in pending_ until that blank
  // load finishes.
  pending_ = QUrl(QString::fromStdString(url));
  lbLoading->setVisible(true);
  EmbWBHome->setUrl(kBlank);
}

void TfrmWebHome::OnLoaded() {
  // The blank page is up: now the real one.
  if (!pending_.isEmpty() && EmbWBHome->url() == kBlank) {
    const QUrl next = pending_;
    pending_.clear();
    EmbWBHome->setUrl(next);
    return;
  }
  // The loading label is hidden only once no address is waiting, that is, after the real page's
  // load.
  if (pending_.isEmpty()) lbLoading->setVisible(false);
}

}  // namespace quillon
