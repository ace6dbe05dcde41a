// The one place where the program plugs its pages into the main window's
// modules; a module left out keeps its button disabled.
#pragma once

#include "app/main_window.h"
#include "gui/import_openers.h"
#include "pages/sms_send_controller.h"

namespace quillon {

class AppContext;
class Dispatcher;

// `dispatcher` brings the pages' off-thread checks back to the window.
void RegisterProgramPages(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher);

// The group-send page's services over the provider, the send engine of the
// context, the user's files and the main window.
TSmsSendController::Services GroupSendServices(TfrmQuillon& window, AppContext& context);
// Module 2 with these services (tests replace some of them).
TModulePage GroupSendPage(AppContext& context, Dispatcher& dispatcher, TSmsSendController::Services services);

// The import windows for the pages that the program creates; they use the
// window's user database once it is open.
TImportOpeners ProgramImportOpeners(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher);

}  // namespace quillon
