#include "gbk_width.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "utf8.h"

namespace quillon {
namespace {

using Table = std::array<GbkWidth, 0x10000>;

// Every GBK code (the single bytes from 0x80 and every lead and trail byte
// pair) decoded once, in one pass, each followed by a line feed so the
// results can be told apart (a line feed is never part of a GBK character).
// Decoding is used because glibc converts failures in the other direction
// slowly; both directions hold the same characters.
std::unique_ptr<Table> BuildTable() {
  auto table = std::make_unique<Table>();
  for (char32_t c = 0; c < 0x10000; ++c) (*table)[c] = c < 0x80 ? GbkWidth::kAscii : GbkWidth::kNone;
  std::string codes;
  std::vector<GbkWidth> widths;
  for (int b = 0x80; b <= 0xFF; ++b) {
    codes += static_cast<char>(b);
    codes += '\n';
    widths.push_back(GbkWidth::kSingleHigh);
  }
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      codes += static_cast<char>(lead);
      codes += static_cast<char>(trail);
      codes += '\n';
      widths.push_back(GbkWidth::kDouble);
    }
  }
  std::string text = platform::GbkToUtf8Lossy(codes);
  size_t pos = 0;
  for (GbkWidth width : widths) {
    size_t end = text.find('\n', pos);
    std::string_view piece(text.data() + pos, end - pos);
    pos = end + 1;
    size_t at = 0;
    char32_t c = piece.empty() ? 0xFFFD : utf8::Next(piece, at);
    if (at == piece.size() && c != 0xFFFD && c >= 0x80 && c < 0x10000) (*table)[c] = width;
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
