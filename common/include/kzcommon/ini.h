// Ini-file access of the common library, over the private-profile layer in
// platform/profile.h (Windows semantics: names without regard to ASCII case,
// values trimmed and unquoted, files kept as they were apart from the
// change). Texts are UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kz {

// The value, or "" when the file, section or key is missing.
std::string ReadIniFile(const std::filesystem::path& file, std::string_view section, std::string_view ident);

// Writes the value, creating the file's folder (with its parents) first.
// Nothing happens for an empty path. False when nothing was written.
bool WriteIniFile(const std::filesystem::path& file, std::string_view section, std::string_view ident,
                  std::string_view value);

// Deletes the key, or the whole section when `ident` is exactly "none"
// (lower case). Creates the file's folder when missing, like the writer.
// True when the file changed.
bool DelIniFile(const std::filesystem::path& file, std::string_view section, std::string_view ident);

// The value of `key` (upper-cased) in section "CustServers" of a
// zlib-compressed ini file, read in memory. "" when the key is empty, the
// file cannot be read or inflated, or the key is missing.
std::string GetCustServerStr(const std::filesystem::path& compressed_file, std::string_view key);

}  // namespace kz
