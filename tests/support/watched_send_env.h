// What the send kill tests' children share: the demo account's send
// environment against the simulator, whose every submission (action 100,
// by DoAction or DoActionEx) passes the child's kill points
// "submit-before" and "submit-after" (support/kill_point.h).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/send/send_env.h"
#include "support/kill_point.h"

namespace quillon::testing {

class WatchedBinding : public SMSWSSoap {
 public:
  WatchedBinding(std::unique_ptr<SMSWSSoap> inner, KillPoint& kill) : inner_(std::move(inner)), kill_(kill) {}
  bool Ping() override { return inner_->Ping(); }
  std::string DoAction(int code, std::string_view xml) override {
    return Watched(code, [&] { return inner_->DoAction(code, xml); });
  }
  std::string DoActionEx(int code, std::string_view bytes) override {
    return Watched(code, [&] { return inner_->DoActionEx(code, bytes); });
  }

 private:
  template <typename Call>
  std::string Watched(int code, const Call& call) {
    if (code == 100) kill_.Reach("submit-before");
    std::string reply = call();
    if (code == 100) kill_.Reach("submit-after");
    return reply;
  }

  std::unique_ptr<SMSWSSoap> inner_;
  KillPoint& kill_;
};

inline TSendEnv WatchedDemoSendEnv(const std::string& user_dir, const std::string& url, KillPoint& kill) {
  T3GInfo login;
  login.LoginName = "demo";
  login.Password = "demo123";
  login.PID = "P1001";
  login.UserDir = user_dir;
  TServerSettings settings;
  settings.SMSWS = url;
  settings.CharLimit = "70";
  const TSoapTimeouts timeouts{std::chrono::seconds(5), std::chrono::seconds(20)};
  TSendEnv env = MakeSendEnv(login, settings, timeouts);
  env.BindService = [settings, timeouts, &kill](std::stop_token) {
    return std::make_unique<WatchedBinding>(GetSMSWSSoap(settings, timeouts), kill);
  };
  return env;
}

}  // namespace quillon::testing
