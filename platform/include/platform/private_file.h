// Files and folders that only their owner may use: what one program hands
// another that must not show on a command line (passwords), and the user's
// own data (the databases, ini files, logs and send lists).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::platform {

// The modes of the user's own data, whatever the umask.
inline constexpr int kPrivateFolderMode = 0700;
inline constexpr int kPrivateFileMode = 0600;

// Makes `folder` a folder of the user's own data: it, and every missing
// folder above it, is made with kPrivateFolderMode whatever the umask. When
// it exists already and belongs to this user, the group and others lose
// every permission on it (an earlier version made it after the umask); the
// folders above it that exist are left as they are, and so is a folder of
// another user. A link to a folder is followed. False (with `error`) when it
// is not a folder or cannot be made.
bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error = nullptr);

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
// The same file handed to `piece` a buffer at a time, in order, so that a
// large file needs no copy of it in memory. kRefused also when `piece`
// returns false (it stops there).
PrivateRead ReadPrivateFileInPieces(const std::filesystem::path& file,
                                    const std::function<bool(std::string_view)>& piece,
                                    std::string* error = nullptr);

}  // namespace quillon::platform
