/*
 * Builds the updater's shared values. MakeUpdatePubVar derives each file and folder path from the
 * updater's folder. CheckParam then fills the run's settings from its command line and logs each
 * argument through the given callbacks.
 */
#include "updater/pub_var.h"

#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <system_error>

#include "core/config/program_info.h"
#include "core/config/strings.h"
#include "core/services/update_journal.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string Upper(std::string_view s) {
  std::string out;
  for (char c : s) out += FoldAscii(c);
  return out;
}

std::string TrimBlanks(std::string_view s) {
  const char* blanks = " \t\r\n";
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  // A text of blanks only gives an empty string.
  return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

long ProcessIdOf(const std::string& text) {
  const std::string t = TrimBlanks(text);
  // More than ten digits, or any sign or letter, gives 0: "x12", "-5" and "99999999999" all do, as
  // does a value above INT_MAX.
  if (t.empty() || t.size() > 10) return 0;
  long n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= INT_MAX ? n : 0;
}

std::string DocumentsFolder() {
  const char* home = std::getenv("HOME");
  // Without HOME, the temporary folder stands in.
  if (!home || !*home) return WithSlash(fs::temp_directory_path().string());
  std::error_code ec;
  const fs::path docs = fs::path(home) / "Documents";
  // $HOME/Documents when it exists, else $HOME itself.
  return WithSlash(fs::is_directory(docs, ec) ? docs.string() : std::string(home));
}

}  // namespace

TUpdatePubVar MakeUpdatePubVar(const std::string& updater_dir, const std::string& updater_file_name) {
  TUpdatePubVar v;
  v.UpdaterDir = WithSlash(updater_dir);
  v.UpdaterFileName = updater_file_name;
  v.VersionTagPath = v.UpdaterDir + kVersionFileName;
  v.UpdateDir = v.UpdaterDir + kUpdateDirName + "/";
  v.VersionFilePath = v.UpdateDir + "VerInfo.inf";
  v.FileListPath = v.UpdateDir + "FileList.inf";
  v.LogPath = v.UpdaterDir + "SMSUpdateLog.log";
  // The nearest folders of this system. A file list's targets lie only in
  // {app}, {tmpupdate}, {tmp}, {doc} and the updater's own folder ({cf},
  // {commonstartup}, {userstartup}), so the first three stay for reading
  // what older lists say.
  v.Folders.Windows = "/etc/";
  v.Folders.System = "/usr/lib/";
  v.Folders.ProgramFiles = "/opt/";
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  // /tmp when the system gives no temporary folder.
  v.Folders.Temp = WithSlash(ec ? std::string("/tmp") : tmp.string());
  v.Folders.Documents = DocumentsFolder();
  return v;
}

bool CreateUpdateDir(const TUpdatePubVar& values) {
  std::error_code ec;
  fs::create_directories(values.UpdateDir, ec);
  return fs::is_directory(values.UpdateDir, ec);
}

bool CheckParam(const std::vector<std::string>& args, TUpdatePubVar& v,
                const std::function<void(const std::string&)>& log,
                const std::function<void(const std::string&)>& debug) {
  debug("CheckParam");
  // count leaves out the program's own name at args[0].
  const int count = args.empty() ? 0 : static_cast<int>(args.size()) - 1;
  // Every start logs what it was given, a start by hand with too few
  // arguments too: the log writer blanks out secrets.
  log("ParamCount = " + std::to_string(count) + " ");
  for (int i = 0; i <= count; ++i) log("运行参数 " + std::to_string(i) + " 为: " + args[i]);
  // Fewer than four arguments leave v untouched, after they have been logged.
  if (count < 4) return false;

  v.Arguments.assign(args.begin() + 1, args.end());
  v.MainProgramPath = args[1];
  const auto slash = args[1].rfind('/');
  // Keeps the trailing slash; a bare name like "quillon" gives an empty folder.
  v.MainProgramDir = slash == std::string::npos ? std::string() : args[1].substr(0, slash + 1);
  v.MainProcessId = ProcessIdOf(args[2]);
  // Only RT_AUTO, in any case, means an automatic run; "auto" stays manual.
  v.ManualMode = Upper(args[3]) != "RT_AUTO";
  v.VersionFileURL = args[4];
  // DEBUG only turns logging on, never off.
  if (count >= 5) v.LogSwitch = v.LogSwitch || Upper(args[5]) == "DEBUG";
  if (count >= 6) {
    v.AfterRunProgram = TrimBlanks(args[6]);
    v.AfterRunWanted = !v.AfterRunProgram.empty();
  }
  // The argument is quoted after trimming: " -user a b " becomes "\"-user a b\"".
  if (count >= 7) v.AfterRunParams = "\"" + TrimBlanks(args[7]) + "\"";

  // The last argument marks a self-update run when it is "1" after trimming, wherever it stands;
  // with six arguments, a last "1" is also the after-run program.
  const std::string last = TrimBlanks(args[count]);
  log(last);
  log("1");
  if (Upper(last) == "1") {
    v.SelfUpdateRun = true;
    log("自我更新程序调用！！！！!!!!!!!!!");
  }
  return true;
}

}  // namespace quillon::updater
