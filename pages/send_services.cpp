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
namespace {

// `call` with the time-outs, ended by a stop request of either the worker's
// token or the one the time-outs carry already.
template <typename Call>
auto CallStoppable(TSoapTimeouts timeouts, std::stop_token stop, Call call) {
  if (!timeouts.Stop.stop_possible()) {
    timeouts.Stop = std::move(stop);
    return call(timeouts);
  }
  std::stop_source either;
  auto relay = [&either] { either.request_stop(); };
  std::stop_callback by_worker(stop, relay);
  std::stop_callback by_owner(timeouts.Stop, relay);
  timeouts.Stop = either.get_token();
  return call(timeouts);
}

TBalanceCheck CheckBalanceStoppable(const TSendEnv& env, std::string_view module, std::int64_t count,
                                    std::stop_token stop) {
  return CallStoppable(env.Timeouts, std::move(stop), [&env, module, count](const TSoapTimeouts& timeouts) {
    return CheckSendBalance(env.Settings(), env.Auth(), module, count, timeouts);
  });
}

}  // namespace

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
    int code = 0;
    check.Passed = CheckContentOnline(StoppableEnv(env, std::move(stop)), content, check.IllegalWords,
                                      check.Message, code, wap_push);
    return check;
  };
  s.CheckBalance = [env](std::stop_token stop, std::int64_t count) {
    return CheckBalanceStoppable(env, kSMSModule, count, std::move(stop));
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
  s.MmsSending = [&sending] { return sending.load(); };
  s.CheckBalance = [env](std::stop_token stop, std::int64_t count) {
    return CheckBalanceStoppable(env, kMMSModule, count, std::move(stop));
  };
  s.CheckBlacklist = [env](std::stop_token stop, const std::vector<std::string>& numbers) {
    TBlacklistAnswer answer;
    answer.Passed = CheckBlacklistBatched(env, numbers, answer.Message, answer.BlackNumbers, std::move(stop));
    return answer;
  };
  s.NewAgent = [env, &dispatcher, &sending] { return std::make_unique<TMMSAgent>(env, dispatcher, sending); };
}

}  // namespace quillon
