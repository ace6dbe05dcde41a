// For end-to-end tests: a listening socket on a free loopback port, shared by
// the hand-made servers that misbehave in ways a real server library won't.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace quillon::testing_support {

// Returns the listening descriptor and sets `port`; throws with `who` in the
// message when no port can be had.
inline int ListenOnLoopback(int& port, const std::string& who) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    throw std::runtime_error(who + ": cannot listen");
  }
  port = ntohs(address.sin_port);
  return listener;
}

// A loopback port that nothing listens on: a connection to it is refused at
// once, so a request to it never leaves.
class ClosedPort {
 public:
  ClosedPort() { ::close(ListenOnLoopback(port_, "closed port")); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int port_ = 0;
};

}  // namespace quillon::testing_support
