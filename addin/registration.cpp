#include "addin/registration.h"

#include <cstdlib>
#include <system_error>

#include "platform/orphan_start.h"
#include "platform/profile.h"

namespace quillon::addin {
namespace {

constexpr int kFailed = static_cast<int>(0x80004005u);  // E_FAIL

}  // namespace

std::filesystem::path RecordPath() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::filesystem::path(home) / ".config";
  }
  return config.empty() ? std::filesystem::path() : config / "QuillonAddIn" / "QuillonAddIn.ini";
}

TPackageTool SystemPackageTool() {
  TPackageTool tool;
  const std::filesystem::path unopkg = platform::FindInPath("unopkg");
  tool.Present = !unopkg.empty();
  tool.Run = [unopkg](const std::vector<std::string>& args) { return platform::RunProgram(unopkg, args); };
  tool.Start = [unopkg](const std::vector<std::string>& args) {
    return platform::StartOrphan(unopkg, args, "/");
  };
  return tool;
}

int RegisterAddIn(const TRegistration& registration, const TPackageTool& tool) {
  const std::filesystem::path record = RecordPath();
  if (record.empty()) return kFailed;
  std::error_code ec;
  std::filesystem::create_directories(record.parent_path(), ec);
  const struct {
    const char* key;
    std::string value;
  } values[] = {
      {"CLSID", kClassID},
      {"TypeLib", kTypeLibID},
      {"Interface", kInterfaceID},
      {"FriendlyName", "CoQuillonAddIn"},
      {"LoadBehavior", kLoadBehavior},
      {"Library", registration.Library.string()},
      {"Host", registration.Host.string()},
  };
  for (const auto& [key, value] : values) {
    if (!platform::WriteProfileString(record, kProgID, key, value)) return kFailed;
  }
  if (!tool.Present) return 0;
  // --force replaces an older copy of the extension.
  return tool.Run({"add", "--force", "--suppress-license", registration.Extension.string()}) == 0 ? 0 : kFailed;
}

int UnregisterAddIn(const TPackageTool& tool) {
  const std::filesystem::path record = RecordPath();
  std::error_code ec;
  if (record.empty() || !std::filesystem::exists(record, ec)) return 0;
  if (!std::filesystem::remove(record, ec)) return kFailed;
  // The main program unregisters at every start and must not wait for
  // LibreOffice's package manager.
  if (tool.Present) tool.Start({"remove", kExtensionID});
  return 0;
}

}  // namespace quillon::addin
