/*
 * Reads a whole file into a string, and replaces a file by writing a uniquely named temporary
 * beside it, syncing it and renaming it over the target. Failures fill the optional error text
 * from errno.
 */
#include "core/config/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace quillon {
namespace {

// Numbers this process's temporaries so concurrent writers get distinct names.
std::atomic<unsigned> temp_counter{0};

void SetError(std::string* error, const std::string& what, const std::string& path, int err) {
  if (error) *error = what + " " + path + ": " + std::strerror(err);
}

}  // namespace

FileRead ReadWholeFile(const std::string& path, std::string& out, std::string* error) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is its own result and leaves `error` untouched.
    if (errno == ENOENT) return FileRead::kMissing;
    SetError(error, "cannot read", path, errno);
    return FileRead::kFailed;
  }
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(error, "cannot read", path, errno);
      ::close(fd);
      // A failed read leaves `out` empty, not partial.
      out.clear();
      return FileRead::kFailed;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return FileRead::kOk;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error, int new_mode) {
  std::string temp =
      path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1)) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetError(error, "cannot write", path, errno);
    return false;
  }
  auto fail = [&](const char* what) {
    SetError(error, what, path, errno);
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  struct stat st;
  // An existing file keeps its permission bits; otherwise new_mode applies, and a negative one
  // skips fchmod.
  int mode = ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : new_mode;
  if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail("cannot set the permissions of");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("cannot write");
  int rc = ::close(fd);
  // Marks the descriptor closed so fail() won't close it again.
  fd = -1;
  if (rc != 0) return fail("cannot write");
  // rename swaps in the new contents in one step, so readers never see a partial file.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace");
  return true;
}

}  // namespace quillon
