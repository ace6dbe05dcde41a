#include "core/services/update_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "core/config/error_log.h"
#include "core/config/fast_ini_file.h"
#include "core/config/program_info.h"
#include "core/config/strings.h"
#include "core/services/digest.h"
#include "core/services/update_checker.h"
#include "platform/process.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "QuillonUpdateJournal 1";

void Say(const TJournalLog& log, const std::string& line) {
  if (log) log(line);
}

bool Lexists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

std::optional<std::size_t> Index(std::string_view text, std::size_t count) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (n >= count) return std::nullopt;
  return n;
}

std::optional<std::string> AbsolutePath(std::string_view field) {
  auto path = Unescape(field);
  if (!path || path->empty() || path->front() != '/') return std::nullopt;
  return path;
}

std::string TargetRecord(const TJournalTarget& t) {
  return "target\t" + std::string(t.Existed ? "1" : "0") + "\t" + t.Sha256 + "\t" + Escape(t.Path) + "\t" +
         Escape(t.Verify) + "\n";
}

// The folders missing above the targets, parents first.
std::vector<std::string> MissingFolders(const std::vector<TJournalTarget>& targets) {
  std::vector<std::string> folders;
  std::set<std::string> seen;
  for (const TJournalTarget& t : targets) {
    std::vector<std::string> chain;
    for (fs::path folder = fs::path(t.Path).parent_path(); folder.has_relative_path() && !Lexists(folder.string());
         folder = folder.parent_path()) {
      chain.push_back(folder.string());
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (seen.insert(*it).second) folders.push_back(*it);
    }
  }
  return folders;
}

bool SyncFolder(const std::string& folder) {
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && ::fsync(fd.get()) == 0;
}

// Records go to a regular file in one write each; one written in part (a
// full disk) fails the journal, and the apply with it.
bool WriteRecords(int fd, std::string_view records) {
  return records.empty() || ::write(fd, records.data(), records.size()) == static_cast<ssize_t>(records.size());
}

std::optional<std::string> ReadAll(int fd) {
  std::string text;
  char buffer[8192];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// Opens the journal (creating it when asked) and takes its lock, waiting
// up to `wait`. A journal that its holder removed or replaced while this
// waited is opened again. An empty descriptor when there is none (or it
// cannot be opened), with `busy` set when another program holds it.
platform::UniqueFd OpenLocked(const std::string& path, bool create, std::chrono::milliseconds wait, bool& busy,
                              std::string& error) {
  busy = false;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int attempt = 0; attempt < 100; ++attempt) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600));
    if (!fd) {
      if (errno != ENOENT) error = path + ": " + std::strerror(errno);
      return {};
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
        busy = errno == EWOULDBLOCK;
        error = path + (busy ? ": held by another program" : std::string(": ") + std::strerror(errno));
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    struct stat mine {}, there {};
    if (::fstat(fd.get(), &mine) == 0 && mine.st_nlink > 0 && ::lstat(path.c_str(), &there) == 0 &&
        mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
      if (!S_ISREG(mine.st_mode)) {
        error = path + ": not a regular file";
        return {};
      }
      return fd;
    }
  }
  error = path + ": keeps changing";
  return {};
}

// Whole-file comparison; false when either cannot be read.
bool SameBytes(const std::string& a, const std::string& b) {
  std::string first, second;
  return platform::ReadWholeFile(a, first) == platform::FileRead::kOk &&
         platform::ReadWholeFile(b, second) == platform::FileRead::kOk && first == second;
}

// Removes the files, several at a time: where the file system trims the
// space it frees ("discard"), each removal waits on the disk, and those
// waits overlap.
void RemoveFiles(const std::vector<std::string>& files) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < files.size();) ::unlink(files[k].c_str());
  };
  std::vector<std::jthread> helpers;
  for (std::size_t i = 1; i < std::min<std::size_t>(8, files.size() / 64 + 1); ++i) helpers.emplace_back(work);
  work();
}

// The folders where an apply's copies leave temporary files when it dies:
// beside each target, and beside the file a target that is a link leads to
// (only a link is followed to another folder).
std::set<std::string> TargetFolders(const TJournalState& state, const std::string& program_dir) {
  std::set<std::string> folders{program_dir};
  for (const TJournalTarget& t : state.Targets) {
    folders.insert(fs::path(t.Path).parent_path().string());
    struct stat st {};
    if (::lstat(t.Path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(t.Path, ec);
    if (!ec) folders.insert(real.parent_path().string());
  }
  return folders;
}

// The journal file a program holds locked, and what it does with it.
struct TJournalFile {
  std::string ProgramDir;
  int Fd = -1;
  const TJournalLog& Log;

  std::string Path() const { return ProgramDir + kUpdateJournalName; }

  bool Append(const std::string& records, bool sync) const {
    if (WriteRecords(Fd, records) && (!sync || ::fdatasync(Fd) == 0)) return true;
    Say(Log, "!!! 错误: 无法写入更新日志 " + Path() + ": " + std::strerror(errno));
    return false;
  }

  // Not flushed: a journal that comes back after a crash is finished or
  // rolled back once more, which changes nothing.
  void Remove() const { ::unlink(Path().c_str()); }

  void RemoveAbandonedTemporaries(const TJournalState& state) const {
    for (const std::string& folder : TargetFolders(state, ProgramDir)) platform::RemoveAbandonedTemporaryFiles(folder);
  }

  bool Complete(const TJournalState& state) const {
    // The version first: its flush then does not wait for the space of
    // the old files to be freed.
    if (!WriteVersionTag(ProgramDir + kVersionFileName, state.Version)) {
      Say(Log, "!!! 错误: 无法记录版本 " + state.Version);
      return false;
    }
    Say(Log, "清除备份文件.");
    std::vector<std::string> files;
    for (const TJournalTarget& t : state.Targets) {
      if (t.Existed) files.push_back(t.Path + kBackupSuffix);
      // The updater's own file was written beside it; Tessel moved it.
      if (t.Verify != t.Path) files.push_back(t.Path);
    }
    RemoveFiles(files);
    RemoveAbandonedTemporaries(state);
    Remove();
    RenewUpdateFolder();
    return true;
  }

  // Empties the update folder of the packages and unpacked files the
  // apply used. Tidying up that needs no journal: whatever an end part-way
  // leaves there, the next run checks again. It comes last since freeing
  // their space can hold up the next flush of the file system.
  void RenewUpdateFolder() const {
    const std::string update_dir = ProgramDir + kUpdateDirName;
    platform::DeleteFolderTree(update_dir);
    std::error_code ec;
    fs::create_directories(update_dir, ec);
  }

  bool RollBack(const TJournalState& state) const {
    Say(Log, "开始恢复备份文件...");
    bool failed = false;
    for (std::size_t i = 0; i < state.Targets.size(); ++i) {
      const TJournalTarget& t = state.Targets[i];
      const std::string backup = t.Path + kBackupSuffix;
      // A target the journal never marked was never written: only a
      // backup of it can be there.
      if (!state.Replaced[i]) {
        if (t.Existed) ::unlink(backup.c_str());
        continue;
      }
      bool restored = true;
      switch (state.Backups[i]) {
        case TBackupKind::kLinked:
          // Gone: an earlier rollback put it back already.
          restored = !Lexists(backup) || RestoreLinkedBackup(backup, t.Path);
          break;
        case TBackupKind::kCopied:
          if (!Lexists(backup)) break;
          // A copy is written back only over a file the apply really
          // replaced: an untouched file may be one this user cannot write.
          if (!SameBytes(backup, t.Path)) {
            std::string error;
            restored = platform::CopyFileAtomically(backup, t.Path, &error);
            if (!restored) Say(Log, error);
          }
          if (restored) ::unlink(backup.c_str());
          break;
        case TBackupKind::kNone:
          // Nothing stood there before the apply; a file that did and has
          // no backup cannot be put back.
          if (t.Existed) {
            restored = false;
          } else {
            ::unlink(t.Path.c_str());
          }
          break;
      }
      if (!restored) {
        Say(Log, "恢复文件:" + t.Path + "时发生错误.");
        failed = true;
      }
    }
    // A copy cut short leaves its temporary file beside its target, in a
    // folder the apply may have made.
    RemoveAbandonedTemporaries(state);
    for (auto it = state.Folders.rbegin(); it != state.Folders.rend(); ++it) ::rmdir(it->c_str());
    // The restoring renames on disk before the journal that describes them
    // goes.
    for (const std::string& folder : TargetFolders(state, ProgramDir)) SyncFolder(folder);
    if (failed) {
      Say(Log, "备份文件恢复过程中有错误发生.");
      return false;
    }
    Say(Log, "备份文件恢复ok.");
    Remove();
    // An update that was taken back leaves none of its files behind: a
    // later run downloads and checks them anew.
    RenewUpdateFolder();
    return true;
  }
};

bool EveryTargetVerified(const TJournalState& state) {
  for (std::size_t i = 0; i < state.Targets.size(); ++i) {
    if (!state.Replaced[i]) return false;
  }
  for (const TJournalTarget& t : state.Targets) {
    const std::optional<std::string> sha = FileSha256Hex(t.Verify);
    if (!sha || *sha != t.Sha256) return false;
  }
  return true;
}

// Finishes or rolls back the journal `file` holds.
TRecovery Recover(const TJournalFile& file, const std::string& text) {
  const std::optional<TJournalState> state = ParseJournal(text);
  if (!state) {
    Say(file.Log, "!!! 错误: 更新日志无法读取: " + file.Path());
    return TRecovery::kFailed;
  }
  if (!state->Planned) {
    // Cut short before its plan was whole: nothing was touched yet.
    file.Remove();
    return TRecovery::kNothing;
  }
  Say(file.Log, "发现未完成的更新 " + state->Version + ",开始处理.");
  if (state->Committed || EveryTargetVerified(*state)) {
    if (!state->Committed && !file.Append("commit\n", true)) return TRecovery::kFailed;
    Say(file.Log, "更新的文件都已到位,完成更新.");
    return file.Complete(*state) ? TRecovery::kCompleted : TRecovery::kFailed;
  }
  Say(file.Log, "更新未完成,恢复原来的文件.");
  return file.RollBack(*state) ? TRecovery::kRolledBack : TRecovery::kFailed;
}

}  // namespace

std::optional<TJournalState> ParseJournal(std::string_view text) {
  TJournalState state;
  bool first = true;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) break;  // cut short: never written
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kMagic) return std::nullopt;
      first = false;
      continue;
    }
    const std::vector<std::string_view> f = Fields(line);
    const std::string_view kind = f[0];
    const std::size_t n = state.Targets.size();
    if (state.Committed) return std::nullopt;
    if (!state.Planned) {
      if (kind == "version" && f.size() == 2) {
        auto version = Unescape(f[1]);
        if (!version) return std::nullopt;
        state.Version = *version;
      } else if (kind == "folder" && f.size() == 2) {
        auto folder = AbsolutePath(f[1]);
        if (!folder) return std::nullopt;
        state.Folders.push_back(*folder);
      } else if (kind == "target" && f.size() == 5 && (f[1] == "0" || f[1] == "1")) {
        TJournalTarget t;
        t.Existed = f[1] == "1";
        const auto sha = ParseSha256Hex(f[2]);
        auto path = AbsolutePath(f[3]), verify = AbsolutePath(f[4]);
        if (!sha || !path || !verify) return std::nullopt;
        t.Sha256 = *sha;
        t.Path = std::move(*path);
        t.Verify = std::move(*verify);
        state.Targets.push_back(std::move(t));
      } else if (kind == "plan" && f.size() == 1) {
        state.Planned = true;
        state.Backups.assign(n, TBackupKind::kNone);
        state.Replaced.assign(n, false);
      } else {
        return std::nullopt;
      }
      continue;
    }
    if (kind == "backup" && f.size() == 4) {
      const auto i = Index(f[1], n);
      const auto name = Unescape(f[3]);
      if (!i || !name || !state.Targets[*i].Existed || *name != state.Targets[*i].Path + kBackupSuffix ||
          state.Replaced[*i]) {
        return std::nullopt;
      }
      if (f[2] == "linked") {
        state.Backups[*i] = TBackupKind::kLinked;
      } else if (f[2] == "copied") {
        state.Backups[*i] = TBackupKind::kCopied;
      } else {
        return std::nullopt;
      }
    } else if (kind == "replace" && f.size() == 2) {
      const auto i = Index(f[1], n);
      // A file that stood there is replaced only once it has a backup.
      if (!i || (state.Targets[*i].Existed && state.Backups[*i] == TBackupKind::kNone)) return std::nullopt;
      state.Replaced[*i] = true;
    } else if (kind == "commit" && f.size() == 1) {
      state.Committed = true;
    } else {
      return std::nullopt;
    }
  }
  return state;
}

bool WriteVersionTag(const std::string& tag_file, std::string_view version) {
  TFastIniFile ini(tag_file);
  return ini.WriteString("VersionInfo", "Version", Trim(version)) && ini.UpdateFile();
}

bool RestoreLinkedBackup(const std::string& backup, const std::string& target) {
  struct stat b {}, t {};
  if (::lstat(backup.c_str(), &b) != 0) return false;
  if (::lstat(target.c_str(), &t) == 0 && t.st_dev == b.st_dev && t.st_ino == b.st_ino) {
    return ::unlink(backup.c_str()) == 0;
  }
  return ::rename(backup.c_str(), target.c_str()) == 0;
}

TUpdateJournal::TUpdateJournal(std::string program_dir, TJournalLog log)
    : program_dir_(std::move(program_dir)), log_(std::move(log)) {}

TUpdateJournal::~TUpdateJournal() = default;

void TUpdateJournal::Release() { fd_.reset(); }

bool TUpdateJournal::Append(const std::string& records, bool sync) {
  pending_ += records;
  const bool written = TJournalFile{program_dir_, fd_.get(), log_}.Append(pending_, sync);
  pending_.clear();
  return written;
}

bool TUpdateJournal::Begin(const std::string& version, std::vector<TJournalTarget> targets,
                           std::chrono::milliseconds wait) {
  Release();
  const std::string path = program_dir_ + kUpdateJournalName;
  bool busy = false;
  std::string error;
  platform::UniqueFd fd = OpenLocked(path, true, wait, busy, error);
  if (!fd) {
    Say(log_, "!!! 错误: 无法打开更新日志 " + error);
    return false;
  }
  const std::optional<std::string> left = ReadAll(fd.get());
  if (!left) {
    Say(log_, "!!! 错误: 无法读取更新日志 " + path);
    return false;
  }
  if (!left->empty()) {
    // An interrupted apply that no start has dealt with: what the caller
    // compared may have changed with it.
    const TRecovery done = Recover(TJournalFile{program_dir_, fd.get(), log_}, *left);
    if (done != TRecovery::kNothing) {
      Say(log_, "!!! 错误: 上次中断的更新已先行处理,本次不更新.");
      return false;
    }
    // It was removed with nothing in it: start again on a new file.
    fd = OpenLocked(path, true, wait, busy, error);
    if (!fd) {
      Say(log_, "!!! 错误: 无法打开更新日志 " + error);
      return false;
    }
  }
  state_ = TJournalState{};
  state_.Version = version;
  state_.Targets = std::move(targets);
  state_.Folders = MissingFolders(state_.Targets);
  state_.Planned = true;
  state_.Backups.assign(state_.Targets.size(), TBackupKind::kNone);
  state_.Replaced.assign(state_.Targets.size(), false);
  pending_.clear();
  std::string plan = std::string(kMagic) + "\nversion\t" + Escape(version) + "\n";
  for (const std::string& folder : state_.Folders) plan += "folder\t" + Escape(folder) + "\n";
  for (const TJournalTarget& t : state_.Targets) plan += TargetRecord(t);
  plan += "plan\n";
  if (::ftruncate(fd.get(), 0) != 0 || !TJournalFile{program_dir_, fd.get(), log_}.Append(plan, true) ||
      !SyncFolder(program_dir_)) {
    Say(log_, "!!! 错误: 无法写入更新日志 " + path);
    ::unlink(path.c_str());
    return false;
  }
  fd_ = std::move(fd);
  return true;
}

bool TUpdateJournal::BackedUp(std::size_t i, TBackupKind kind) {
  if (!Active() || i >= state_.Targets.size() || kind == TBackupKind::kNone) return false;
  const std::string record = "backup\t" + std::to_string(i) + "\t" +
                             (kind == TBackupKind::kLinked ? "linked" : "copied") + "\t" +
                             Escape(state_.Targets[i].Path + kBackupSuffix) + "\n";
  // Written with the next record that goes to the file: a backup record
  // counts only once flushed, and thousands of them go in one write.
  pending_ += record;
  state_.Backups[i] = kind;
  return true;
}

bool TUpdateJournal::Sync() {
  if (!Active()) return false;
  // A backup that is a second name lives in its folder's entries.
  std::set<std::string> folders;
  for (std::size_t i = 0; i < state_.Targets.size(); ++i) {
    if (state_.Backups[i] != TBackupKind::kNone) folders.insert(fs::path(state_.Targets[i].Path).parent_path());
  }
  for (const std::string& folder : folders) {
    if (!SyncFolder(folder)) {
      Say(log_, "!!! 错误: 无法写入 " + folder + ": " + std::strerror(errno));
      return false;
    }
  }
  return Append({}, true);
}

bool TUpdateJournal::WillReplace(std::size_t i) {
  if (!Active() || i >= state_.Targets.size()) return false;
  if (state_.Replaced[i]) return true;
  // Every target from here on, in one flush: a flush costs milliseconds, a
  // list may hold thousands of files. A target marked but never written is
  // put back as it is (a second name of the file still there goes, a copy
  // is compared and left), so marking ahead costs a rollback nothing.
  std::string records;
  for (std::size_t j = i; j < state_.Targets.size(); ++j) {
    if (!state_.Replaced[j]) records += "replace\t" + std::to_string(j) + "\n";
  }
  if (!Append(records, true)) return false;
  for (std::size_t j = i; j < state_.Targets.size(); ++j) state_.Replaced[j] = true;
  return true;
}

bool TUpdateJournal::Commit() {
  if (!Active() || !Append("commit\n", true)) return false;
  state_.Committed = true;
  return true;
}

bool TUpdateJournal::Complete() {
  if (!Active()) return false;
  const bool done = TJournalFile{program_dir_, fd_.get(), log_}.Complete(state_);
  if (done) Release();
  return done;
}

bool TUpdateJournal::RollBack() {
  if (!Active()) return false;
  const bool done = TJournalFile{program_dir_, fd_.get(), log_}.RollBack(state_);
  if (done) Release();
  return done;
}

void RemoveSelfUpdateLeftovers(const std::string& program_dir) {
  const fs::path dir(program_dir);
  if (!platform::FindProcessesByExecutable(dir / kTesselFileName).empty() ||
      !platform::FindProcessesByExecutable(dir / kUpdaterFileName).empty()) {
    return;
  }
  ::unlink((dir / kTesselFileName).c_str());
  // "<updater>_<32 hex digits>.Par", as the updater names them.
  const std::string prefix = std::string(kUpdaterFileName) + "_";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + 32 + 4 || !name.starts_with(prefix) || !name.ends_with(".Par")) continue;
    const std::string_view hex = std::string_view(name).substr(prefix.size(), 32);
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) continue;
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) ::unlink(entry.path().c_str());
  }
}

TRecovery RecoverInterruptedUpdate(const std::string& program_dir, const TJournalLog& given_log) {
  const TJournalLog log =
      given_log ? given_log : [](const std::string& line) { WriteErrorLog("Update journal: " + line); };
  bool busy = false;
  std::string error;
  const std::string path = program_dir + kUpdateJournalName;
  platform::UniqueFd fd = OpenLocked(path, false, std::chrono::milliseconds(0), busy, error);
  if (!fd) {
    if (busy) return TRecovery::kBusy;
    RemoveSelfUpdateLeftovers(program_dir);
    if (!error.empty()) Say(log, "!!! 错误: 无法打开更新日志 " + error);
    return error.empty() ? TRecovery::kNothing : TRecovery::kFailed;
  }
  const std::optional<std::string> text = ReadAll(fd.get());
  if (!text) {
    Say(log, "!!! 错误: 无法读取更新日志 " + path);
    return TRecovery::kFailed;
  }
  const TRecovery done = Recover(TJournalFile{program_dir, fd.get(), log}, *text);
  RemoveSelfUpdateLeftovers(program_dir);
  return done;
}

bool MoveInto(const std::string& from, const std::string& to, std::string& error) {
  std::error_code ec;
  const auto from_status = fs::symlink_status(from, ec);
  const auto to_status = fs::symlink_status(to, ec);
  if (fs::is_directory(from_status) && fs::is_directory(to_status)) {
    for (const auto& entry : fs::directory_iterator(from, ec)) {
      if (!MoveInto(entry.path().string(), (fs::path(to) / entry.path().filename()).string(), error)) return false;
    }
    if (ec) {
      error = "cannot read " + from + ": " + ec.message();
      return false;
    }
    return true;
  }
  fs::rename(from, to, ec);
  if (ec) {
    error = "cannot move " + fs::path(from).filename().string() + " to " + to + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace quillon
