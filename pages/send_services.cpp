/*
 * Fills the service tables that the SMS and MMS send controllers call. Each entry is a lambda over
 * its own copy of the send environment. The SMS checks take a stop token, so a worker can end
 * them. The task manager, dispatcher and sending flag are held by reference, so they must outlive
 * the tables.
 */
#include "pages/send_services.h"

#include <exception>
#include <stop_token>
#include <utility>

#include "core/db/user_files.h"
#include "core/send/appagent.h"
#include "core/send/batched_checks.h"
#include "core/send/send_common.h"
#include "core/send/send_mgr.h"
#include "core/services/account_queries.h"

namespace quillon {

void FillProviderServices(TSmsSendController::Services& s, TSendEnv env, TSendTaskThreadMgr& tasks, bool wap_push) {
  s.WapPush = wap_push;
  s.Login = [env] { return env.Login(); };
  s.Settings = [env] { return env.Settings(); };
  s.Clock = env.Clock;
  // The three checks run off the window thread, each over its own binding
  // that the worker's stop request ends at once.
  s.Ping = [env](std::stop_token stop) {
    try {
      return env.Bind(std::move(stop))->Ping();
    } catch (const std::exception&) {
      return false;
    }
  };
  s.CheckContent = [env, wap_push](std::stop_token stop, const std::string& content) {
    TContentCheck check;
    // The check fills this code, but it is not passed on: only the pass flag, the refused words
    // and the message reach the caller.
    int code = 0;
    check.Passed = CheckContentOnline(StoppableEnv(env, std::move(stop)), content, check.IllegalWords,
                                      check.Message, code, wap_push);
    return check;
  };
  s.CheckBalance = [env](std::stop_token stop, std::int64_t count) {
    return CheckSendBalance(env, kSMSModule, count, std::move(stop));
  };
  s.NewJob = [env] { return std::make_unique<TSMSSendCommon>(env); };
  s.StartTask = [&tasks](std::unique_ptr<TSMSSendMgr> job) { return tasks.StartTask(std::move(job)); };
  s.LoadMarks = [env] { return TUserFiles(env.UserDir()).LoadSMSMarks(); };
  s.AddMark = [env](const std::string& mark) { return TUserFiles(env.UserDir()).AddSMSMark(mark); };
}

void FillMmsProviderServices(TMmsSendServices& s, TSendEnv env, Dispatcher& dispatcher, std::atomic<bool>& sending) {
  s.Login = [env] { return env.Login(); };
  s.Settings = [env] { return env.Settings(); };
  s.Clock = env.Clock;
  // The flag is read through its reference, so MmsSending reports the same flag that each new
  // agent is given.
  s.MmsSending = [&sending] { return sending.load(); };
  s.CheckBalance = [env](std::stop_token stop, std::int64_t count) {
    return CheckSendBalance(env, kMMSModule, count, std::move(stop));
  };
  s.CheckBlacklist = ProviderBlacklistCheck(env);
  s.NewAgent = [env, &dispatcher, &sending] { return std::make_unique<TMMSAgent>(env, dispatcher, sending); };
}

}  // namespace quillon
