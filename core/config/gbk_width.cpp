#include "gbk_width.h"

#include <array>
#include <memory>
#include <string>

#include "platform/encoding.h"
#include "utf8.h"

namespace quillon {
namespace {

using Table = std::array<GbkWidth, 0x10000>;

// Every character from U+0080 to U+FFFF converted once, in one pass, with
// NUL standing for a character GBK lacks (no other character of the range
// becomes a NUL). What comes back is a NUL, one byte at or above 0x80, or a
// lead byte (0x81-0xFE) and its trail byte.
std::unique_ptr<Table> BuildTable() {
  auto table = std::make_unique<Table>();
  std::string text;
  text.reserve(0x10000 * 3);
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c < 0xD800 || c > 0xDFFF) utf8::Append(text, c);
  }
  const std::string gbk = platform::Utf8ToGbkLossy(text, '\0');
  size_t at = 0;
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c < 0x80) {
      (*table)[c] = GbkWidth::kAscii;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      (*table)[c] = GbkWidth::kNone;
    } else if (gbk[at] == '\0') {
      (*table)[c] = GbkWidth::kNone;
      at += 1;
    } else {
      const size_t n = platform::GbkCharLength(std::string_view(gbk).substr(at));
      (*table)[c] = n == 2 ? GbkWidth::kDouble : GbkWidth::kSingleHigh;
      at += n;
    }
  }
  return table;
}

}  // namespace

GbkWidth GbkWidthOf(char32_t c) {
  if (c < 0x80) return GbkWidth::kAscii;
  if (c >= 0x10000) return GbkWidth::kNone;
  static const std::unique_ptr<Table> table = BuildTable();
  return (*table)[c];
}

}  // namespace quillon
