/*
 * Backs the add-in's login. It reads the server settings and the service address from the program
 * folder's configuration and keeps the shared history of login names. It also turns a web login
 * reply into a TAddInAuth that holds either the user's info or a message for the dialog.
 * Authenticate builds a TSMSWebAuth with reply tracing off. It maps a network failure or code 0 to
 * kLoginTimedOut and a refusal to text chosen by its code, and it accepts only a JID that can name
 * a folder. SaveHistory writes the history back and appends the new name only when no listed name
 * matches it ignoring ASCII case.
 */
#include "addin/add_in_login.h"

#include <algorithm>

#include "core/config/paths.h"
#include "core/config/server_config.h"
#include "core/config/strings.h"

namespace quillon::addin {
namespace {

constexpr int kUnknownUser = 12;

// Any code not listed here falls back to kLoginTimedOut.
const char* CodeText(int code) {
  switch (code) {
    case 11: return "验证成功";
    case kUnknownUser: return "用户名不存在";
    case 13: return "密码不正确";
    case 14: return "用户名被锁定";
    default: return kLoginTimedOut;
  }
}

// Only ASCII letters fold, so multibyte UTF-8 names must match byte for byte.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  // Ranges of different lengths compare unequal: "BOB" matches "bob", but "bob " does not.
  return std::ranges::equal(a, b, [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

}  // namespace

TServerSettings LoadServiceSettings(const std::string& program_dir) {
  TServerSettings settings;
  // A missing or damaged file leaves the defaults; the click has already
  // checked that the file is there.
  LoadServerConfigFile(JoinPath(program_dir, kServerConfigFileName), settings);
  return settings;
}

std::string LoadServiceURL(const std::string& program_dir) { return LoadServiceSettings(program_dir).VDS3rdURL; }

std::string HistoryPath(const std::string& program_dir) { return JoinPath(program_dir, "Data/SMSOrel.ini"); }

TLoginHistory LoadHistory(const std::string& path) { return ReadHistory(path); }

// The list is taken by value, so the caller's copy stays as it was.
std::vector<std::string> AddToHistory(std::vector<std::string> names, const std::string& name) {
  if (std::ranges::none_of(names, [&](const std::string& listed) { return SameName(listed, name); }))
    names.push_back(name);
  return names;
}

bool SaveHistory(const std::string& path, const std::vector<std::string>& names, const std::string& name) {
  return WriteHistory(path, name, AddToHistory(names, name));
}

TAddInAuth Authenticate(const TServerSettings& settings, std::string_view name, std::string_view password,
                        TSoapTimeouts timeouts) {
  TWebAuthOptions options;
  options.Timeouts = std::move(timeouts);
  options.TraceReply = false;
  TSMSWebAuth auth(settings, std::move(options));
  auth.SetLoginName(std::string(name));
  auth.SetPassword(std::string(password));
  const TWebAuthResult result = auth.CheckLogin();

  TAddInAuth out;
  if (result.NetworkError || result.Code == 0) {
    out.Message = kLoginTimedOut;
    return out;
  }
  if (!result.Success) {
    // A refusal may carry "text|link": Message becomes "text" and PurchaseLink the trimmed part
    // after the bar.
    const size_t bar = result.Message.find('|');
    if (result.Code == kIdentitySuccess && bar != std::string::npos) {
      // Refused for the missing right to use the client: the main
      // program's text and the page that sells it.
      out.Message = result.Message.substr(0, bar);
      out.PurchaseLink = std::string(Trim(std::string_view(result.Message).substr(bar + 1)));
    } else {
      out.Message = CodeText(result.Code);
    }
    return out;
  }
  // The JID names the account's folder and its socket.
  if (result.UserInfo.JID.empty() || !IsSafePathSegment(result.UserInfo.JID)) {
    out.Message = kNoUserInfo;
    return out;
  }
  out.Ok = true;
  out.UserInfo = result.UserInfo;
  return out;
}

}  // namespace quillon::addin
