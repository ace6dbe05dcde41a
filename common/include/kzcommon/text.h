// Small text routines of the common library. Texts are UTF-8; the byte-wise
// ones (IsEnglishString, UrlEncode) work on whatever bytes they are given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kz {

// The text without spaces and control characters at both ends: exactly 11
// digits that start with 13, 15 or 18, or with 0 (a number with a trunk
// prefix). Any other prefix is refused by business rule.
bool CheckMobileNumber(std::string_view text);

// "1.50 GB" (from 1073741825 bytes on, width 5), "2.00 MB" (from 1048577),
// "1.00 KB" (from 1025), else the count right-aligned in 3 places and
// " 字节".
std::string FormatFileSize(std::int64_t size);

// "#RRGGBB" in upper-case hex of a colour with red in the low byte. A
// negative value is a system colour, resolved by its low byte through the
// standard Windows palette, so that colours stored by Windows programs come
// out as they showed there.
std::string ColorToRGBStr(std::int32_t color);

// False when any byte is above 128 (byte 128 itself counts as English).
bool IsEnglishString(std::string_view bytes);

// A-Z, a-z and 0-9 stay; a blank becomes "+" (space_as_plus) or "%20";
// every other byte "%XX" with upper-case hex digits.
std::string UrlEncode(std::string_view bytes, bool space_as_plus);

// Each byte as two upper-case hex digits.
std::string HexOf(std::string_view bytes);
// The value of one hex digit of either case, or -1.
int HexDigitValue(char c);
// The bytes that pairs of hex digits (either case) spell; false on an odd
// length or a character that is no hex digit.
bool BytesOfHex(std::string_view hex, std::string& bytes);

// Both parts trimmed and joined with exactly one "/" between them, also when
// the name is empty.
std::string SlashSep(std::string_view folder, std::string_view name);

// The text without bytes up to and including the blank at both ends.
std::string_view TrimBlanks(std::string_view text);

}  // namespace kz
