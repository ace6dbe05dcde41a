// The folders every file name is built from. Folder texts end with "/".
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// The folder of the running executable, or $QUILLON_HOME when set; ends
// with "/". Fixed for the life of the process after the first call.
const std::string& ProgramDir();

// ProgramDir() + "Data/".
std::string DataDir();

// Trims both parts; joins them with exactly one "/" between them. An empty
// name gives the folder alone, ending in "/".
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace quillon
