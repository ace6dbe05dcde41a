// Running a reader of untrusted files in a process of its own. Some readers
// (freexl, libmdb) read damaged files past the end of their buffers in
// more places than a check beforehand can cover: run in a separate
// program, a fault, a stray write or an endless loop stays there, and the
// caller gets a failure instead.
//
// The reader is a fresh program (started with posix_spawn), not a fork of
// the caller: a fork of a process with threads may only make
// async-signal-safe calls, and hangs on a lock (of the allocator, say) that
// another thread held at the moment of the fork.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

struct TIsolatedRun {
  enum class Outcome {
    kDone,     // `output` holds everything the program wrote; it exited with 0
    kFailed,   // could not start, crashed, exited otherwise, ran out of time, or wrote too much
    kStopped,  // the stop token was set first; the program was killed
  };
  Outcome outcome = Outcome::kFailed;
  std::string output;
};

// The file `name` in the folder of this process's executable: programs,
// their tests and their helper programs are installed side by side.
std::filesystem::path ProgramBesideThisOne(std::string_view name);

// Runs `program` (a path, never looked up and never given to a shell) with
// `args` after its name, its standard input from /dev/null, its standard
// error shared with this process, and no other descriptor of ours. Its
// standard output comes back in `output` when it ends with status 0 within
// `time_limit`, having written at most `max_output` bytes; otherwise it is
// killed (if it still runs) and reaped, and `output` is empty.
TIsolatedRun RunIsolated(const std::filesystem::path& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds time_limit, std::size_t max_output, std::stop_token stop = {});

// The program that reads outside files for the others (reader/): the file
// is handed over by path in `args`, the result comes back on its output.
inline constexpr std::string_view kReaderProgram = "quillon-reader";

// RunIsolated of kReaderProgram beside this program. A missing reader
// gives kFailed, as a reader that crashed does.
TIsolatedRun RunReader(const std::vector<std::string>& args, std::chrono::milliseconds time_limit,
                       std::size_t max_output, std::stop_token stop = {});

}  // namespace quillon::platform
