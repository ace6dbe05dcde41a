#include "core/send/send_env.h"

#include <stdexcept>

#include "core/config/app_context.h"
#include "core/db/data_module.h"

namespace quillon {

std::string TSendEnv::UserDir() const { return Login ? Login().UserDir : std::string(); }

db::Connection TSendEnv::OpenUserDb() const {
  std::string dir = UserDir();
  if (dir.empty()) throw std::runtime_error("no user folder: nobody is logged in");
  return TDataM(dir, std::string()).OpenWorkerConnection();
}

std::unique_ptr<SMSWSSoap> TSendEnv::Bind() const {
  if (BindService) return BindService();
  return GetSMSWSSoap(Settings ? Settings() : TServerSettings{}, Timeouts);
}

TActionAuth TSendEnv::Auth() const {
  return MakeActionAuth(Login ? Login() : T3GInfo{}, Settings ? Settings() : TServerSettings{}, Clock);
}

TSendEnv MakeSendEnv(AppContext& context, TSoapTimeouts timeouts) {
  TSendEnv env;
  env.Login = [&context] { return context.LoginState().Snapshot(); };
  env.Settings = [&context] { return context.ServerSettings().Snapshot(); };
  env.Timeouts = timeouts;
  return env;
}

TSendEnv MakeSendEnv(T3GInfo login, TServerSettings settings, TSoapTimeouts timeouts) {
  TSendEnv env;
  env.Login = [login = std::move(login)] { return login; };
  env.Settings = [settings = std::move(settings)] { return settings; };
  env.Timeouts = timeouts;
  return env;
}

}  // namespace quillon
