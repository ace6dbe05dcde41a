// The provider side of the send pages: the liveness test, the content
// check, the balance check, the job and the engine that runs it, and the
// saved signatures, all over one send environment.
#pragma once

#include <atomic>

#include "core/send/send_env.h"
#include "pages/kz_mms_send_controller.h"
#include "pages/sms_send_controller.h"

namespace quillon {

class TSendTaskThreadMgr;

// Fills Login, Settings, Clock, Ping, CheckContent, CheckBalance, NewJob,
// StartTask, LoadMarks and AddMark; the window's part stays as it is.
// `tasks` outlives the page. `wap_push`: the WAP-push page's services (its
// content check carries the WAP-push flag).
void FillProviderServices(TSmsSendController::Services& services, TSendEnv env, TSendTaskThreadMgr& tasks,
                          bool wap_push = false);

// The MMS page's: Login, Settings, Clock, MmsSending (the program's
// MMS-sending flag `sending`), CheckBalance (module "22"), CheckBlacklist
// and NewAgent. `dispatcher` and `sending` outlive the page.
void FillMmsProviderServices(TMmsSendServices& services, TSendEnv env, Dispatcher& dispatcher,
                             std::atomic<bool>& sending);

}  // namespace quillon
