/*
 * Hands a selection to the main program. WriteHandOffFile replaces the hand-off file in the
 * program folder with a fresh 0600 file. NotifyMainProgram first posts a message on the account's
 * main-window channel. When that fails, it starts the program with the add-in command line. The
 * passwords travel in a separate login file named in the second argument, and that file is removed
 * when the start fails.
 */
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

// Copies the user's fields into the command line's login; the passwords stay out and go to the
// login file instead.
T3GInfo CommandLineLogin(const TUserInfo& user, const std::string& program_dir) {
  T3GInfo login;
  // The part of the JID before '@', or the whole JID when it has none, since find then gives npos.
  login.JIDLocal = user.JID.substr(0, user.JID.find('@'));
  login.AccountID = user.AccountID;
  login.JID = user.JID;
  // The last empty segment adds a trailing separator, e.g. program/Data/<JID>/.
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

bool WriteHandOffFile(const std::string& program_dir, std::string_view text, std::string* error) {
  const std::string path = JoinPath(program_dir, kHandOffFileName);
  // A new file, so that it gets its own mode rather than an older file's.
  std::error_code ec;
  // Removing a file that is not there is no error, so only a file that cannot be removed stops the
  // write.
  std::filesystem::remove(path, ec);
  if (ec) {
    if (error) *error = path + ": " + ec.message();
    return false;
  }
  return platform::WriteFileAtomically(path, text, error, 0600, /*flush=*/false);
}

bool NotifyMainProgram(const TUserInfo& user, const std::string& program_dir, std::string_view mode,
                       const TNotifyOptions& options, std::string* error) {
  try {
    const std::string channel = platform::MainWindowChannelName(user.JID);
    const std::filesystem::path socket = options.SocketDir.empty()
                                             ? platform::ChannelSocketPath(channel)
                                             : platform::ChannelSocketPathIn(options.SocketDir, channel);
    // The third field is 0 for the send mode and 1 for any other, e.g. ExcelPer or an unknown
    // mode.
    const platform::TChannelFrame frame{kMsgExcelHandOff, 0, mode == kHandOffModeSend ? 0 : 1, {}};
    // Waits up to 3 s. A false return, like an exception, falls through to starting the program.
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
  // The Launch hook, when set, replaces the real start and receives the full TLaunch.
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
