#include "addin/hand_off.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <system_error>

#include "core/config/command_line.h"
#include "core/config/login_state.h"
#include "core/config/paths.h"
#include "platform/orphan_start.h"
#include "platform/file_io.h"
#include "platform/local_channel.h"
#include "platform/runtime_dir.h"

namespace quillon::addin {
namespace {

using namespace std::chrono_literals;

// The visited part of the selection: the limits compare the selection's
// size with the sheet's last used row and column.
template <typename Visit>
void VisitRows(const TSelection& selection, Visit visit) {
  std::size_t columns = 0;
  for (const auto& row : selection.Cells) columns = std::max(columns, row.size());
  const auto limit = [](std::size_t count, long last) {
    return last <= 0 ? std::size_t{0} : std::min(count, static_cast<std::size_t>(last));
  };
  const std::size_t rows = limit(selection.Cells.size(), selection.LastRow);
  columns = limit(columns, selection.LastColumn);
  for (std::size_t r = 0; r < rows; ++r) {
    const auto& row = selection.Cells[r];
    visit(std::span<const std::string>(row.data(), std::min(row.size(), columns)));
  }
}

// Each line break (CR LF, CR or LF) as one blank.
void AppendCellText(std::string& out, std::string_view value) {
  std::size_t from = 0;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (c != '\r' && c != '\n') continue;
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

}  // namespace

std::string CellText(std::string_view value) {
  std::string text;
  AppendCellText(text, value);
  return text;
}

std::vector<std::string> ReadSelectedCells(const TSelection& selection) {
  std::vector<std::string> lines;
  VisitRows(selection, [&](std::span<const std::string> row) {
    for (const std::string& cell : row) {
      if (!cell.empty()) lines.push_back(CellText(cell));
    }
  });
  return lines;
}

std::vector<std::string> ReadSelectedRows(const TSelection& selection) {
  std::vector<std::string> lines;
  lines.reserve(std::min<std::size_t>(selection.Cells.size(), selection.LastRow > 0 ? selection.LastRow : 0));
  VisitRows(selection, [&](std::span<const std::string> row) {
    if (std::ranges::all_of(row, [](const std::string& cell) { return cell.empty(); })) return;
    std::size_t size = kRowSeparator.size();
    for (const std::string& cell : row) size += cell.size();
    std::string line;
    line.reserve(size);
    AppendCellText(line, row[0]);
    line += kRowSeparator;
    for (const std::string& cell : row.subspan(1)) AppendCellText(line, cell);
    lines.push_back(std::move(line));
  });
  return lines;
}

std::vector<std::string> ReadSelection(const TSelection& selection, std::string_view mode) {
  return mode == kModeSend ? ReadSelectedCells(selection) : ReadSelectedRows(selection);
}

std::string HandOffText(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

bool WriteHandOffFile(const std::string& program_dir, const std::vector<std::string>& lines, std::string* error) {
  const std::string path = JoinPath(program_dir, kHandOffFile);
  // A new file, so that it gets its own mode rather than an older file's.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) {
    if (error) *error = path + ": " + ec.message();
    return false;
  }
  return platform::WriteFileAtomically(path, HandOffText(lines), error, 0600);
}

bool NotifyMainProgram(const TUserInfo& user, const std::string& program_dir, std::string_view mode,
                       const TNotifyOptions& options, std::string* error) {
  try {
    const std::string channel = platform::MainWindowChannelName(user.JID);
    const std::filesystem::path socket = options.SocketDir.empty()
                                             ? platform::ChannelSocketPath(channel)
                                             : platform::ChannelSocketPathIn(options.SocketDir, channel);
    const platform::TChannelFrame frame{kHandOffMessage, 0, mode == kModeSend ? 0 : 1, {}};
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
