/*
 * Tests the byte helpers, the line splitting and the utf8 decoder. The tests check that the SSE2
 * block scans match a plain scan for a hit at every position around the 16-byte boundaries.
 */
#include "core/config/strings.h"

#include <gtest/gtest.h>

#include "utf8.h"

namespace quillon {
namespace {

TEST(Strings, TrimAndCompare) {
  EXPECT_EQ(Trim(" \t\r\nab c\x01 "), "ab c");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_TRUE(EqualsIgnoringAsciiCase("MaIn", "mAiN"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("é", "É"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("ab", "abc"));
}

TEST(Strings, ToIntDef) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {{"42", 42}, {"-7", -7}, {"+3", 3}, {"", 9}, {"abc", 9}, {"1.5", 9}, {"+-1", 9}, {"99999999999", 9}};
  for (const auto& c : cases) EXPECT_EQ(ToIntDef(c.text, 9), c.want) << c.text;
}

TEST(Strings, FindAndCountBytesAcrossBlocks) {
  // Hits before, at and after a 16-byte boundary, and in the tail.
  for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 33u, 40u}) {
    // The position runs from 0 to size, and at == size means the text has no hit, so both the
    // search and the count must give size or zero.
    for (std::size_t at = 0; at <= size; ++at) {
      std::string text(size, 'x');
      if (at < size) text[at] = '\r';
      SCOPED_TRACE(std::to_string(size) + "/" + std::to_string(at));
      EXPECT_EQ(FindAnyByte(text, 0, ',', '\n', '\r'), at);
      EXPECT_EQ(FindAnyByte(text, at, '\r', '\r', '\r'), at);
      // A search that starts one past the only hit must find nothing and return size.
      EXPECT_EQ(FindAnyByte(text, std::min(at + 1, size), '\r', '\n', '\n'), size);
      EXPECT_EQ(CountBytes(text, '\r', ','), at < size ? 1u : 0u);
    }
  }
  const std::string csv = "a,b\r\n,,\"x,\ny\"\n13800000000,\xE5\xBC\xA0\xE4\xB8\x89\r\n";
  // Quotes mean nothing to CountBytes: the text has 5 commas and 4 LFs, 9 in all.
  EXPECT_EQ(CountBytes(csv, ',', '\n'), 9u);
  // Index 5 is the first comma after the CRLF, and a hit at the start position itself is returned.
  EXPECT_EQ(FindAnyByte(csv, 5, ',', '\n', '"'), 5u);
  // From index 29, inside the UTF-8 name that follows the last comma, no comma is left.
  EXPECT_EQ(FindAnyByte(csv, 29, ',', ',', ','), csv.size());
  // More hits than one counting round of 255 blocks holds.
  EXPECT_EQ(CountBytes(std::string(16 * 300 + 5, '\n'), '\n', ','), 16u * 300 + 5);
}

TEST(Strings, LinesSplitAndJoin) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(SplitTextLines("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitTextLines("a\r\n"), (V{"a"}));
  EXPECT_EQ(SplitTextLines("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(SplitTextLines(""), V{});
  // JoinLines puts a CRLF between lines and none after the last line.
  EXPECT_EQ(JoinLines(V{"a", "", "b"}), "a\r\n\r\nb");
  EXPECT_EQ(JoinLines(std::vector<std::string>{}), "");
}

TEST(Strings, FillPercentSReplacesInTurnAndNothingElse) {
  EXPECT_EQ(FillPercentS("http://h/?%s", {"a b"}), "http://h/?a b");
  EXPECT_EQ(FillPercentS("pid=%s&code=%s&x=%s", {"1", "%s%d"}), "pid=1&code=%s%d&x=%s");
  EXPECT_EQ(FillPercentS("100%% %d %n", {"v"}), "100%% %d %n");
}

TEST(Utf8, DecodesAndCountsUtf16Units) {
  std::string_view text = "a中😀\xff";
  size_t pos = 0;
  EXPECT_EQ(utf8::Next(text, pos), U'a');
  EXPECT_EQ(utf8::Next(text, pos), U'中');
  EXPECT_EQ(utf8::Next(text, pos), U'😀');
  EXPECT_EQ(utf8::Next(text, pos), U'\xFFFD');
  EXPECT_EQ(pos, text.size());
  // Units: 'a' and 中 count one each, 😀 is a surrogate pair of two, and the invalid byte counts one
  // as U+FFFD.
  EXPECT_EQ(utf8::Utf16Length(text), 5u);
  std::string back;
  for (char32_t c : {U'a', U'中', U'😀'}) utf8::Append(back, c);
  EXPECT_EQ(back, "a中😀");
}

}  // namespace
}  // namespace quillon
