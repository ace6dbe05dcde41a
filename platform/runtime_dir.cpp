#include "platform/runtime_dir.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quillon::platform {
namespace {

std::filesystem::path BaseFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::filesystem::path(runtime) / "quillon";
  return std::filesystem::temp_directory_path() / ("quillon-" + std::to_string(::getuid()));
}

// Creates `dir` 0700 when missing and makes sure no one else can use it.
std::filesystem::path EnsurePrivateFolder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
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

std::filesystem::path RuntimeDir() { return EnsurePrivateFolder(BaseFolder()); }

std::filesystem::path PrivateTempDir(const std::string& name) {
  return EnsurePrivateFolder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getuid())));
}

}  // namespace quillon::platform
