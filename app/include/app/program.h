// The main block of quillon.
#pragma once

#include <functional>
#include <optional>

#include "app/login_service.h"
#include "app/main_timers.h"

namespace quillon {

class AppContext;
class Dispatcher;
class TAccountThreads;
class TfrmQuillon;
class TfrmSMSLogin;

// What a caller other than the plain program (the start-up bench) hooks in.
struct TProgramHooks {
  std::function<void(TfrmSMSLogin&)> OnLoginShown;
  // Runs from the message loop once the main window is shown.
  std::function<void(TfrmQuillon&)> OnMainShown;
  // Replaces the provider's services.
  std::optional<TLoginServices> Services;
  // The main window's timers (tests shorten them).
  std::optional<TMainTimerIntervals> Intervals;
};

// Runs the program: the application context, the command line, the main
// window with its start-up (the login), then the message loop until the
// window closes. Ends quietly when nobody logs in. Returns the exit code.
int RunProgram(int argc, char** argv, const TProgramHooks& hooks = {});

// The provider's pages: the web environment (the dispatcher, the trusted
// origins of the context's settings), the assistant hook, and the material
// window closed whenever a module other than the MMS page shows.
void InstallWebPages(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher);

// The login against the provider's identity service (TSMSWebAuth) and the
// account-information worker of `threads`.
TLoginServices ProviderLoginServices(AppContext& context, TAccountThreads& threads);

}  // namespace quillon
