// The add-in's login, free of Qt: the service address from the program's
// compressed configuration, the login history it shares with the main
// program, and the identity check with the add-in's own texts. The dialog
// (login_dialog.h) runs these; ShowLogin shows it.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/server_settings.h"
#include "core/db/user_files.h"
#include "core/services/identity_service.h"
#include "core/services/soap_client.h"
#include "core/services/web_auth.h"

namespace quillon::addin {

// The dialog's texts.
inline constexpr const char* kEnterUserName = "请您输入用户名称！";
inline constexpr const char* kEnterPassword = "请您输入用户密码！";
inline constexpr const char* kNoUserInfo = "登录失败，无法获取用户信息！";
inline constexpr const char* kLoginTimedOut = "网络超时,登陆失败";

// The service settings of the program folder's "IMServerCfg.db",
// decompressed in memory; every key the file lacks, and every key of a
// missing or damaged file, keeps its default.
TServerSettings LoadServiceSettings(const std::string& program_dir);
// Its identity-service address (VDS3rdURL).
std::string LoadServiceURL(const std::string& program_dir);

// program folder + "Data/SMSOrel.ini".
std::string HistoryPath(const std::string& program_dir);
// The names and the last login; a missing file is created with its folder.
TLoginHistory LoadHistory(const std::string& path);
// `names` with `name` appended unless it lists it already, letter case
// ignored.
std::vector<std::string> AddToHistory(std::vector<std::string> names, const std::string& name);
// Stores `name` as the last login and the list AddToHistory makes of it.
// The main program's remembered passwords in the same file stay.
bool SaveHistory(const std::string& path, const std::vector<std::string>& names, const std::string& name);

struct TAddInAuth {
  bool Ok = false;
  // For the message line; empty on success.
  std::string Message;
  // A refusal for the missing right to use the client names the page where
  // the account buys it.
  std::string PurchaseLink;
  TUserInfo UserInfo;
};

// One identity check with the add-in's texts: 11 "验证成功", 12 (also for a
// missing code) "用户名不存在", 13 "密码不正确", 14 "用户名被锁定", anything
// else and any failure "网络超时,登陆失败". An account without the right to
// use the client is refused as the main program refuses it. A reply without
// a usable JID is refused with kNoUserInfo. The reply is never traced.
TAddInAuth Authenticate(const TServerSettings& settings, std::string_view name, std::string_view password,
                        TSoapTimeouts timeouts = kIdentityTimeouts);

}  // namespace quillon::addin
