// A lock that one program holds for as long as it runs, as a named mutex
// would on Windows: an exclusive flock on a file. The system drops it when
// the program ends, however it ends, so a crash never leaves a stale lock.
#pragma once

#include <filesystem>
#include <optional>

namespace quillon::platform {

class FileLock {
 public:
  // Opens the file (created with mode 0600 when missing; a link is refused)
  // and takes the lock without waiting. nullopt when someone else holds it:
  // another program, or another FileLock on the same file in this one.
  // Throws std::system_error when the file cannot be opened.
  static std::optional<FileLock> TryAcquire(const std::filesystem::path& file);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases the lock. The file stays: removing it would let a program
  // that opened it just before lock a file nobody else can find.
  ~FileLock();

  const std::filesystem::path& path() const { return path_; }

 private:
  FileLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace quillon::platform
