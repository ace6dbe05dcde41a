/*
 * Small text, date and file helpers built on the byte routines of strings.h. Every date routine
 * goes through ParseYmd, which reads a one- to four-digit year with a given separator, maps short
 * years into 1950–2049 and rejects impossible calendar dates. NormalizeDateText and FormatDateText
 * then print the parsed date. CopyFolder copies a tree through the recursive CopyFolderInto,
 * writing private files atomically and collecting each path it could not copy. The other routines
 * each turn a string into a new one in a single pass.
 */
#include "core/config/text_routines.h"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

#include "core/config/strings.h"
#include "kzcommon/md5.h"
#include "kzcommon/text.h"
#include "platform/encoding.h"
#include "platform/file_io.h"
#include "platform/private_file.h"

namespace quillon {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// '~' is not in this set, so URLEncodeText writes it as %7E.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Digits at `pos`, at least `min` and at most `max` of them.
bool ReadNumber(std::string_view t, size_t& pos, size_t min, size_t max, int& out) {
  size_t start = pos;
  out = 0;
  while (pos < t.size() && pos - start < max && t[pos] >= '0' && t[pos] <= '9') out = out * 10 + (t[pos++] - '0');
  return pos - start >= min;
}

std::optional<std::chrono::year_month_day> ParseYmd(std::string_view text, char separator) {
  text = Trim(text);
  size_t pos = 0;
  int y, m, d;
  size_t year_start = pos;
  if (!ReadNumber(text, pos, 1, 4, y)) return std::nullopt;
  size_t year_digits = pos - year_start;
  if (pos >= text.size() || text[pos++] != separator || !ReadNumber(text, pos, 1, 2, m) || pos >= text.size() ||
      text[pos++] != separator || !ReadNumber(text, pos, 1, 2, d) || pos != text.size()) {
    return std::nullopt;
  }
  // One- and two-digit years map 0–49 to 2000–2049 and 50–99 to 1950–1999, so '24-3-5' becomes
  // 2024-03-05. Three-digit years stay as read.
  if (year_digits <= 2) y += y < 50 ? 2000 : 1900;
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                  std::chrono::day(static_cast<unsigned>(d))};
  // ok() rejects days past the month's end, such as 2023-2-29, and year 0 is refused as well.
  if (!ymd.ok() || y == 0) return std::nullopt;
  return ymd;
}

std::string Pad(int value, int width) {
  char buf[16];
  // For example, Pad(7, 2) gives '07'.
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

}  // namespace

std::string URLEncodeText(std::string_view text, bool space_as_plus) {
  std::string out;
  // In the worst case every byte becomes %XX.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && space_as_plus) {
      out += '+';
    } else {
      out += '%';
      // The byte splits into two uppercase hex digits, so 0xE4 becomes %E4.
      out += kHexUpper[c >> 4];
      out += kHexUpper[c & 15];
    }
  }
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() * 4 / 3 + bytes.size() / 38 + 4);
  size_t on_line = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // A CRLF goes before a group once the line holds 76 characters (19 groups), and no break ends
    // the text.
    if (on_line == 76) {
      out += "\r\n";
      on_line = 0;
    }
    // Bytes past the end read as zero, and the '=' padding below replaces the digits that encode
    // only those bytes. For example, 'M' (0x4D) gives v = 0x4D0000, which encodes as 'TQ=='.
    auto b = [&](size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
    unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    on_line += 4;
  }
  return out;
}

std::string NewGuidHex() {
  unsigned char bytes[16];
  // With flags 0, getrandom may wait until the pool is seeded. A short read or an error falls back
  // to std::random_device.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device rd;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rd());
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(32);
  for (unsigned char b : bytes) {
    out += kHexLower[b >> 4];
    out += kHexLower[b & 15];
  }
  return out;
}

std::string MD5Hex(std::string_view text) { return kz::Md5Hex(text); }

std::vector<std::string> SplitString(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  // An empty separator returns the whole text as one piece, since the search would never advance.
  if (separator.empty()) return {std::string(text)};
  size_t pos = 0;
  for (size_t p; (p = text.find(separator, pos)) != text.npos; pos = p + separator.size()) {
    out.emplace_back(text.substr(pos, p - pos));
  }
  // The piece after the last separator is always added, so 'a/' yields 'a' and '', and an empty
  // text yields one empty piece.
  out.emplace_back(text.substr(pos));
  return out;
}

std::string GetSlashField(std::string_view text, std::string_view index) {
  // The index is 1-based, so GetSlashField('a/b/c', '2') is 'b'. An index of '0', one past the
  // pieces, or a non-number gives an empty result.
  int i = ToIntDef(Trim(index), 0);
  if (i < 1) return {};
  std::vector<std::string> pieces = SplitString(text, "/");
  return static_cast<size_t>(i) <= pieces.size() ? pieces[static_cast<size_t>(i) - 1] : std::string();
}

std::string CopyBefore(std::string_view separator, std::string_view text) {
  // If the separator is missing or empty, the whole text is returned.
  size_t p = separator.empty() ? text.npos : text.find(separator);
  return std::string(text.substr(0, p));
}

std::string ReplaceSeparator(std::string_view separator, std::string_view replacement, std::string_view text) {
  std::vector<std::string> pieces = SplitString(text, separator);
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += replacement;
    out += pieces[i];
  }
  return out;
}

void AppendLinesWithSemicolon(std::string_view text, std::string& result) {
  std::vector<std::string_view> lines = SplitTextLines(text);
  if (lines.empty()) return;  // nothing appended, so no ";" to take back
  for (std::string_view line : lines) {
    result += line;
    result += ';';
  }
  // This drops the ';' after the last line, so 'a\nb' appends 'a;b'.
  result.pop_back();
}

std::string ReplaceControlChars(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Tab, LF and CR stay; every other byte below 32 becomes a space, so the length is unchanged.
    // DEL (127) is not touched.
    if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r') c = ' ';
  }
  return out;
}

std::string RemoveQuestionMarks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '?') out += c;
  }
  return out;
}

std::string TrimBlankAndQuestion(std::string_view text) {
  auto strip = [](char c) { return IsBlankByte(c) || c == '?'; };
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string AddFileExt(std::string_view file_name, std::string_view extension) {
  std::string ext(extension);
  // A missing leading dot is added, so 'txt' becomes '.txt'.
  if (!ext.empty() && ext.front() != '.') ext.insert(0, ".");
  size_t slash = file_name.rfind('/');
  size_t dot = file_name.rfind('.');
  // A dot before the last slash belongs to a folder name, so 'a.b/c' has no current extension.
  std::string_view current =
      dot == file_name.npos || (slash != file_name.npos && dot < slash) ? std::string_view() : file_name.substr(dot);
  // A case-insensitive match leaves 'REPORT.TXT' as it is. Otherwise the extension is added even
  // after another one, so 'a.csv' with 'txt' gives 'a.csv.txt'.
  if (EqualsIgnoringAsciiCase(current, ext)) return std::string(file_name);
  return std::string(file_name) + ext;
}

bool IsAsciiText(std::string_view text) { return kz::IsEnglishString(text); }

std::string ToUTF8IfNeeded(std::string_view text) {
  if (IsAsciiText(text)) return std::string(text);
  return platform::DecodeForeignText(text);
}

bool ForceFileDir(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name has no folder and gives false. Otherwise the result is true, and
  // create_directory makes only the last missing level.
  if (folder.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) std::filesystem::create_directory(folder, ec);
  return true;
}

namespace {

// The copy of one folder; false when the source holds nothing (an empty
// folder is not made in the target). What could not be copied goes to
// `failed`.
bool CopyFolderInto(const std::filesystem::path& source, const std::filesystem::path& target,
                    std::vector<std::string>& failed) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(source, ec), end;
  if (ec) {
    failed.push_back(source.string());
    return false;
  }
  // An empty source makes no target folder and counts as nothing copied.
  if (it == end) return false;
  platform::MakePrivateFolder(target);
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& from = it->path();
    const fs::path to = target / from.filename();
    // symlink_status does not follow links, so a link is neither a folder nor a regular file below
    // and is skipped without being reported.
    const fs::file_status st = it->symlink_status(ec);
    if (ec) {
      failed.push_back(from.string());
      continue;
    }
    if (fs::is_directory(st)) {
      // A subfolder's failures go straight into failed, and an empty subfolder is not created.
      CopyFolderInto(from, to, failed);
    } else if (fs::is_regular_file(st) && !fs::exists(fs::symlink_status(to, ec))) {
      const std::optional<std::string> bytes = platform::ReadFileBytes(from);
      if (!bytes || !platform::WriteFileAtomically(to, *bytes, nullptr, platform::kPrivateFileMode)) {
        failed.push_back(from.string());
      }
    }
  }
  // A folder that stopped answering part-way was not copied whole.
  if (ec) failed.push_back(source.string());
  // The result is true whenever the source had entries, even if some of them failed.
  return true;
}

}  // namespace

bool CopyFolder(const std::string& source, const std::string& target, std::vector<std::string>* failed) {
  std::vector<std::string> not_copied;
  const bool any = CopyFolderInto(source, target, not_copied);
  const bool whole = not_copied.empty();
  if (failed) failed->insert(failed->end(), not_copied.begin(), not_copied.end());
  // The copy succeeds only when the source had something and nothing failed. Failures are appended
  // to the caller's list without clearing it.
  return any && whole;
}

std::string TwoDigits(std::string_view text) {
  // Only a one-character text gets a leading zero: '5' becomes '05', while '' and '123' stay as
  // they are.
  return text.size() == 1 ? "0" + std::string(text) : std::string(text);
}

std::string NormalizeDateText(std::string_view text) {
  auto ymd = ParseYmd(text, '-');
  // Dashes are tried first, then slashes, so mixed separators such as '2024-3/5' fail both.
  if (!ymd) ymd = ParseYmd(text, '/');
  if (!ymd) return {};
  return Pad(static_cast<int>(ymd->year()), 4) + "-" + Pad(static_cast<int>(unsigned(ymd->month())), 2) + "-" +
         Pad(static_cast<int>(unsigned(ymd->day())), 2);
}

std::string NormalizeStoredDateText(std::string_view text) {
  text = Trim(text);
  const std::size_t blank = text.find_first_of(" \t");
  if (blank != std::string_view::npos) {
    // A time of day behind the date: digits, ":" and "." only.
    if (Trim(text.substr(blank)).find_first_not_of("0123456789:.") != std::string_view::npos) return {};
    text = text.substr(0, blank);
  }
  std::string date(text);
  // Dots become dashes, so '2024.3.5' normalises to '2024-03-05'.
  std::replace(date.begin(), date.end(), '.', '-');
  return NormalizeDateText(date);
}

std::string FormatDateText(std::string_view date_text, std::string_view format, char separator) {
  auto ymd = ParseYmd(date_text, separator);
  if (!ymd) return {};
  int y = static_cast<int>(ymd->year());
  int m = static_cast<int>(unsigned(ymd->month()));
  int d = static_cast<int>(unsigned(ymd->day()));
  std::string out;
  for (size_t i = 0; i < format.size();) {
    auto run = [&](char lower) {
      size_t n = 0;
      while (i + n < format.size() && (format[i + n] | 0x20) == lower) ++n;
      return n;
    };
    char c = static_cast<char>(format[i] | 0x20);
    if (c == 'y') {
      size_t n = run('y');
      // Three or more y give the four-digit year and one or two give its last two digits. For
      // example, 'yy/m/dd' on 2024-03-05 gives '24/3/05'.
      out += n >= 3 ? Pad(y, 4) : Pad(y % 100, 2);
      i += n;
    } else if (c == 'm') {
      size_t n = run('m');
      out += n >= 2 ? Pad(m, 2) : std::to_string(m);
      i += n;
    } else if (c == 'd') {
      size_t n = run('d');
      out += n >= 2 ? Pad(d, 2) : std::to_string(d);
      i += n;
    } else {
      // Any other character of the format is copied as typed.
      out += format[i++];
    }
  }
  return out;
}

}  // namespace quillon
