/*
 * Supplies what a send job needs from outside: the user's folder and database, the service
 * binding, and the action credentials, each taken from the Login and Settings functions the
 * environment carries. One MakeSendEnv takes fresh snapshots from a live context on every call;
 * the other always returns the same login and settings it was given. Bind uses an injected
 * BindService when one is set, so the caller can replace the service; otherwise it builds the
 * service binding and combines the caller's stop token with the one in Timeouts.
 */
#include "core/send/send_env.h"

#include <stdexcept>
#include <utility>

#include "core/config/app_context.h"
#include "core/db/data_module.h"

namespace quillon {
namespace {

// A binding whose calls end when either of two stop signals is raised: the
// caller's (its worker is being closed) or the one the environment carries.
class StopEitherBinding final : public SMSWSSoap {
 public:
  // source_ is declared before first_ and second_, so it exists when they are built; a
  // stop_callback whose token is already stopped runs its Relay at once, inside this constructor.
  StopEitherBinding(std::stop_token first, std::stop_token second)
      : first_(std::move(first), Relay{&source_}), second_(std::move(second), Relay{&source_}) {}

  // Ping and both DoAction calls forward to inner_, which is set only here, so Bind must come
  // before any of them.
  void Bind(const TServerSettings& settings, TSoapTimeouts timeouts) {
    timeouts.Stop = source_.get_token();
    inner_ = GetSMSWSSoap(settings, timeouts);
  }

  bool Ping() override { return inner_->Ping(); }
  std::string DoAction(int ActionCode, std::string_view ActionXML) override {
    return inner_->DoAction(ActionCode, ActionXML);
  }
  std::string DoActionEx(int ActionCode, std::string_view ActionBytes) override {
    return inner_->DoActionEx(ActionCode, ActionBytes);
  }

 private:
  struct Relay {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };
  std::stop_source source_;
  std::stop_callback<Relay> first_;
  std::stop_callback<Relay> second_;
  std::unique_ptr<SMSWSSoap> inner_;
};

}  // namespace

// Without a Login function the folder is empty, and OpenUserDb then refuses to open anything.
std::string TSendEnv::UserDir() const { return Login ? Login().UserDir : std::string(); }

db::Connection TSendEnv::OpenUserDb() const {
  std::string dir = UserDir();
  if (dir.empty()) throw std::runtime_error("no user folder: nobody is logged in");
  return TDataM(dir, std::string()).OpenWorkerConnection();
}

// BindService wins outright. With two stoppable tokens, a wrapper ends calls on either one; with
// only the caller's token, it replaces Timeouts.Stop; otherwise Timeouts is used unchanged.
std::unique_ptr<SMSWSSoap> TSendEnv::Bind(std::stop_token stop) const {
  if (BindService) return BindService(std::move(stop));
  const TServerSettings settings = Settings ? Settings() : TServerSettings{};
  if (stop.stop_possible() && Timeouts.Stop.stop_possible()) {
    auto binding = std::make_unique<StopEitherBinding>(std::move(stop), Timeouts.Stop);
    binding->Bind(settings, Timeouts);
    return binding;
  }
  TSoapTimeouts timeouts = Timeouts;
  if (stop.stop_possible()) timeouts.Stop = std::move(stop);
  return GetSMSWSSoap(settings, timeouts);
}

TActionAuth TSendEnv::Auth() const {
  return MakeActionAuth(Login ? Login() : T3GInfo{}, Settings ? Settings() : TServerSettings{}, Clock);
}

TSendEnv MakeSendEnv(AppContext& context, TSoapTimeouts timeouts) {
  TSendEnv env;
  // The context is captured by reference, so it must outlive every copy of the environment.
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
