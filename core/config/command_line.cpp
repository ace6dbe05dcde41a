/*
 * Passes a login from the add-in to the program at start-up. The non-secret fields travel in the
 * first command-line argument as slash-separated, percent-escaped fields, followed by a hand-off
 * mode. The passwords travel in a private file in the runtime folder, whose path follows
 * kLoginFileOption. BuildAddInCommandLine and WriteLoginFile produce these. ReadCommandLine checks
 * where the file is and what it is named, reads it and deletes it, then fills T3GInfo from the
 * fields and the file. Every failure goes through Refuse, which logs the detail and falls back to
 * the login dialog with a message for the user.
 */
#include "core/config/command_line.h"

#include <filesystem>

#include "core/config/error_log.h"
#include "core/config/paths.h"
#include "core/config/text_routines.h"
#include "platform/private_file.h"
#include "platform/runtime_dir.h"

namespace quillon {
namespace {

// Encoding writes uppercase digits only; HexValue accepts either case when decoding.
constexpr char kHex[] = "0123456789ABCDEF";

// Returns -1 for a non-hex character, so the decoder keeps that "%" sequence as literal text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The login-state slots of fields 1 to 13, in field order.
constexpr std::string T3GInfo::*kFieldSlots[kCommandLineFieldCount - 1] = {
    &T3GInfo::JIDLocal,       &T3GInfo::AccountID,       &T3GInfo::JID,           &T3GInfo::UserDir,
    &T3GInfo::UserID,         &T3GInfo::Password,        &T3GInfo::HasModule2,    &T3GInfo::Module2Account,
    &T3GInfo::Module2Password, &T3GInfo::PID,            &T3GInfo::LoginName,     &T3GInfo::Module22Account,
    &T3GInfo::Module22Password,
};

// Pairs the key written in the hand-off file with the TLoginSecrets member it fills.
struct SecretKey {
  const char* name;
  std::string TLoginSecrets::*member;
};
constexpr SecretKey kSecretKeys[] = {
    {"Password", &TLoginSecrets::Password},
    {"Module2Password", &TLoginSecrets::Module2Password},
    {"Module22Password", &TLoginSecrets::Module22Password},
};

// The messages a user sees when the add-in's start cannot be used; the
// login dialog then asks for the account instead.
constexpr const char* kNoLoginFile = "启动参数中缺少登录信息，请登录。";
constexpr const char* kLoginFileMissing = "找不到启动时的登录信息，请登录。";
constexpr const char* kLoginFileRefused = "启动时的登录信息无法读取，请登录。";
constexpr const char* kBadAccount = "启动参数中的账户无效，请登录。";

// CreatePrivateFile names new files with this prefix, and IsHandOffPath requires it, so only files
// made by WriteLoginFile pass.
constexpr const char* kLoginFilePrefix = "login-";

// Only a file that WriteLoginFile could have made is read - and deleted:
// one named "login-..." directly in the runtime folder, never any other
// file that a command line names.
bool IsHandOffPath(const std::filesystem::path& file, std::string* why) {
  namespace fs = std::filesystem;
  // Exceptions from path handling become the refusal reason instead of escaping. If either folder
  // cannot be resolved, fs::equivalent sets ec and returns false, so the file is refused.
  try {
    std::error_code ec;
    if (file.filename().string().starts_with(kLoginFilePrefix) &&
        fs::equivalent(file.parent_path(), platform::RuntimeDir(), ec))
      return true;
    *why = file.string() + " 不是运行文件夹中的交接文件";
  } catch (const std::exception& e) {
    *why = e.what();
  }
  return false;
}

// The detail, which may hold a path, goes only to the error log; the user sees the message. The
// result is a fresh TCommandLine, so no field from the arguments survives a refusal.
TCommandLine Refuse(std::string message, const std::string& detail) {
  WriteErrorLog("命令行未被采用: " + detail);
  TCommandLine result;
  result.Login.NoCommandLine = 1;
  result.Error = std::move(message);
  return result;
}

}  // namespace

// Escapes '%', '/', bytes below 0x20 and 0x7F as %XX and passes every other byte through,
// including spaces and UTF-8 bytes. For example, "50%/a" becomes "50%25%2Fa". Because '/' never
// appears unescaped, the field separators in the argument stay countable.
std::string EncodeCommandField(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // The cast to unsigned char keeps UTF-8 bytes at 0x80-0xFF instead of negative values, so they
    // are not taken for control bytes and the shift yields 0 to 15.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%' || c == '/' || byte < 0x20 || byte == 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodeCommandField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int high = 0, low = 0;
    // A "%" becomes a byte only when two hex digits follow it, so "%2f" becomes '/'. A lone "%" at
    // the end, "%4" cut short, or "%zz" are copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && (high = HexValue(text[i + 1])) >= 0 &&
        (low = HexValue(text[i + 2])) >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Each of the 13 slots is followed by '/', and the password slots are left empty, so the result
// always holds 13 slashes and 14 fields, with the mode last. Passwords never appear in the
// argument.
std::string BuildAddInCommandLine(const T3GInfo& login, std::string_view mode) {
  std::string line;
  for (auto slot : kFieldSlots) {
    const bool secret = slot == &T3GInfo::Password || slot == &T3GInfo::Module2Password ||
                        slot == &T3GInfo::Module22Password;
    if (!secret) line += EncodeCommandField(login.*slot);
    line += '/';
  }
  return line + EncodeCommandField(mode);
}

std::string FormatLoginSecrets(const TLoginSecrets& secrets) {
  std::string text;
  // Writes one "Name=value" line per key. Escaping turns a newline inside a password into %0A, so
  // a password cannot split its line.
  for (const SecretKey& key : kSecretKeys) text += std::string(key.name) + "=" + EncodeCommandField(secrets.*key.member) + "\n";
  return text;
}

// Splits each line at its first '=', skips lines without one and ignores unknown names. A repeated
// name keeps its last value, and an absent name stays empty.
TLoginSecrets ParseLoginSecrets(std::string_view text) {
  TLoginSecrets secrets;
  for (const std::string& line : SplitString(text, "\n")) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view name = std::string_view(line).substr(0, eq);
    for (const SecretKey& key : kSecretKeys) {
      if (name == key.name) secrets.*key.member = DecodeCommandField(std::string_view(line).substr(eq + 1));
    }
  }
  return secrets;
}

// The file is created in the runtime folder with the hand-off prefix. On failure this returns
// nullopt, filling error only when error is not null.
std::optional<std::string> WriteLoginFile(const TLoginSecrets& secrets, std::string* error) {
  try {
    auto path = platform::CreatePrivateFile(platform::RuntimeDir(), kLoginFilePrefix, FormatLoginSecrets(secrets), error);
    if (!path) return std::nullopt;
    return path->string();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

TCommandLine ReadCommandLine(const std::vector<std::string>& args) {
  TCommandLine result;
  // With no arguments at all the login dialog opens with no error message.
  if (args.empty()) {
    result.Login.NoCommandLine = 1;
    return result;
  }

  std::optional<std::string> login_file;
  // args[0] is the field line, so the option is searched from index 1 onward. If the option
  // appears more than once, the last one wins.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with(kLoginFileOption)) login_file = args[i].substr(kLoginFileOption.size());
  }
  if (!login_file || login_file->empty()) return Refuse(kNoLoginFile, "缺少 " + std::string(kLoginFileOption));

  std::string bytes, why;
  // The location and name are checked before any read, so no file other than a hand-off file is
  // ever read or deleted.
  if (!IsHandOffPath(*login_file, &why)) return Refuse(kLoginFileRefused, why);
  switch (platform::ReadPrivateFile(*login_file, bytes, &why)) {
    case platform::PrivateRead::kMissing:
      return Refuse(kLoginFileMissing, why);
    case platform::PrivateRead::kRefused:
      return Refuse(kLoginFileRefused, why);
    case platform::PrivateRead::kOk:
      break;
  }
  // The file is for one start only; a copy left behind would outlive it.
  std::error_code ignored;
  std::filesystem::remove(*login_file, ignored);

  // Fields missing from the argument read as empty. With 3 fields, for example, only JIDLocal,
  // AccountID and JID are set and the mode is empty; any field after the 14th is ignored.
  const std::vector<std::string> fields = SplitString(args[0], "/");
  auto field = [&](size_t index) { return index < fields.size() ? DecodeCommandField(fields[index]) : std::string(); };
  T3GInfo& login = result.Login;
  login.NoCommandLine = 0;
  for (size_t i = 0; i < std::size(kFieldSlots); ++i) login.*kFieldSlots[i] = field(i);
  result.HandOffMode = field(kCommandLineFieldCount - 1);

  const TLoginSecrets secrets = ParseLoginSecrets(bytes);
  login.Password = secrets.Password;
  login.Module2Password = secrets.Module2Password;
  login.Module22Password = secrets.Module22Password;
  // A login taken from the command line enables all three services; the no-argument path leaves
  // them at 0.
  login.SMSService = login.MMSService = login.WapPushService = 1;

  // The JID names the user folder.
  if (!IsSafePathSegment(login.JID)) return Refuse(kBadAccount, "JID \"" + login.JID + "\" 不能用作文件夹名");
  // A JID that fails the check is refused only after the hand-off file has been read and removed,
  // so that start's file is used up either way.
  return result;
}

}  // namespace quillon
