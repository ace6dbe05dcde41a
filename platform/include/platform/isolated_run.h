// Running a reader of untrusted files in a child process. Some readers
// (freexl, libmdb) read damaged files past the end of their buffers in
// more places than a check beforehand can cover: run in a fork, a fault, a
// stray write or an endless loop stays in the child, and the caller gets a
// failure instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

namespace quillon::platform {

struct TIsolatedRun {
  enum class Outcome {
    kDone,     // `output` holds everything the work wrote
    kFailed,   // could not start, crashed, threw, ran out of time, or wrote too much
    kStopped,  // the stop token was set first; the child was killed
  };
  Outcome outcome = Outcome::kFailed;
  std::string output;
};

// Runs `work` in a forked child, which hands `out` back through a pipe and
// ends with _exit (no destructors, no atexit handlers run there). Anything
// `work` throws makes the run kFailed: callers that want a message back
// catch their own errors inside `work` and write them into `out`.
//
// The fork copies only the calling thread; a lock another thread held at
// that moment stays held in the child, which then waits until the time
// limit and counts as kFailed.
TIsolatedRun RunIsolated(const std::function<void(std::string& out)>& work, std::chrono::milliseconds time_limit,
                         std::size_t max_output, std::stop_token stop = {});

}  // namespace quillon::platform
