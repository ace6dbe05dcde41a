// What the benches share: timing a step as the median of several runs,
// timing it against its yardstick in the same run, printing each figure
// with its goal and verdict, and running an outside program (the yardstick
// a goal is set against) quietly.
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
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quillon::bench {

// Window benches draw offscreen unless QT_QPA_PLATFORM names a platform;
// called before the application object is made.
inline void UseOffscreenPlatform() { ::setenv("QT_QPA_PLATFORM", "offscreen", 0); }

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

// The fewest runs a figure is the median of.
inline constexpr int kMinRuns = 5;

struct MedianPair {
  double ours_ms = 0;
  double yardstick_ms = 0;
};

// Milliseconds of `ours` and of `yardstick`, each the median of `runs`
// (at least kMinRuns), run in turns so that a change of the machine's load
// falls on both; `prepare` runs untimed before each of them.
inline MedianPair InterleavedMedianMs(int runs, const std::function<void()>& prepare,
                                      const std::function<void()>& ours, const std::function<void()>& yardstick) {
  runs = std::max(runs, kMinRuns);
  std::vector<double> a, b;
  const auto time = [&](const std::function<void()>& step, std::vector<double>& into) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    step();
    into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  for (int i = 0; i < runs; ++i) {
    time(ours, a);
    time(yardstick, b);
  }
  return {Median(a), Median(b)};
}

// The figures of one bench, each printed on a line with its goal and "met"
// or "MISSED"; ExitStatus() is 1 when any goal was missed.
class Verdicts {
 public:
  // Ours takes at most `max_ratio` times the yardstick's time.
  bool TimeRatio(const std::string& what, double ours_ms, const std::string& yardstick, double yardstick_ms,
                 double max_ratio) {
    const double ratio = ours_ms / yardstick_ms;
    std::printf("%s: %.2f ms; %s: %.2f ms; ratio %.2f, goal <= %.2f: ", what.c_str(), ours_ms, yardstick.c_str(),
                yardstick_ms, ratio, max_ratio);
    return Verdict(ratio <= max_ratio);
  }

  // Ours is at least `min_speedup` times as fast as the yardstick (its time
  // divided by ours).
  bool SpeedRatio(const std::string& what, double ours_ms, const std::string& yardstick, double yardstick_ms,
                  double min_speedup) {
    const double speedup = yardstick_ms / ours_ms;
    std::printf("%s: %.2f ms; %s: %.2f ms; %.2fx its speed, goal >= %.2fx: ", what.c_str(), ours_ms,
                yardstick.c_str(), yardstick_ms, speedup, min_speedup);
    return Verdict(speedup >= min_speedup);
  }

  // A figure of its own with an upper limit ("ms", "MB", ...).
  bool AtMost(const std::string& what, double value, double limit, const std::string& unit) {
    std::printf("%s: %.2f %s, goal <= %.2f %s: ", what.c_str(), value, unit.c_str(), limit, unit.c_str());
    return Verdict(value <= limit);
  }

  // A condition that must hold (a count, a file that must match).
  bool Holds(const std::string& what, bool ok) {
    std::printf("%s: ", what.c_str());
    return Verdict(ok);
  }

  int ExitStatus() const { return missed_ ? 1 : 0; }

 private:
  bool Verdict(bool met) {
    std::printf("%s\n", met ? "met" : "MISSED");
    std::fflush(stdout);
    missed_ = missed_ || !met;
    return met;
  }

  bool missed_ = false;
};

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

// Runs this bench's own program again with `args` (the first a mode its
// main() answers), its standard output sent to `out`; false when it fails.
// Timed beside an outside program, it times both sides as whole processes.
inline bool RunSelf(std::vector<std::string> args, const char* out = "/dev/null") {
  args.insert(args.begin(), "/proc/self/exe");
  return RunQuiet(std::move(args), out);
}

// Starts `program` with `args` (and `argv0` as its name, the program's
// path when none is given) and returns the milliseconds until it writes
// `word` on its standard output; -1 when it failed or took longer than
// 20 s. The child is always reaped, so the next start finds whatever it
// held free again.
inline double MsUntilProgramSays(const std::string& program, const std::vector<std::string>& args,
                                 const char* word, const char* argv0 = nullptr) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> argv{const_cast<char*>(argv0 ? argv0 : program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::execv(program.c_str(), argv.data());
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

// Starts this program again with `mode` as its one argument and returns
// the milliseconds until it writes `word` on its standard output; -1 when
// it failed or took longer than 20 s.
inline double MsUntilChildSays(const char* mode, const char* word) {
  return MsUntilProgramSays("/proc/self/exe", {mode}, word, "bench");
}

// `sqlite3 <db> <command>`, quietly.
inline bool RunSqliteShell(const std::string& db, const std::string& command) {
  return RunQuiet({"sqlite3", db, command});
}

}  // namespace quillon::bench
