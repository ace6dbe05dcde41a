#include "web/mms_more_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <exception>

#include "core/config/error_log.h"
#include "web/external_container.h"
#include "web/web_environment.h"
#include "web/web_view.h"

namespace quillon {

namespace {

QPointer<TfrmMMSMore>& TheWindow() {
  static QPointer<TfrmMMSMore> window;
  return window;
}

}  // namespace

TfrmMMSMore::TfrmMMSMore(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("frmMMSMore"));
  setWindowTitle(QStringLiteral("彩信"));
  // The system menu and the close button only: no minimise or maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  wbMore = NewWebView(this, "wbMore");
  // The material page offers no context menu (the browser's own would
  // allow "back", "reload" and "view source").
  wbMore->setContextMenuPolicy(Qt::NoContextMenu);
  layout->addWidget(wbMore);
  resize(800, 600);
  trWebShow = new QTimer(this);
  trWebShow->setObjectName(QStringLiteral("trWebShow"));
  trWebShow->setSingleShot(true);
  trWebShow->setInterval(200);
  connect(trWebShow, &QTimer::timeout, this, [this] { OnWebShow(); });
}

TfrmMMSMore::~TfrmMMSMore() {
  // The channel and scripts leave the page before the view goes.
  container_.reset();
}

void TfrmMMSMore::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!container_) trWebShow->start();
}

void TfrmMMSMore::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Freed later: from now on the next call makes a new window.
  if (TheWindow() == this) TheWindow() = nullptr;
}

void TfrmMMSMore::OnWebShow() {
  try {
    if (!container_) container_ = std::make_unique<TExternalContainer>(wbMore);
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("素材窗口: ") + e.what());
  }
  if (!url_.empty()) wbMore->setUrl(QUrl(QString::fromStdString(url_)));
}

bool ShowMMSMoreWindow(const std::string& url, const std::string& caption) {
  try {
    QPointer<TfrmMMSMore>& window = TheWindow();
    if (window) {
      window->setWindowTitle(QString::fromStdString(caption));
      window->SetURL(url);
      if (window->isHidden()) window->show();
      // Before the first navigation the timer takes the new address.
      if (window->Container() && !url.empty()) window->wbMore->setUrl(QUrl(QString::fromStdString(url)));
      window->raise();
      window->activateWindow();
      return true;
    }
    if (!WebEngineCanStart()) {
      WriteErrorLog("素材窗口: 浏览器沙箱开启时无法以root身份显示网页。");
      return false;
    }
    window = new TfrmMMSMore();
    window->setWindowTitle(QString::fromStdString(caption));
    window->SetURL(url);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = window->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      window->move(frame.topLeft());
    }
    window->show();
    return true;
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("素材窗口: ") + e.what());
    return false;
  }
}

void CloseMMSMoreWindow() {
  if (TfrmMMSMore* window = TheWindow()) window->close();
}

TfrmMMSMore* MMSMoreWindow() { return TheWindow(); }

}  // namespace quillon
