/*
 * Tests the pinyin initials at the edges of the GBK ranges and on whole UTF-8 texts, in both
 * cases.
 */
#include "kzcommon/pinyin.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

// High byte first, as UpperInitial reads a pair.
std::string Code(int code) { return {static_cast<char>(code >> 8), static_cast<char>(code & 255)}; }

// The cases sit on range edges or just past them. They include the gap between X and Y and a pair
// of ASCII letters. A value of 0 means no initial.
TEST(Pinyin, InitialByCodeRange) {
  struct Case {
    int code;
    int upper;
  } cases[] = {
      {45216, 0},   {45217, 'A'}, {45252, 'A'}, {45253, 'B'}, {47613, 'G'}, {47614, 'H'},
      {48119, 'J'}, {50614, 'O'}, {50621, 'O'}, {50622, 'P'}, {53640, 'X'}, {53641, 0},
      {53688, 0},   {53689, 'Y'}, {55289, 'Z'}, {55290, 0},   {0x4142, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(PinyinInitialOfGbk(Code(c.code), true), c.upper);
    // Lower case is upper plus 32, so a missing initial reads as a space.
    EXPECT_EQ(PinyinInitialOfGbk(Code(c.code), false), c.upper + 32);
  }
  EXPECT_EQ(PinyinInitialOfGbk("", true), 0);
  EXPECT_EQ(PinyinInitialOfGbk("", false), 32);
  // A lone lead byte reads as if a zero byte followed it.
  EXPECT_EQ(PinyinInitialOfGbk("\xB1", true), 'B');
}

// In "A中", the A pairs with the first byte of 中 and matches nothing. The lone last byte then reads
// in X's range, which gives "" in upper case and " x" in lower case.
TEST(Pinyin, InitialsOfText) {
  struct Case {
    const char* name;
    std::string utf8, upper, lower;
  } cases[] = {
      {"level-1 characters", "中国北京", "ZGBJ", "zgbj"},
      {"level-2 character ends upper case", "深圳市", "S", "s s"},
      {"pairs are two bytes even for ASCII", "A中", "", " x"},
      {"ASCII only", "ab", "", " "},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetPYIndexStr(c.utf8, true), c.upper);
    EXPECT_EQ(GetPYIndexStr(c.utf8, false), c.lower);
  }
  EXPECT_EQ(GetPYIndexChar("北京", true), 'B');
  EXPECT_EQ(GetPYIndexChar("北京", false), 'b');
}

}  // namespace
}  // namespace kz
