// The provider as a send sees it when it becomes unreachable in the middle
// of the send: the first submissions reach it, the later ones find nothing
// listening where it was, so that their requests never leave (the
// transport's connection is refused).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/send/send_env.h"
#include "core/services/smsws.h"
#include "tools/provider_sim/simulator.h"

namespace quillon::testing {

// A loopback port where nothing listens: taken from the system and given
// back at once.
inline int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  if (!bound) throw std::runtime_error("no free port");
  return ntohs(address.sin_port);
}

// The cut: from Reconnect on, every submission reaches the provider again.
struct TCutOff {
  std::atomic<int> submitted{0};
  std::atomic<bool> reconnected{false};
  void Reconnect() { reconnected = true; }
};

// Submissions (a group packet: action 100 by DoActionEx; an MMS batch:
// action 110 by DoAction) from the `reached`-th on, counted from 0 over
// every binding of `env`, go to a closed port; every other call (the
// page's checks, the status query) and the first `reached` submissions go
// where `env` points.
inline std::shared_ptr<TCutOff> CutOffSubmissions(TSendEnv& env, int reached) {
  class Binding final : public SMSWSSoap {
   public:
    Binding(std::unique_ptr<SMSWSSoap> open, std::unique_ptr<SMSWSSoap> closed, std::shared_ptr<TCutOff> cut,
            int reached)
        : open_(std::move(open)), closed_(std::move(closed)), cut_(std::move(cut)), reached_(reached) {}
    bool Ping() override { return open_->Ping(); }
    std::string DoAction(int code, std::string_view xml) override {
      return (code == 110 ? Route() : *open_).DoAction(code, xml);
    }
    std::string DoActionEx(int code, std::string_view bytes) override {
      return (code == 100 ? Route() : *open_).DoActionEx(code, bytes);
    }

   private:
    SMSWSSoap& Route() {
      return cut_->submitted.fetch_add(1) < reached_ || cut_->reconnected ? *open_ : *closed_;
    }
    std::unique_ptr<SMSWSSoap> open_, closed_;
    std::shared_ptr<TCutOff> cut_;
    int reached_;
  };
  TSendEnv open = env;
  TSendEnv closed = env;
  TServerSettings settings = env.Settings();
  settings.SMSWS = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/SMSWS.asmx";
  closed.Settings = [settings] { return settings; };
  closed.BindService = nullptr;
  auto cut = std::make_shared<TCutOff>();
  env.BindService = [open, closed, cut, reached](std::stop_token stop) -> std::unique_ptr<SMSWSSoap> {
    return std::make_unique<Binding>(open.Bind(stop), closed.Bind(stop), cut, reached);
  };
  return cut;
}

// The provider for one case of a table of sends over `env`: submissions
// cut off from the `reached`-th on (-1: none), `rule` for the submissions'
// `operation` and `action`, and nothing left of earlier cases' calls,
// rules and messages.
inline std::shared_ptr<TCutOff> ProviderForCase(sim::ProviderSimulator& sim, TSendEnv& env, int reached,
                                                std::string_view operation, int action,
                                                const std::optional<sim::TReplyRule>& rule) {
  std::shared_ptr<TCutOff> cut = reached >= 0 ? CutOffSubmissions(env, reached) : nullptr;
  sim.ClearRules();
  if (rule) sim.SetRule(operation, action, *rule);
  sim.ClearCalls();
  sim.Tasks().Clear();
  return cut;
}

}  // namespace quillon::testing
