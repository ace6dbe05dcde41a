#include "addin/hand_off.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <system_error>

#include "core/config/command_line.h"
#include "core/config/login_state.h"
#include "core/config/paths.h"
#include "core/config/strings.h"
#include "platform/orphan_start.h"
#include "platform/file_io.h"
#include "platform/local_channel.h"
#include "platform/runtime_dir.h"

namespace quillon::addin {
namespace {

using namespace std::chrono_literals;

// The visited part of the selection: the limits compare the selection's
// size with the sheet's last used row and column. No row is longer than
// the longest, so a row's visited cells are its first min(size, LastColumn).
template <typename Visit>
void VisitRows(const TSelection& selection, Visit visit) {
  const auto limit = [](std::size_t count, long last) {
    return last <= 0 ? std::size_t{0} : std::min(count, static_cast<std::size_t>(last));
  };
  const std::size_t rows = limit(selection.Cells.RowCount(), selection.LastRow);
  for (std::size_t r = 0; r < rows; ++r) {
    const auto row = selection.Cells.Row(r);
    visit(row.first(limit(row.size(), selection.LastColumn)));
  }
}

// Each line break (CR LF, CR or LF) as one blank.
void AppendCellText(std::string& out, std::string_view value) {
  std::size_t from = 0;
  for (std::size_t at = 0; (at = FindAnyByte(value, at, '\r', '\n', '\n')) < value.size(); ++at) {
    const char c = value[at];
    out.append(value.data() + from, at - from);
    out += ' ';
    if (c == '\r' && at + 1 < value.size() && value[at + 1] == '\n') ++at;
    from = at + 1;
  }
  out.append(value.data() + from, value.size() - from);
}

T3GInfo CommandLineLogin(const TUserInfo& user, const std::string& program_dir) {
  T3GInfo login;
  login.JIDLocal = user.JID.substr(0, user.JID.find('@'));
  login.AccountID = user.AccountID;
  login.JID = user.JID;
  login.UserDir = JoinPath(JoinPath(JoinPath(program_dir, "Data"), user.JID), "");
  login.UserID = user.UserID;
  login.HasModule2 = user.Module2Account.empty() ? "N" : "Y";
  login.Module2Account = user.Module2Account;
  login.PID = user.PID;
  login.LoginName = user.LoginName;
  login.Module22Account = user.Module22Account;
  return login;
}

// An upper bound of a reader's text: the visited cells, and `per_cell` and
// `per_row` bytes more for each. A million-cell text then never grows by
// copying.
std::size_t TextSizeBound(const TSelection& selection, std::size_t per_cell, std::size_t per_row) {
  std::size_t size = 0;
  VisitRows(selection, [&](std::span<const std::string_view> row) {
    size += per_row + per_cell * row.size();
    for (const std::string_view cell : row) size += cell.size();
  });
  return size;
}

}  // namespace

std::string CellText(std::string_view value) {
  std::string text;
  AppendCellText(text, value);
  return text;
}

std::string ReadSelectedCells(const TSelection& selection) {
  std::string text;
  text.reserve(TextSizeBound(selection, 2, 0));
  VisitRows(selection, [&](std::span<const std::string_view> row) {
    for (const std::string_view cell : row) {
      if (cell.empty()) continue;
      AppendCellText(text, cell);
      text += "\r\n";
    }
  });
  return text;
}

std::string ReadSelectedRows(const TSelection& selection) {
  std::string text;
  text.reserve(TextSizeBound(selection, 0, kRowSeparator.size() + 2));
  VisitRows(selection, [&](std::span<const std::string_view> row) {
    if (std::ranges::all_of(row, [](std::string_view cell) { return cell.empty(); })) return;
    AppendCellText(text, row[0]);
    text += kRowSeparator;
    for (const std::string_view cell : row.subspan(1)) AppendCellText(text, cell);
    text += "\r\n";
  });
  return text;
}

std::string ReadSelection(const TSelection& selection, std::string_view mode) {
  return mode == kHandOffModeSend ? ReadSelectedCells(selection) : ReadSelectedRows(selection);
}

bool WriteHandOffFile(const std::string& program_dir, std::string_view text, std::string* error) {
  const std::string path = JoinPath(program_dir, kHandOffFileName);
  // A new file, so that it gets its own mode rather than an older file's.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) {
    if (error) *error = path + ": " + ec.message();
    return false;
  }
  return platform::WriteFileAtomically(path, text, error, 0600);
}

bool NotifyMainProgram(const TUserInfo& user, const std::string& program_dir, std::string_view mode,
                       const TNotifyOptions& options, std::string* error) {
  try {
    const std::string channel = platform::MainWindowChannelName(user.JID);
    const std::filesystem::path socket = options.SocketDir.empty()
                                             ? platform::ChannelSocketPath(channel)
                                             : platform::ChannelSocketPathIn(options.SocketDir, channel);
    const platform::TChannelFrame frame{kMsgExcelHandOff, 0, mode == kHandOffModeSend ? 0 : 1, {}};
    if (platform::PostChannelMessage(socket, frame, 3s)) return true;
  } catch (const std::exception& e) {
    // No runtime folder to meet in: start the program, which makes one.
    if (error) *error = e.what();
  }

  // The JID names the user folder of field 4.
  if (!IsSafePathSegment(user.JID)) {
    if (error) *error = "the JID \"" + user.JID + "\" cannot name a folder";
    return false;
  }
  const std::optional<std::string> login_file =
      WriteLoginFile({user.Password, user.Module2Password, user.Module22Password}, error);
  if (!login_file) return false;
  TLaunch launch;
  launch.Program = JoinPath(program_dir, "quillon");
  launch.Args = {BuildAddInCommandLine(CommandLineLogin(user, program_dir), mode),
                 std::string(kLoginFileOption) + *login_file};
  launch.WorkingDir = program_dir;
  const bool started = options.Launch ? options.Launch(launch)
                                      : platform::StartOrphan(launch.Program, launch.Args, launch.WorkingDir, error);
  if (!started) {
    // Nobody will read it.
    std::error_code ignored;
    std::filesystem::remove(*login_file, ignored);
  }
  return started;
}

}  // namespace quillon::addin
