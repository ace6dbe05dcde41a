#include "platform/file_io.h"

#include "platform/memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace quillon::platform {
namespace {

std::atomic<unsigned> temp_counter{0};

void SetError(std::string* error, const std::string& what, const std::filesystem::path& file, int err) {
  if (error) *error = what + " " + file.string() + ": " + std::strerror(err);
}

void SetErrorText(std::string* error, const std::string& what, const std::filesystem::path& file,
                  const std::string& why) {
  if (error) *error = what + " " + file.string() + ": " + why;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "<target name>.~<pid>-<counter>.tmp", the name WriteFileAtomically gives
// its temporary files.
bool IsTemporaryName(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  name.remove_suffix(kSuffix.size());
  size_t dash = name.rfind('-');
  if (dash == name.npos || !AllDigits(name.substr(dash + 1))) return false;
  name = name.substr(0, dash);
  size_t mark = name.rfind(".~");
  return mark != name.npos && AllDigits(name.substr(mark + 2));
}

bool WriteAllAt(int fd, std::string_view bytes, off_t offset = 0) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A new temporary file beside `target`, locked by this writer for as long as
// it is open. The lock, not the process id in the name, tells others whether
// its writer still runs: a process id can be reused, a lock dies with its
// holder.
//
// The file gets `mode` (less the umask) as it is made: another user who
// opens it in the moment before a later chmod keeps reading it after.
UniqueFd CreateTemporaryFile(const std::filesystem::path& target, mode_t mode, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target.string() + ".~" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1)) +
           ".tmp";
    // O_EXCL: never through a planted link.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd) {
      if (errno == EEXIST) continue;
      return fd;
    }
    // Between creating and locking, another writer's clean-up may have taken
    // the file for abandoned: it holds the lock and removes the file. Never
    // wait for it; start again under a new name.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK || errno == EINTR) continue;
      int err = errno;
      ::unlink(temp.c_str());
      errno = err;
      return UniqueFd();
    }
    struct stat mine {}, there {};
    if (::fstat(fd.get(), &mine) == 0 && ::lstat(temp.c_str(), &there) == 0 && SameFile(mine, there)) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

// The mode a temporary file is made with: the owner's part of its final
// mode, so that nobody else can open it before its data is complete; the
// rest of the final mode is given after the data is written. -1 (no final
// mode given): 0666, which the umask makes the final mode.
mode_t TemporaryMode(int final_mode) { return final_mode < 0 ? 0666 : static_cast<mode_t>(final_mode) & 0700; }

// Writes over the file itself, for a file whose owner or group a new file
// could not be given.
bool RewriteInPlace(const std::filesystem::path& target, const struct stat& expected, std::string_view bytes,
                    const std::filesystem::path& file, std::string* error) {
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    SetError(error, "cannot write", file, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode) || !SameFile(st, expected)) {
    SetErrorText(error, "cannot write", file, "the file was replaced while it was being written");
    return false;
  }
  if (!WriteAllAt(fd.get(), bytes) || ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 ||
      ::fsync(fd.get()) != 0 || fd.reset() != 0) {
    SetError(error, "cannot write", file, errno);
    return false;
  }
  return true;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::reset() {
  int rc = 0;
  if (fd_ >= 0) rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

FileRead OpenRegularFile(const std::filesystem::path& file, UniqueFd& fd, std::string* error) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  fd = UniqueFd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return FileRead::kMissing;
    SetError(error, "cannot read", file, errno);
    return FileRead::kFailed;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    SetError(error, "cannot read", file, errno);
    fd.reset();
    return FileRead::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    SetErrorText(error, "cannot read", file, S_ISDIR(st.st_mode) ? "Is a directory" : "not a regular file");
    fd.reset();
    return FileRead::kFailed;
  }
  // Reads of a regular file never wait anyway; clear the flag so that the
  // descriptor behaves as any other.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return FileRead::kOk;
}

FileRead ReadFileInPieces(const std::filesystem::path& file, const std::function<bool(std::string_view)>& piece,
                          std::string* error) {
  UniqueFd fd;
  if (FileRead opened = OpenRegularFile(file, fd, error); opened != FileRead::kOk) return opened;
  // On the stack: most files are small, and a large buffer cleared for each
  // of thousands of them costs more than the reads.
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(error, "cannot read", file, errno);
      return FileRead::kFailed;
    }
    if (!piece(std::string_view(buf, static_cast<size_t>(n)))) return FileRead::kFailed;
  }
  return FileRead::kOk;
}

FileRead ReadWholeFile(const std::filesystem::path& file, std::string& out, std::string* error) {
  out.clear();
  UniqueFd fd;
  if (FileRead opened = OpenRegularFile(file, fd, error); opened != FileRead::kOk) return opened;
  // Straight into the string, sized once from the file's size (and one
  // byte more, to see the end without growing): a large file is neither
  // copied piecewise nor moved as the string grows. A file that grows
  // meanwhile is read on to its end.
  struct stat st {};
  const size_t expected = ::fstat(fd.get(), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  out.reserve(expected + 1);
  PrefaultForWriting(out.data(), out.capacity());
  out.resize(expected + 1);
  size_t filled = 0;
  while (true) {
    if (filled == out.size()) out.resize(std::max<size_t>(out.size() * 2, 65536));
    const ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(error, "cannot read", file, errno);
      out.clear();
      return FileRead::kFailed;
    }
    filled += static_cast<size_t>(n);
  }
  out.resize(filled);
  return FileRead::kOk;
}

std::optional<std::string> ReadFileBytes(const std::filesystem::path& file) {
  std::string bytes;
  if (ReadWholeFile(file, bytes) != FileRead::kOk) return std::nullopt;
  return bytes;
}

bool WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  // As for reading: a FIFO must not hold the writer until a reader comes.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::ftruncate(fd.get(), 0) == 0 && WriteAllAt(fd.get(), bytes) && fd.reset() == 0;
}

int RemoveAbandonedTemporaryFiles(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsTemporaryName(entry->d_name)) continue;
    const std::filesystem::path path = folder / entry->d_name;
    // Any descriptor will do for the lock; a temporary file that took the
    // mode of a write-only target cannot be opened for reading.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == EACCES) fd = UniqueFd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) continue;
    // Only this user's own files: another user's writer is not ours to judge.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer still runs
    // Holding the lock, remove the file only if the name still leads to it.
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0 && SameFile(st, there) && ::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* error,
                         int new_mode, bool flush) {
  std::error_code ec;
  std::filesystem::path target = file;
  if (std::filesystem::is_symlink(file, ec)) {
    target = std::filesystem::weakly_canonical(file, ec);
    if (ec) {
      SetError(error, "cannot follow the link", file, ec.value());
      return false;
    }
  }
  RemoveAbandonedTemporaryFiles(target.parent_path());

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    SetError(error, "cannot write", file, errno);
    return false;
  }
  if (exists) {
    if (!S_ISREG(old.st_mode)) {
      SetErrorText(error, "cannot write", file, "not a regular file");
      return false;
    }
    // The rename needs only the folder to be writable; the file's own
    // permissions decide whether it may change.
    if ((old.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      SetErrorText(error, "cannot write", file, "the file is read-only");
      return false;
    }
  }

  // -1: a new file without a given mode, which gets 0666 less the umask as
  // it is made.
  const int mode = exists ? static_cast<int>(old.st_mode & 07777) : new_mode;
  std::string temp;
  UniqueFd fd = CreateTemporaryFile(target, TemporaryMode(mode), temp);
  if (!fd) {
    SetError(error, "cannot write", file, errno);
    return false;
  }
  // The lock is held until the descriptor closes, after the temporary file
  // is gone (renamed or removed).
  auto fail = [&](const char* what) {
    SetError(error, what, file, errno);
    ::unlink(temp.c_str());
    return false;
  };
  if (exists) {
    struct stat mine {};
    if (::fstat(fd.get(), &mine) != 0) return fail("cannot write");
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      if (errno != EPERM) return fail("cannot set the owner of");
      ::unlink(temp.c_str());
      return RewriteInPlace(target, old, bytes, file, error);
    }
  }
  if (!WriteAllAt(fd.get(), bytes)) return fail("cannot write");
  // After the owner, since a change of owner clears the set-id bits, and
  // after the data, which others may read from here on.
  if (mode >= 0 && ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return fail("cannot set the permissions of");
  if (flush && ::fsync(fd.get()) != 0) return fail("cannot write");
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace");
  return true;
}

}  // namespace quillon::platform

namespace quillon::platform {

namespace {

// Where a copy or a move over `file` lands (a link is followed to the file
// it leads to), when whatever stands there may be replaced: nothing, or a
// regular file that is not read-only.
bool ReplaceableTarget(const std::filesystem::path& file, std::filesystem::path& target, std::string* error) {
  std::error_code ec;
  target = file;
  if (std::filesystem::is_symlink(file, ec)) target = std::filesystem::weakly_canonical(file, ec);
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) {
      SetErrorText(error, "cannot write", file, "not a regular file");
      return false;
    }
    if ((old.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      SetErrorText(error, "cannot write", file, "the file is read-only");
      return false;
    }
  }
  return true;
}

}  // namespace

bool CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& file, std::string* error,
                        const std::function<bool(const std::filesystem::path& copy)>& accept, bool flush) {
  UniqueFd in;
  std::string why;
  if (OpenRegularFile(source, in, &why) != FileRead::kOk) {
    SetErrorText(error, "cannot read", source, why);
    return false;
  }
  struct stat src {};
  if (::fstat(in.get(), &src) != 0) {
    SetError(error, "cannot read", source, errno);
    return false;
  }
  std::filesystem::path target;
  if (!ReplaceableTarget(file, target, error)) return false;
  RemoveAbandonedTemporaryFiles(target.parent_path());
  // Set-id bits are not carried over to a file that someone else's download made.
  const mode_t mode = src.st_mode & 0777;
  std::string temp;
  UniqueFd out = CreateTemporaryFile(target, TemporaryMode(static_cast<int>(mode)), temp);
  if (!out) {
    SetError(error, "cannot write", file, errno);
    return false;
  }
  auto fail = [&](const char* what, int err) {
    SetError(error, what, file, err);
    ::unlink(temp.c_str());
    return false;
  };
  std::string buffer(1 << 16, '\0');
  off_t done = 0;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read the source of", errno);
    }
    if (n == 0) break;
    if (!WriteAllAt(out.get(), std::string_view(buffer.data(), static_cast<size_t>(n)), done)) {
      return fail("cannot write", errno);
    }
    done += n;
  }
  if (::fchmod(out.get(), mode) != 0) return fail("cannot set the permissions of", errno);
  if (flush && ::fsync(out.get()) != 0) return fail("cannot write", errno);
  if (accept && !accept(temp)) {
    SetErrorText(error, "refused the copy for", file, "the copy does not match its source");
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace", errno);
  return true;
}

bool MoveFileAtomically(const std::filesystem::path& source, const std::filesystem::path& file, std::string* error) {
  struct stat src {};
  if (::lstat(source.c_str(), &src) != 0) {
    SetError(error, "cannot move", source, errno);
    return false;
  }
  if (!S_ISREG(src.st_mode)) {
    SetErrorText(error, "cannot move", source, "not a regular file");
    return false;
  }
  std::filesystem::path target;
  if (!ReplaceableTarget(file, target, error)) return false;
  // As a copy would: no set-id bits on a file that a download made.
  if ((src.st_mode & 07000) != 0 && ::chmod(source.c_str(), src.st_mode & 0777) != 0) {
    SetError(error, "cannot set the permissions of", source, errno);
    return false;
  }
  if (::rename(source.c_str(), target.c_str()) != 0) {
    SetError(error, "cannot replace", file, errno);
    return false;
  }
  return true;
}

bool HardLinkFile(const std::filesystem::path& file, const std::filesystem::path& link, std::string* error) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    SetError(error, "cannot link", file, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    SetErrorText(error, "cannot link", file, "not a regular file");
    return false;
  }
  // Flags 0: a link that took the file's place meanwhile is linked as a link,
  // never followed to some other file.
  if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, link.c_str(), 0) == 0) return true;
  if (errno == EEXIST) {
    struct stat there {};
    if (::lstat(link.c_str(), &there) == 0 && !S_ISDIR(there.st_mode) && ::unlink(link.c_str()) == 0 &&
        ::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, link.c_str(), 0) == 0) {
      return true;
    }
  }
  SetError(error, "cannot link", link, errno);
  return false;
}

bool FlushFileSystem(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  return fd && ::syncfs(fd.get()) == 0;
}

bool DeleteFolderTree(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  // A folder without write permission keeps its entries; give it back first.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (const fs::path& entry : entries) {
    if (fs::is_directory(fs::symlink_status(entry, ec))) {
      DeleteFolderTree(entry);
    } else {
      fs::remove(entry, ec);  // a link goes as a link
    }
  }
  return fs::remove(folder, ec) && !ec;
}

}  // namespace quillon::platform
