// Tessel: the small program that puts a new updater in place of the old
// one. The updater writes it out beside itself, with a parameter file that
// holds its own command line, and starts it as it ends; Tessel ends what
// still runs the old file, replaces the file and starts the updater again
// with the saved line. It needs nothing but the system's libraries.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::selfupdate {

inline constexpr const char* kTesselLockName = "QUILLONIMRUN_KZTESSEL";
inline constexpr const char* kTesselLogName = "KZUpdateLog.log";
// Each delete or copy is tried this often, 5 ms apart, before it is given up.
inline constexpr int kForceTries = 2000;
inline constexpr std::chrono::milliseconds kForcePause{5};

// "KZUpdateLog.log" beside the program; every line is written, whatever the
// command line says. A line that cannot be written is lost.
class TTesselLog {
 public:
  explicit TTesselLog(std::filesystem::path file) : file_(std::move(file)) {}
  // "[yyyy-mm-dd hh:nn:ss.zzz] - text" CR LF, or the text alone.
  void WriteLog(std::string_view text, bool with_time = true) const noexcept;
  const std::filesystem::path& Path() const { return file_; }

 private:
  std::filesystem::path file_;
};

struct TTesselParams {
  std::filesystem::path NewFile;    // own folder + argument 1
  std::filesystem::path OldFile;    // own folder + argument 2
  std::filesystem::path ParamFile;  // argument 3
  bool Debug = false;               // argument 4 "DEBUG"
};

// The command line (args[0] the program): the new and the old updater's
// file names, each one plain file name; the parameter file, which must lie
// in `own_dir`; "DEBUG" or a blank. Nullopt for fewer than 4 arguments or
// one that names anything else.
std::optional<TTesselParams> ParseTesselParams(const std::vector<std::string>& args,
                                               const std::filesystem::path& own_dir, const TTesselLog& log);

// Deletes the file, retrying; true when it is gone (also when it was never
// there).
bool ForceDeleteFile(const std::filesystem::path& file, const TTesselLog& log, int tries = kForceTries);
// Copies `source` over `target` with mode 0755, retrying: the copy goes to
// a temporary file beside the target and is renamed over it in one step,
// so the target is always either the old file or the whole new one.
bool ForceCopyFile(const std::filesystem::path& source, const std::filesystem::path& target, const TTesselLog& log,
                   int tries = kForceTries);

// Puts the new file in place of the old one and deletes it; false (the
// old file as it was) when there is no new file or the copy never
// succeeded.
bool GoTessel(const TTesselParams& params, const TTesselLog& log);

// The first line of the file without its line end; empty when missing.
std::string ReadParamFileLine(const std::filesystem::path& file);

// Starts `program` with the arguments of `line` (split by the shared
// quoting rule), detached, never through a shell. False when the line
// holds no argument or the start failed.
bool RunProgram(const std::filesystem::path& program, const std::string& line, const TTesselLog& log);

// Reads the saved line, deletes the parameter file, and starts the updater
// (the old file's path) with that line when it is not empty.
bool RestartUpdater(const TTesselParams& params, const TTesselLog& log);

// The whole program; `own_dir` is the folder of its file. The exit status.
int RunTessel(const std::vector<std::string>& args, const std::filesystem::path& own_dir);

}  // namespace quillon::selfupdate
