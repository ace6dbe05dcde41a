#include "app/program_pages.h"

#include "app/data_update_dialog.h"
#include "app/links.h"
#include "app/main_window.h"
#include "core/config/app_context.h"
#include "core/services/portal_links.h"
#include "gui/import_openers.h"

namespace quillon {

void RegisterProgramPages(TfrmQuillon& window, AppContext& context) {
  // The online service: the portal's signed link in the browser.
  TModulePage online;
  online.Open = [&context] {
    const TServerSettings settings = context.ServerSettings().Snapshot();
    const std::string pid = context.LoginState().Read([](const T3GInfo& l) { return l.PID; });
    OpenWebLink(TPortalLinks(settings).BuildSignedURL(pid, settings.OnlineURL));
  };
  window.RegisterPage(kModuleOnline, std::move(online));
}

TImportOpeners ProgramImportOpeners(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  TImportOpeners openers;
  openers.older_installation =
      OlderInstallationOpener(context, dispatcher, [&window] { return window.DataModule(); });
  return openers;
}

}  // namespace quillon
