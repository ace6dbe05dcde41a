// The windows that show provider pages (Qt WebEngine) live in a module of
// their own, kWebViewsModule, opened when the first of them is wanted: the
// browser engine and what it pulls in (Qt Quick, NSS, ...) are most of what
// a program start would otherwise load. The program reaches them only
// through WebViews(); this header needs Qt Widgets and nothing of the
// browser.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace quillon {

class TErrorLog;
struct TWebEnvironment;

// What the daily assistant window needs (assistant_window.h).
struct TAssistantServices {
  std::string Url;  // the signed assistant link
  std::function<std::string()> Today;  // "yyyy-mm-dd"
  // Stores [3GAssistant] Assistant: today's date when ticked, else empty.
  std::function<void(const std::string& value)> SaveChoice;
};

// The module's entry table. Both sides are built from this tree together,
// so the entries hand C++ types across.
struct TWebViews {
  // Called once by WebViews() before any other entry: the module keeps its
  // own copy of the web environment and writes to the program's log.
  void (*Start)(const TWebEnvironment& environment, TErrorLog* log);
  // The MMS page's material panel (TMmsMaterialPanel).
  QWidget* (*NewMaterialPanel)(QWidget* parent);
  // The account and offers page (TfrmWebHome) and its Open.
  QWidget* (*NewPortalPage)(QWidget* parent);
  void (*OpenPortalPage)(QWidget* page, const std::string& url);
  // The profession chooser, modal (ChooseProfession).
  std::optional<std::string> (*ChooseProfession)(QWidget* parent);
  // The daily assistant window (ShowAssistantWindow).
  void (*ShowAssistant)(QWidget* owner, TAssistantServices services);
  // The MMS material window (ShowMMSMoreWindow, CloseMMSMoreWindow,
  // MMSMoreWindow); the pages' script object opens it.
  bool (*ShowMMSMoreWindow)(const std::string& url, const std::string& caption);
  void (*CloseMMSMoreWindow)();
  QWidget* (*MMSMoreWindow)();
  // Closes the windows of their own that pages left open (the assistant,
  // the material window): the main window is closing, and they would keep
  // the program running without it.
  void (*CloseWindows)();
};

inline constexpr const char* kWebViewsModule = "libquillon_web_views.so";
inline constexpr const char* kWebViewsEntry = "quillon_web_views";
using TWebViewsEntry = const TWebViews*();

// The module's entries, opened and started at the first call with the web
// environment set then (SetWebEnvironment) and the installed Error.Log.
// Window thread only. Throws platform::TModuleError (the file and the
// loader's reason) when the module cannot be had; every later call tries
// again.
const TWebViews& WebViews();
// Whether the module has been opened in this process.
bool WebViewsLoaded();

// What a window shows in place of a provider page that cannot be had; the
// reason also goes to Error.Log.
QWidget* WebViewsMissingNotice(QWidget* parent, const std::string& reason);
inline constexpr const char* kWebViewsMissingText = "网页组件无法加载，无法显示网页";
// The same place when Qt WebEngine cannot start as root (kWebPagesAsRootText
// of web_environment.h); `where` names the window in Error.Log.
QWidget* WebPagesAsRootNotice(QWidget* parent, const std::string& where);

}  // namespace quillon
