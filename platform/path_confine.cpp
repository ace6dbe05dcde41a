#include "platform/path_confine.h"

#include <system_error>

namespace quillon::platform {
namespace fs = std::filesystem;

namespace {

// `rel` as lexically_relative gives it: inside means no ".." first part.
bool RelativeInside(const fs::path& rel, FolderItself itself) {
  if (rel.empty()) return false;  // no relation at all (another root)
  if (rel == ".") return itself == FolderItself::kAllowed;
  return *rel.begin() != "..";
}

// Normal form without a trailing separator, which would count as an empty
// last part.
fs::path Normal(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

}  // namespace

bool IsConfinedTo(const fs::path& path, const fs::path& folder, FolderItself itself) {
  if (!path.is_absolute() || !folder.is_absolute()) return false;
  const fs::path written = Normal(path);
  const fs::path base = Normal(folder);
  if (!RelativeInside(written.lexically_relative(base), itself)) return false;
  std::error_code ec;
  // weakly_canonical follows every link that exists, the last part's too.
  const fs::path real = fs::weakly_canonical(written, ec);
  if (ec) return false;
  const fs::path real_base = fs::weakly_canonical(base, ec);
  if (ec) return false;
  return RelativeInside(Normal(real).lexically_relative(Normal(real_base)), itself);
}

bool IsSafePathSegment(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127) return false;
  }
  return true;
}

}  // namespace quillon::platform
