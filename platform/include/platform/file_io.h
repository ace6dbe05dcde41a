// Whole-file reads and writes of bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::platform {

// The file's bytes; nullopt when it is missing or cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file);

// Creates or truncates the file and writes the bytes; false on any error.
bool WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace quillon::platform
