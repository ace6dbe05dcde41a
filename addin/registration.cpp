/*
 * Registers the add-in by writing a record ini under the user's config home and installing the
 * extension through a package tool; unregistering deletes only that record. TPackageTool bundles
 * the tool's actions as callbacks, so callers can replace them. RemoveExtension removes the
 * extension at once, or, while LibreOffice runs on the same profile, starts the host to wait. That
 * waiter, RemoveExtensionWhenOfficeCloses, drops the removal if a new registration has recreated
 * the record, because the record file is the state both sides share.
 */
#include "addin/registration.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/file_io.h"
#include "platform/orphan_start.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace quillon::addin {
namespace {

constexpr int kFailed = static_cast<int>(0x80004005u);  // E_FAIL
constexpr int kRemovalAttempts = 5;

// $XDG_CONFIG_HOME, or $HOME/.config when that is unset or not absolute:
// where the record lives, and where LibreOffice keeps the profile that
// unopkg changes.
std::filesystem::path ConfigHome(const char* xdg, const char* home) {
  if (xdg && *xdg == '/') return xdg;
  if (home && *home) return std::filesystem::path(home) / ".config";
  return {};
}

// The same for a running process, from its environment.
std::filesystem::path ConfigHomeOf(pid_t pid) {
  // /proc/PID/environ holds NUL-separated NAME=value entries; a file that cannot be read yields an
  // empty path.
  const auto environment = platform::ReadFileBytes("/proc/" + std::to_string(pid) + "/environ");
  if (!environment) return {};
  std::optional<std::string> xdg, home;
  std::string_view rest = *environment;
  while (!rest.empty()) {
    const std::string_view entry = rest.substr(0, rest.find('\0'));
    // The min covers a last entry without a trailing NUL, where find returns npos.
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    // A later duplicate of a name overwrites an earlier one.
    if (entry.starts_with("XDG_CONFIG_HOME=")) xdg = std::string(entry.substr(16));
    if (entry.starts_with("HOME=")) home = std::string(entry.substr(5));
  }
  return ConfigHome(xdg ? xdg->c_str() : nullptr, home ? home->c_str() : nullptr);
}

}  // namespace

std::filesystem::path RecordPath() {
  const std::filesystem::path config = ConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  return config.empty() ? std::filesystem::path() : config / "QuillonAddIn" / "QuillonAddIn.ini";
}

TPackageTool SystemPackageTool(const std::filesystem::path& host) {
  TPackageTool tool;
  const std::filesystem::path unopkg = platform::FindInPath("unopkg");
  tool.Present = !unopkg.empty();
  tool.Run = [unopkg](const std::vector<std::string>& args) { return platform::RunProgram(unopkg, args); };
  tool.Installed = [unopkg]() -> std::optional<bool> {
    std::string listed;
    // A failed listing returns nullopt, which Remove does not take as "not installed".
    if (platform::RunProgram(unopkg, {"list"}, nullptr, &listed) != 0) return std::nullopt;
    return listed.find(kExtensionID) != std::string::npos;
  };
  // "unopkg" on the PATH is a script that starts the installation's own;
  // any LibreOffice on the profile it changes counts.
  tool.OfficeRunning = [] {
    const std::filesystem::path ours = ConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    for (pid_t pid : platform::FindProcessesByName("soffice.bin")) {
      // Only soffice.bin processes whose config home equals ours count; those of other users or
      // profiles are ignored.
      if (ConfigHomeOf(pid) == ours) return true;
    }
    return false;
  };
  tool.StartRemovalWhenOfficeCloses = [host] {
    // Without a host path, nothing can be started and this reports failure.
    return !host.empty() && platform::StartOrphan(host, {kRemoveWhenOfficeClosesOption}, "/");
  };
  return tool;
}

int RegisterAddIn(const TRegistration& registration, const TPackageTool& tool) {
  const std::filesystem::path record = RecordPath();
  // Without XDG_CONFIG_HOME or HOME there is nowhere to write, so this fails before touching the
  // tool.
  if (record.empty()) return kFailed;
  std::error_code ec;
  // A failed folder creation is ignored here and shows up as a failed write below.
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
    // The first failing key stops registration with kFailed, even if earlier keys were written.
    if (!platform::WriteProfileString(record, kProgID, key, value)) return kFailed;
  }
  // Without the package tool, the record alone counts as success.
  if (!tool.Present) return 0;
  // --force replaces an older copy of the extension.
  return tool.Run({"add", "--force", "--suppress-license", registration.Extension.string()}) == 0 ? 0 : kFailed;
}

int UnregisterAddIn() {
  const std::filesystem::path record = RecordPath();
  std::error_code ec;
  // A missing record, or no config home at all, counts as already unregistered.
  if (record.empty() || !std::filesystem::exists(record, ec)) return 0;
  return std::filesystem::remove(record, ec) ? 0 : kFailed;
}

namespace {

bool Registered() {
  const std::filesystem::path record = RecordPath();
  std::error_code ec;
  return !record.empty() && std::filesystem::exists(record, ec);
}

bool Remove(const TPackageTool& tool) {
  if (tool.Run({"remove", kExtensionID}) == 0) return true;
  // Nothing to remove counts as removed.
  return tool.Installed() == false;
}

}  // namespace

TExtensionRemoval RemoveExtension(const TPackageTool& tool) {
  if (!tool.Present) return TExtensionRemoval::kNoOffice;
  // While LibreOffice runs, no removal is tried; only the waiter is started.
  if (tool.OfficeRunning()) {
    return tool.StartRemovalWhenOfficeCloses() ? TExtensionRemoval::kWhenOfficeCloses : TExtensionRemoval::kFailed;
  }
  return Remove(tool) ? TExtensionRemoval::kRemoved : TExtensionRemoval::kFailed;
}

int RemoveExtensionWhenOfficeCloses(const TPackageTool& tool, std::chrono::milliseconds poll) {
  if (!tool.Present) return 0;
  // Another unopkg holding the profile makes a removal fail: a few tries.
  for (int attempt = 0; attempt < kRemovalAttempts; ++attempt) {
    while (tool.OfficeRunning()) std::this_thread::sleep_for(poll);
    // The record exists again, so the add-in was registered meanwhile and the extension must stay.
    if (Registered()) return 0;
    if (Remove(tool)) return 0;
    // The pause gives another unopkg time to release the profile before the next of the five
    // tries.
    std::this_thread::sleep_for(poll);
  }
  return kFailed;
}

}  // namespace quillon::addin
