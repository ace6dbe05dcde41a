/*
 * Finds the main program's folder for the add-in library. The library's own folder is used when it
 * holds the main program file. Otherwise InstallLocation from the install file beside the library
 * is used, after the same check. An empty string means neither place holds the program.
 */
#include "addin/program_dir.h"

#include <dlfcn.h>

#include <filesystem>

#include "core/config/fast_ini_file.h"
#include "core/config/paths.h"
#include "core/config/program_info.h"
#include "core/config/strings.h"

namespace quillon::addin {
namespace {

bool HoldsMainProgram(const std::string& folder) {
  std::error_code ec;
  // A directory with the program's name, or a path that cannot be checked, counts as absent and
  // throws nothing.
  return !folder.empty() && std::filesystem::is_regular_file(JoinPath(folder, kMainProgramFileName), ec);
}

}  // namespace

std::string ModuleDir() {
  Dl_info info{};
  // Any address inside this library names the library's file.
  if (::dladdr(reinterpret_cast<const void*>(&ModuleDir), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  // On error the raw loader path is kept, so a file that cannot be resolved still gives a folder.
  std::filesystem::path file = std::filesystem::weakly_canonical(info.dli_fname, ec);
  if (ec) file = info.dli_fname;
  return JoinPath(file.parent_path().string(), "");
}

std::string MainProgramDir(std::string_view module_dir) {
  std::string own = module_dir.empty() ? std::string() : JoinPath(module_dir, "");
  if (HoldsMainProgram(own)) return own;
  // Without a folder there is no install file beside it to read.
  if (own.empty()) return {};
  TFastIniFile ini(JoinPath(own, kInstallFileName));
  ini.SetStripComments(false);
  std::string location(Trim(ini.ReadString(kInstallSection, "InstallLocation", "")));
  if (location.empty()) return {};
  location = JoinPath(location, "");
  return HoldsMainProgram(location) ? location : std::string();
}

std::string MainProgramDir() { return MainProgramDir(ModuleDir()); }

}  // namespace quillon::addin
