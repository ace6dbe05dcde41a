// The updater's system routines: folders, file versions, the version tag,
// the checked copy, address parts, libraries and files the program carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::updater {

using TLogFn = std::function<void(const std::string&)>;

bool IsFolder(const std::filesystem::path& path);
// True when the folder exists or was made, with every missing parent.
bool ForceFolders(const std::filesystem::path& path);

// "major.minor.release.build" of one of our programs or libraries; empty
// for a file that carries no version data.
std::string FileVersion(const std::filesystem::path& file);

// Copies `source` over `target` (not when `fail_if_exists` and it exists).
// The target is replaced only by a complete copy whose CRC-32 is the
// source's; otherwise it stays as it was. `before_check`, for tests, sees
// the complete copy before its CRC is taken. `flush` false: the caller
// flushes a whole series of copies at once (platform::FlushFileSystem).
// `source_crc`: the CRC-32 the source was just checked to have (a file
// list's), which the copy must then have; otherwise the source is read for
// it first.
bool CopyFileWithCrcCheck(const std::filesystem::path& source, const std::filesystem::path& target,
                          bool fail_if_exists, const TLogFn& log = {},
                          const std::function<void(const std::filesystem::path&)>& before_check = {},
                          bool flush = true, std::optional<std::int32_t> source_crc = std::nullopt);

// The address up to and including its last "/", and the text behind it.
std::string UrlServerPart(std::string_view url);
std::string UrlFilePart(std::string_view url);

// A library that is loaded already, or loaded now when the file exists;
// null otherwise.
void* LoadDllIfPresent(const std::filesystem::path& library);
// Unloads a loaded library and clears the handle.
void FreeDll(void*& handle);
// Calls the library's DllRegisterServer (mode 1) or DllUnregisterServer.
bool RegisterDll(const std::filesystem::path& library, int mode);

// Writes `bytes` (linked into the program when it was built) to `file` with
// mode 0755, through a temporary file and a rename. An existing file is
// left as it is unless `overwrite`. True when the file holds them after.
bool ExtractResourceFile(std::string_view bytes, const std::filesystem::path& file, bool overwrite);

// The folder of the running program, ending with "/".
const std::string& GetAppDir();

}  // namespace quillon::updater
