/*
 * Runs one button click. It checks the program folder for the server configuration and the main
 * program, and checks that the selection has lines. It then logs in, writes the hand-off file, and
 * tells or starts the main program. A TClickServices hook, when set, replaces the folder lookup,
 * message box, login dialog or notification. The checks come before the login, so a failed check
 * never shows the dialog.
 */
#include "addin/click.h"

#include <filesystem>

#include "addin/login_dialog.h"
#include "addin/program_dir.h"
#include "core/config/error_log.h"
#include "core/config/paths.h"
#include "core/config/server_config.h"
#include "gui/msg_box.h"

namespace quillon::addin {

bool RunClick(std::string_view lines, std::string_view mode, const TClickServices& services) {
  // Messages go to the hook when one is set, else to a warning box.
  const auto message = [&](const std::string& text) {
    if (services.Message) {
      services.Message(text);
    } else {
      MsgBox(QString::fromStdString(text), 0, kMsgIconWarning);
    }
  };
  const std::string folder = services.ProgramDir ? services.ProgramDir() : MainProgramDir();
  std::error_code ec;
  // With the error_code overload an unreadable folder does not throw; it counts as having no file.
  if (folder.empty() || !std::filesystem::exists(JoinPath(folder, kServerConfigFileName), ec)) {
    message(kNoConfigFile);
    return false;
  }
  if (!std::filesystem::is_regular_file(JoinPath(folder, kMainProgramFileName), ec)) {
    message(kNotInstalled);
    return false;
  }
  if (lines.empty()) {
    message(kNothingSelected);
    return false;
  }
  TUserInfo user;
  if (services.Login) {
    // A false login stops the click without a message of its own.
    if (!services.Login(folder, user)) return false;
  } else {
    if (!ShowLogin(folder)) return false;
    user = LoggedInUser();
  }
  std::string error;
  if (!WriteHandOffFile(folder, lines, &error)) {
    message(kHandOffFailed + error);
    return false;
  }
  if (!NotifyMainProgram(user, folder, mode, services.Notify, &error)) {
    // A start that fails is written to the log only: the click shows no
    // message once the login has closed.
    WriteErrorLog("加载项: 未能通知主程序接收号码: " + error);
    return false;
  }
  return true;
}

}  // namespace quillon::addin
