/*
 * Gathers facts about the program: its version text, the short host name and the install folder.
 * The version and the install folder come from small INI files in a program folder, read through
 * ReadPlainValue. The version falls back to the executable's embedded version data, and then to
 * the build-time QUILLON_FILE_VERSION. The overloads without arguments use ProgramDir().
 */
#include "core/config/program_info.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "core/config/fast_ini_file.h"
#include "core/config/paths.h"
#include "core/config/strings.h"
#include "kzcommon/file_version.h"

#ifndef QUILLON_FILE_VERSION
#error "the build passes the program version as QUILLON_FILE_VERSION"
#endif

namespace quillon {
namespace {

std::string ReadPlainValue(const std::string& file, const char* section, const char* name) {
  TFastIniFile ini(file);
  // With comment stripping off, a value such as "3.0 ; beta" comes back whole; only the outer
  // whitespace is trimmed.
  ini.SetStripComments(false);
  return std::string(Trim(ini.ReadString(section, name, "")));
}

}  // namespace

std::string ExecutableVersionText() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If /proc/self/exe cannot be read, the version stays empty and the build macro is used.
  std::string version = ec ? std::string() : kz::GetFileVerStr(exe);
  // Programs built without version data (tests, tools) report the build's.
  return version.empty() ? std::string(QUILLON_FILE_VERSION) : version;
}

std::string GetVersionText(std::string_view program_dir) {
  std::string v = ReadPlainValue(JoinPath(program_dir, kVersionFileName), "VersionInfo", "Version");
  return v.empty() ? ExecutableVersionText() : v;
}

std::string GetVersionText() { return GetVersionText(ProgramDir()); }

std::string GetComputerNameText() {
  char name[HOST_NAME_MAX + 1] = {};
  // The buffer is zero-filled, and one byte less than its size is passed, so a terminating NUL
  // always remains. On failure the result is empty.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string text(name);
  // This keeps the text before the first dot, so "box.lan" gives "box". With no dot, find returns
  // npos and the whole name is kept.
  return text.substr(0, text.find('.'));
}

std::string ReadInstallLocation(std::string_view program_dir) {
  std::string folder = ReadPlainValue(JoinPath(program_dir, kInstallFileName), "Corvel_is1", "InstallLocation");
  // An empty value means there is no install folder. Otherwise the value gets one trailing slash;
  // with the trim above, "/opt/corvel " becomes "/opt/corvel/".
  return folder.empty() ? std::string() : JoinPath(folder, "");
}

std::string ReadInstallLocation() { return ReadInstallLocation(ProgramDir()); }

}  // namespace quillon
