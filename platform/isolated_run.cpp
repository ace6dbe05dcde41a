#include "platform/isolated_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace quillon::platform {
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

TIsolatedRun RunIsolated(const std::function<void(std::string& out)>& work, std::chrono::milliseconds time_limit,
                         std::size_t max_output, std::stop_token stop) {
  TIsolatedRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    bool ok = true;
    try {
      work(out);
    } catch (...) {
      ok = false;
    }
    _exit(ok && WriteAllTo(fds[1], out) ? 0 : 1);
  }
  ::close(fds[1]);
  bool complete = false;
  bool stopped = false;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (stop.stop_requested()) {
      stopped = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // Wakes now and then to see whether the caller asked to stop.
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
    if (run.output.size() + static_cast<std::size_t>(n) > max_output) break;
    run.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (!complete) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (stopped) {
    run.outcome = TIsolatedRun::Outcome::kStopped;
  } else if (complete && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.outcome = TIsolatedRun::Outcome::kDone;
  }
  if (run.outcome != TIsolatedRun::Outcome::kDone) run.output.clear();
  return run;
}

}  // namespace quillon::platform
