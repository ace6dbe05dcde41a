// Whole-file reads and safe whole-file writes.
#pragma once

#include <string>

namespace quillon {

enum class FileRead { kOk, kMissing, kFailed };

// Reads the whole file into `out`. kMissing when there is no such file;
// kFailed (with `error` saying why) when it exists but cannot be read.
FileRead ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so that readers see the old or the new file and
// never a part of one. A replaced file keeps its permissions; a new one gets
// 0666 less the umask, or `new_mode` when given. False (with `error`) on
// failure, leaving the old file as it was and no temporary file behind.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr,
                         int new_mode = -1);

}  // namespace quillon
