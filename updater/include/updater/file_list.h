// The two files that describe an update: the version file "VerInfo.inf"
// (what is offered, how the run behaves, which servers hold the downloads)
// and the file list "FileList.inf" (what to download and where each
// installed file goes). Both come from the update server, so every reader
// here takes any bytes, and every target a line names is confined.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/path_macros.h"
#include "updater/pub_var.h"

namespace quillon::updater {

inline constexpr const char* kVersionFileMissing = "!!!错误:版本信息文件不存在.";
inline constexpr const char* kFileListMissing = "错误,列表文件不存在";
inline constexpr const char* kFileListOtherVersion = "错误,配置文件版本不一致 ";

struct TNewVerInfo {
  std::string Ver, BaseVer, Date, Tip, FileListURL, AppName, UpdateMemoInfo, UpdateMemoDetail;
  // The SHA-256 (64 hex digits) that the file list must have; empty: none named.
  std::string FileListSHA256;
  TUpdateOptions Options;

  bool operator==(const TNewVerInfo&) const = default;
};

// An offer for one installed version that replaces the general one.
struct TSpecialVerItem {
  std::string OldVer, NewVer, BaseVer, Date, Tip, FileListURL, AppName;
  std::string UpdateMemoInfo, UpdateMemoDetail;  // stay empty
  std::string FileListSHA256;
  TUpdateOptions Options;

  bool operator==(const TSpecialVerItem&) const = default;
};
using TSpecialVerList = std::vector<TSpecialVerItem>;

struct TDownloadFileItem {
  std::string ID;
  std::string Src;       // address, macro expanded
  std::string DstName;   // file name
  std::string UnzipDir;  // confined folder ending with "/"
  std::int32_t CRC = 0;
  std::int64_t Size = 0;
  bool AutoExpand = true;
  std::string SHA256;    // 64 hex digits, or empty
  bool Needed = false;   // set by the update run

  bool operator==(const TDownloadFileItem&) const = default;
};
using TDownloadFileList = std::vector<TDownloadFileItem>;

enum TWriteMode : int { kWriteIfNotExists = 1, kWriteIfNewVer = 2, kOverWrite = 3 };

struct TFileListItem {
  std::string Src;       // its download's UnzipDir + the file's name there, when there is such a download
  std::string DestName;  // confined target path
  std::int32_t CRC = 0;
  std::string Ver;
  std::int64_t Size = 0;
  TWriteMode WriteMode = kWriteIfNewVer;
  bool RegisterOCX = false;
  bool SetupExe = false;
  bool CheckExcel = false;
  std::string DownloadID;
  std::string SHA256;    // 64 hex digits, or empty
  bool NeedUpdate = false;  // set by the update run

  bool operator==(const TFileListItem&) const = default;
};
using TFileList = std::vector<TFileListItem>;

// The lines of section `name` of an ini-style text: trimmed, without empty
// and comment (";") lines, up to the next section header.
std::vector<std::string> SectionLines(std::string_view text, std::string_view name);

// The entries of a list line, "Name: value;" after one another: the value
// of the entry called `name` (letter case ignored, whole names only).
// A value runs from the entry's first ":" to the next ";" or the line's end.
std::optional<std::string> FindEntry(std::string_view line, std::string_view name);
std::string EntryValue(std::string_view line, std::string_view name, std::string_view fallback = {});
// "," dropped; 0 for a value that is no signed 32-bit number; `fallback`
// when the entry is missing.
std::int32_t EntryNumber(std::string_view line, std::string_view name, std::int32_t fallback = 0);
// As EntryNumber, for sizes beyond 2 GiB.
std::int64_t EntryNumber64(std::string_view line, std::string_view name, std::int64_t fallback = 0);
// "True", "False" (any case) or a number (0 False); `fallback` when
// missing; False for anything else.
bool EntryBoolean(std::string_view line, std::string_view name, bool fallback);

struct TVersionFile {
  TNewVerInfo Info;
  TSpecialVerList Special;
  std::vector<std::string> Servers;  // each ending with "/", no two alike ignoring case
};

// Reads the version file's bytes (UTF-8, or GBK when not UTF-8). Nullopt
// (with `why`) when a checksum it names is malformed.
std::optional<TVersionFile> ParseVersionFile(std::string_view bytes, std::string* why = nullptr);

struct TFileListFile {
  TDownloadFileList Downloads;
  TFileList Files;
};

// Reads a file list's bytes against the offered version. Nullopt (with
// `why`) when its version is another, or any line is refused: a malformed
// checksum, a macro that names no folder, a target outside its folder.
std::optional<TFileListFile> ParseFileList(std::string_view bytes, const std::string& version,
                                           const TMacroContext& context, std::string* why = nullptr);

// The same from files, logging as the run does; `log` may be empty.
using TLogLine = std::function<void(const std::string&)>;
std::optional<TVersionFile> ReadVersionFile(const std::string& path, const TLogLine& log);
std::optional<TFileListFile> ReadFileList(const std::string& path, const std::string& version,
                                          const TMacroContext& context, const TLogLine& log);

}  // namespace quillon::updater
