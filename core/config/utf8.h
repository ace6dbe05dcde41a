// Walking UTF-8 text one character at a time (private to this folder).
#pragma once

#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace quillon::utf8 {

// The character at `pos`, advancing `pos` past it. A byte that does not
// start a well-formed sequence comes back as U+FFFD and advances one byte,
// so every byte of the text is accounted for.
inline char32_t Next(std::string_view s, size_t& pos) { return platform::NextUtf8(s, pos); }

// UTF-16 code units of a character (2 above U+FFFF).
constexpr size_t Utf16Units(char32_t c) { return c > 0xFFFF ? 2 : 1; }
size_t Utf16Length(std::string_view s);

inline void Append(std::string& out, char32_t c) { platform::AppendUtf8(out, c); }

}  // namespace quillon::utf8
