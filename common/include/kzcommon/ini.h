// Ini-file access of the common library, over the private-profile layer in
// platform/profile.h (Windows semantics: names without regard to ASCII case,
// values trimmed and unquoted, files kept as they were apart from the
// change). Texts are UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kzcommon/stream.h"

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

// Compressed ini files (the server configuration, the custom server list)
// hold a few dozen keys; what unpacks to more than this is not one of them,
// and is refused before it can fill the memory.
inline constexpr std::size_t kMaxCompressedIniText = std::size_t{1} << 20;

// The text of a compressed ini file from its bytes: kTooLarge past
// kMaxCompressedIniText, kCorrupt when the bytes are not one whole zlib
// stream. `text` is only set on kOk.
InflateResult InflateIniText(std::string_view compressed, std::string& text);

// The value of `key` (upper-cased) in section "CustServers" of a
// zlib-compressed ini file, read in memory. "" when the key is empty, the
// file cannot be read or inflated (or unpacks past kMaxCompressedIniText),
// or the key is missing.
std::string GetCustServerStr(const std::filesystem::path& compressed_file, std::string_view key);

}  // namespace kz
