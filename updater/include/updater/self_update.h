// The updater's own replacement and the program it starts when it is done.
// A run that must change the updater's file writes the new one beside it as
// ".UPD"; the hand-off gives it to Tessel, the small program the updater
// carries, which replaces the file once the updater has ended and starts
// it again with the same command line and a last argument "1".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/services/update_journal.h"
#include "updater/pub_var.h"
#include "updater/update_log.h"

namespace quillon::updater {

using quillon::kTesselFileName;

// Starts a program from an argument list (no shell); true when it started.
using TProgramStarter = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;

// The detached start of the process layer.
bool StartProgramDetached(const std::string& program, const std::vector<std::string>& args);

struct THandOffParts {
  std::string_view TesselBytes;  // the program file of Tessel
  TProgramStarter Start = StartProgramDetached;
};

// Updater folder + the updater's file name with the extension ".UPD".
std::filesystem::path UpdaterReplacementPath(const TUpdatePubVar& values);

// The parameter line: a blank and each argument in quotes (a quote inside
// doubled), then ` "1"`, and CR LF.
std::string TesselParamLine(const std::vector<std::string>& arguments);

// Appends `text` and CR LF to the file, creating it; false on failure.
bool AppendTextLine(const std::filesystem::path& file, std::string_view text);

// Writes "Meridel_<32 hex digits>.Par" in the updater's folder with the
// parameter line of this run's arguments; its path, or nullopt.
std::optional<std::filesystem::path> WriteTesselParamFile(const TUpdatePubVar& values);

// Writes Tessel out beside the updater (mode 0755) and starts it with the
// new file's name, the updater's, the parameter file and "DEBUG" or a
// blank. True when it started.
bool StartTessel(const TUpdatePubVar& values, TUpdateLog& log, const std::string& new_file_name,
                 const std::filesystem::path& param_file, const THandOffParts& parts);

// Hands a waiting ".UPD" to Tessel, once per process and never in a
// self-update run. Only the file this run wrote is handed over, and only
// while it still has the SHA-256 recorded for it; any other ".UPD" is
// deleted. True when Tessel was started by this call.
bool CallTessel(TUpdatePubVar& values, TUpdateLog& log, const THandOffParts& parts);

// Starts the after-run program (argument 6) with argument 7 as one
// argument, or none without it; at most once per process, and not after
// Tessel was started (the updater Tessel restarts does it). True when
// started by this call.
bool RunAfterUpdate(TUpdatePubVar& values, TUpdateLog& log, const TProgramStarter& start = StartProgramDetached);

}  // namespace quillon::updater
