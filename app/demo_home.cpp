/*
 * Prepares a program folder for a given provider: PrepareProgramFolder creates the folder, copies
 * in the two databases an installation carries unless they are already there, then calls
 * WriteServerConfig. That writes the provider addresses, the SMS character limit and, when set,
 * the updater's trust settings as INI-style text, compressed and written atomically.
 */
#include "app/demo_home.h"

#include <filesystem>

#include "core/config/file_io.h"
#include "core/config/server_config.h"
#include "core/db/data_module.h"
#include "kzcommon/stream.h"

namespace quillon {

// Keys come out in a fixed order under one section with CRLF line ends; CharLimit is always
// written; the Update section and each of its two lines appear only when the value is non-empty.
bool WriteServerConfig(const std::string& path, const TServerSettings& settings, std::string* error) {
  struct Key {
    const char* name;
    const std::string* value;
  } const keys[] = {
      {"Server", &settings.Server},
      {"SMSWS", &settings.SMSWS},
      {"VDS3rdURL", &settings.VDS3rdURL},
      {"VDS_GetPasswordURL", &settings.VDS_GetPasswordURL},
      {"UserRegister", &settings.UserRegister},
      {"QuillonAccount", &settings.QuillonAccount},
      {"OnlineURL", &settings.OnlineURL},
      {"FavorableURL", &settings.FavorableURL},
      {"WebHistory", &settings.WebHistory},
  };
  // ASCII addresses read the same as GBK and as UTF-8.
  std::string text = "[VestaZURWs]\r\n";
  for (const Key& key : keys) text += std::string(key.name) + "=" + *key.value + "\r\n";
  text += "[SMS]\r\nCharLimit=" + settings.CharLimit + "\r\n";
  // What the updater trusts, when the folder is to be updated.
  if (!settings.UpdateCAFile.empty() || !settings.UpdatePublicKeys.empty()) {
    text += "[Update]\r\n";
    if (!settings.UpdateCAFile.empty()) text += "UpdateCAFile=" + settings.UpdateCAFile + "\r\n";
    if (!settings.UpdatePublicKeys.empty()) text += "UpdatePublicKeys=" + settings.UpdatePublicKeys + "\r\n";
  }
  // The text is compressed as a whole before it is written; a failure is reported through error by
  // WriteFileAtomically.
  return WriteFileAtomically(path, kz::Compress(text), error);
}

bool PrepareProgramFolder(const std::string& program_dir, const TServerSettings& settings,
                          const std::string& installed_dir, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error code is ignored here: a folder that could not be made shows up as a failed copy
  // below.
  fs::create_directories(program_dir, ec);
  for (const char* name : {TDataM::kSectDbName, TDataM::kModelDbName}) {
    const fs::path target = fs::path(program_dir) / name;
    // An existing database is kept, so running this again never overwrites data already in the
    // folder.
    if (fs::exists(target, ec)) continue;
    if (!fs::copy_file(fs::path(installed_dir) / name, target, ec)) {
      if (error) *error = "cannot copy " + std::string(name) + " from " + installed_dir + ": " + ec.message();
      return false;
    }
  }
  // The file name is appended directly, so program_dir must already end in a separator.
  return WriteServerConfig(program_dir + kServerConfigFileName, settings, error);
}

}  // namespace quillon
