#include "app/program_pages.h"

#include "app/links.h"
#include "app/main_window.h"
#include "core/config/app_context.h"
#include "core/services/portal_links.h"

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

}  // namespace quillon
