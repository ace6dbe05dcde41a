// What the kill tests share: a child program that kills itself with SIGKILL
// at a point the test names, and the test's side that starts it and waits.
//
// The test passes QUILLON_KILL_AT="<point>:<n>[:<microseconds>]" in the
// child's environment; the child counts each time it reaches a point, and
// the n-th time at `point` ends the process as a crash would, at once or
// that many microseconds later (inside whatever comes next).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace quillon::testing {

// ------------------------------------------------------------ the child

class KillPoint {
 public:
  // From QUILLON_KILL_AT; none when it is not set. False when it is set
  // but malformed.
  bool FromEnvironment() {
    const char* at = std::getenv("QUILLON_KILL_AT");
    if (!at) return true;
    char point[32] = {};
    long after = 0;
    const int fields = std::sscanf(at, "%31[^:]:%d:%ld", point, &at_, &after);
    if (fields < 2) return false;
    point_ = point;
    after_us_ = fields == 3 ? after : 0;
    return true;
  }

  // Counts `point` reached; the n-th time kills the process.
  void Reach(std::string_view point) {
    if (point_ != point || ++seen_ != at_) return;
    if (after_us_ == 0) ::kill(::getpid(), SIGKILL);
    ::signal(SIGALRM, [](int) { ::kill(::getpid(), SIGKILL); });
    const itimerval in{{0, 0}, {0, after_us_}};
    ::setitimer(ITIMER_REAL, &in, nullptr);
  }

 private:
  std::string point_;
  int at_ = 0;
  long after_us_ = 0;
  std::atomic<int> seen_{0};
};

// Calls `seen` with the name and inotify mask of every file created or
// written in `folder`, from a thread of its own, for as long as the
// process lives. Ends the process (status 2) when it cannot watch.
inline void WatchFolderWrites(const std::string& folder, std::function<void(std::string_view, std::uint32_t)> seen) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MODIFY) < 0) {
    std::perror("inotify");
    std::_Exit(2);
  }
  std::thread([fd, seen = std::move(seen)] {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) seen(event->name, event->mask);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }).detach();
}

// ------------------------------------------------------------- the test

// Runs `program` with the arguments, QUILLON_KILL_AT set to `kill_at` (when
// not empty), and returns its wait status; -1 when it could not start or
// did not end within a minute (then killed).
inline int RunKillableChild(const std::string& program, const std::vector<std::string>& args,
                            const std::string& kill_at = {}) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("QUILLON_KILL_AT=")) env_text.emplace_back(*e);
  }
  if (!kill_at.empty()) env_text.push_back("QUILLON_KILL_AT=" + kill_at);
  std::vector<char*> envp, argv;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = args;
  all.insert(all.begin(), program);
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

}  // namespace quillon::testing
