#include "platform/runtime_dir.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/private_file.h"

namespace quillon::platform {
namespace {

bool IsFolder(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  throw std::runtime_error("this user has no home folder to keep a private folder in");
}

// The user's own cache folder, made (0700) when missing. Unlike the system
// temp folder, nobody else can take a name in it first.
std::filesystem::path CacheFolder() {
  // A relative path is not a cache folder; the base directory rules say to
  // ignore it.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const std::filesystem::path folder = cache && cache[0] == '/' ? std::filesystem::path(cache) : HomeFolder() / ".cache";
  std::string error;
  if (!IsFolder(folder.c_str()) && !MakePrivateFolder(folder, &error)) throw std::runtime_error(error);
  return folder;
}

// The base directory rules' test of a runtime folder: a folder (not a link
// to one) of this user that only he may use. What su or sudo leave behind
// (another user's folder) or a shared folder named there (/tmp) is none:
// another user could read what is kept there, or take its names first.
bool IsOwnRuntimeFolder(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 07777) == 0700;
}

// $XDG_RUNTIME_DIR/<name> when the session has a runtime folder of this
// user's own, else <name>-runtime in the user's cache folder.
std::filesystem::path FolderFor(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && IsOwnRuntimeFolder(runtime)) return std::filesystem::path(runtime) / name;
  return CacheFolder() / (name + "-runtime");
}

// Creates `dir` 0700 when missing and makes sure no one else can use it.
std::filesystem::path EnsurePrivateFolder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), kPrivateFolderMode) == 0) {
    // Exactly 0700, whatever the umask took from mkdir's mode.
    ::chmod(dir.c_str(), kPrivateFolderMode);
  } else if (errno != EEXIST) {
    throw std::runtime_error("cannot create " + dir.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    throw std::runtime_error("cannot examine " + dir.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error(dir.string() + " is not a folder");
  if (st.st_uid != ::getuid()) throw std::runtime_error(dir.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0) throw std::runtime_error(dir.string() + " is open to other users");
  return dir;
}

}  // namespace

std::filesystem::path RuntimeDir() { return EnsurePrivateFolder(FolderFor("quillon")); }

std::filesystem::path PrivateTempDir(const std::string& name) { return EnsurePrivateFolder(FolderFor(name)); }

}  // namespace quillon::platform
