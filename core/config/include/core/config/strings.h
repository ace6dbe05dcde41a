// Small text helpers shared by the configuration code and its callers.
// "Blank" means a byte at or below the space (space and control bytes), the
// rule every trimming routine of the program follows.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

constexpr bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);
std::string_view Trim(std::string_view s);

// Folds ASCII letters only, so that UTF-8 bytes of other scripts never
// compare equal unless identical.
constexpr char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Strict decimal integer (optional sign, digits only, fits in int);
// `fallback` for anything else, the empty text included.
int ToIntDef(std::string_view text, int fallback);

}  // namespace quillon
