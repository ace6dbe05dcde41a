// A click's hand-off to the main program, free of Qt: the selection read as
// texts, the hand-off file in the program folder, and the notice to the
// running program (or the start of one) for the logged-in account.
#pragma once

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/command_line.h"
#include "core/services/web_auth.h"
#include "core/sheet/cell_table.h"

namespace quillon::addin {

// What the personalised page splits a hand-off line at: the first cell
// before it, the others after it.
inline constexpr std::string_view kRowSeparator = kHandOffRowSeparator;

// The selected cells, row by row, as the spreadsheet shows their values
// (rows may be ragged: a missing cell is empty), and the number of the
// sheet's last used row and column. The readers visit the rows
// 1 .. min(rows, LastRow) and the columns 1 .. min(columns, LastColumn) of
// the selection: the limit compares a count with a sheet position, as the
// spreadsheet add-in always has.
struct TSelection {
  TCellTable Cells;
  long LastRow = LONG_MAX;
  long LastColumn = LONG_MAX;
};

// A cell's text for a hand-off line: each line break (CR LF, CR or LF)
// becomes one blank, which would otherwise cut a line in two.
std::string CellText(std::string_view value);

// The readers give the hand-off file's text: UTF-8, each line ended by
// CR LF; empty when there is no line.
// "ExcelSend": every non-empty cell, row by row, left to right.
std::string ReadSelectedCells(const TSelection& selection);
// "ExcelPer": per row, the first cell's text, the separator and the other
// cells' texts joined; rows where both parts are empty are left out.
std::string ReadSelectedRows(const TSelection& selection);
// The reader of the mode ("ExcelSend"; any other mode reads rows).
std::string ReadSelection(const TSelection& selection, std::string_view mode);

// Removes an older hand-off file in the folder and writes the text a reader
// gave to a new one that only the user may read (0600). False with `error`
// when it cannot be written.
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
