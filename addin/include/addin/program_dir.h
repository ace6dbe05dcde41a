// Where the add-in finds the main program. The add-in is a library that a
// spreadsheet host loads from anywhere; the program folder is where
// "quillon" and its configuration live, which is not necessarily the host
// program's folder (ProgramDir()).
#pragma once

#include <string>
#include <string_view>

namespace quillon::addin {

// The main program's file in its folder.
inline constexpr const char* kMainProgramFileName = "quillon";
// The record an installer leaves beside the add-in when it is installed
// apart from the program: value InstallLocation of this section.
inline constexpr const char* kInstallSection = "3GQuillon_is1";

// The folder of the add-in library itself, ending in "/".
std::string ModuleDir();

// The main program's folder, ending in "/": `module_dir` when it holds
// "quillon"; else the InstallLocation that "Install.ini" in `module_dir`
// names, when that folder holds "quillon"; else empty.
std::string MainProgramDir(std::string_view module_dir);
// The same for the add-in library's own folder.
std::string MainProgramDir();

}  // namespace quillon::addin
