/*
 * Holds the updater's file, address and library helpers. The checked copy compares the CRC32 of a
 * staged copy with the source's before the copy takes the target's place. Carried bytes are
 * written out as an executable file, and URLs are split at their last slash. Libraries are loaded
 * with dlopen, which reuses one already in the process. Logging is optional throughout.
 */
#include "updater/sys_utils.h"

#include <dlfcn.h>

#include <system_error>

#include "core/config/paths.h"
#include "core/config/strings.h"
#include "kzcommon/file_version.h"
#include "kzcommon/system.h"
#include "platform/file_io.h"
#include "updater/crc32.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

void Log(const TLogFn& log, const std::string& line) {
  // An empty log function is skipped.
  if (log) log(line);
}

}  // namespace

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool ForceFolders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // The result comes from checking the folder afterwards. An existing folder gives true, and a
  // path under a regular file gives false.
  return IsFolder(path);
}

std::string FileVersion(const fs::path& file) { return kz::GetFileVerStr(file); }

bool CopyFileWithCrcCheck(const fs::path& source, const fs::path& target, bool fail_if_exists, const TLogFn& log,
                          const std::function<void(const fs::path&)>& before_check, bool flush,
                          std::optional<std::int32_t> known_crc) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return false;
  if (!ForceFolders(target.parent_path())) return false;
  Log(log, "复制文件: 源文件=" + source.string() + ",目标文件=" + target.string());
  // A known CRC skips reading the source and pins the value it was checked to have; a source
  // changed since then fails the copy's check.
  const std::int32_t source_crc = known_crc ? *known_crc : FileCrc32(source.string());
  // symlink_status makes even a dangling link at the target count as existing.
  if (fail_if_exists && fs::exists(fs::symlink_status(target, ec))) {
    Log(log, "复制文件失败！");
    return false;
  }
  bool mismatch = false;
  std::string error;
  // The check runs on the staged copy before it replaces the target; returning false leaves the
  // target as it was, which the tests confirm.
  const bool copied = platform::CopyFileAtomically(source, target, &error, [&](const fs::path& copy) {
    if (before_check) before_check(copy);
    const std::int32_t copy_crc = FileCrc32(copy.string());
    if (copy_crc == source_crc) return true;
    mismatch = true;
    Log(log, "源文件和目标文件的CRC不一致，SourceCRC=" + std::to_string(source_crc) +
                 ",DescCRC=" + std::to_string(copy_crc));
    return false;
  }, flush);
  // A CRC mismatch was logged inside the check; any other failure is logged here with the copy's
  // error text.
  if (!copied && !mismatch) Log(log, "复制文件失败！ " + error);
  return copied;
}

std::string UrlServerPart(std::string_view url) {
  const auto slash = url.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(url.substr(0, slash + 1));
}

std::string UrlFilePart(std::string_view url) {
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

void* LoadDllIfPresent(const fs::path& library) {
  // RTLD_NOLOAD returns a handle only for a library already loaded. So "libc.so.6", which is no
  // file at that path, is found only this way.
  if (void* loaded = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD)) return loaded;
  std::error_code ec;
  // Anything that is not a regular file at the path is not loaded and gives nullptr.
  if (!fs::is_regular_file(library, ec)) return nullptr;
  return ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FreeDll(void*& handle) {
  if (handle) ::dlclose(handle);
  // The handle is cleared, so a second call does nothing.
  handle = nullptr;
}

bool RegisterDll(const fs::path& library, int mode) { return kz::OLERegister(library, mode); }

bool ExtractResourceFile(std::string_view bytes, const fs::path& file, bool overwrite) {
  std::error_code ec;
  const fs::file_status there = fs::symlink_status(file, ec);
  // Without overwrite, anything already at the path, even a link, is left alone and counts as
  // success.
  if (fs::exists(there) && !overwrite) return true;
  // A link is replaced, never written through.
  if (fs::is_symlink(there) && !fs::remove(file, ec)) return false;
  // The bytes are written atomically with mode 0755.
  if (!platform::WriteFileAtomically(file, bytes, nullptr, 0755)) return false;
  // A file that was there keeps its mode through the rewrite; a program we
  // carry must run.
  fs::permissions(file, fs::perms(0755), ec);
  return !ec;
}

const std::string& GetAppDir() { return ProgramDir(); }

}  // namespace quillon::updater
