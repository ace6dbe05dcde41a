/*
 * Keeps the updater's log. Lines go to SMSUpdateLog.log in the updater folder only while the log
 * is on, and a marker file yb.db beside the updater turns it on for good. Every line is also
 * mirrored, with the file's redaction applied, to a callback that defaults to the debug viewer.
 * LogFromWorker moves writes from other threads onto the dispatcher's thread.
 */
#include "updater/update_log.h"

#include <filesystem>
#include <system_error>

#include "core/ui/dispatcher.h"
#include "platform/debug_msg.h"

namespace quillon::updater {

TUpdateLog::TUpdateLog(std::string updater_dir, Mirror mirror)
    : updater_dir_(std::move(updater_dir)),
      mirror_(std::move(mirror)),
      file_(updater_dir_ + "SMSUpdateLog.log") {
  // An empty mirror falls back to sending lines to the update debug viewer.
  if (!mirror_) {
    mirror_ = [](const std::string& line) { platform::SendDebugMsg(line, platform::kUpdateDebugViewer); };
  }
}

void TUpdateLog::Debug(const std::string& text) noexcept {
  try {
    mirror_(text);
  } catch (...) {
    // the viewer is a convenience; nothing it does may stop the updater
  }
}

void TUpdateLog::Write(std::string_view text, bool with_time) noexcept {
  try {
    std::error_code ec;
    // Checked on every write. on_ is never reset here, so a marker seen once keeps the log on
    // after it is removed.
    if (std::filesystem::exists(updater_dir_ + "yb.db", ec)) on_ = true;
    if (ec) Debug("出异常!!");
    if (on_) file_.Write(text, with_time);
    // The mirror gets a line even while the file is off.
    std::string line = with_time ? "[" + LogTimeText() + "] - " : std::string();
    line += file_.Redact(text);
    Debug(line);
  } catch (const std::exception& e) {
    Debug(e.what());
  } catch (...) {
  }
}

void LogFromWorker(Dispatcher& dispatcher, TUpdateLog& log, std::string text) {
  // Captures the log by reference, so it must outlive every posted task. The write happens when
  // the dispatcher runs it.
  dispatcher.Post([&log, text = std::move(text)] { log.Write(text); });
}

}  // namespace quillon::updater
