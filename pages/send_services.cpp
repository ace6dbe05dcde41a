#include "pages/send_services.h"

#include <exception>
#include <utility>

#include "core/db/user_files.h"
#include "core/send/appagent.h"
#include "core/send/send_common.h"
#include "core/send/send_mgr.h"
#include "core/services/account_queries.h"

namespace quillon {

void FillProviderServices(TSmsSendController::Services& s, TSendEnv env, TSendTaskThreadMgr& tasks, bool wap_push) {
  s.WapPush = wap_push;
  s.Login = [env] { return env.Login(); };
  s.Settings = [env] { return env.Settings(); };
  s.Clock = env.Clock;
  // The three checks run off the window thread, each over its own binding.
  s.Ping = [env] {
    try {
      return env.Bind()->Ping();
    } catch (const std::exception&) {
      return false;
    }
  };
  s.CheckContent = [env, wap_push](const std::string& content) {
    TContentCheck check;
    int code = 0;
    check.Passed = CheckContentOnline(env, content, check.IllegalWords, check.Message, code, wap_push);
    return check;
  };
  s.CheckBalance = [env](std::int64_t count) {
    return CheckSendBalance(env.Settings(), env.Auth(), kSMSModule, count, env.Timeouts);
  };
  s.NewJob = [env] { return std::make_unique<TSMSSendCommon>(env); };
  s.StartTask = [&tasks](std::unique_ptr<TSMSSendMgr> job) { return tasks.StartTask(std::move(job)); };
  s.LoadMarks = [env] { return TUserFiles(env.UserDir()).LoadSMSMarks(); };
  s.AddMark = [env](const std::string& mark) { return TUserFiles(env.UserDir()).AddSMSMark(mark); };
}

}  // namespace quillon
