/*
 * Builds the always-on-top assistant window: a web view, or a notice where Qt WebEngine cannot
 * start, sits above the checkbox. The view loads the configured Url, and after each load the
 * page's border and scroll bars are stripped. ShowAssistantWindow keeps one window through a
 * static QPointer, which Qt clears when the window deletes itself on close. Every close reports
 * the checkbox choice through SaveChoice.
 */
#include "web/assistant_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "core/config/error_log.h"
#include "web/web_environment.h"
#include "web/web_view.h"
#include "web/web_views.h"

namespace quillon {

TFrmSMSAssistant::TFrmSMSAssistant(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      s_(std::move(services)) {
  setObjectName(QStringLiteral("FrmSMSAssistant"));
  setWindowTitle(QStringLiteral("Quillon-小秘书"));
  // Deleted on close: the QPointer in TheWindow then reads null, and the next ShowAssistantWindow
  // builds a fresh window.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 4);
  if (WebEngineCanStart()) {
    wb1 = NewWebView(this, "wb1");
    layout->addWidget(wb1, 1);
  } else {
    // The window still comes, with its box for the day: the user learns why
    // no page shows, and can stop it for today.
    wb1 = nullptr;
    layout->addWidget(WebPagesAsRootNotice(this, "每日助手"), 1);
  }
  chkTodayNotice = new QCheckBox(QStringLiteral("今日不再显示"), this);
  chkTodayNotice->setObjectName(QStringLiteral("chkTodayNotice"));
  layout->addWidget(chkTodayNotice, 0, Qt::AlignRight);
  setFixedSize(560, 430);
  // Without a web view there is nothing to watch or load; an empty Url also leaves the view blank.
  if (!wb1) return;
  connect(wb1, &QWebEngineView::loadFinished, this, [this](bool ok) { OnLoaded(ok); });
  if (!s_.Url.empty()) wb1->setUrl(QUrl(QString::fromStdString(s_.Url)));
}

// The page is made for a frame without border or scroll bars; a page that
// cannot take the change stays as it is.
void TFrmSMSAssistant::OnLoaded(bool) {
  wb1->page()->runJavaScript(QStringLiteral(
      "(function () { try { if (!document.body) return; document.body.style.border = 'none';"
      " document.body.style.overflow = 'hidden'; document.documentElement.style.overflow = 'hidden';"
      " } catch (e) {} })();"));
}

void TFrmSMSAssistant::closeEvent(QCloseEvent* event) {
  // && binds before ?:, so Today() is saved only when the box is ticked and a Today service
  // exists; every other close saves an empty string.
  if (s_.SaveChoice) s_.SaveChoice(chkTodayNotice->isChecked() && s_.Today ? s_.Today() : std::string());
  event->accept();
}

namespace {

QPointer<TFrmSMSAssistant>& TheWindow() {
  static QPointer<TFrmSMSAssistant> window;
  return window;
}

}  // namespace

TFrmSMSAssistant* ShowAssistantWindow(QWidget* owner, TFrmSMSAssistant::Services services) {
  QPointer<TFrmSMSAssistant>& window = TheWindow();
  // A window that is already open keeps its own services; the ones passed now are dropped.
  if (!window) {
    window = new TFrmSMSAssistant(std::move(services), owner);
    // With no owner, or an owner without a screen, the primary screen is used; with no screen at
    // all the window keeps Qt's position.
    if (QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen()) {
      QRect frame = window->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      window->move(frame.topLeft());
    }
  }
  window->show();
  window->raise();
  return window;
}

void CloseAssistantWindow() {
  if (TFrmSMSAssistant* window = TheWindow()) window->close();
}

}  // namespace quillon
