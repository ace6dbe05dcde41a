// The entry of the module that holds the windows showing provider pages
// (web_views.h).
#include <QWidget>

#include "core/config/error_log.h"
#include "web/assistant_window.h"
#include "web/mms_material_panel.h"
#include "web/mms_more_window.h"
#include "web/profession_select.h"
#include "web/web_environment.h"
#include "web/web_home_page.h"
#include "web/web_views.h"

namespace quillon {
namespace {

// Runs inside the module: it installs the caller's error log and environment into this module's
// own copy of the web code. WebViews calls it once, before it hands the table to anyone.
void Start(const TWebEnvironment& environment, TErrorLog* log) {
  InstallErrorLog(log);
  SetWebEnvironment(environment);
}

QWidget* NewMaterialPanel(QWidget* parent) { return new TMmsMaterialPanel(parent); }
QWidget* NewPortalPage(QWidget* parent) { return new TfrmWebHome(parent); }
// The cast is unchecked, so page must be a widget that NewPortalPage made.
void OpenPortalPage(QWidget* page, const std::string& url) { static_cast<TfrmWebHome*>(page)->Open(url); }
std::optional<std::string> Choose(QWidget* parent) { return ChooseProfession(parent); }
void ShowAssistant(QWidget* owner, TAssistantServices services) { ShowAssistantWindow(owner, std::move(services)); }
bool ShowMoreWindow(const std::string& url, const std::string& caption) { return ShowMMSMoreWindow(url, caption); }
void CloseMoreWindow() { CloseMMSMoreWindow(); }
QWidget* MoreWindow() { return MMSMoreWindow(); }
// Closes the assistant window and the MMS material window.
void CloseWindows() {
  CloseAssistantWindow();
  CloseMMSMoreWindow();
}

// The table is filled by position, so these entries must stay in the order of TWebViews's fields.
constexpr TWebViews kViews{Start,         NewMaterialPanel, NewPortalPage,   OpenPortalPage, Choose,
                           ShowAssistant, ShowMoreWindow,   CloseMoreWindow, MoreWindow,     CloseWindows};

}  // namespace
}  // namespace quillon

// C linkage and default visibility keep this name findable when the module is loaded. The table it
// points to lasts as long as the module does.
extern "C" __attribute__((visibility("default"))) const quillon::TWebViews* quillon_web_views() {
  return &quillon::kViews;
}
