// For end-to-end tests: a loopback HTTP server whose replies never end
// properly. Each connection gets a 200 status line and headers, then a
// body that either trickles one byte per interval for as long as the
// client listens, or pours out as fast as it can without announcing its
// length.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "../support/loopback_listener.h"

namespace quillon::testing_support {

class StreamingServer {
 public:
  enum class Mode { Trickle, Flood };

  explicit StreamingServer(Mode mode, std::chrono::milliseconds interval = std::chrono::milliseconds(50))
      : mode_(mode), interval_(interval), listener_(ListenOnLoopback(port_, "streaming server")) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~StreamingServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  StreamingServer(const StreamingServer&) = delete;
  StreamingServer& operator=(const StreamingServer&) = delete;

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Body bytes written so far, over every connection.
  long long BytesSent() const { return sent_.load(); }

 private:
  // One connection at a time: a test makes one call.
  void Serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 50) != 1) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Answer(fd);
      ::close(fd);
    }
  }

  void Answer(int fd) {
    // The request itself does not matter; the reply starts once it is in.
    char buffer[4096];
    std::string request;
    while (!stop_ && request.find("</soap:Envelope>") == std::string::npos) {
      pollfd in{fd, POLLIN, 0};
      if (::poll(&in, 1, 50) != 1) continue;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = mode_ == Mode::Trickle
                                 ? "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000000\r\n\r\n"
                                 : "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n";
    if (!Write(fd, head)) return;
    const std::string chunk(mode_ == Mode::Trickle ? 1 : 65536, 'x');
    while (!stop_) {
      if (!Write(fd, chunk)) return;
      sent_ += static_cast<long long>(chunk.size());
      if (mode_ == Mode::Trickle) std::this_thread::sleep_for(interval_);
    }
  }

  bool Write(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      pollfd out{fd, POLLOUT, 0};
      if (stop_) return false;
      if (::poll(&out, 1, 50) != 1) continue;
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  const Mode mode_;
  const std::chrono::milliseconds interval_;
  int port_ = 0;  // set by the listener, so declared before it
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<long long> sent_{0};
  std::thread thread_;
};

}  // namespace quillon::testing_support
