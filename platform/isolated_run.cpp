#include "platform/isolated_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/file_io.h"

extern char** environ;

namespace quillon::platform {
namespace {

// The spawn's attributes and descriptor actions, freed when they go.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// A started child: killed (unless it ended on its own) and reaped when the
// object goes, so that no path out of RunIsolated leaves a process or a
// zombie behind.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Kill() { ::kill(pid_, SIGKILL); }
  // True (with the wait status) once the child has ended.
  bool Ended(int& status) {
    pid_t r;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r < 0) status = -1;  // not ours to wait for: no success
    if (r != 0) reaped_ = true;
    return r != 0;
  }
  // The wait status.
  int Wait() {
    int status = -1;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

}  // namespace

std::filesystem::path ProgramBesideThisOne(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return self.parent_path() / name;
}

TIsolatedRun RunIsolated(const std::filesystem::path& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds time_limit, std::size_t max_output, std::stop_token stop) {
  TIsolatedRun run;
  int fds[2];
  // Close-on-exec: another thread's spawn must not inherit our write end,
  // which would hold back the end of our output until its child ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);

  const std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  // The caller's thread may block signals (the close request's SIGTERM) or
  // ignore some (SIGPIPE); the reader starts with the defaults.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(setup.attr(), &none);
  ::posix_spawnattr_setsigdefault(setup.attr(), &all);
  ::posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(setup.actions(), write_end.get(), STDOUT_FILENO);
  // Descriptors that some library opened without close-on-exec stay
  // behind as well.
  ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1);
  pid_t pid = -1;
  if (::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv.data(), environ) != 0) return run;
  ChildProcess child(pid);
  write_end.reset();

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
    pollfd p{read_end.get(), POLLIN, 0};
    // Wakes now and then to see whether the caller asked to stop.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    char buf[1 << 16];
    const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    if (run.output.size() + static_cast<std::size_t>(n) > max_output) break;
    run.output.append(buf, static_cast<std::size_t>(n));
  }
  read_end.reset();
  int status = 0;
  if (complete) {
    // The end of the output is normally the end of the program; one that
    // closed its output and went on is held to the same limit.
    while (!child.Ended(status)) {
      if (std::chrono::steady_clock::now() >= deadline || stop.stop_requested()) {
        stopped = stop.stop_requested();
        complete = false;
        break;
      }
      ::usleep(2000);
    }
  }
  if (!complete) {
    child.Kill();
    status = child.Wait();
  }
  if (stopped) {
    run.outcome = TIsolatedRun::Outcome::kStopped;
  } else if (complete && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.outcome = TIsolatedRun::Outcome::kDone;
  }
  if (run.outcome != TIsolatedRun::Outcome::kDone) run.output.clear();
  return run;
}

TIsolatedRun RunReader(const std::vector<std::string>& args, std::chrono::milliseconds time_limit,
                       std::size_t max_output, std::stop_token stop) {
  return RunIsolated(ProgramBesideThisOne(kReaderProgram), args, time_limit, max_output, std::move(stop));
}

}  // namespace quillon::platform
