// Every browser of the provider's pages is made here, so that the first one
// finds the renderer it can use.
#pragma once

class QWebEngineView;
class QWidget;

namespace quillon {

// A browser named `name` inside `parent`. Before the first one, when the
// process has no working OpenGL context to share (no GL on the display, a
// driver that fails), Qt Quick is switched to its software renderer, as on
// the offscreen platform: Qt WebEngine would otherwise end the program at
// its first page. Window thread only.
QWebEngineView* NewWebView(QWidget* parent, const char* name);

}  // namespace quillon
