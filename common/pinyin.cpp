/*
 * Maps GBK text to pinyin initials. Each two-byte pair is read as a big-endian code and looked up
 * in kRanges, and 0 means no match. Lower case is that result plus 32, so an unmatched character
 * becomes a space. The UTF-8 entry points convert with Utf8ToGbkLossy and then share the GBK path.
 */
#include "kzcommon/pinyin.h"

#include "platform/encoding.h"

namespace kz {
namespace {

struct Range {
  int first, last;
  char letter;
};

// Inclusive GBK code ranges of the level-1 characters per initial.
constexpr Range kRanges[] = {
    {45217, 45252, 'A'}, {45253, 45760, 'B'}, {45761, 46317, 'C'}, {46318, 46825, 'D'},
    {46826, 47009, 'E'}, {47010, 47296, 'F'}, {47297, 47613, 'G'}, {47614, 48118, 'H'},
    {48119, 49061, 'J'}, {49062, 49323, 'K'}, {49324, 49895, 'L'}, {49896, 50370, 'M'},
    {50371, 50613, 'N'}, {50614, 50621, 'O'}, {50622, 50905, 'P'}, {50906, 51386, 'Q'},
    {51387, 51445, 'R'}, {51446, 52217, 'S'}, {52218, 52697, 'T'}, {52698, 52979, 'W'},
    {52980, 53640, 'X'}, {53689, 54480, 'Y'}, {54481, 55289, 'Z'},
};

int UpperInitial(std::string_view gbk) {
  if (gbk.empty()) return 0;
  // A lone final byte pairs with zero. For example, "\xB1" gives 0xB1 * 256 = 45312, which falls
  // inside B's range.
  int code = static_cast<unsigned char>(gbk[0]) * 256 + (gbk.size() > 1 ? static_cast<unsigned char>(gbk[1]) : 0);
  for (const auto& r : kRanges) {
    if (code >= r.first && code <= r.last) return r.letter;
  }
  return 0;
}

}  // namespace

// Adding 32 to 0 turns empty or unmatched input into 32, a space.
int PinyinInitialOfGbk(std::string_view gbk, bool upper) { return UpperInitial(gbk) + (upper ? 0 : 32); }

std::string PinyinInitialsOfGbk(std::string_view gbk, bool upper) {
  std::string out;
  // Bytes are taken two at a time with no check for ASCII, so an ASCII byte joins the byte after
  // it. An odd last byte is read alone.
  for (; !gbk.empty(); gbk.remove_prefix(std::min<size_t>(2, gbk.size()))) {
    int letter = UpperInitial(gbk);
    // Lower case never stops here; it writes a space instead.
    if (upper && letter == 0) break;  // the zero character ends the text
    out.push_back(static_cast<char>(letter + (upper ? 0 : 32)));
  }
  return out;
}

int GetPYIndexChar(std::string_view utf8, bool upper) {
  return PinyinInitialOfGbk(quillon::platform::Utf8ToGbkLossy(utf8), upper);
}

std::string GetPYIndexStr(std::string_view utf8, bool upper) {
  return PinyinInitialsOfGbk(quillon::platform::Utf8ToGbkLossy(utf8), upper);
}

}  // namespace kz
