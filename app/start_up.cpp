/*
 * Merges a login's results into the user's state, derives that user's data folder from the program
 * folder and JID, and decides what to do when exiting is asked for.
 */
#include "app/start_up.h"

#include "core/config/paths.h"
#include "core/config/program_info.h"

namespace quillon {

// For the program folder "/opt/q/" and the JID "u2@x" this gives "/opt/q/Data/u2@x/", which always
// ends in a slash.
std::string UserDirOf(const std::string& program_dir, std::string_view jid) {
  return JoinPath(program_dir, "Data") + "/" + std::string(jid) + "/";
}

void CompleteLoginState(T3GInfo& login, const TLoginResults* results, const std::string& program_dir) {
  if (results) {
    const std::pair<const std::string*, std::string*> slots[] = {
        {&results->LoginName, &login.LoginName},
        {&results->Password, &login.Password},
        {&results->JID, &login.JID},
        {&results->UserID, &login.UserID},
        {&results->AccountID, &login.AccountID},
        {&results->Module2Account, &login.Module2Account},
        {&results->Module2Password, &login.Module2Password},
        {&results->PID, &login.PID},
        {&results->UserName, &login.UserName},
        {&results->Module22Account, &login.Module22Account},
        {&results->Module22Password, &login.Module22Password},
    };
    // Only non-empty results overwrite, so an empty result keeps what the login already held.
    for (const auto& [from, to] : slots) {
      if (!from->empty()) *to = *from;
    }
  }
  // These are recomputed on every call after the merge, so they follow the merged values; the
  // three prefix lists get defaults only when they are empty.
  login.HasModule2 = login.Module2Account.empty() ? "N" : "Y";
  login.UserDir = UserDirOf(program_dir, login.JID);
  if (login.MobilePrefixes.empty()) login.MobilePrefixes = kDefaultMobilePrefixes;
  if (login.UnicomPrefixes.empty()) login.UnicomPrefixes = kDefaultUnicomPrefixes;
  if (login.TelecomPrefixes.empty()) login.TelecomPrefixes = kDefaultTelecomPrefixes;
  login.ClientVersion = GetVersionText(program_dir);
  login.HostName = GetComputerNameText();
}

// The checks run in priority order: a running Excel import refuses outright, and a running send
// always asks. With nothing running, a command-line run closes at once with no text, while any
// other run asks.
TCloseDecision DecideClose(bool excel_import_running, bool send_running, bool command_line_run) {
  if (excel_import_running) return {TCloseDecision::Kind::kRefuse, "当前有Excel正在导入，请稍候再退出程序！"};
  if (send_running) return {TCloseDecision::Kind::kAsk, "当前有短信正在发送中,您确认退出Quillon?"};
  if (command_line_run) return {TCloseDecision::Kind::kClose, {}};
  return {TCloseDecision::Kind::kAsk, "您确认退出Quillon?"};
}

}  // namespace quillon
