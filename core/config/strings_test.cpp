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

TEST(Strings, LinesSplitAndJoin) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(SplitTextLines("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitTextLines("a\r\n"), (V{"a"}));
  EXPECT_EQ(SplitTextLines("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(SplitTextLines(""), V{});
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
  EXPECT_EQ(utf8::Utf16Length(text), 5u);
  std::string back;
  for (char32_t c : {U'a', U'中', U'😀'}) utf8::Append(back, c);
  EXPECT_EQ(back, "a中😀");
}

}  // namespace
}  // namespace quillon
