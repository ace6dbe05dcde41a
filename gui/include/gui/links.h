// Links that come from the server or the configuration go to the desktop's
// browser only when they are web addresses; anything else (a file, a
// program, another scheme) could make the desktop run something.
#pragma once

#include <string_view>

namespace quillon {

// True for "http://" or "https://" (any letter case) followed by a host.
bool IsWebLink(std::string_view url);

// Opens the link in the desktop's browser when it is a web link; false
// (and nothing opened) otherwise.
bool OpenWebLink(std::string_view url);

}  // namespace quillon
