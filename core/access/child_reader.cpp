#include "child_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quillon::access_internal {
namespace {

bool WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void PutCount(std::string& out, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(n >> (8 * i) & 0xFF);
}

void PutText(std::string& out, std::string_view text) {
  PutCount(out, text.size());
  out.append(text);
}

std::uint64_t TakeCount(std::string_view in, std::size_t& pos) {
  if (in.size() - pos < 8) throw std::runtime_error("the reader's reply ends early");
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(in[pos + static_cast<std::size_t>(i)]);
  pos += 8;
  return n;
}

std::string TakeText(std::string_view in, std::size_t& pos) {
  const std::uint64_t n = TakeCount(in, pos);
  if (in.size() - pos < n) throw std::runtime_error("the reader's reply ends early");
  std::string text(in.substr(pos, n));
  pos += n;
  return text;
}

// The child's reply: '+' and what the work wrote, or '!' and the message
// of what it threw.
std::string RunInChild(const std::function<void(std::string& out)>& work, std::chrono::milliseconds time_limit,
                       std::size_t max_output, const std::string& failure, std::stop_token stop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw ChildError(failure, false);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw ChildError(failure, false);
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = "+";
    try {
      work(out);
    } catch (const std::exception& e) {
      out.assign(1, '!');
      out += e.what();
    } catch (...) {
      _exit(1);
    }
    _exit(WriteAllTo(fds[1], out) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string out;
  bool complete = false;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || stop.stop_requested()) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    char buf[1 << 16];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    if (out.size() + static_cast<std::size_t>(n) > max_output) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (!complete) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) {
    throw ChildError(failure, false);
  }
  if (out[0] == '!') throw ChildError(out.substr(1), true);
  return out.substr(1);
}

}  // namespace quillon::access_internal
