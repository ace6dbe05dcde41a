// What the tests on a real X server need: an X server of their own
// (Xvfb), programs started on it with an environment of their choosing and
// their output kept, and the windows they show found by title and typed
// into (xdotool), as a user at the screen would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillon::testing {

// An Xvfb of its own on the first free display (-displayfd), ended with
// the object.
class TXServer {
 public:
  // `options` go to Xvfb after the screen's (1280x1024, 24 bits).
  explicit TXServer(std::vector<std::string> options = {});
  ~TXServer();
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  // ":N", or empty when Xvfb did not start (Error() says why).
  const std::string& Display() const { return display_; }
  const std::string& Error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// A program started on the X server: its standard output and error go to a
// file, its standard input is /dev/null. Killed with the object if it still
// runs.
class TProgram {
 public:
  // `environment` holds "NAME=value" entries set over this process's own,
  // and bare "NAME" entries that it removes.
  TProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
           const std::vector<std::string>& environment);
  ~TProgram();
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  bool Running();
  // Waits until it ends: its wait status, or nothing after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Signal(int signal) const;
  // Everything it wrote so far.
  std::string Output() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path output_;
};

// How a wait status reads in a test's message: "exit 0", "signal 11".
std::string DescribeStatus(int status);

// Lines of `output` that a crash or an abort leaves (a fatal signal, a Qt
// or Chromium fatal error, a sanitizer's report); empty when there are none.
std::string CrashLines(const std::string& output);

// xdotool on `display`: its output, or nothing when it failed.
std::optional<std::string> XdoTool(const std::string& display, const std::vector<std::string>& args);
// The visible windows whose title is `title` (xdotool's name search is a
// pattern: the title is matched whole).
std::vector<std::string> WindowsTitled(const std::string& display, const std::string& title);
// Waits until a window titled `title` is visible: its id, or empty.
std::string WaitForWindow(const std::string& display, const std::string& title, std::chrono::milliseconds timeout);
// Gives `window` the keyboard and types `text` into it, then presses the
// keys of `keys` in turn (xdotool names: "Tab", "Return", "Escape").
bool TypeInto(const std::string& display, const std::string& window, const std::string& text,
              const std::vector<std::string>& keys = {});
bool PressKeys(const std::string& display, const std::string& window, const std::vector<std::string>& keys);

// Waits until `done` holds, checking every 100 ms; false after `timeout`.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds timeout);

}  // namespace quillon::testing

#include <thread>

template <typename Done>
bool quillon::testing::WaitUntil(Done done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}
