// Whole-file reads, and whole-file writes that a reader never sees half done.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::platform {

enum class FileRead { kOk, kMissing, kFailed };

// Reads the whole file into `out`. kMissing when there is no such file;
// kFailed (with `error` saying why) when it exists but cannot be read (a
// folder, no permission, a read error).
FileRead ReadWholeFile(const std::filesystem::path& file, std::string& out, std::string* error = nullptr);

// The file's bytes; nullopt when it is missing or cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file);

// Creates or truncates the file and writes the bytes; false on any error.
bool WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

// Writes `bytes` to a temporary file beside the file, flushes it to disk and
// renames it over the file, so that readers see the old or the new text and
// never a part of one. A link is followed: its target is replaced and the
// link stays. A replaced file keeps its permissions; a new one gets 0666
// less the umask, or `new_mode` when given. False (with `error`) on failure,
// leaving the old file as it was and no temporary file behind.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* error = nullptr,
                         int new_mode = -1);

}  // namespace quillon::platform
