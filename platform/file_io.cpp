#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace quillon::platform {
namespace {

std::atomic<unsigned> temp_counter{0};

void SetError(std::string* error, const std::string& what, const std::filesystem::path& file, int err) {
  if (error) *error = what + " " + file.string() + ": " + std::strerror(err);
}

}  // namespace

FileRead ReadWholeFile(const std::filesystem::path& file, std::string& out, std::string* error) {
  out.clear();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return FileRead::kMissing;
    SetError(error, "cannot read", file, errno);
    return FileRead::kFailed;
  }
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(error, "cannot read", file, errno);
      ::close(fd);
      out.clear();
      return FileRead::kFailed;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return FileRead::kOk;
}

std::optional<std::string> ReadFileBytes(const std::filesystem::path& file) {
  std::string bytes;
  if (ReadWholeFile(file, bytes) != FileRead::kOk) return std::nullopt;
  return bytes;
}

bool WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* error,
                         int new_mode) {
  std::error_code ec;
  std::filesystem::path target = file;
  if (std::filesystem::is_symlink(file, ec)) {
    target = std::filesystem::weakly_canonical(file, ec);
    if (ec) {
      SetError(error, "cannot follow the link", file, ec.value());
      return false;
    }
  }
  const std::string temp = target.string() + ".~" + std::to_string(::getpid()) + "-" +
                           std::to_string(temp_counter.fetch_add(1)) + ".tmp";
  // 0666 less the umask, as any new file; O_EXCL: never through a planted link.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetError(error, "cannot write", file, errno);
    return false;
  }
  auto fail = [&](const char* what) {
    SetError(error, what, file, errno);
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  struct stat st;
  int mode = ::stat(target.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : new_mode;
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
  fd = -1;
  if (rc != 0) return fail("cannot write");
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace");
  return true;
}

}  // namespace quillon::platform
