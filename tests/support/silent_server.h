// For end-to-end tests: a loopback server that accepts connections and never
// answers, so that a test knows for certain that a call is waiting on its
// reply.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "loopback_listener.h"

namespace quillon::testing_support {

class SilentServer {
 public:
  SilentServer() : listener_(ListenOnLoopback(port_, "silent server")) {}
  ~SilentServer() {
    for (int fd : accepted_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Takes the next connection and keeps it open without a word; false when
  // none came within `timeout`.
  bool AwaitConnection(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return false;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    accepted_.push_back(fd);
    return true;
  }

 private:
  int port_ = 0;  // set by the listener, so declared before it
  int listener_ = -1;
  std::vector<int> accepted_;
};

}  // namespace quillon::testing_support
