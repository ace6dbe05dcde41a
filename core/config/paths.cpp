/*
 * Works out the program's base folder once, and builds the data folder and per-user folder paths
 * beneath it. The base folder comes from QUILLON_HOME when it is set and non-empty, else from the
 * folder of the running executable, else from the current directory. Each folder string returned
 * here ends with a slash, so callers append file names directly.
 */
#include "core/config/paths.h"

#include <cstdlib>
#include <filesystem>

#include "kzcommon/text.h"
#include "platform/path_confine.h"

namespace quillon {
namespace {

// Every branch passes its folder through JoinPath with an empty name, which adds exactly one
// trailing slash; for example, "/opt/q" becomes "/opt/q/".
std::string FindProgramDir() {
  if (const char* home = std::getenv("QUILLON_HOME"); home && *home) {
    // absolute resolves a relative QUILLON_HOME against the working directory at the first call,
    // and lexically_normal removes "." and ".." parts without touching the disk.
    return JoinPath(std::filesystem::absolute(home).lexically_normal().string(), "");
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return JoinPath(std::filesystem::current_path().string(), "");
  return JoinPath(exe.parent_path().string(), "");
}

}  // namespace

const std::string& ProgramDir() {
  // Computed on the first call and fixed after that, so later changes to QUILLON_HOME or to the
  // working directory have no effect.
  static const std::string dir = FindProgramDir();
  return dir;
}

std::string DataDir() { return ProgramDir() + "Data/"; }

std::string JoinPath(std::string_view folder, std::string_view name) {
  return kz::SlashSep(folder, name);
}

bool IsSafePathSegment(std::string_view name) { return platform::IsSafePathSegment(name); }

// A jid that platform::IsSafePathSegment refuses gets nullopt; the tests show "", ".", "..", and
// names holding a slash, a backslash or a newline are refused.
std::optional<std::string> UserDirFor(std::string_view jid) {
  if (!IsSafePathSegment(jid)) return std::nullopt;
  return DataDir() + std::string(jid) + "/";
}

}  // namespace quillon
