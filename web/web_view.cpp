#include "web/web_view.h"

#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineView>

#include "core/config/error_log.h"

namespace quillon {

namespace {

// Qt WebEngine draws through Qt Quick, and with Qt Quick's OpenGL renderer
// it shares the context that QApplication made (the program asks for one
// before it makes the application). Where none could be made, it would
// reach through a null context on its first page; the software renderer
// needs none. Decided once, before the first Qt Quick window exists.
void ChooseRenderer() {
  static const bool chosen = [] {
    if (QQuickWindow::graphicsApi() == QSGRendererInterface::Software) return true;
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (shared && shared->isValid()) return true;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    WriteErrorLog("网页: 此显示器上没有可共享的OpenGL上下文, 网页改用软件绘制。");
    return true;
  }();
  (void)chosen;
}

}  // namespace

QWebEngineView* NewWebView(QWidget* parent, const char* name) {
  ChooseRenderer();
  auto* view = new QWebEngineView(parent);
  view->setObjectName(QString::fromLatin1(name));
  return view;
}

}  // namespace quillon
