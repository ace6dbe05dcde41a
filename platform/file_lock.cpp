/*
 * Holds an exclusive flock through one open descriptor: TryAcquire opens or creates the file,
 * locks it without waiting and hands the descriptor to a FileLock; a move passes the descriptor on
 * and leaves -1 behind, so only the object still holding it closes it, which ends the lock.
 */
#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace quillon::platform {

std::optional<FileLock> FileLock::TryAcquire(const std::filesystem::path& file) {
  // O_CLOEXEC keeps programs started from here from inheriting the descriptor, and with it the
  // lock.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close() can change it; only EWOULDBLOCK (held elsewhere) gives
    // nullopt, other failures throw.
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(error, std::generic_category(), "cannot lock " + file.string());
  }
  return FileLock(fd, file);
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock this object held is released before it takes the other's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace quillon::platform
