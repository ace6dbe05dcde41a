// Whether a path that came from outside (a file list, an archive entry, a
// record naming a file) stays inside the folder it is meant for. Both the
// written form and the real one count: ".." and absolute parts are judged
// on the text, and symbolic links (every one on the way, the path's own
// last part included) are resolved before judging again.
#pragma once

#include <filesystem>
#include <string_view>

namespace quillon::platform {

enum class FolderItself { kRefused, kAllowed };

// True when the absolute `path` lies inside the absolute `folder`, before
// and after resolving links. The folder itself counts only when `itself`
// allows it. Parts that do not exist yet are judged on their text.
bool IsConfinedTo(const std::filesystem::path& path, const std::filesystem::path& folder,
                  FolderItself itself = FolderItself::kRefused);

// True for a name that can stand as one folder or file name inside a base
// folder: not empty, not "." or "..", no "/" or "\", no control characters.
bool IsSafePathSegment(std::string_view name);

}  // namespace quillon::platform
