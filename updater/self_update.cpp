/*
 * Hands the updater's own replacement to the helper program Tessel, or else starts the program the
 * command line names for after the update. CallTessel accepts <updater>.UPD only when it matches
 * the hash this run recorded. It then writes the run's arguments plus a trailing "1" into a fresh
 * .Par file, extracts Tessel from the linked-in bytes and starts it. TesselStarted stops a second
 * hand-off, and RunAfterUpdate starts nothing once either flag is set.
 */
#include "updater/self_update.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "platform/command_line.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "updater/sys_utils.h"
#include "updater/trust.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

void DeleteQuietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

bool StartProgramDetached(const std::string& program, const std::vector<std::string>& args) {
  return platform::StartDetached(program, args) > 0;
}

fs::path UpdaterReplacementPath(const TUpdatePubVar& values) {
  // For example, folder "/opt/q/" and file "Meridel" give "/opt/q/Meridel.UPD".
  return fs::path(values.UpdaterDir) / fs::path(values.UpdaterFileName).replace_extension(".UPD");
}

std::string TesselParamLine(const std::vector<std::string>& arguments) {
  std::vector<std::string> line = arguments;
  // This "1" is the last argument that CheckParam reads as marking a self-update run.
  line.push_back("1");
  return platform::JoinCommandLine(line) + "\r\n";
}

bool AppendTextLine(const fs::path& file, std::string_view text) {
  // O_NOFOLLOW makes open fail when the file is a symbolic link; an existing file is appended to.
  platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return false;
  std::string line(text);
  line += "\r\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return fd.reset() == 0;
}

std::optional<fs::path> WriteTesselParamFile(const TUpdatePubVar& values) {
  // Each call gets a new name, so the line starts a file of its own.
  const fs::path file = fs::path(values.UpdaterDir) / ("Meridel_" + NewGuidHex() + ".Par");
  std::string line = TesselParamLine(values.Arguments);
  line.resize(line.size() - 2);  // AppendTextLine ends the line
  if (!AppendTextLine(file, line)) return std::nullopt;
  return file;
}

bool StartTessel(const TUpdatePubVar& values, TUpdateLog& log, const std::string& new_file_name,
                 const fs::path& param_file, const THandOffParts& parts) {
  const fs::path tessel = fs::path(values.UpdaterDir) / kTesselFileName;
  // Whether the extraction worked is judged by whether a regular file is there afterwards.
  ExtractResourceFile(parts.TesselBytes, tessel, true);
  std::error_code ec;
  if (!fs::is_regular_file(tessel, ec)) return false;
  // The third argument is empty when the parameter file could not be written.
  const std::vector<std::string> args = {new_file_name, values.UpdaterFileName, param_file.string(),
                                         log.On() ? "DEBUG" : " "};
  log.Debug("TesselNew 打开" + tessel.string());
  log.Debug("TesselNew 参数" + platform::JoinCommandLine(args));
  // An unset Start counts as a failed start.
  return parts.Start && parts.Start(tessel.string(), args);
}

bool CallTessel(TUpdatePubVar& values, TUpdateLog& log, const THandOffParts& parts) {
  log.Debug("CallTessel");
  if (values.SelfUpdateRun || values.TesselStarted) return false;
  const fs::path upd = UpdaterReplacementPath(values);
  std::error_code ec;
  // symlink_status looks at a link itself; with no file there, nothing is handed off and no line
  // is logged.
  if (!fs::exists(fs::symlink_status(upd, ec))) return false;
  // Only the file this run wrote and checked may become the updater; one
  // left by an older or rolled-back run, or changed since, never does.
  const bool ours = fs::is_regular_file(fs::symlink_status(upd, ec)) && !values.PendingUpdaterSHA256.empty() &&
                    FileMatchesSha256(upd.string(), values.PendingUpdaterSHA256);
  if (!ours) {
    log.Write("!!!错误 升级程序更新文件未经本次校验,删除: " + upd.string());
    DeleteQuietly(upd);
    // With the hash cleared, a later call in this run accepts no .UPD either.
    values.PendingUpdaterSHA256.clear();
    return false;
  }
  log.Write("更新自己");
  const std::optional<fs::path> param = WriteTesselParamFile(values);
  // The hand-off goes on without the file, and Tessel then gets an empty path.
  if (!param) log.Write("!!!错误 无法写参数文件");
  if (!StartTessel(values, log, upd.filename().string(), param.value_or(fs::path()), parts)) {
    log.Write("!!!错误 无法启动 " + std::string(kTesselFileName));
    if (param) DeleteQuietly(*param);
    return false;
  }
  values.TesselStarted = true;
  values.AfterRunDone = true;
  return true;
}

bool RunAfterUpdate(TUpdatePubVar& values, TUpdateLog& log, const TProgramStarter& start) {
  if (values.AfterRunDone || values.TesselStarted) return false;
  // The restarted updater's last "1" marks the run; it is no parameter.
  std::vector<std::string> args = values.Arguments;
  // Arguments leave out the program name, so args[5] and args[6] are arguments 6 and 7. For "main
  // pid RT_AUTO url DEBUG /bin/p 1" in a self-update run, popping the "1" leaves /bin/p with no
  // parameters.
  if (values.SelfUpdateRun && !args.empty()) args.pop_back();
  const std::string program = args.size() >= 6 ? std::string(Trim(args[5])) : std::string();
  if (program.empty()) return false;
  std::vector<std::string> params;
  // The parameters are the trimmed argument 7, without the quotes that AfterRunParams adds.
  if (args.size() >= 7) params.push_back(std::string(Trim(args[6])));
  // The flag is set before the start, so a failed start is not tried again.
  values.AfterRunDone = true;
  log.Write("启动程序: " + program + platform::JoinCommandLine(params));
  if (!start || !start(program, params)) {
    log.Write("!!!错误 无法启动程序: " + program);
    return false;
  }
  return true;
}

}  // namespace quillon::updater
