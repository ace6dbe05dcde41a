/*
 * Handles files and folders meant for the current user alone. MakePrivateFolder creates the
 * missing folders of a path with the private mode. It then strips group and other bits from the
 * last folder if the effective user owns it. CreatePrivateFile writes bytes to a new uniquely
 * named file. ReadPrivateFileInPieces refuses anything but a regular file that the real user owns
 * and others cannot access, and passes its content to a callback in chunks. ReadPrivateFile
 * collects those chunks into a string.
 */
#include "platform/private_file.h"

#include "platform/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace quillon::platform {
namespace {

// A null error pointer means the caller wants no message.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error) {
  std::filesystem::path target = folder.lexically_normal();
  // lexically_normal keeps a trailing separator as an empty last part; dropping it makes stat,
  // mkdir and chmod name the folder itself.
  if (target.has_parent_path() && !target.has_filename()) target = target.parent_path();  // "a/b/" is "a/b"
  // The missing folders, innermost first.
  std::vector<std::filesystem::path> missing;
  struct stat st {};
  // Walks up until an existing folder is found. For "/a/b/c" with only "/a" present, missing
  // becomes "/a/b/c", then "/a/b". Any error other than ENOENT stops the call.
  for (std::filesystem::path at = target; !at.empty() && ::stat(at.c_str(), &st) != 0;) {
    if (errno != ENOENT) {
      SetError(error, "cannot examine " + at.string() + ": " + std::strerror(errno));
      return false;
    }
    missing.push_back(at);
    std::filesystem::path up = at.parent_path();
    // The parent of "/" is "/" itself, so the walk must stop there; a relative path stops when its
    // parent is empty.
    if (up == at) break;
    at = std::move(up);
  }
  // Creates the folders outermost first, since mkdir needs the parent to exist.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivateFolderMode) == 0) {
      // The umask took its part of the mode; set it exactly.
      if (::chmod(it->c_str(), kPrivateFolderMode) != 0) {
        SetError(error, "cannot set the permissions of " + it->string() + ": " + std::strerror(errno));
        return false;
      }
    } else if (errno != EEXIST) {
      SetError(error, "cannot create " + it->string() + ": " + std::strerror(errno));
      return false;
    }
  }
  if (::stat(target.c_str(), &st) != 0) {
    SetError(error, "cannot examine " + target.string() + ": " + std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetError(error, target.string() + " is not a folder");
    return false;
  }
  // Only the owner's bits are kept: an existing 02775 folder becomes 0700, losing its setgid bit
  // too. A folder owned by another user keeps its mode, and folders above the target are not
  // changed.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(target.c_str(), st.st_mode & 0700) != 0) {
    SetError(error, "cannot set the permissions of " + target.string() + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

std::optional<std::filesystem::path> CreatePrivateFile(const std::filesystem::path& folder,
                                                       std::string_view prefix, std::string_view bytes,
                                                       std::string* error) {
  // mkostemp replaces the X's in place, so name ends up holding the created file's path.
  std::string name = (folder / (std::string(prefix) + "XXXXXX")).string();
  // mkstemp creates the file new, with mode 0600, and never follows a link.
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    SetError(error, "cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    return std::nullopt;
  }
  for (std::string_view rest = bytes; !rest.empty();) {
    ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    // A write interrupted before writing anything is retried; a write of 0 bytes counts as failure
    // so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetError(error, "cannot write " + name + ": " + std::strerror(errno));
      ::unlink(name.c_str());
      return std::nullopt;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return std::filesystem::path(name);
}

PrivateRead ReadPrivateFileInPieces(const std::filesystem::path& file,
                                    const std::function<bool(std::string_view)>& piece, std::string* error) {
  // O_NOFOLLOW makes a link as the last part fail to open, which gives kRefused. O_NONBLOCK stops
  // the open from waiting on a FIFO, which the type check then refuses.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    int e = errno;
    SetError(error, file.string() + ": " + std::strerror(e));
    // Only a file that does not exist counts as missing; every other open failure is a refusal.
    return e == ENOENT ? PrivateRead::kMissing : PrivateRead::kRefused;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, file.string() + " is not a plain file");
    return PrivateRead::kRefused;
  }
  if (st.st_uid != ::getuid()) {
    SetError(error, file.string() + " belongs to another user");
    return PrivateRead::kRefused;
  }
  // Any group or other bit refuses the file; for example, 0640 is refused and 0600 is accepted.
  if ((st.st_mode & 077) != 0) {
    SetError(error, file.string() + " is open to other users");
    return PrivateRead::kRefused;
  }
  // One buffer, used again for every piece: a large file costs no memory
  // beyond it.
  constexpr std::size_t kBufferSize = std::size_t{1} << 17;
  // The buffer is left uninitialized because each read overwrites the part that is passed on.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetError(error, "cannot read " + file.string() + ": " + std::strerror(errno));
      return PrivateRead::kRefused;
    }
    if (n == 0) break;
    // A callback that returns false stops the read and gives kRefused.
    if (!piece(std::string_view(buffer.get(), static_cast<size_t>(n)))) {
      SetError(error, "cannot take what was read from " + file.string());
      return PrivateRead::kRefused;
    }
  }
  return PrivateRead::kOk;
}

PrivateRead ReadPrivateFile(const std::filesystem::path& file, std::string& out, std::string* error) {
  std::string bytes;
  const PrivateRead read = ReadPrivateFileInPieces(
      file,
      [&](std::string_view piece) {
        bytes += piece;
        return true;
      },
      error);
  // out changes only after a complete successful read, so a failure never leaves partial content
  // in it.
  if (read == PrivateRead::kOk) out = std::move(bytes);
  return read;
}

}  // namespace quillon::platform
