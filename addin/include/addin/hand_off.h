// A click's hand-off to the main program, free of Qt: the hand-off file in
// the program folder, and the notice to the running program (or the start
// of one) for the logged-in account. The selection's readers are in
// selection_reader.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/command_line.h"
#include "core/services/web_auth.h"
#include "addin/selection_reader.h"

namespace quillon::addin {

// Removes an older hand-off file in the folder and writes the text a reader
// gave to a new one that only the user may read (0600). The file is not
// forced to disk: the main program reads and deletes it at once, and a
// click that a crash interrupts is clicked again. False with `error` when
// it cannot be written.
bool WriteHandOffFile(const std::string& program_dir, std::string_view text, std::string* error = nullptr);

// A program start: the file, its arguments and its working folder.
struct TLaunch {
  std::string Program;
  std::vector<std::string> Args;
  std::string WorkingDir;
};
using TLauncher = std::function<bool(const TLaunch&)>;

struct TNotifyOptions {
  // Where the account's main window listens; empty: the runtime folder.
  std::filesystem::path SocketDir;
  // Starts the program when no window listens; empty: a detached start.
  TLauncher Launch;
};

// Tells the main program of `user` to take the hand-off file: message 1424
// (wParam 0, lParam 0 for "ExcelSend", 1 for any other mode) to the window
// that listens on the account's socket; without one, starts "quillon" in
// `program_dir` with the add-in's command line and the file that carries
// the passwords. False when neither worked.
bool NotifyMainProgram(const TUserInfo& user, const std::string& program_dir, std::string_view mode,
                       const TNotifyOptions& options = {}, std::string* error = nullptr);

}  // namespace quillon::addin
