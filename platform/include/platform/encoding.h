// Text conversion between UTF-8 (the program's own text) and GBK, code page
// 936 (the text of the older product's files, of pinyin codes and of the
// KZCommon C interface). Nothing else in the project calls iconv directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::platform {

// GBK bytes of a UTF-8 text. Fails (nullopt) on invalid UTF-8 and on a
// character that GBK cannot hold, so that no caller silently loses text.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// As Utf8ToGbk, but every character GBK lacks and every invalid byte becomes
// `replacement`. For edges where a best effort is the right answer (digests
// of display text, file names shown to the user).
std::string Utf8ToGbkLossy(std::string_view utf8, char replacement = '?');

// UTF-8 text of GBK bytes. Fails (nullopt) on a byte sequence that is not GBK.
std::optional<std::string> GbkToUtf8(std::string_view gbk);

// As GbkToUtf8, but every byte that does not start a valid GBK character
// becomes U+FFFD.
std::string GbkToUtf8Lossy(std::string_view gbk);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The character at `pos` (< utf8.size()) of a UTF-8 text; `pos` moves past
// it. A byte that does not start a well-formed sequence gives U+FFFD and
// moves `pos` by one, so every byte is accounted for; `valid`, when given,
// tells such a byte from a real U+FFFD.
char32_t NextUtf8(std::string_view utf8, std::size_t& pos, bool* valid = nullptr);

// Text read from a file or database that another program made: valid UTF-8
// stays as it is, anything else is read as GBK.
std::string DecodeForeignText(std::string_view bytes);

// Appends the UTF-8 form of a code point (at most U+10FFFF; callers pass
// U+FFFD for what they cannot decode).
void AppendUtf8(std::string& out, char32_t code_point);

// Number of bytes the character at the start of a GBK text takes (1 or 2);
// 0 for an empty text.
std::size_t GbkCharLength(std::string_view gbk);

}  // namespace quillon::platform
