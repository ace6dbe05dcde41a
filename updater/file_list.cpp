/*
 * Parses the updater's INI-style texts: the version file, with its [Infos] values,
 * [DownloadServers] and [SepcialVersion] lines, and the file list, with its [DownloadFiles] and
 * [DestFiles] lines. Bytes are decoded with DecodeForeignText first; SectionLines collects a
 * section's lines, and FindEntry with its typed wrappers picks "name: value" entries out of lines
 * separated by ";". Paths and URLs go through the macro expanders, and one bad line refuses the
 * whole list. ReadVersionFile and ReadFileList read from disk, then log what they found or why
 * they refused it.
 */
#include "updater/file_list.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/config/strings.h"
#include "core/services/digest.h"
#include "platform/encoding.h"
#include "platform/file_io.h"
#include "platform/path_confine.h"
#include "platform/profile.h"

namespace quillon::updater {
namespace {

// More detail lines than any real offer has; a larger count is a broken file.
constexpr int kMaxDetailLines = 1000;

// Trims, drops one leading "+" (which from_chars does not accept), and needs the whole text to be
// digits; e.g. " +42 " gives 42, while "", "4x" or a value beyond int64 give nullopt.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// True when the line has a "]" and any "[" comes before it: "[Infos]" is a header, "a]b[" is not,
// and a line with a "]" but no "[" counts as one.
bool IsHeader(std::string_view line) {
  const auto open = line.find('[');
  const auto close = line.find(']');
  return close != std::string_view::npos && (open == std::string_view::npos || open < close);
}

// The words of a text cut at every character in `separators`.
std::vector<std::string_view> Words(std::string_view text, std::string_view separators) {
  // Empty words from adjacent separators are dropped, e.g. "a,,b" cut at "," gives "a" and "b";
  // the words are views into `text`, so it must outlive them.
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // find_first_of gives npos after the last word; the min turns it into the end of the text.
    const auto end = std::min(text.find_first_of(separators, pos), text.size());
    if (end > pos) words.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

// A whole word, matched without regard to ASCII case.
bool HasWord(const std::vector<std::string_view>& words, std::string_view word) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return EqualsIgnoringAsciiCase(w, word); });
}

// `why` may be null, in which case the reason is dropped.
void Say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// A checksum entry: absent gives "", a well-formed one its lower-case hex.
bool ReadSha256(std::string_view line, std::string_view name, std::string& out) {
  const auto value = FindEntry(line, name);
  if (!value) return true;
  const auto hex = ParseSha256Hex(*value);
  if (!hex || value->size() != 64) return false;
  out = *hex;
  return true;
}

// Only an integer counts, non-zero meaning true; a missing key or any other text, such as a word,
// gives the fallback.
bool InfoBoolean(const platform::ProfileText& ini, std::string_view key, bool fallback) {
  const auto value = ini.Get("Infos", key);
  if (!value) return fallback;
  const auto n = ParseInteger(*value);
  return n ? *n != 0 : fallback;
}

std::string InfoText(const platform::ProfileText& ini, std::string_view key) {
  return ini.Get("Infos", key).value_or("");
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again; e.g. "a#13b" becomes "a\r\nb".
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Each flag is true only when named, unlike the defaults of the [Infos] values, and Enable is
// always set; e.g. "RestartMain,ShowDownload" sets just those two.
TUpdateOptions SpecialOptions(const std::string& text) {
  // Whole words only: "AskForRestartMain" is no "RestartMain".
  const auto words = Words(text, " \t,;|+/");
  TUpdateOptions o;
  o.RestartMain = HasWord(words, "RestartMain");
  o.UpdateNextTime = HasWord(words, "UpdateNextTime");
  o.AskForUpdate = HasWord(words, "AskForUpdate");
  o.AskForRestartMain = HasWord(words, "AskForRestartMain");
  o.AskForShutMain = HasWord(words, "AskForShutMain");
  o.CanRunIfNoUpdate = HasWord(words, "CanRunIfNoUpdate");
  o.ShowUpdateWin = HasWord(words, "ShowUpdateWin");
  o.ShowNoUpdate = HasWord(words, "ShowNoUpdate");
  o.ShowDownload = HasWord(words, "ShowDownload");
  o.ShowUpdateFinished = HasWord(words, "ShowUpdateFinished");
  o.Enable = true;
  return o;
}

// A name of a downloaded file: one plain path segment.
bool IsPlainFileName(std::string_view name) {
  // Refuses any "/" or "\" and the names "." and "..", so a downloaded file cannot land outside
  // the folder it is saved into.
  return name.find_first_of("/\\") == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

// Lines come back trimmed, with blank lines and ";" comments skipped; the header is matched
// without regard to case, and a section that appears twice gives the lines of both parts in order.
std::vector<std::string> SectionLines(std::string_view text, std::string_view name) {
  std::vector<std::string> lines;
  const std::string header = "[" + std::string(name) + "]";
  bool inside = false;
  ForEachLine(text, [&](std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') return;
    if (IsHeader(line)) {
      inside = EqualsIgnoringAsciiCase(line, header);
      return;
    }
    if (inside) lines.emplace_back(line);
  });
  return lines;
}

std::optional<std::string> FindEntry(std::string_view line, std::string_view name) {
  for (std::string_view piece : Words(line, ";")) {
    const auto colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    if (EqualsIgnoringAsciiCase(Trim(piece.substr(0, colon)), name)) return std::string(Trim(piece.substr(colon + 1)));
  }
  return std::nullopt;
}

std::string EntryValue(std::string_view line, std::string_view name, std::string_view fallback) {
  return FindEntry(line, name).value_or(std::string(fallback));
}

// Commas are dropped as thousands separators, so "1,234,567" gives 1234567; a value that is
// present but not a number gives 0, not the fallback.
std::int64_t EntryNumber64(std::string_view line, std::string_view name, std::int64_t fallback) {
  const auto value = FindEntry(line, name);
  if (!value) return fallback;
  std::string digits = *value;
  digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
  return ParseInteger(digits).value_or(0);
}

std::int32_t EntryNumber(std::string_view line, std::string_view name, std::int32_t fallback) {
  const auto value = FindEntry(line, name);
  if (!value) return fallback;
  // The entry is known to be present here, so the 0 passed as fallback is never used.
  const std::int64_t n = EntryNumber64(line, name, 0);
  // A value outside the int32 range gives 0 rather than a truncated number.
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(n);
}

// "True" and "False" are accepted in any case, otherwise a non-zero integer means true; text that
// is present but unreadable gives false.
bool EntryBoolean(std::string_view line, std::string_view name, bool fallback) {
  const auto value = FindEntry(line, name);
  if (!value) return fallback;
  if (EqualsIgnoringAsciiCase(*value, "True")) return true;
  if (EqualsIgnoringAsciiCase(*value, "False")) return false;
  const auto n = ParseInteger(*value);
  return n && *n != 0;
}

std::optional<TVersionFile> ParseVersionFile(std::string_view bytes, std::string* why) {
  const std::string text = platform::DecodeForeignText(bytes);
  const platform::ProfileText ini(text);
  TVersionFile file;
  TNewVerInfo& v = file.Info;
  v.Ver = InfoText(ini, "Ver");
  v.BaseVer = InfoText(ini, "BaseVer");
  v.Date = InfoText(ini, "Date");
  v.Tip = InfoText(ini, "Tip");
  v.FileListURL = InfoText(ini, "FileListURL");
  v.AppName = InfoText(ini, "AppName");
  v.UpdateMemoInfo = InfoText(ini, "UpdateMemoInfo");
  // A missing or bad count gives 0, and a larger one is clamped, so at most kMaxDetailLines keys
  // are read.
  const int details = std::clamp(ToIntDef(Trim(InfoText(ini, "UpdateMemoDetailCount")), 0), 0, kMaxDetailLines);
  std::string detail;
  // The detail lines are joined with no separator; "#13" in their text marks where a line break
  // goes.
  for (int i = 1; i <= details; ++i) detail += InfoText(ini, "UpdateMemoDetail" + std::to_string(i));
  v.UpdateMemoDetail = ReplaceAll(std::move(detail), "#13", "\r\n");
  if (const auto sha = ini.Get("Infos", "FileListSHA256")) {
    const auto hex = ParseSha256Hex(*sha);
    // Refuses the whole file: a digest that is present must be 64 hex digits once trimmed.
    if (!hex || Trim(*sha).size() != 64) {
      Say(why, "[Infos] FileListSHA256 is no SHA-256: " + *sha);
      return std::nullopt;
    }
    v.FileListSHA256 = *hex;
  }
  TUpdateOptions& o = v.Options;
  // Defaults apply when a key is missing or not an integer.
  o.RestartMain = InfoBoolean(ini, "RestartMain", true);
  o.UpdateNextTime = InfoBoolean(ini, "UpdateNextTime", false);
  o.ShowUpdateWin = InfoBoolean(ini, "ShowUpdateWin", true);
  o.ShowNoUpdate = InfoBoolean(ini, "ShowNoUpdate", true);
  o.AskForUpdate = InfoBoolean(ini, "AskForUpdate", true);
  o.ShowDownload = InfoBoolean(ini, "ShowDownload", true);
  o.ShowUpdateFinished = InfoBoolean(ini, "ShowUpdateFinished", true);
  o.AskForRestartMain = InfoBoolean(ini, "AskForRestartMain", true);
  o.AskForShutMain = InfoBoolean(ini, "AskForShutMain", false);
  o.Enable = InfoBoolean(ini, "Enable", true);
  o.CanRunIfNoUpdate = InfoBoolean(ini, "CanRunIfNoUpdate", true);

  for (const std::string& line : SectionLines(text, "DownloadServers")) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The text after the first "="; a trailing slash is ensured so file names can be appended to
    // it.
    const std::string server = IncludeTrailingSlash(Trim(std::string_view(line).substr(eq + 1)));
    if (server.empty()) continue;
    // Duplicates are compared without regard to case; the first spelling and the order of first
    // appearance are kept.
    const bool known = std::any_of(file.Servers.begin(), file.Servers.end(),
                                   [&](const std::string& s) { return EqualsIgnoringAsciiCase(s, server); });
    if (!known) file.Servers.push_back(server);
  }

  // The section's name is spelt so on every server.
  for (const std::string& line : SectionLines(text, "SepcialVersion")) {
    TSpecialVerItem item;
    item.OldVer = EntryValue(line, "OldVer");
    item.NewVer = EntryValue(line, "NewVer");
    item.BaseVer = EntryValue(line, "BaseVer");
    item.Date = EntryValue(line, "Date");
    item.Tip = EntryValue(line, "Tip");
    item.AppName = EntryValue(line, "AppName");
    item.FileListURL = EntryValue(line, "FileListURL");
    item.Options = SpecialOptions(EntryValue(line, "Options"));
    // One malformed digest refuses the whole version file, not just this line.
    if (!ReadSha256(line, "FileListSHA256", item.FileListSHA256)) {
      Say(why, "[SepcialVersion] malformed FileListSHA256: " + line);
      return std::nullopt;
    }
    file.Special.push_back(std::move(item));
  }
  return file;
}

std::optional<TFileListFile> ParseFileList(std::string_view bytes, const std::string& version,
                                           const TMacroContext& context, std::string* why) {
  const std::string text = platform::DecodeForeignText(bytes);
  const std::string listed(Trim(platform::ProfileText(text).Get("Infos", "Ver").value_or("")));
  // The list's [Infos] Ver must equal the expected version exactly once trimmed, case included;
  // otherwise the reason starts with kFileListOtherVersion, which ReadFileList looks for.
  if (listed != version) {
    Say(why, std::string(kFileListOtherVersion) + version);
    return std::nullopt;
  }
  TFileListFile list;
  std::string reason;
  // Sets the reason and yields nullopt, so each check can return it directly; one bad line refuses
  // the whole list.
  const auto refuse = [&](const std::string& line, const std::string& what) {
    Say(why, "refused line \"" + line + "\": " + what);
    return std::nullopt;
  };
  for (const std::string& line : SectionLines(text, "DownloadFiles")) {
    TDownloadFileItem d;
    d.ID = EntryValue(line, "ID");
    // The expander fills `reason` when it refuses the URL.
    const auto src = ExpandUrlMacro(EntryValue(line, "Src"), context, &reason);
    if (!src) return refuse(line, "Src " + reason);
    d.Src = *src;
    d.DstName = EntryValue(line, "DstName");
    if (!IsPlainFileName(d.DstName)) return refuse(line, "DstName is no plain file name");
    const std::string unzip = EntryValue(line, "UnzipDir");
    if (!unzip.empty()) {
      const auto dir = ExpandPathMacro(unzip, context, &reason, true);
      if (!dir) return refuse(line, "UnzipDir " + reason);
      d.UnzipDir = IncludeTrailingSlash(*dir);
    }
    d.CRC = EntryNumber(line, "CRC");
    d.Size = EntryNumber64(line, "Size");
    // A line without AutoExpand expands.
    d.AutoExpand = EntryBoolean(line, "AutoExpand", true);
    if (!ReadSha256(line, "SHA256", d.SHA256)) return refuse(line, "malformed SHA256");
    list.Downloads.push_back(std::move(d));
  }
  for (const std::string& line : SectionLines(text, "DestFiles")) {
    TFileListItem f;
    f.Src = EntryValue(line, "Src");
    const auto dest = ExpandPathMacro(EntryValue(line, "DestName"), context, &reason);
    if (!dest) return refuse(line, "DestName " + reason);
    f.DestName = *dest;
    f.CRC = EntryNumber(line, "CRC");
    f.Size = EntryNumber64(line, "Size");
    f.Ver = EntryValue(line, "Ver");
    const std::string flag = EntryValue(line, "Flag");
    const auto flags = Words(flag, " \t");
    // The checks run in this fixed order, so a later flag overrides an earlier one whatever the
    // order in the text: "WriteIfNotExists OverWrite" gives kOverWrite.
    if (HasWord(flags, "WriteIfNotExists")) f.WriteMode = kWriteIfNotExists;
    if (HasWord(flags, "WriteIfNewVer")) f.WriteMode = kWriteIfNewVer;
    if (HasWord(flags, "OverWrite")) f.WriteMode = kOverWrite;
    f.RegisterOCX = HasWord(flags, "RegisterOCX");
    f.SetupExe = HasWord(flags, "SetupExe");
    f.CheckExcel = HasWord(flags, "CheckExcel");
    f.DownloadID = EntryValue(line, "DownloadID");
    if (!ReadSha256(line, "SHA256", f.SHA256)) return refuse(line, "malformed SHA256");
    const TDownloadFileItem* from = nullptr;
    // The last download whose ID matches is used; an empty DownloadID matches a download with an
    // empty ID.
    for (const auto& d : list.Downloads) {
      if (d.ID == f.DownloadID) from = &d;
    }
    if (from && !from->UnzipDir.empty()) {
      // Src is taken relative to its download's unzip folder and normalised, e.g. "/x/u/" with
      // "a/../b" gives "/x/u/b", while "../y" would give "/x/y" and is refused below.
      const std::filesystem::path src =
          std::filesystem::path(from->UnzipDir + WithSlashes(f.Src)).lexically_normal();
      if (!platform::IsConfinedTo(src, from->UnzipDir)) return refuse(line, "Src leaves its download's folder");
      // From here on Src holds the full path inside the unzip folder.
      f.Src = src.string();
    }
    list.Files.push_back(std::move(f));
  }
  return list;
}

namespace {

void Log(const TLogLine& log, const std::string& line) {
  if (log) log(line);
}

// A missing file logs the caller's message; any other read failure logs the path and the error.
std::optional<std::string> ReadText(const std::string& path, const TLogLine& log, const char* missing) {
  std::string bytes, error;
  switch (platform::ReadWholeFile(path, bytes, &error)) {
    case platform::FileRead::kOk:
      return bytes;
    case platform::FileRead::kMissing:
      Log(log, missing);
      return std::nullopt;
    case platform::FileRead::kFailed:
      Log(log, path + ": " + error);
      return std::nullopt;
  }
  // Reached only for a value outside the three cases handled above.
  return std::nullopt;
}

}  // namespace

std::optional<TVersionFile> ReadVersionFile(const std::string& path, const TLogLine& log) {
  const auto bytes = ReadText(path, log, kVersionFileMissing);
  if (!bytes) return std::nullopt;
  // Logged only once the file has been read.
  Log(log, "读取版本信息文件...");
  std::string why;
  auto file = ParseVersionFile(*bytes, &why);
  if (!file) {
    Log(log, why);
    return std::nullopt;
  }
  Log(log, "远程版本号：" + file->Info.Ver);
  Log(log, std::string("CanRunIfNoUpdate=") + (file->Info.Options.CanRunIfNoUpdate ? "True" : "False"));
  return file;
}

std::optional<TFileListFile> ReadFileList(const std::string& path, const std::string& version,
                                          const TMacroContext& context, const TLogLine& log) {
  Log(log, "扫描整个列表文件.生成各个列表...");
  const auto bytes = ReadText(path, log, kFileListMissing);
  if (!bytes) return std::nullopt;
  std::string why;
  auto list = ParseFileList(*bytes, version, context, &why);
  if (!list) {
    Log(log, why);
    // When the list is for another version, the path of the file is logged as well.
    if (why.rfind(kFileListOtherVersion, 0) == 0) Log(log, "FileName: " + path);
    return std::nullopt;
  }
  return list;
}

}  // namespace quillon::updater
