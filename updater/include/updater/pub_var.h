// The updater's program-wide values: one record, built once at start from
// the updater's own place and its command line, read by every later step.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillon::updater {

// The eleven options of an update, in the order the version file gives them.
struct TUpdateOptions {
  bool RestartMain = true;
  bool UpdateNextTime = false;
  bool AskForUpdate = true;
  bool AskForRestartMain = true;
  bool AskForShutMain = true;
  bool CanRunIfNoUpdate = true;
  bool ShowUpdateWin = true;
  bool ShowNoUpdate = true;
  bool ShowDownload = true;
  bool ShowUpdateFinished = true;
  bool Enable = true;

  bool operator==(const TUpdateOptions&) const = default;
};

// What a manual run uses whatever the version file says.
inline constexpr TUpdateOptions kManualRunOptions{};

// The folders behind the path macros; each ends with "/".
struct TMacroFolders {
  std::string Windows;       // {win}
  std::string System;        // {sys}
  std::string Temp;          // {tmp}
  std::string ProgramFiles;  // {pf}
  std::string Documents;     // {doc}
};

struct TUpdatePubVar {
  std::string UpdaterDir;       // ends with "/"
  std::string UpdaterFileName;  // without folder
  std::string MainProgramPath;  // argument 1 as given
  std::string MainProgramDir;   // its folder with "/", the macro {app}; empty without a folder
  // Argument 2: the main program's process id; 0 when it is not a positive
  // number (a negative one would name a process group).
  long MainProcessId = 0;
  bool ManualMode = true;       // argument 3 is not "RT_AUTO" (any case)
  std::string VersionFileURL;   // argument 4
  bool LogSwitch = false;       // argument 5 "DEBUG" (any case)
  std::string AfterRunProgram;  // argument 6, trimmed
  bool AfterRunWanted = false;
  std::string AfterRunParams = " ";  // argument 7 trimmed in double quotes; one blank without it
  bool SelfUpdateRun = false;   // the last argument, trimmed, is "1"
  bool AfterRunDone = false;
  // Arguments 1 to the last, as given: the line the updater is started
  // again with after its own replacement.
  std::vector<std::string> Arguments;
  // The SHA-256 that this run's file list gave for the updater's own file,
  // recorded when the run wrote it as ".UPD"; empty: no replacement of ours
  // is waiting. Only such a file is handed to Tessel.
  std::string PendingUpdaterSHA256;
  // Set once Tessel was started: one hand-off per process.
  bool TesselStarted = false;

  std::string VersionTagPath;   // UpdaterDir + "SM_Version.tag"
  std::string UpdateDir;        // UpdaterDir + "UpdateDir/"
  std::string VersionFilePath;  // UpdateDir + "VerInfo.inf"
  std::string FileListPath;     // UpdateDir + "FileList.inf"
  std::string LogPath;          // UpdaterDir + "SMSUpdateLog.log"
  TMacroFolders Folders;
  TUpdateOptions ManualOptions = kManualRunOptions;
};

// The values that come from the updater's place (`updater_dir` ends with
// "/"): the paths and the macro folders; the command-line values keep
// their defaults. Creates nothing.
TUpdatePubVar MakeUpdatePubVar(const std::string& updater_dir, const std::string& updater_file_name);

// Creates the update folder when it is missing; false when it cannot.
bool CreateUpdateDir(const TUpdatePubVar& values);

// Reads the command line (args[0] is the program) into `values`, logging
// through `log` as it goes; `debug` gets the mark "CheckParam" first.
// False with fewer than 4 arguments after the program, after logging the
// count and every argument as any start does.
bool CheckParam(const std::vector<std::string>& args, TUpdatePubVar& values,
                const std::function<void(const std::string&)>& log,
                const std::function<void(const std::string&)>& debug);

}  // namespace quillon::updater
