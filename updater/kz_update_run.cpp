// The update object's run steps before the file operations: the installed
// version, the version file, the version check and the server choice.
#include <algorithm>
#include <system_error>

#include "core/config/fast_ini_file.h"
#include "core/config/strings.h"
#include "kzcommon/file_version.h"
#include "platform/file_io.h"
#include "updater/kz_update.h"
#include "updater/path_macros.h"
#include "updater/sys_utils.h"
#include "updater/trust.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

// Splits a version at dots into exactly four parts and pads missing ones with "0". Example: "2.1"
// gives "2","1","0","0". A trailing dot gives an empty part: "1." gives "1","","0","0". After four
// parts the loop stops, so "1.2.3.4.5" gives "1","2","3","4" and the ".5" never takes part in a
// comparison.
std::vector<std::string_view> FourParts(std::string_view v) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (parts.size() < 4) {
    const auto dot = v.find('.', at);
    if (dot == std::string_view::npos) {
      // After a trailing dot, `at` equals v.size(), so this pushes an empty part.
      parts.push_back(v.substr(std::min(at, v.size())));
      break;
    }
    parts.push_back(v.substr(at, dot - at));
    at = dot + 1;
  }
  while (parts.size() < 4) parts.push_back("0");
  return parts;
}

int Sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// Two runs of digits as numbers, however many digits they have.
int CompareNumbers(std::string_view x, std::string_view y) {
  // Leading zeros go, so "007" equals "7". An all-zero run such as "000" becomes empty, and so
  // does "0", so the two compare equal.
  x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
  y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
  // With zeros stripped, the longer digit run is the larger number, whatever its length, so
  // nothing is parsed and nothing can overflow. Example: "10" against "9" returns 1 on length
  // alone.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return Sign(x.compare(y));
}

// Two parts: their leading digits as numbers, then the rest byte by byte.
// A part without leading digits compares byte by byte with the other as a
// whole. That keeps one order over every version: a part that starts with
// a byte below "0" (or is empty) sits below every number, one that starts
// above "9" above every number, so no three versions can go round in a
// circle.
int CompareParts(std::string_view x, std::string_view y) {
  // dx and dy are the lengths of the leading digit runs; each is clamped to the size when the
  // whole part is digits.
  const std::size_t dx = std::min(x.find_first_not_of("0123456789"), x.size());
  const std::size_t dy = std::min(y.find_first_not_of("0123456789"), y.size());
  // Bytes compare unsigned, so the order is the same on every machine.
  if (dx == 0 || dy == 0) return Sign(x.compare(y));
  // Example: "10a" against "9b" returns 1 on 10 > 9. "3a" against "3b" has equal numbers and falls
  // through to "a" < "b".
  if (const int c = CompareNumbers(x.substr(0, dx), y.substr(0, dy))) return c;
  return Sign(x.substr(dx).compare(y.substr(dy)));
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  const auto pa = FourParts(a), pb = FourParts(b);
  for (int i = 0; i < 4; ++i) {
    if (const int c = CompareParts(pa[i], pb[i])) return c;
  }
  return 0;
}

// Takes the Version key of the version tag file when that file exists and the key is not blank
// after trimming. Otherwise it falls back to the version data of the main program file.
std::string TKZUpdate::GetInstalledVersion() const {
  std::error_code ec;
  if (fs::is_regular_file(values_.VersionTagPath, ec)) {
    TFastIniFile tag(values_.VersionTagPath);
    const std::string v(Trim(tag.ReadString("VersionInfo", "Version", "")));
    if (!v.empty()) return v;
  }
  return kz::GetFileVerStr(values_.MainProgramPath);
}

// Loads the local version and the remote version file into NewVerInfo, SpecialList and Servers,
// which CheckVersion and ChooseServer read afterwards. An empty local version is only logged and
// does not fail this step. The result is true only while ErrorText stays empty. An empty URL
// leaves `fetched` false, so it ends as the socket error.
bool TKZUpdate::Prepare(const std::vector<std::string>& keys) {
  ErrorText.clear();
  InstalledVersion = GetInstalledVersion();
  Log("获取本地版本号: " + InstalledVersion);
  if (InstalledVersion.empty()) Log("!!! 错误: 无法取得本地版本号.");
  ui_.SetActionText("下载最新版本信息文件...");
  Log("下载最新版本信息文件...");
  bool fetched = false;
  bool accepted = false;
  std::string why;
  if (values_.VersionFileURL.empty()) {
    Log("!!!错误:远程版本信息文件URL为空");
  } else {
    accepted = FetchVersionFile(downloader_, values_.VersionFileURL, values_.VersionFilePath, keys, why, &fetched);
    Log(accepted ? "下载版本信息文件：" + values_.VersionFileURL : "!!! 错误: " + why);
  }
  if (accepted) {
    if (auto file = ReadVersionFile(values_.VersionFilePath, [&](const std::string& l) { Log(l); })) {
      NewVerInfo = file->Info;
      SpecialList = file->Special;
      Servers = file->Servers;
    } else {
      ErrorText = "版本信息文件无法读取";
    }
  } else {
    // A refused version file is no network error: the error page says so.
    ErrorText = fetched ? "版本信息文件未通过校验: " + why : "Error Socket";
  }
  // Runs even after a failed fetch, so in manual mode the options are always the manual ones.
  if (values_.ManualMode) {
    NewVerInfo.Options = values_.ManualOptions;
    Log("手动模式.则使用默认升级属性.");
  }
  return ErrorText.empty();
}

// The first special entry whose OldVer or NewVer equals the local version replaces the offered
// version and its options, and clears the memo texts. When the match is on NewVer, Ver becomes the
// local version, so `needed` below is false.
bool TKZUpdate::CheckVersion() {
  Log("比对版本信息.");
  for (const auto& s : SpecialList) {
    if (s.OldVer != InstalledVersion && s.NewVer != InstalledVersion) continue;
    NewVerInfo.Ver = s.NewVer;
    NewVerInfo.BaseVer = s.BaseVer;
    NewVerInfo.Date = s.Date;
    NewVerInfo.Tip = s.Tip;
    NewVerInfo.FileListURL = s.FileListURL;
    NewVerInfo.AppName = s.AppName;
    NewVerInfo.FileListSHA256 = s.FileListSHA256;
    NewVerInfo.Options = s.Options;
    NewVerInfo.UpdateMemoInfo.clear();
    NewVerInfo.UpdateMemoDetail.clear();
    break;
  }
  // When no version is known, the manual options apply with ShowNoUpdate turned off.
  if (NewVerInfo.Ver.empty()) {
    NewVerInfo.Options = values_.ManualOptions;
    NewVerInfo.Options.ShowNoUpdate = false;
    Log("远程版本信息为空");
    return false;
  }
  // An empty local version parses as "","0","0","0". Its empty first part sorts below any first
  // part that starts with a digit, so such a remote version counts as an upgrade.
  const bool needed = CompareVersions(InstalledVersion, NewVerInfo.Ver) < 0;
  if (needed) Log("本地版本小于远端版本.需要升级.");
  if (values_.ManualMode) {
    NewVerInfo.Options = values_.ManualOptions;
    Log("手动模式.则使用默认升级属性.");
  }
  // ExpectedVersion is set before the Enable check, so ReadFileListFile still has it when this
  // returns false.
  ExpectedVersion = NewVerInfo.Ver;
  if (!NewVerInfo.Options.Enable) {
    Log("服务器维护中,暂时不能升级.");
    return false;
  }
  return needed;
}

// Needs the version file on disk. The file list's own server is added when it is not listed. Every
// other server is probed for the file list and dropped when the probe fails. `choose` is asked
// only with two or more survivors, and an index out of range falls back to 0.
bool TKZUpdate::ChooseServer(const std::function<std::size_t(std::size_t)>& choose,
                             std::chrono::milliseconds probe_timeout) {
  Log("扫描版本信息文件,获取下载服务器列表...");
  std::error_code ec;
  if (!fs::is_regular_file(values_.VersionFilePath, ec)) {
    Log("错误,文件不存在");
    return false;
  }
  const std::string own = UrlServerPart(NewVerInfo.FileListURL);
  const std::string file = UrlFilePart(NewVerInfo.FileListURL);
  std::vector<std::string> servers = Servers;
  if (!own.empty() && std::find(servers.begin(), servers.end(), own) == servers.end()) servers.push_back(own);
  Log("开始测试下载服务器列表");
  // Walks backwards so that erasing index i never shifts a server still to be probed. The own
  // server is never probed and so always survives.
  for (std::size_t i = servers.size(); i-- > 0;) {
    if (servers[i] == own) continue;
    if (!downloader_.Probe(servers[i] + file, probe_timeout)) {
      Log("服务器 " + servers[i] + " 的文件不存在,从下载列表中排除");
      servers.erase(servers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  Log("下载服务器列表测试完毕");
  Servers = servers;
  if (servers.empty()) {
    ChosenServer.clear();
  } else {
    std::size_t pick = servers.size() >= 2 && choose ? choose(servers.size()) : 0;
    if (pick >= servers.size()) pick = 0;
    ChosenServer = servers[pick];
  }
  Log("随机选择的下载服务器为路径: " + ChosenServer);
  // Runs even with no server, which leaves only the file part as the URL; the false result then
  // tells the caller.
  NewVerInfo.FileListURL = ChosenServer + file;
  Log("文件列表文件下载地址变更为: " + NewVerInfo.FileListURL);
  return !ChosenServer.empty();
}

// The old list is removed first, so a failed download or a hash mismatch leaves no list behind.
// Only bytes whose SHA-256 matches the version file are written.
bool TKZUpdate::FetchFileList() {
  std::error_code ec;
  fs::remove(values_.FileListPath, ec);
  auto list = downloader_.Fetch(NewVerInfo.FileListURL);
  if (!list) {
    Log("!!! 错误: " + downloader_.LastError());
    return false;
  }
  if (!MatchesSha256(list->Body, NewVerInfo.FileListSHA256)) {
    Log("!!! 错误: 文件列表的SHA256与版本信息文件不符: " + NewVerInfo.FileListURL);
    return false;
  }
  return platform::WriteFileAtomically(values_.FileListPath, list->Body);
}

// Parses against ExpectedVersion with macros bound to ChosenServer, so CheckVersion and
// ChooseServer must have run first. On failure, DownloadFiles and FileList keep their old
// contents.
bool TKZUpdate::ReadFileListFile() {
  auto list = ReadFileList(values_.FileListPath, ExpectedVersion, MacroContextOf(values_, ChosenServer),
                           [&](const std::string& l) { Log(l); });
  if (!list) return false;
  DownloadFiles = std::move(list->Downloads);
  FileList = std::move(list->Files);
  return true;
}

}  // namespace quillon::updater
