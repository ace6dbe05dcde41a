// The one place where the program plugs its pages into the main window's
// modules; a module left out keeps its button disabled.
#pragma once

#include <functional>
#include <string_view>

#include "app/main_window.h"
#include "core/config/app_context.h"
#include "core/services/portal_links.h"
#include "gui/import_openers.h"
#include "pages/recipient_list.h"
#include "pages/sms_send_controller.h"

namespace quillon {

class AppContext;
class Dispatcher;
class TAccountThreads;
struct TNoticeServices;

// `dispatcher` brings the pages' off-thread checks back to the window.
void RegisterProgramPages(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher);

// The main window's notices: the low-balance popup, and the day notice over
// the day-notice worker's findings in `threads`; both handed to the group
// send and freed with the window.
TNoticeHooks ProgramNoticeHooks(TfrmQuillon& window, AppContext& context, TAccountThreads& threads);
// What the notices act on: the user's folder, today, and the window's one
// hand-off path to the group send (which waits while a send is checked or
// runs).
TNoticeServices ProgramNoticeServices(TfrmQuillon& window, AppContext& context);

// The group-send page's services over the provider, the send engine of the
// context, the user's files and the main window.
TSmsSendController::Services GroupSendServices(TfrmQuillon& window, AppContext& context);
// The WAP-push page's services: those of the group-send page with the
// provider's WAP-push content check.
TSmsSendController::Services WapPushServices(TfrmQuillon& window, AppContext& context);

// The recipient panel's services over the window's user database, the
// provider's blacklist check and the address-book flags of `page`.
TRecipientList::Services RecipientServices(TfrmQuillon& window, AppContext& context, AppContext::TreePage page);
// Made when the page is created: the user database is open by then.
using RecipientServicesFn = std::function<TRecipientList::Services()>;
// Module 2 with these services (tests replace some of them).
TModulePage GroupSendPage(AppContext& context, Dispatcher& dispatcher, TSmsSendController::Services services,
                          RecipientServicesFn recipients = {}, TImportOpeners openers = {});
// Module 9, the WAP-push page.
TModulePage WapPushPage(AppContext& context, Dispatcher& dispatcher, TSmsSendController::Services services,
                        RecipientServicesFn recipients = {}, TImportOpeners openers = {});

// Module 12, "我的客服": the portal's signed online-service link in the
// desktop's browser (OpenWebLink, or `open` when given); a link the desktop
// does not open is shown to the user to copy, in a box over `owner`.
TModulePage OnlinePage(AppContext& context, QWidget* owner,
                       std::function<bool(std::string_view)> open = {});

// Modules 5 and 13: the account portal or the offers page of the logged-in
// account, signed with `clock`'s time at each switch.
enum class TPortalPageKind { kAccount, kOffers };
TModulePage PortalPage(AppContext& context, TPortalPageKind kind, TUnixClock clock = UnixNow);

// The import windows for the pages that the program creates; they use the
// window's user database once it is open.
TImportOpeners ProgramImportOpeners(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher);

}  // namespace quillon
