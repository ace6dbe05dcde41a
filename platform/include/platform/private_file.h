// Files that only their owner may read, for what one program hands another
// that must not show on a command line (passwords).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::platform {

// Creates a new file named `prefix` + six random characters in `folder`,
// readable and writable by its owner only, and writes the bytes. Returns
// its path; nullopt (with `error`) when it cannot be written, leaving no
// file behind.
std::optional<std::filesystem::path> CreatePrivateFile(const std::filesystem::path& folder,
                                                       std::string_view prefix, std::string_view bytes,
                                                       std::string* error = nullptr);

enum class PrivateRead {
  kOk,
  kMissing,  // no such file
  kRefused,  // not a plain file of this user that only this user can use, or unreadable
};

// Reads the file when it is a plain file (not a link) that belongs to this
// user and that neither the group nor others may read or write: anything
// else may have been read or planted by someone else. `error` says why not.
PrivateRead ReadPrivateFile(const std::filesystem::path& file, std::string& out, std::string* error = nullptr);

}  // namespace quillon::platform
