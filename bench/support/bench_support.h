// What the benches share: timing a step as the median of several runs, and
// running an outside program (the yardstick a goal is set against) quietly.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quillon::bench {

// Seconds on the steady clock since `since`.
inline double SecondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The most memory this process has held so far, in MB.
inline double PeakMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Milliseconds of `step`, the median of `runs`; `prepare` runs untimed
// before each.
inline double MedianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& step) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return Median(ms);
}

// Runs the program (found on PATH) with its standard output sent to `out`
// and the environment's variables of the same names as `env` ("NAME=value")
// replaced; false when it cannot start or fails.
inline bool RunQuiet(std::vector<std::string> args, const char* out = "/dev/null",
                     std::vector<std::string> env = {}) {
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& o) {
      return v.starts_with(std::string_view(o).substr(0, o.find('=') + 1));
    });
    if (!replaced) envp.push_back(*e);
  }
  for (std::string& o : env) envp.push_back(o.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts this program again with `mode` as its one argument and returns
// the milliseconds until it writes `word` on its standard output; -1 when
// it failed or took longer than 20 s. The child is always reaped, so the
// next start finds whatever it held free again.
inline double MsUntilChildSays(const char* mode, const char* word) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::execl("/proc/self/exe", "bench", mode, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(pipe_fds[1]);
  pollfd pfd{pipe_fds[0], POLLIN, 0};
  char buffer[16] = {};
  double ms = -1;
  if (::poll(&pfd, 1, 20000) == 1 && ::read(pipe_fds[0], buffer, sizeof buffer) > 0 &&
      std::strncmp(buffer, word, std::strlen(word)) == 0) {
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  ::close(pipe_fds[0]);
  if (ms < 0) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return ms;
}

// `sqlite3 <db> <command>`, quietly.
inline bool RunSqliteShell(const std::string& db, const std::string& command) {
  return RunQuiet({"sqlite3", db, command});
}

}  // namespace quillon::bench
