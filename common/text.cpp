/*
 * Text helpers for formatting and checking values: blank trimming, a mobile number rule, file
 * sizes with units, Windows-style colour values as #RRGGBB, hex encoding both ways, URL encoding,
 * and joining a folder and a name with one slash. Each function works on its arguments alone; the
 * only shared data are constant tables of hex digits and default system colours.
 */
#include "kzcommon/text.h"

#include <algorithm>
#include <charconv>

namespace kz {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// printf's "%<width>.2f", without the locale's decimal separator.
std::string Fixed2(double value, int width) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  // If to_chars fails, the text is empty and is then only padded to the width.
  std::string s(buffer, ec == std::errc() ? end : buffer);
  // Pads with leading spaces up to the width; a wider number is never cut.
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
  return s;
}

// The default Windows system colours by index (COLOR_SCROLLBAR = 0 ...), as
// 0x00BBGGRR.
constexpr std::uint32_t kSystemColors[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x544E43, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  // Each byte up to and including the space counts as blank, which takes in tabs, CR, LF and the
  // other control characters.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool CheckMobileNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (text.size() != 11 || !std::all_of(text.begin(), text.end(), IsDigit)) return false;
  std::string_view prefix = text.substr(0, 2);
  // Needs exactly eleven ASCII digits after trimming, starting with 13, 15, 18 or 0; 17012345678
  // fails on its prefix.
  return prefix == "13" || prefix == "15" || prefix == "18" || text[0] == '0';
}

std::string FormatFileSize(std::int64_t size) {
  // Each threshold is strict, so exactly 1024 stays in bytes and 1048576 shows as 1024.00 KB. Only
  // the GB form is padded, to five characters, e.g. " 1.00 GB".
  if (size > 1073741824) return Fixed2(static_cast<double>(size) / 1073741824, 5) + " GB";
  if (size > 1048576) return Fixed2(static_cast<double>(size) / 1048576, 0) + " MB";
  if (size > 1024) return Fixed2(static_cast<double>(size) / 1024, 0) + " KB";
  std::string count = std::to_string(size);
  // Byte counts are padded to three characters: 5 gives "  5" and -5 gives " -5".
  if (count.size() < 3) count.insert(0, 3 - count.size(), ' ');
  return count + " 字节";
}

std::string ColorToRGBStr(std::int32_t color) {
  std::uint32_t rgb = static_cast<std::uint32_t>(color);
  // A negative value names a system colour by its low byte: 0xFF00000F selects entry 15, and an
  // index beyond the 31 entries gives black.
  if (color < 0) {
    std::uint32_t index = rgb & 0xFF;
    rgb = index < std::size(kSystemColors) ? kSystemColors[index] : 0;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  // Red is the low byte and is printed first, so 0x123456 gives #563412.
  for (int shift : {0, 8, 16}) {
    unsigned byte = (rgb >> shift) & 0xFF;
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool BytesOfHex(std::string_view hex, std::string& bytes) {
  // Odd length fails before bytes is touched. A bad digit further on leaves bytes holding the
  // pairs decoded so far.
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  bytes.reserve(hex.size() / 2);
  for (size_t at = 0; at < hex.size(); at += 2) {
    const int hi = HexDigitValue(hex[at]), lo = HexDigitValue(hex[at + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

bool IsEnglishString(std::string_view bytes) {
  // Only bytes above 128 count as non-English, so 0x80 passes and 0x81 does not.
  return std::none_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 128; });
}

std::string UrlEncode(std::string_view bytes, bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Only ASCII letters and digits stay as they are; -, _, . and ~ are percent-encoded too.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(ch)) {
      out.push_back(ch);
    } else if (c == ' ' && space_as_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string SlashSep(std::string_view folder, std::string_view name) {
  std::string out(TrimBlanks(folder));
  // Adds a slash unless the trimmed folder already ends with one, so an empty folder gives a
  // leading slash.
  if (out.empty() || out.back() != '/') out += '/';
  out += TrimBlanks(name);
  return out;
}

}  // namespace kz
