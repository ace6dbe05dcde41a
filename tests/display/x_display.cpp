/*
 * Starts Xvfb and test programs with posix_spawn, and runs xdotool against the server's display.
 * TXServer learns its display number from the line Xvfb writes to a pipe that the child sees as
 * descriptor 3. TProgram sends a program's standard output and error to a temporary file that is
 * removed with the object, and reaps the child through a WNOHANG waitpid that WaitUntil repeats.
 * Every child gets this process's environment with the caller's changes applied over it, and leak
 * detection is turned off whenever ASAN_OPTIONS is present. Window searches and key presses each
 * run xdotool as a child and fail when it exits non-zero.
 */
#include "x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/file_io.h"

extern char** environ;

namespace quillon::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// This process's environment with `changes` over it: "NAME=value" sets,
// a bare "NAME" removes.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  // Keyed by variable name, so a change replaces the inherited entry of the same name, and the
  // children receive their entries sorted by name.
  std::map<std::string, std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // An entry without '=' is keyed by its whole text, because find returns npos and substr then
    // takes everything.
    entries[entry.substr(0, entry.find('='))] = entry;
  }
  for (const std::string& entry : changes) {
    if (entry.find('=') == std::string::npos) {
      entries.erase(entry);
    } else {
      entries[entry.substr(0, entry.find('='))] = entry;
    }
  }
  // In the sanitizer build the programs on a display load the X server's
  // GL driver (Mesa), which keeps a little memory until exit and is
  // unloaded before the leak check runs: its blocks come with no module to
  // name in a suppression. The display's own fault is a crash, which still
  // fails; leaks of our code are checked by the offscreen tests.
  if (auto asan = entries.find("ASAN_OPTIONS"); asan != entries.end()) asan->second += ":detect_leaks=0";
  std::vector<std::string> result;
  for (auto& [name, entry] : entries) result.push_back(entry);
  return result;
}

// Builds argv and envp for posix_spawn: the pointers point into `texts`, which must outlive the
// call and must not be resized in between; a null ends the array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `program` with `args` and `env`; its standard input from
// /dev/null; `out` (when not -1) becomes its standard output and error, and
// `extra` (when not -1) its descriptor `extra_as`.
pid_t Spawn(const fs::path& program, std::vector<std::string> args, std::vector<std::string> env, int out,
            int extra = -1, int extra_as = -1) {
  // The program's own path becomes argv[0].
  args.insert(args.begin(), program.string());
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard input is /dev/null, so it never waits on this process's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
  }
  // dup2 in the child clears close-on-exec on the new descriptor, so the O_CLOEXEC pipe end
  // survives the exec only as `extra_as`.
  if (extra >= 0) posix_spawn_file_actions_adddup2(&actions, extra, extra_as);
  pid_t pid = -1;
  // posix_spawn leaves pid unspecified on failure, so it is reset to -1 and callers only need to
  // test pid > 0.
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Builds a regex that matches `title` whole: each metacharacter gets a backslash and ^ and $
// anchor both ends, so "a.b" becomes "^a\.b$".
std::string EscapedPattern(const std::string& title) {
  std::string pattern = "^";
  for (char c : title) {
    if (std::strchr(".^$*+?()[]{}|\\", c)) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

}  // namespace

// On any failure error_ says why and display_ stays empty; pid_ can still be set, in which case
// the destructor ends the server.
TXServer::TXServer(std::vector<std::string> options) {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of Xvfb, except the write end that Spawn duplicates as
  // descriptor 3.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  // Xvfb writes the display it took to the descriptor -displayfd names.
  constexpr int kDisplayFd = 3;
  std::vector<std::string> args = {"-displayfd", std::to_string(kDisplayFd), "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp"};
  args.insert(args.end(), options.begin(), options.end());
  // Xvfb's own output goes to /dev/null; the parent's copy of that descriptor is closed right
  // after the spawn.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = Spawn("/usr/bin/Xvfb", args, Environment({}), null, fds[1], kDisplayFd);
  ::close(null);
  ::close(fds[1]);
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  // Reads the display number one byte at a time, up to the newline. Each byte may take up to 15 s.
  // Closing the write end above lets a read return 0 once Xvfb is gone, which ends the loop. For
  // example, "1\n" gives ":1".
  while (pid_ > 0 && ::poll(&wait, 1, 15000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (pid_ <= 0 || number.empty()) {
    error_ = pid_ <= 0 ? "Xvfb could not be started (/usr/bin/Xvfb)" : "Xvfb named no display";
    return;
  }
  display_ = ":" + number;
}

TXServer::~TXServer() {
  // If Xvfb never started there is nothing to end; otherwise SIGTERM is sent and a blocking
  // waitpid reaps it.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

TProgram::TProgram(const fs::path& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment) {
  // mkstemp needs a writable array and replaces the XXXXXX with a unique suffix.
  char name[] = "/tmp/quillon-display-output-XXXXXX";
  const int out = ::mkstemp(name);
  // If no file can be made the program is not started: Started() is false and Output() reads
  // empty.
  if (out < 0) return;
  output_ = name;
  // One descriptor serves as both standard output and error; the child keeps its own copies after
  // the parent closes it.
  pid_ = Spawn(program, args, Environment(environment), out);
  ::close(out);
}

TProgram::~TProgram() {
  // A child already reaped (status_ set) is not signalled, because its pid may have been reused;
  // otherwise SIGKILL and a wait leave no zombie behind.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  if (!output_.empty()) fs::remove(output_, ignored);
}

// With a zero timeout WaitUntil still calls done once before it checks the clock, so exactly one
// WNOHANG waitpid runs.
bool TProgram::Running() { return pid_ > 0 && !Wait(0ms); }

std::optional<int> TProgram::Wait(std::chrono::milliseconds timeout) {
  // A stored status is returned as is, because a second waitpid on a reaped child would fail.
  if (status_ || pid_ <= 0) return status_;
  WaitUntil(
      [&] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
      },
      timeout);
  return status_;
}

void TProgram::Signal(int signal) const {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

// A missing or unreadable file reads as empty.
std::string TProgram::Output() const { return platform::ReadFileBytes(output_).value_or(""); }

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  return "status " + std::to_string(status);
}

// A line that holds several signs is still kept only once, thanks to the break.
std::string CrashLines(const std::string& output) {
  static const char* const kSigns[] = {"Segmentation fault", "SIGSEGV", "SIGABRT", "Aborted", "core dumped",
                                       "Received signal", ":FATAL:", "QFATAL", "qFatal", "terminate called",
                                       "AddressSanitizer", "runtime error:", "WebEngineContext used before"};
  std::istringstream lines(output);
  std::string line, found;
  while (std::getline(lines, line)) {
    for (const char* sign : kSigns) {
      if (line.find(sign) != std::string::npos) {
        found += line + "\n";
        break;
      }
    }
  }
  return found;
}

// The pipe's write end becomes xdotool's output and error. The parent closes its copy so the read
// sees end of file when xdotool exits. All output is read before waitpid, so a child blocked on a
// full pipe is never waited on.
std::optional<std::string> XdoTool(const std::string& display, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = Spawn("/usr/bin/xdotool", args, Environment({"DISPLAY=" + display}), fds[1]);
  ::close(fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = -1;
  // A failed spawn, a death by signal or a non-zero exit all give nothing.
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return output;
}

// xdotool prints one window id per line; a failed run gives an empty list, the same as no match.
std::vector<std::string> WindowsTitled(const std::string& display, const std::string& title) {
  std::vector<std::string> windows;
  const auto found = XdoTool(display, {"search", "--onlyvisible", "--name", EscapedPattern(title)});
  if (!found) return windows;
  std::istringstream lines(*found);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) windows.push_back(line);
  }
  return windows;
}

// Runs a search every 100 ms and keeps the first id listed.
std::string WaitForWindow(const std::string& display, const std::string& title, std::chrono::milliseconds timeout) {
  std::string window;
  WaitUntil(
      [&] {
        const auto windows = WindowsTitled(display, title);
        if (!windows.empty()) window = windows.front();
        return !window.empty();
      },
      timeout);
  return window;
}

bool PressKeys(const std::string& display, const std::string& window, const std::vector<std::string>& keys) {
  // --sync waits until the window really has focus before any key is sent.
  if (!XdoTool(display, {"windowfocus", "--sync", window})) return false;
  for (const std::string& key : keys) {
    if (!XdoTool(display, {"key", key})) return false;
    // Gives the window time to handle each key before the next one.
    std::this_thread::sleep_for(150ms);
  }
  return true;
}

bool TypeInto(const std::string& display, const std::string& window, const std::string& text,
              const std::vector<std::string>& keys) {
  if (!XdoTool(display, {"windowfocus", "--sync", window})) return false;
  // A key at a time, slowly enough that no key is lost while the window
  // is busy with the one before.
  if (!text.empty() && !XdoTool(display, {"type", "--delay", "60", text})) return false;
  std::this_thread::sleep_for(150ms);
  return PressKeys(display, window, keys);
}

}  // namespace quillon::testing
