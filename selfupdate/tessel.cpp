/*
 * Carries out Tessel's steps in order. RunTessel parses and confines the arguments, then takes a
 * single-instance lock in the runtime folder. Only if the parameter file exists does it end the
 * processes running the old updater, replace it with GoTessel and restart it with RestartUpdater.
 * Every step reports to the log beside the program. The exit status is 1 for bad arguments or a
 * lock error, 2 when another Tessel holds the lock, and otherwise 0, whether or not the copy
 * succeeded.
 */
#include "selfupdate/tessel.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>

#include "platform/command_line.h"
#include "platform/debug_msg.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/path_confine.h"
#include "platform/process.h"
#include "platform/runtime_dir.h"

namespace quillon::selfupdate {
namespace {

namespace fs = std::filesystem;

// Local time with milliseconds taken as tv_usec / 1000, so 123456 microseconds prints as 123.
std::string TimeText() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  std::tm local{};
  ::localtime_r(&tv.tv_sec, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  return text;
}

// Compares with ASCII letters of `text` folded to upper case; `word` must already be upper case,
// so "debug" and "Debug" both match "DEBUG".
bool IsUpper(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// Formats a try count for the give-up log lines, e.g. 2000 becomes "2000" followed by the counting
// character.
std::string Tries(int n) { return std::to_string(n) + "次"; }

}  // namespace

void TTesselLog::WriteLog(std::string_view text, bool with_time) const noexcept {
  try {
    std::string line = with_time ? "[" + TimeText() + "] - " : std::string();
    line.append(text);
    line += "\r\n";
    // O_APPEND keeps each line at the end even with another writer, and O_NOFOLLOW refuses a
    // symlink at the log's name.
    platform::UniqueFd fd(::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return;
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
      // A failed or zero write leaves the line partly written; the catch below swallows allocation
      // errors, so logging never throws.
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  } catch (...) {
  }
}

std::optional<TTesselParams> ParseTesselParams(const std::vector<std::string>& args, const fs::path& own_dir,
                                               const TTesselLog& log) {
  // `count` leaves out args[0], the program itself.
  const int count = args.empty() ? 0 : static_cast<int>(args.size()) - 1;
  log.WriteLog("Tessel.exe : [_AppPath] " + own_dir.string() + "/");
  log.WriteLog("Tessel.exe : [ParamCount] " + std::to_string(count));
  if (count < 4) return std::nullopt;
  // Whoever can start us must not make us delete or replace any other file:
  // the two names stay in our folder, and so does the parameter file.
  if (!platform::IsSafePathSegment(args[1]) || !platform::IsSafePathSegment(args[2])) {
    log.WriteLog("Tessel.exe : !!!错误 文件名参数不是单个文件名,不做任何处理");
    return std::nullopt;
  }
  const fs::path param(args[3]);
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(own_dir, ec);
  // The parameter file must be absolute, a plain name, in a parent that resolves to the same
  // canonical folder as own_dir, and confined to it.
  if (!param.is_absolute() || !platform::IsSafePathSegment(param.filename().string()) ||
      fs::weakly_canonical(param.parent_path(), ec) != dir || !platform::IsConfinedTo(param, own_dir)) {
    log.WriteLog("Tessel.exe : !!!错误 参数文件不在程序目录中,不做任何处理: " + args[3]);
    return std::nullopt;
  }
  TTesselParams p;
  p.NewFile = own_dir / args[1];
  p.OldFile = own_dir / args[2];
  p.ParamFile = param;
  // Any fourth argument other than DEBUG in some letter case, including the blank the updater
  // passes, leaves Debug false.
  p.Debug = IsUpper(args[4], "DEBUG");
  log.WriteLog("Tessel.exe : [sUpdFile] " + p.NewFile.string());
  log.WriteLog("Tessel.exe : [sOldFile] " + p.OldFile.string());
  return p;
}

bool ForceDeleteFile(const fs::path& file, const TTesselLog& log, int tries) {
  std::error_code ec;
  // symlink_status, so a dangling link still counts as present and the link itself is unlinked,
  // never its target.
  if (!fs::exists(fs::symlink_status(file, ec))) return true;
  log.WriteLog("Tessel.exe :强制删除文件:" + file.string());
  for (int i = 0; i < tries; ++i) {
    // ENOENT counts as success: something else removed the file between tries.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) {
      log.WriteLog("Tessel.exe :强制删除文件完成:" + file.string());
      return true;
    }
    std::this_thread::sleep_for(kForcePause);
  }
  log.WriteLog("Tessel.exe :!!!强制删除文件失败,已重试" + Tries(tries) + ":" + file.string());
  return false;
}

bool ForceCopyFile(const fs::path& source, const fs::path& target, const TTesselLog& log, int tries) {
  std::error_code ec;
  // A missing or non-regular source fails at once, without spending the tries.
  if (!fs::is_regular_file(source, ec)) return false;
  log.WriteLog("Tessel.exe :复制文件" + source.string() + " to " + target.string());
  std::string error;
  for (int i = 0; i < tries; ++i) {
    // The callback sets 0755 on the copy and reports whether that worked.
    const bool done = platform::CopyFileAtomically(source, target, &error, [](const fs::path& copy) {
      std::error_code perm;
      fs::permissions(copy, fs::perms(0755), perm);
      return !perm;
    });
    if (done) {
      log.WriteLog("Tessel.exe :复制文件成功 " + source.string() + " to " + target.string());
      return true;
    }
    std::this_thread::sleep_for(kForcePause);
  }
  // `error` holds only the last try's message.
  log.WriteLog("Tessel.exe :!!!复制文件失败,已重试" + Tries(tries) + ",保留原文件 " + source.string() + " to " +
               target.string() + " (" + error + ")");
  return false;
}

bool GoTessel(const TTesselParams& params, const TTesselLog& log) {
  log.WriteLog("Tessel.exe : [GoTessel] 开始");
  log.WriteLog("Tessel.exe : [GoTessel] 进行" + params.NewFile.string());
  std::error_code ec;
  if (!fs::is_regular_file(params.NewFile, ec)) {
    log.WriteLog("Tessel.exe : [GoTessel] 新文件不存在,保留原文件");
    return false;
  }
  // The old file is never deleted first: until the rename, it stays whole.
  if (!ForceCopyFile(params.NewFile, params.OldFile, log)) return false;
  // The new file's deletion result is ignored: once the copy is in place, the replacement counts
  // as done.
  ForceDeleteFile(params.NewFile, log);
  return true;
}

std::string ReadParamFileLine(const fs::path& file) {
  const std::string text = platform::ReadFileBytes(file).value_or("");
  // Stops at the first CR or LF, so "a b\r\n" gives "a b", and a file that starts with a line end
  // gives empty.
  const auto end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

bool RunProgram(const fs::path& program, const std::string& line, const TTesselLog& log) {
  log.WriteLog("运行" + program.string() + ", 参数: " + line);
  const std::vector<std::string> args = platform::SplitCommandLine(line);
  if (args.empty()) return false;
  std::string error;
  // Anything but a positive process id is a failure, with the reason in `error`.
  if (platform::StartDetached(program, args, &error) > 0) return true;
  log.WriteLog("Tessel.exe : !!!错误 " + error);
  return false;
}

bool RestartUpdater(const TTesselParams& params, const TTesselLog& log) {
  const std::string line = ReadParamFileLine(params.ParamFile);
  log.WriteLog("Tessel.exe : 读取参数文件，内容为:" + line);
  // The parameter file is deleted before the line is checked, so even an empty line is used up and
  // a later Tessel finds nothing to do.
  ForceDeleteFile(params.ParamFile, log);
  // Checking the split rather than the raw text means a line of only blanks also skips the
  // restart.
  if (platform::SplitCommandLine(line).empty()) return false;
  return RunProgram(params.OldFile, line, log);
}

int RunTessel(const std::vector<std::string>& args, const fs::path& own_dir) {
  platform::SendDebugMsg("程序开始", platform::kUpdateDebugViewer);
  const TTesselLog log(own_dir / kTesselLogName);
  const std::optional<TTesselParams> params = ParseTesselParams(args, own_dir, log);
  if (!params) return 1;

  std::optional<platform::FileLock> lock;
  try {
    // The lock is held until RunTessel returns; nullopt means another Tessel holds it, and an
    // exception means the lock could not be set up.
    lock = platform::FileLock::TryAcquire(platform::RuntimeDir() / kTesselLockName);
  } catch (const std::exception& e) {
    log.WriteLog(std::string("Tessel.exe : !!!错误 无法建立锁: ") + e.what());
    return 1;
  }
  if (!lock) {
    log.WriteLog(std::string("Tessel.exe : !!!错误 自我升级程序正在运行...不能再启动\r\n") + kTesselLockName);
    return 2;
  }

  std::error_code ec;
  // No parameter file is not an error: exit 0 with the old updater untouched and not restarted.
  if (!fs::is_regular_file(params->ParamFile, ec)) {
    log.WriteLog("Tessel.exe : 参数文件不存在,不做任何处理");
    return 0;
  }
  // Processes running the old file are ended before the copy, and each line they report goes to
  // the log.
  platform::KillProcessesByPath(params->OldFile, platform::kDefaultCloseTimeout,
                                [&](const std::string& line) { log.WriteLog("Tessel.exe : " + line); });
  GoTessel(*params, log);
  // Runs even when GoTessel failed, so the old updater is started again as it was.
  RestartUpdater(*params, log);
  return 0;
}

}  // namespace quillon::selfupdate
