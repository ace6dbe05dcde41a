/*
 * Reads, writes and deletes ini keys by passing each call on to the platform profile layer, and
 * reads one key of a zlib-compressed ini file entirely in memory. The writer and the deleter first
 * create the folder that holds the file. The compressed reader reads the file's bytes, inflates
 * them within kMaxCompressedIniText, decodes the text with DecodeForeignText, and looks the key up
 * under the same profile rules as the plain functions.
 */
#include "kzcommon/ini.h"

#include <system_error>

#include "kzcommon/stream.h"
#include "platform/encoding.h"
#include "platform/file_io.h"
#include "platform/profile.h"

namespace kz {
namespace {

void CreateFolderOf(const std::filesystem::path& file) {
  // Any error stays in ec and is ignored, so this never throws; a bare file name has no parent
  // path and creates nothing.
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
}

}  // namespace

std::string ReadIniFile(const std::filesystem::path& file, std::string_view section, std::string_view ident) {
  return quillon::platform::ReadProfileString(file, section, ident);
}

bool WriteIniFile(const std::filesystem::path& file, std::string_view section, std::string_view ident,
                  std::string_view value) {
  // An empty path is refused before any folder is created or the profile layer is called.
  if (file.empty()) return false;
  CreateFolderOf(file);
  return quillon::platform::WriteProfileString(file, section, ident, value);
}

bool DelIniFile(const std::filesystem::path& file, std::string_view section, std::string_view ident) {
  if (file.empty()) return false;
  CreateFolderOf(file);
  // Only the exact lower-case "none" selects the whole section; "None" or "NONE" reach
  // DeleteProfileKey as an ordinary key name.
  if (ident == "none") return quillon::platform::EraseProfileSection(file, section);
  return quillon::platform::DeleteProfileKey(file, section, ident);
}

InflateResult InflateIniText(std::string_view compressed, std::string& text) {
  return DecompressAtMost(compressed, kMaxCompressedIniText, text);
}

std::string GetCustServerStr(const std::filesystem::path& compressed_file, std::string_view key) {
  if (key.empty()) return {};
  auto packed = quillon::platform::ReadFileBytes(compressed_file);
  std::string text;
  // A missing or unreadable file, corrupt bytes and output past the bound all give "", the same as
  // a missing key.
  if (!packed || InflateIniText(*packed, text) != InflateResult::kOk) return {};
  // Only ASCII a-z are upper-cased, byte by byte, so the bytes of non-ASCII characters pass
  // unchanged; "server1" becomes "SERVER1".
  std::string upper(key);
  for (auto& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  // The file comes from the provider's tools: UTF-8, or GBK when it is not.
  const quillon::platform::ProfileText ini(quillon::platform::DecodeForeignText(text));
  return ini.Get("CustServers", upper).value_or("");
}

}  // namespace kz
