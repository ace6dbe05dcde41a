// Small text helpers shared by the configuration code and its callers.
// "Blank" means a byte at or below the space (space and control bytes), the
// rule every trimming routine of the program follows.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// The first position at or after `from` holding the byte `a`, `b` or `c`
// (name one twice to look for two); the text's size when none does. It
// looks at 16 bytes at a time where the processor can: the readers of
// million-cell selections spend their time looking for separators.
std::size_t FindAnyByte(std::string_view text, std::size_t from, char a, char b, char c);
// How many bytes of the text are `a` or `b`.
std::size_t CountBytes(std::string_view text, char a, char b);

// The lines of a text: a line ends at CR LF, CR or LF; a break at the very
// end adds no empty line.
std::vector<std::string_view> SplitTextLines(std::string_view text);

// Calls fn(line) for each line as SplitTextLines cuts them; stops early when fn
// returns false (a fn returning void sees every line).
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string_view line = text.substr(pos, end - pos);
    pos = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
    if constexpr (std::is_void_v<decltype(fn(line))>) {
      fn(line);
    } else if (!fn(line)) {
      return;
    }
  }
}

// The lines joined with CR LF between them (none after the last).
template <typename Lines>
std::string JoinLines(const Lines& lines) {
  size_t total = 0;
  for (const auto& l : lines) total += std::string_view(l).size() + 2;
  std::string out;
  out.reserve(total);
  bool first = true;
  for (const auto& l : lines) {
    if (!first) out += "\r\n";
    first = false;
    out += std::string_view(l);
  }
  return out;
}

// Fills a configuration format such as "http://host/?pid=%s&id=%s": each
// "%s" in turn takes the next value; a "%s" beyond the values stays as it
// is and nothing else in the text is interpreted. Formats that come from
// the configuration are never handed to a printf-style formatter.
std::string FillPercentS(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace quillon
