/*
 * Finds, inspects, ends and starts processes on Linux by reading /proc and using pidfd system
 * calls. Scans take the numeric /proc entries, keep only processes of the calling user other than
 * itself, and compare the resolved executable path or its file name. KillProcessesByPath opens a
 * pidfd for each match, checks its executable again, sends SIGTERM, waits on the pidfds until the
 * timeout, then sends SIGKILL to the rest and waits up to five more seconds. StartDetached spawns
 * a program without a shell in its own process group and reaps it on a detached thread.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/file_io.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// With an empty `what` the result is "/proc/<pid>/", the process directory itself, which
// OursToSignal stats.
std::string ProcPath(pid_t pid, const char* what) { return "/proc/" + std::to_string(pid) + "/" + what; }

std::vector<pid_t> AllProcesses() {
  std::vector<pid_t> pids;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return pids;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    // Only all-digit names are process ids; the nine-digit cap keeps std::stol and the pid_t cast
    // in range, so "self" and "1234567890" are both skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) continue;
    pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return pids;
}

bool OursToSignal(pid_t pid) {
  // Non-positive ids and our own process never match, so the kill paths built on the scans cannot
  // signal the caller.
  if (pid <= 0 || pid == ::getpid()) return false;
  struct stat st {};
  // Ownership is the owner uid of the /proc/<pid> directory compared with the real uid.
  return ::stat(ProcPath(pid, "").c_str(), &st) == 0 && st.st_uid == ::getuid();
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Canonical(const fs::path& program) {
  std::error_code ec;
  fs::path p = fs::canonical(program, ec);
  // canonical fails when the file does not exist; the fallback still resolves the parts that
  // exist, so the result stays comparable with /proc/<pid>/exe targets.
  if (ec) p = fs::weakly_canonical(fs::absolute(program, ec), ec);
  return p.string();
}

// A handle that keeps naming the same process even when its id is reused.
UniqueFd OpenProcess(pid_t pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

bool Signal(const UniqueFd& process, int signal) {
  // ESRCH means the process already ended, which counts as success; the handle is kept and
  // WaitForEnd then finds it finished.
  return ::syscall(SYS_pidfd_send_signal, process.get(), signal, nullptr, 0) == 0 || errno == ESRCH;
}

// Waits until every process has ended or the deadline passes; the ones
// still running stay in `running`.
void WaitForEnd(std::vector<UniqueFd>& running, Clock::time_point deadline) {
  while (!running.empty()) {
    std::vector<pollfd> fds;
    for (const auto& p : running) fds.push_back({p.get(), POLLIN, 0});
    // The time left is recomputed each round and poll waits at most 100 ms at a time; with 250 ms
    // left the waits are 100, 100, then 50. A pidfd becomes readable once its process has ended.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 100)));
    // On EINTR every revents stays zero, so all handles are kept and the loop polls again.
    if (n < 0 && errno != EINTR) return;
    std::vector<UniqueFd> still;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Handles not reported ready move into `still`; ended ones are dropped from `running`.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) still.push_back(std::move(running[i]));
    }
    running = std::move(still);
  }
}

}  // namespace

bool ProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream stat(ProcPath(pid, "stat"));
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "pid (name) state ...": the name may hold anything, so the state is
  // found behind the last ")".
  const auto close = line.rfind(')');
  // Example: for "42 (a) b) S 1 ..." rfind finds the ")" after "b" and close + 2 lands on 'S'; a
  // line that ends at or one character after the ")" is rejected.
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  // Zombie and dead states count as ended.
  return state != 'Z' && state != 'X' && state != 'x';
}

std::string ProcessExecutable(pid_t pid) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink(ProcPath(pid, "exe"), ec);
  // An unreadable link (no such process, or no permission) gives an empty string, which matches no
  // canonical path.
  return ec ? std::string() : exe.string();
}

std::vector<pid_t> FindProcessesByExecutable(const fs::path& program) {
  const std::string want = Canonical(program);
  std::vector<pid_t> found;
  for (pid_t pid : AllProcesses()) {
    // Ownership is tested first, so other users' processes are never matched; ProcessAlive then
    // drops zombie entries.
    if (OursToSignal(pid) && ProcessExecutable(pid) == want && ProcessAlive(pid)) found.push_back(pid);
  }
  return found;
}

std::vector<pid_t> FindProcessesByName(std::string_view file_name) {
  std::vector<pid_t> found;
  if (file_name.empty()) return found;
  for (pid_t pid : AllProcesses()) {
    if (!OursToSignal(pid)) continue;
    std::string exe = ProcessExecutable(pid);
    // A file replaced or removed while it runs reads " (deleted)" behind.
    if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
    // Only whole file names match: "prog" does not match "prog-helper".
    if (fs::path(exe).filename() == file_name && ProcessAlive(pid)) found.push_back(pid);
  }
  return found;
}

bool ProcessUsesModule(pid_t pid, std::string_view text) {
  const std::string want = Lower(text);
  if (want.empty()) return false;
  // The test is a case-insensitive substring search, first in the executable path, then in every
  // mapped file path.
  if (Lower(ProcessExecutable(pid)).find(want) != std::string::npos) return true;
  std::ifstream maps(ProcPath(pid, "maps"));
  std::string line;
  while (std::getline(maps, line)) {
    // The path is the sixth field; it starts at the first "/".
    const auto slash = line.find('/');
    // Mappings without a path, such as anonymous memory, have no "/" and are skipped.
    if (slash != std::string::npos && Lower(std::string_view(line).substr(slash)).find(want) != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool AnyProcessUsesModule(std::string_view text) {
  for (pid_t pid : AllProcesses()) {
    if (OursToSignal(pid) && ProcessUsesModule(pid, text)) return true;
  }
  return false;
}

bool KillProcessesByPath(const fs::path& program, std::chrono::milliseconds timeout,
                         const std::function<void(const std::string&)>& log) {
  if (log) log("用杀进程的方式.杀死所有同路径进程.");
  const std::string want = Canonical(program);
  std::vector<UniqueFd> running;
  for (pid_t pid : FindProcessesByExecutable(program)) {
    UniqueFd process = OpenProcess(pid);
    // Checked again through the handle: the id may have been reused since
    // the scan.
    if (!process || ProcessExecutable(pid) != want) continue;
    // A process whose SIGTERM fails is dropped from both waits and is never sent SIGKILL.
    if (Signal(process, SIGTERM)) running.push_back(std::move(process));
  }
  WaitForEnd(running, Clock::now() + timeout);
  // With no match the wait returns at once and the result is true.
  if (running.empty()) return true;
  if (log) log("进程未响应关闭请求, 强制结束 " + std::to_string(running.size()) + " 个进程");
  // SIGKILL results are ignored; the five-second wait alone decides the return value.
  for (const auto& p : running) Signal(p, SIGKILL);
  WaitForEnd(running, Clock::now() + std::chrono::seconds(5));
  return running.empty();
}

bool CloseMainProgram(pid_t pid, const fs::path& program, std::chrono::milliseconds timeout,
                      const std::function<void(const std::string&)>& log) {
  // Nothing to close counts as success: a dead pid or one running another file returns true
  // without signalling. When it does run `program`, every same-user process of that path is ended,
  // not only `pid`.
  if (!ProcessAlive(pid) || ProcessExecutable(pid) != Canonical(program)) return true;
  return KillProcessesByPath(program, timeout, log);
}

pid_t StartDetached(const fs::path& program, const std::vector<std::string>& args, std::string* error) {
  std::vector<std::string> argv_text;
  // argv[0] is the program path, and posix_spawn (not posix_spawnp) uses it as given: there is no
  // PATH search and no shell reads the arguments.
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  // argv points into argv_text's strings, so argv_text must outlive the spawn call.
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_init(&actions);
  // Its own group: a terminal's Ctrl+C or a signal to our group does not
  // reach a program that is meant to outlive us.
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(&attr, 0);
  // The empty mask plus every signal reset to default keeps the child from inheriting this
  // process's blocked or ignored signals.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
    if (error) *error = "cannot start " + program.string() + ": " + std::strerror(rc);
    return -1;
  }
  // The detached thread reaps the child so no zombie stays behind; waitpid is retried only on
  // EINTR.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace quillon::platform
