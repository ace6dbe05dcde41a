// The updater's log, "SMSUpdateLog.log" beside the updater: written while
// its switch is on, every line mirrored to the debug viewer.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "core/config/error_log.h"

namespace quillon {
class Dispatcher;
}

namespace quillon::updater {

class TUpdateLog {
 public:
  using Mirror = std::function<void(const std::string& line)>;
  // `updater_dir` ends with "/". `mirror` gets every line as written, on
  // or off; by default the viewer "corvel_update_test".
  explicit TUpdateLog(std::string updater_dir, Mirror mirror = {});
  TUpdateLog(const TUpdateLog&) = delete;
  TUpdateLog& operator=(const TUpdateLog&) = delete;

  // Turns the switch on; it stays on for the rest of the run.
  void TurnOn() { on_ = true; }
  bool On() const { return on_; }
  const std::string& Path() const { return file_.Path(); }

  // One line, "[yyyy-mm-dd hh:nn:ss.zzz] - text" or the text alone. A file
  // "yb.db" beside the updater turns the switch on. Never fails the caller:
  // a line that cannot be written is lost.
  void Write(std::string_view text, bool with_time = true) noexcept;
  // The mirror alone (the marks the updater sends without logging them).
  void Debug(const std::string& text) noexcept;

 private:
  std::string updater_dir_;
  Mirror mirror_;
  TErrorLog file_;
  std::atomic<bool> on_{false};
};

// How a worker thread logs: the line goes to the window thread first, so
// that the file and the viewer see the lines of all threads in one order.
// The log must outlive what the dispatcher still holds.
void LogFromWorker(Dispatcher& dispatcher, TUpdateLog& log, std::string text);

}  // namespace quillon::updater
