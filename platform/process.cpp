#include "platform/process.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>

#include "platform/file_io.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ProcPath(pid_t pid, const char* what) { return "/proc/" + std::to_string(pid) + "/" + what; }

std::vector<pid_t> AllProcesses() {
  std::vector<pid_t> pids;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return pids;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) continue;
    pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return pids;
}

bool OursToSignal(pid_t pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  struct stat st {};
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
  if (ec) p = fs::weakly_canonical(fs::absolute(program, ec), ec);
  return p.string();
}

// A handle that keeps naming the same process even when its id is reused.
UniqueFd OpenProcess(pid_t pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

bool Signal(const UniqueFd& process, int signal) {
  return ::syscall(SYS_pidfd_send_signal, process.get(), signal, nullptr, 0) == 0 || errno == ESRCH;
}

// Waits until every process has ended or the deadline passes; the ones
// still running stay in `running`.
void WaitForEnd(std::vector<UniqueFd>& running, Clock::time_point deadline) {
  while (!running.empty()) {
    std::vector<pollfd> fds;
    for (const auto& p : running) fds.push_back({p.get(), POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 100)));
    if (n < 0 && errno != EINTR) return;
    std::vector<UniqueFd> still;
    for (std::size_t i = 0; i < fds.size(); ++i) {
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
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state != 'Z' && state != 'X' && state != 'x';
}

std::string ProcessExecutable(pid_t pid) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink(ProcPath(pid, "exe"), ec);
  return ec ? std::string() : exe.string();
}

std::vector<pid_t> FindProcessesByExecutable(const fs::path& program) {
  const std::string want = Canonical(program);
  std::vector<pid_t> found;
  for (pid_t pid : AllProcesses()) {
    if (OursToSignal(pid) && ProcessExecutable(pid) == want && ProcessAlive(pid)) found.push_back(pid);
  }
  return found;
}

bool ProcessUsesModule(pid_t pid, std::string_view text) {
  const std::string want = Lower(text);
  if (want.empty()) return false;
  if (Lower(ProcessExecutable(pid)).find(want) != std::string::npos) return true;
  std::ifstream maps(ProcPath(pid, "maps"));
  std::string line;
  while (std::getline(maps, line)) {
    // The path is the sixth field; it starts at the first "/".
    const auto slash = line.find('/');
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
    if (Signal(process, SIGTERM)) running.push_back(std::move(process));
  }
  WaitForEnd(running, Clock::now() + timeout);
  if (running.empty()) return true;
  if (log) log("进程未响应关闭请求, 强制结束 " + std::to_string(running.size()) + " 个进程");
  for (const auto& p : running) Signal(p, SIGKILL);
  WaitForEnd(running, Clock::now() + std::chrono::seconds(5));
  return running.empty();
}

bool CloseMainProgram(pid_t pid, const fs::path& program, std::chrono::milliseconds timeout,
                      const std::function<void(const std::string&)>& log) {
  if (!ProcessAlive(pid) || ProcessExecutable(pid) != Canonical(program)) return true;
  return KillProcessesByPath(program, timeout, log);
}

}  // namespace quillon::platform
