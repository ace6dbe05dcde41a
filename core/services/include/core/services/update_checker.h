// The updater bootstrap: when the updater ("Meridel") is missing from the
// program folder, fetch "Meridel.rar" from beside the address that
// "QuillonUpdate.ini" names, check it against the size and SHA-256 the
// same file gives, and unpack it into the program folder.
//
// "QuillonUpdate.ini", section ServerURL:
//   NewQuillonURL   an address whose last part is replaced by "Meridel.rar"
//   MeridelSize     the archive's size in bytes
//   MeridelSHA256   its SHA-256, 64 hex digits
// Without the file or the address nothing happens and nothing is logged; a
// refusal or failure after that writes one line to Error.Log and tells the
// user nothing. The archive is unpacked into a staging folder and moved
// into the program folder (the updater last) only when the whole
// extraction succeeded; the download and the staging folder are removed in
// every case.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace quillon {

// One attempt on its own thread, started at construction.
class TCheckUpdateExe {
 public:
  // `program_dir` ends with "/".
  explicit TCheckUpdateExe(std::string program_dir);
  // Asks the attempt to stop (a download ends at once) and joins it.
  ~TCheckUpdateExe();
  TCheckUpdateExe(const TCheckUpdateExe&) = delete;
  TCheckUpdateExe& operator=(const TCheckUpdateExe&) = delete;

  bool Finished() const { return finished_.load(); }

 private:
  void Execute(std::stop_token stop);

  std::string program_dir_;
  std::atomic<bool> finished_{false};
  std::jthread thread_;  // last: starts once the fields above exist
};

// Starts an attempt for `program_dir` unless one is still running (a
// finished one is joined and replaced). True when it started one.
bool StartUpdateChecker(const std::string& program_dir);

// Stops a running attempt and waits for it; forgets a finished one.
void StopUpdateChecker();

// The name of the updater's executable and of its archive on the server.
inline constexpr const char* kUpdaterFileName = "Meridel";
inline constexpr const char* kUpdaterArchiveName = "Meridel.rar";

}  // namespace quillon
