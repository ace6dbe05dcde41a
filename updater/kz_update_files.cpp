// The file operations of the update object.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>

#include "core/archive/archive.h"
#include "core/config/strings.h"
#include "core/services/digest.h"
#include "platform/file_io.h"
#include "platform/path_confine.h"
#include "platform/process.h"
#include "updater/crc32.h"
#include "updater/kz_update.h"
#include "updater/path_macros.h"
#include "updater/self_update.h"
#include "updater/sys_utils.h"
#include "updater/trust.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

void Remove(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

// True when `path` lies in the update folder, where downloads and what
// they unpack do.
bool InUpdateDir(const std::string& path, const TUpdatePubVar& values) {
  return fs::path(path).lexically_normal().string().starts_with(fs::path(values.UpdateDir).lexically_normal().string());
}

// A package as its file-list line describes it: size, CRC-32 and, when the
// line names one, SHA-256.
bool PackageMatches(const std::string& file, const TDownloadFileItem& d) {
  std::error_code ec;
  if (d.Size < 0 || !fs::is_regular_file(file, ec)) return false;
  const auto size = fs::file_size(file, ec);
  if (ec || static_cast<std::int64_t>(size) != d.Size) return false;
  return FileMatchesSums(file, d.CRC, d.SHA256, static_cast<std::uint64_t>(d.Size));
}

// Removes the empty folders below `folder` (not `folder` itself), the
// deepest first: what downloads and unpacking made and no longer hold.
void RemoveEmptyFolders(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
}

bool IsArchive(const std::string& name) {
  std::string ext = fs::path(name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".zip" || ext == ".rar" || ext == ".cab";
}

constexpr std::string_view kUnpackPrefix = ".unpack-";

// Unpacks the archive into a folder of its own inside `folder` and moves
// what came out into `folder` only when the whole archive did: a damaged
// archive leaves nothing of itself behind, and every file is the
// package's, whatever stood there before.
bool Unpack(const std::string& archive, const std::string& folder, std::string& error) {
  std::error_code ec;
  // What an unpack left when its run was ended part-way.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with(kUnpackPrefix)) platform::DeleteFolderTree(entry.path());
  }
  std::string staging = IncludeTrailingSlash(folder) + std::string(kUnpackPrefix) + "XXXXXX";
  if (!::mkdtemp(staging.data())) {
    error = "cannot create a folder in " + folder;
    return false;
  }
  bool done = ExtractArchive(archive, staging);
  // A missing archive module fails every package: the log says so.
  if (!done) error = ArchiveModuleError();
  done = done && MoveInto(staging, ExcludeTrailingSlash(folder), error);
  platform::DeleteFolderTree(staging);
  return done;
}

}  // namespace

std::vector<std::string> SplitNameList(std::string_view setting) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= setting.size()) {
    auto comma = setting.find(',', at);
    if (comma == std::string_view::npos) comma = setting.size();
    const std::string_view name = Trim(setting.substr(at, comma - at));
    if (!name.empty()) out.emplace_back(name);
    at = comma + 1;
  }
  return out;
}

void RemoveRunLeftovers(const TUpdatePubVar& values) {
  Remove(values.VersionFilePath);
  if (!Exists(values.UpdateDir + kUpdateNextTimeMarker)) Remove(values.FileListPath);
  RemoveEmptyTempFolder();
  RemoveEmptyFolders(values.UpdateDir);
}

TKZUpdate::TKZUpdate(TUpdatePubVar& values, IUpdateUI& ui, TVexDownloader& downloader, TUpdateFileParts parts)
    : values_(values), ui_(ui), downloader_(downloader), parts_(std::move(parts)) {}

void TKZUpdate::Log(const std::string& line) const {
  if (parts_.Log) parts_.Log(line);
}

bool TKZUpdate::IsUpdaterFile(const std::string& target) const {
  const std::string updater = (fs::path(values_.UpdaterDir) / values_.UpdaterFileName).string();
  if (updater != updater_path_) {
    updater_canonical_ = Canonical(updater).string();
    updater_path_ = updater;
  }
  // A path whose last name is no link (or is not there) keeps that name in
  // its canonical form: with another name than the updater's, it cannot be
  // the updater, whatever its folders are. Spares a canonical path per entry
  // of a long list.
  const fs::path name = fs::path(target).filename();
  struct stat st {};
  if (!name.empty() && name != "." && name != ".." && name != fs::path(updater_canonical_).filename() &&
      (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))) {
    return false;
  }
  return Canonical(target).string() == updater_canonical_;
}

void TKZUpdate::Compare() {
  Log("文件比对:");
  for (auto& f : FileList) {
    f.NeedUpdate = false;
    const bool exists = Exists(f.DestName);
    switch (f.WriteMode) {
      case kOverWrite:
        f.NeedUpdate = true;
        break;
      case kWriteIfNotExists:
        f.NeedUpdate = !exists;
        break;
      case kWriteIfNewVer:
        if (!exists) {
          f.NeedUpdate = true;
          Log("  文件" + f.DestName + "需要更新，理由：文件不存在");
          break;
        }
        if (const std::string there = FileVersion(f.DestName); !f.Ver.empty() && f.Ver != there) {
          f.NeedUpdate = true;
          Log("  文件" + f.DestName + "需要更新，理由：版本不一致: List Ver=" + f.Ver + " VS Dest Ver=" + there);
        } else if (FileCrc32(f.DestName) != f.CRC) {
          f.NeedUpdate = true;
          Log("  文件" + f.DestName + "需要更新，理由：CRC不一致");
        }
        break;
    }
    if (f.NeedUpdate && !values_.SelfUpdateRun && IsUpdaterFile(f.DestName)) {
      MustReplaceUpdater = true;
      Log("  ！！升级程序发现需要更新升级程序自身");
    }
  }
}

void TKZUpdate::MarkNeededDownloads() {
  queue_.clear();
  for (auto& d : DownloadFiles) d.Needed = false;
  for (const auto& f : FileList) {
    if (!f.NeedUpdate) continue;
    for (auto& d : DownloadFiles) {
      if (d.ID == f.DownloadID) {
        d.Needed = true;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < DownloadFiles.size(); ++i) {
    if (DownloadFiles[i].Needed) queue_.push_back(i);
  }
}

bool TKZUpdate::DownloadUpdateFiles() {
  Log("下载升级文件...");
  downloads_checked_ = false;
  if (queue_.empty()) {
    downloads_checked_ = true;
    return true;
  }
  ui_.SetProgressMax(static_cast<int>(queue_.size()));
  bool failed = false;
  int done = 0;
  for (std::size_t i : queue_) {
    const TDownloadFileItem& d = DownloadFiles[i];
    const std::string text = "正在下载文件\r\n" + d.DstName;
    ui_.SetActionText(text);
    Log(text);
    const std::string local = d.UnzipDir + d.DstName;
    bool ok = true;
    if (d.SHA256.empty()) {
      // Nothing would chain this package to the signed version file.
      Log("!!! 错误: 下载文件" + d.DstName + "没有SHA256.");
      ok = false;
    } else if (PackageMatches(local, d)) {
      Log("文件" + d.DstName + "已经存在,且相同,不需重复下载.");
    } else {
      TExpectedFile expect;
      expect.Size = static_cast<std::uint64_t>(d.Size);
      expect.Crc = d.CRC;
      expect.Sha256 = d.SHA256;
      ok = ForceFolders(d.UnzipDir) && downloader_.DownloadToFile(d.Src, local, expect);
      if (!ok) Log("下载" + d.DstName + "失败. " + downloader_.LastError());
    }
    std::string unpack_error;
    if (ok && d.AutoExpand && IsArchive(d.DstName) && !Unpack(local, d.UnzipDir, unpack_error)) {
      Log("解压" + d.DstName + "失败. " + unpack_error);
      // A package that cannot be unpacked serves no later run either.
      Remove(local);
      ok = false;
    }
    if (!ok) {
      ui_.SetActionText("下载" + d.DstName + "失败.");
      failed = true;
    }
    ui_.SetProgressPos(++done);
  }
  downloads_checked_ = !failed;
  return !failed;
}

bool TKZUpdate::DownloadPhase() {
  try {
    Compare();
    MarkNeededDownloads();
    if (!DownloadUpdateFiles()) return false;
    if (NewVerInfo.Options.UpdateNextTime && downloads_checked_ && !Exists(MarkerPath())) {
      platform::WriteFileBytes(MarkerPath(), "");
    }
    Log("文件下载完毕.");
    return true;
  } catch (const std::exception& e) {
    Log(std::string("!!! 错误: ") + e.what());
    return false;
  }
}

bool TKZUpdate::CheckExcel() {
  bool needed = false;
  for (const auto& f : FileList) needed = needed || (f.NeedUpdate && f.CheckExcel);
  Log("检查需要是否需要关闭Excel");
  Log(std::string("需要关闭Excel: ") + (needed ? "True" : "False"));
  if (!needed) return false;
  Log("开始检测Excel程序是否打开！");
  const auto running = [&] {
    for (const auto& name : parts_.ExcelHosts) {
      if (!platform::FindProcessesByName(name).empty()) return true;
    }
    return false;
  };
  while (running()) {
    Log("Excel已经打开");
    if (!ui_.AskExcelRetry()) {
      Log("Excel打开提示框取消操作，升级终止！");
      return true;
    }
  }
  return false;
}

bool TKZUpdate::CheckSources() {
  Log("检查需要更新文件的完整性");
  movable_.assign(FileList.size(), std::nullopt);
  const auto skipped = [&](const TFileListItem& f) {
    return !f.NeedUpdate || (values_.SelfUpdateRun && IsUpdaterFile(f.DestName));  // ReplacedUpdaterMatches
  };
  // The last entry that needs each source: only it may take the file away.
  std::map<std::string, std::size_t> last_use;
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    if (!skipped(FileList[i])) last_use[fs::path(FileList[i].Src).lexically_normal().string()] = i;
  }
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    const auto& f = FileList[i];
    if (skipped(f)) continue;
    std::error_code ec;
    if (f.Src.empty() || !fs::is_regular_file(f.Src, ec)) {
      Log("!!! 错误: 需更新的文件 " + f.Src + " 不存在.");
      return false;
    }
    const std::optional<TSourceStamp> before = StampOf(f.Src);
    if (f.SHA256.empty() || !FileMatchesSums(f.Src, f.CRC, f.SHA256)) {
      Log("!!! 错误: 需更新的文件 " + f.Src + " 校验失败.");
      return false;
    }
    // What the update folder holds was unpacked or downloaded by an update
    // and is removed after the copy loop: the loop may move it into place
    // instead of copying it, as long as it stays the file read here (the
    // same file, not written since).
    if (before && last_use[fs::path(f.Src).lexically_normal().string()] == i && InUpdateDir(f.Src, values_) &&
        StampOf(f.Src) == before) {
      movable_[i] = before;
    }
  }
  Log("检查需要更新文件的完整性 OK.");
  return true;
}

bool TKZUpdate::ReplacedUpdaterMatches() {
  if (!values_.SelfUpdateRun) return true;
  for (const auto& f : FileList) {
    if (!IsUpdaterFile(f.DestName) || !f.NeedUpdate) continue;
    if (f.SHA256.empty() || !FileMatchesSha256(f.DestName, f.SHA256)) {
      Log("!!! 错误: 升级程序自身未被替换: " + f.DestName);
      return false;
    }
  }
  return true;
}

bool TKZUpdate::CloseMainProgram() {
  const fs::path main = values_.MainProgramPath;
  const pid_t pid = static_cast<pid_t>(values_.MainProcessId);
  const bool main_live = platform::ProcessAlive(pid) && platform::ProcessExecutable(pid) == Canonical(main).string();
  if (main_live && NewVerInfo.Options.AskForShutMain && !ui_.AskForShutMain()) {
    CloseDeclined = true;
    return false;
  }
  Log("关闭主程序...");
  const bool any = main_live || !platform::FindProcessesByExecutable(main).empty();
  if (!any) return true;
  const bool ended = platform::KillProcessesByPath(main, parts_.CloseTimeout, [&](const std::string& l) { Log(l); });
  // The process of argument 2 may be beyond our reach (another user's).
  const bool still = platform::ProcessAlive(pid) && platform::ProcessExecutable(pid) == Canonical(main).string();
  if (!ended || still) {
    Log("!!! 错误:关闭主程序出错!");
    return false;
  }
  MainProgramClosed = true;
  return true;
}

bool TKZUpdate::BeginJournal() {
  planned_.assign(FileList.size(), kNotPlanned);
  std::vector<TJournalTarget> targets;
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    const auto& f = FileList[i];
    if (!f.NeedUpdate) continue;
    const bool own = IsUpdaterFile(f.DestName);
    if (own && values_.SelfUpdateRun) continue;  // Tessel has put it in place
    TJournalTarget t;
    // The updater's own file is written beside it, and is in place once
    // Tessel has moved it there.
    t.Path = own ? UpdaterReplacementPath(values_).string() : f.DestName;
    t.Verify = own ? values_.UpdaterDir + values_.UpdaterFileName : f.DestName;
    t.Sha256 = ParseSha256Hex(f.SHA256).value_or(f.SHA256);
    t.Existed = !own && Exists(f.DestName);
    planned_[i] = targets.size();
    targets.push_back(std::move(t));
  }
  journal_.emplace(values_.UpdaterDir, [this](const std::string& l) { Log(l); });
  return journal_->Begin(NewVerInfo.Ver, std::move(targets));
}

bool TKZUpdate::BackUp() {
  Log("开始备份文件...");
  bool failed = false;
  const auto log = [&](const std::string& l) { Log(l); };
  const std::vector<TJournalTarget>& targets = journal_->State().Targets;
  for (std::size_t p = 0; p < targets.size(); ++p) {
    const TJournalTarget& t = targets[p];
    if (!t.Existed) continue;
    const std::string backup = t.Path + kBackupSuffix;
    // A second name keeps the old file without writing it again: the copy
    // loop renames each new file over its target and never writes into one.
    // A target that is a link is written through, so it gets a copy, on
    // disk before its target changes.
    bool recorded = false;
    if (platform::HardLinkFile(t.Path, backup)) {
      Log("链接文件: 源文件=" + t.Path + ",目标文件=" + backup);
      recorded = journal_->BackedUp(p, TBackupKind::kLinked);
    } else if (CopyFileWithCrcCheck(t.Path, backup, false, log, {}, true)) {
      recorded = journal_->BackedUp(p, TBackupKind::kCopied);
    }
    if (!recorded) {
      Log("备份文件" + t.Path + "时出错.");
      failed = true;
    }
  }
  if (failed) {
    Log("备份文件时有错误发生.");
    return false;
  }
  // Every backup, and the journal that names it, on disk before the first
  // target changes (the copies are flushed as they are made).
  if (!journal_->Sync()) return false;
  Log("备份文件 ok.");
  return true;
}

bool TKZUpdate::CopyLoop() {
  Log("开始更新文件...");
  ui_.SetActionText("正在更新文件:");
  ui_.SetProgressMax(static_cast<int>(FileList.size()));
  ui_.SetProgressPos(0);
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    const auto& f = FileList[i];
    ui_.SetActionText(std::string("正在更新文件:") + "\r\n" + BaseName(f.DestName));
    if (f.NeedUpdate) {
      try {
        std::error_code ec;
        if (!fs::is_regular_file(f.Src, ec)) {
          Log("错误!!! 需更新的文件:" + f.Src + " 不存在");
          return false;
        }
        Log("更新" + f.Src);
        fs::path target = f.DestName;
        const bool own = IsUpdaterFile(f.DestName);
        if (own && values_.SelfUpdateRun) {
          ui_.SetProgressPos(static_cast<int>(i + 1));
          continue;
        }
        if (own) {
          MustReplaceUpdater = true;
          target = UpdaterReplacementPath(values_);
          Log("复制自身更新文件到程序目录");
        }
        // In the journal, on disk, before the target changes.
        if (!journal_->WillReplace(planned_[i])) return false;
        if (!PutInPlace(i, target)) {
          Log("复制文件" + f.Src + "出错!!");
          Remove(values_.VersionFilePath);
          Remove(values_.FileListPath);
          return false;
        }
        if (own) values_.PendingUpdaterSHA256 = f.SHA256;
        // Registration runs code of the new file: only for our own folder.
        if (f.RegisterOCX && !own && !values_.MainProgramDir.empty() &&
            platform::IsConfinedTo(Canonical(target), Canonical(values_.MainProgramDir))) {
          const bool registered = RegisterDll(target, 1);
          Log("注册 " + target.string() + (registered ? " 成功" : " 失败"));
        }
      } catch (const std::exception& e) {
        Log("复制文件" + f.Src + "时发生未知错误!! " + e.what());
        return false;
      }
    }
    ui_.SetProgressPos(static_cast<int>(i + 1));
  }
  return true;
}

std::optional<TKZUpdate::TSourceStamp> TKZUpdate::StampOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  TSourceStamp stamp;
  stamp.Dev = st.st_dev;
  stamp.Ino = st.st_ino;
  stamp.Size = static_cast<std::uint64_t>(st.st_size);
  stamp.MtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  stamp.CtimeNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  return stamp;
}

bool TKZUpdate::PutInPlace(std::size_t entry, const fs::path& target) {
  const TFileListItem& f = FileList[entry];
  if (entry < movable_.size() && movable_[entry] && StampOf(f.Src) == movable_[entry] &&
      ForceFolders(target.parent_path())) {
    std::string error;
    if (platform::MoveFileAtomically(f.Src, target, &error)) {
      Log("移动文件: 源文件=" + f.Src + ",目标文件=" + target.string());
      return true;
    }
    // Another file system, or a target that refuses: the copy says why
    // when it cannot either.
  }
  // The integrity step read each source for its CRC moments ago.
  return CopyFileWithCrcCheck(f.Src, target, false, [this](const std::string& l) { Log(l); }, {}, false, f.CRC);
}

void TKZUpdate::RemoveDownloads(bool packages) {
  for (const auto& f : FileList) {
    if (f.NeedUpdate && InUpdateDir(f.Src, values_)) Remove(f.Src);
  }
  if (packages) {
    for (const std::size_t i : queue_) {
      const TDownloadFileItem& d = DownloadFiles[i];
      if (InUpdateDir(d.UnzipDir + d.DstName, values_)) Remove(d.UnzipDir + d.DstName);
    }
  }
}

void TKZUpdate::FlushTargets() {
  std::vector<dev_t> done;
  for (const auto& f : FileList) {
    if (!f.NeedUpdate) continue;
    const fs::path folder = fs::path(f.DestName).parent_path();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || std::find(done.begin(), done.end(), st.st_dev) != done.end()) continue;
    done.push_back(st.st_dev);
    platform::FlushFileSystem(folder);
  }
}

bool TKZUpdate::Apply() {
  journal_.reset();
  if (!CheckSources()) {
    // What was downloaded is not the update the list describes (forged, or
    // cut short): no later run can use it.
    RemoveDownloads(true);
    return false;
  }
  if (!ReplacedUpdaterMatches()) return false;
  if (!CloseMainProgram()) return false;
  if (!BeginJournal()) return false;
  if (!BackUp() || !CopyLoop()) {
    MustReplaceUpdater = false;
    Rollback();
    return false;
  }
  // The unpacked sources are in place and the downloads no longer needed (a
  // run that has to begin again downloads and unpacks anew): gone before the
  // flush, they are never written out. A run that hands over to Tessel keeps
  // its packages until its journal is finished or rolled back, which empties
  // the update folder; otherwise only the commit is left to do, and the
  // packages go now.
  RemoveDownloads(!MustReplaceUpdater);
  // Every new file on disk before its backup goes.
  FlushTargets();
  // The journal stays unfinished: the start after Tessel finishes it once
  // the updater's own file is in place, or rolls it back.
  if (MustReplaceUpdater) return false;
  if (!journal_->Commit()) {
    Rollback();
    return false;
  }
  // The update is in place; when the version cannot be recorded now, the
  // next start does it.
  return journal_->Complete();
}

bool TKZUpdate::Rollback() {
  values_.PendingUpdaterSHA256.clear();
  if (!journal_ || !journal_->Active()) return true;
  return journal_->RollBack();
}

bool TKZUpdate::ApplyPrepared() {
  Log("开始:UpdateNextTime 处理");
  if (!DownloadPhase()) return false;
  if (NewVerInfo.Options.UpdateNextTime && !Exists(MarkerPath())) return false;
  if (Apply()) return true;
  if (MustReplaceUpdater) {
    Log("升级程序需要更新自身");
    if (parts_.HandOff) parts_.HandOff();
  }
  return false;
}

}  // namespace quillon::updater
