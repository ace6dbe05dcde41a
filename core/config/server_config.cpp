/*
 * Loads server settings from a compressed INI file into TServerSettings. LoadServerConfigFile
 * first resets every key the file can carry to its default, then reads and inflates the file. Only
 * on success does it pass the text to ApplyServerConfigText, which fills the string keys from
 * kTextKeys, parses the marks, and range-checks the update integers. So a failure returns a status
 * and a message with those keys at their defaults, while settings the file never carries keep the
 * caller's values.
 */
#include "core/config/server_config.h"

#include "core/config/file_io.h"
#include "core/config/paths.h"
#include "core/config/strings.h"
#include "kzcommon/ini.h"
#include "platform/encoding.h"
#include "platform/profile.h"

namespace quillon {
namespace {

// Each row binds a section and key to the string field it fills through a pointer to member.
// ResetFileKeys walks the same table, so one row both reads a key and resets it.
struct TextKey {
  const char* section;
  const char* name;
  std::string TServerSettings::*member;
};

// In the order the keys are read.
constexpr TextKey kTextKeys[] = {
    {"VestaZURWs", "Server", &TServerSettings::Server},
    {"VestaZURWs", "SOAP_Port", &TServerSettings::SOAP_Port},
    {"VestaZURWs", "SOAP_ServiceName", &TServerSettings::SOAP_ServiceName},
    {"VestaZURWs", "SOAP_Location", &TServerSettings::SOAP_Location},
    {"VestaZURWs", "OrgFileLocate", &TServerSettings::OrgFileLocate},
    {"VestaZURWs", "SMSAddr_URL", &TServerSettings::SMSAddr_URL},
    {"SMS", "CharLimit", &TServerSettings::CharLimit},
    {"VestaZURWs", "FdefWSDL", &TServerSettings::FdefWSDL},
    {"VestaZURWs", "FdefURL", &TServerSettings::FdefURL},
    {"VestaZURWs", "VDS_MD5_Seed", &TServerSettings::VDS_MD5_Seed},
    {"VestaZURWs", "WebQuillon", &TServerSettings::WebQuillon},
    {"VestaZURWs", "VDS3rdURL", &TServerSettings::VDS3rdURL},
    {"VestaZURWs", "VDS_GetPasswordURL", &TServerSettings::VDS_GetPasswordURL},
    {"VestaZURWs", "QuillonAccount", &TServerSettings::QuillonAccount},
    {"VestaZURWs", "SMSWS", &TServerSettings::SMSWS},
    {"VestaZURWs", "UserRegister", &TServerSettings::UserRegister},
    {"VestaZURWs", "MMSUrl", &TServerSettings::MMSUrl},
    {"MMSSect", "SectName", &TServerSettings::MMSSectName},
    {"MMSSect", "Sect", &TServerSettings::MMSSect},
    {"WAPSect", "SectName", &TServerSettings::WAPSectName},
    {"VestaZURWs", "3GAssistantPage", &TServerSettings::ThreeGAssistantPage},
    {"VestaZURWs", "WebHistory", &TServerSettings::WebHistory},
    {"VestaZURWs", "OnlineURL", &TServerSettings::OnlineURL},
    {"VestaZURWs", "FavorableURL", &TServerSettings::FavorableURL},
    {"Update", "UpdateCAFile", &TServerSettings::UpdateCAFile},
    {"Update", "UpdatePublicKeys", &TServerSettings::UpdatePublicKeys},
    {"Update", "UpdateExcelHosts", &TServerSettings::UpdateExcelHosts},
    {"Update", "UpdateWebSite", &TServerSettings::UpdateWebSite},
};

// A parsed value below minimum is replaced by the default, not clamped up to the minimum. For
// example, UpdateLowSpeedTime=0 becomes the default 60, as the tests show.
struct IntKey {
  const char* section;
  const char* name;
  int TServerSettings::*member;
  int minimum;  // a smaller value is taken as the default
};

constexpr IntKey kUpdateIntKeys[] = {
    {"Update", "UpdateConnectTimeout", &TServerSettings::UpdateConnectTimeout, 1},
    {"Update", "UpdateLowSpeedTime", &TServerSettings::UpdateLowSpeedTime, 1},
    {"Update", "UpdateLowSpeedLimit", &TServerSettings::UpdateLowSpeedLimit, 1},
    {"Update", "UpdateCloseTimeout", &TServerSettings::UpdateCloseTimeout, 1},
};

// Only the keys the file carries; the rest of the settings stay untouched.
void ResetFileKeys(TServerSettings& settings) {
  // A default-constructed TServerSettings supplies the defaults. MarkMin and MarkMax are in no
  // table, so they are reset by hand here and must stay in step with ApplyServerConfigText.
  const TServerSettings defaults;
  for (const TextKey& k : kTextKeys) settings.*k.member = defaults.*k.member;
  settings.MarkMin = defaults.MarkMin;
  settings.MarkMax = defaults.MarkMax;
  for (const IntKey& k : kUpdateIntKeys) settings.*k.member = defaults.*k.member;
}

}  // namespace

void ApplyServerConfigText(std::string_view ini_text, TServerSettings& settings) {
  const TServerSettings defaults;
  // The plain profile reader: no inline comments, values as written.
  const platform::ProfileText ini(platform::DecodeForeignText(ini_text));
  for (const TextKey& k : kTextKeys) {
    // A key that Get finds no value for takes the default-constructed value.
    settings.*k.member = ini.Get(k.section, k.name).value_or(defaults.*k.member);
  }
  // The marks have no minimum, so "0" and "-4" are kept. Text that ToIntDef rejects ("abc", "3.5",
  // "x1", "99999999999" in the tests), or an absent key read as "", gives the default.
  settings.MarkMin = ToIntDef(ini.Get("SMS", "MarkMin").value_or(""), defaults.MarkMin);
  settings.MarkMax = ToIntDef(ini.Get("SMS", "MarkMax").value_or(""), defaults.MarkMax);
  for (const IntKey& k : kUpdateIntKeys) {
    const int value = ToIntDef(ini.Get(k.section, k.name).value_or(""), defaults.*k.member);
    // For example, "x" fails to parse and takes the default, while "0" parses but is below the
    // minimum of 1 and also takes the default.
    settings.*k.member = value < k.minimum ? defaults.*k.member : value;
  }
}

ServerConfigResult LoadServerConfigFile(const std::string& path, TServerSettings& settings) {
  // The reset happens before any reading, so every early return below leaves the file keys at
  // their defaults rather than at stale values.
  ResetFileKeys(settings);
  std::string compressed, error;
  // Both failures map to kUnreadable. A missing file's message names the path, and a failed read
  // carries the reader's error text; a folder at the path is reported as unreadable.
  switch (ReadWholeFile(path, compressed, &error)) {
    case FileRead::kMissing:
      return {ServerConfigResult::Status::kUnreadable, "服务器配置文件 " + path + " 不存在。"};
    case FileRead::kFailed:
      return {ServerConfigResult::Status::kUnreadable, "服务器配置文件无法读取: " + error};
    case FileRead::kOk:
      break;
  }
  std::string text;
  // Data that is not in the compressed format gives kCorrupt. Output beyond
  // kz::kMaxCompressedIniText gives kTooLarge, and the message states that bound in whole KB.
  switch (kz::InflateIniText(compressed, text)) {
    case kz::InflateResult::kOk:
      break;
    case kz::InflateResult::kCorrupt:
      return {ServerConfigResult::Status::kCorrupt,
              "服务器配置文件 " + path + " 已损坏, 使用默认设置。"};
    case kz::InflateResult::kTooLarge:
      return {ServerConfigResult::Status::kCorrupt,
              "服务器配置文件 " + path + " 解压后超过 " +
                  std::to_string(kz::kMaxCompressedIniText / 1024) + " KB, 使用默认设置。"};
  }
  // Only reached after a clean inflate, so no partly parsed text is ever applied.
  ApplyServerConfigText(text, settings);
  // A default-constructed result reports ok().
  return {};
}

ServerConfigResult LoadServerConfig(TServerSettings& settings) {
  // ProgramDir ends with a slash, so plain concatenation forms the path.
  return LoadServerConfigFile(ProgramDir() + kServerConfigFileName, settings);
}

}  // namespace quillon
