/*
 * Fills a birthday page's provider services from one send environment. Each service is a lambda
 * that holds its own copy of `env` and forwards to the shared account, check and user-file
 * helpers. The four checks and Ping take the worker's stop token and pass it on, so stopping the
 * worker ends the call under way. NewAgent holds the dispatcher by reference, so the dispatcher
 * must outlive any call of NewAgent.
 */
#include "pages/cust_birth_services.h"

#include <exception>
#include <stop_token>
#include <utility>

#include "core/db/user_files.h"
#include "core/send/appagent.h"
#include "core/send/batched_checks.h"
#include "core/services/account_queries.h"

namespace quillon {

void FillBirthProviderServices(TAgentPageServices& s, TSendEnv env, Dispatcher& dispatcher) {
  s.Login = [env] { return env.Login(); };
  s.Settings = [env] { return env.Settings(); };
  // The clock function is copied as it stands, not wrapped in a call through env.
  s.Clock = env.Clock;
  // The checks run off the window thread, each over its own binding that
  // the worker's stop request ends at once.
  s.CheckBlacklist = [env](std::stop_token stop, const std::vector<std::string>& numbers) {
    TBlacklistCheck check;
    check.Passed = CheckBlacklistBatched(env, numbers, check.Message, check.BlackNumbers, std::move(stop));
    return check;
  };
  s.CheckContent = [env](std::stop_token stop, const std::string& content) {
    TContentCheck check;
    // `code` and `state` below only receive out-parameters that the returned structs have no field
    // for, so those values are dropped.
    int code = 0;
    check.Passed = CheckContentOnline(StoppableEnv(env, std::move(stop)), content, check.IllegalWords,
                                      check.Message, code, false);
    return check;
  };
  s.CheckContentBatched = [env](std::stop_token stop, const std::vector<std::string>& texts) {
    TBatchedContentCheck check;
    int state = 0;
    check.Passed = CheckContentBatched(env, texts, check.Words, check.Message, state, std::move(stop));
    return check;
  };
  s.CheckBalance = [env](std::stop_token stop, std::int64_t count) {
    return CheckSendBalance(env, kSMSModule, count, std::move(stop));
  };
  s.Ping = [env](std::stop_token stop) {
    // A failure to bind or to reach the server, when raised as a std::exception, reads as an
    // unanswered ping instead of leaving the worker as an exception.
    try {
      return env.Bind(std::move(stop))->Ping();
    } catch (const std::exception&) {
      return false;
    }
  };
  s.NewAgent = [env, &dispatcher] { return std::make_unique<TSMSAppagent>(env, dispatcher); };
  // Each call builds a fresh TUserFiles over env's user folder; nothing is kept between calls.
  s.SendListPath = [env](const std::string& name) { return TUserFiles(env.UserDir()).SendListPath(name); };
  s.LoadMarks = [env] { return TUserFiles(env.UserDir()).LoadSMSMarks(); };
  s.AddMark = [env](const std::string& mark) { return TUserFiles(env.UserDir()).AddSMSMark(mark); };
}

}  // namespace quillon
