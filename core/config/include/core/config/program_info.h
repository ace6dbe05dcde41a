// What the program reports about itself and its machine.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// Value Version of section [VersionInfo] in "SM_Version.tag" in the program
// folder (written by the updater); when that file is missing or the value
// is empty, the executable's file version (its version data, else the
// version the build was made as).
std::string GetVersionText();
std::string GetVersionText(std::string_view program_dir);
// The executable's file version, four dotted numbers.
std::string ExecutableVersionText();

// The machine's host name up to its first dot; empty when the system call
// fails.
std::string GetComputerNameText();

// The folder of an older installation whose data can be imported, ending
// in "/"; empty when none is configured. Stands in for the installer's
// uninstall record: value InstallLocation of section [Corvel_is1] in
// "Install.ini" in the program folder, written by whoever installs or
// packages the program.
std::string ReadInstallLocation();
std::string ReadInstallLocation(std::string_view program_dir);

inline constexpr const char* kVersionFileName = "SM_Version.tag";
inline constexpr const char* kInstallFileName = "Install.ini";

}  // namespace quillon
