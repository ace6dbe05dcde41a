// The folders every file name is built from. Folder texts end with "/".
#pragma once

#include <optional>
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

// True for a name that can stand as one folder or file name inside a base
// folder: not empty, not "." or "..", no "/" or "\", no control characters
// (the rule of platform::IsSafePathSegment, which programs without this
// library use).
bool IsSafePathSegment(std::string_view name);

// The user folder of an account: DataDir() + jid + "/". Nothing when the JID
// cannot name a folder inside the data folder (IsSafePathSegment).
std::optional<std::string> UserDirFor(std::string_view jid);

}  // namespace quillon
