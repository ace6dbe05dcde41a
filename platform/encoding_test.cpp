#include "platform/encoding.h"

#include <gtest/gtest.h>

namespace quillon::platform {
namespace {

// "中文" in GBK is D6 D0 CE C4; "€" is the single byte 80 in code page 936.
TEST(Encoding, RoundTripsTextThatGbkHolds) {
  struct Case {
    std::string utf8;
    std::string gbk;
  } cases[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"中文", "\xD6\xD0\xCE\xC4"},
      {"短信A1，", "\xB6\xCC\xD0\xC5" "A1" "\xA3\xAC"},
      {"€", "\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    auto gbk = Utf8ToGbk(c.utf8);
    ASSERT_TRUE(gbk.has_value());
    EXPECT_EQ(*gbk, c.gbk);
    auto back = GbkToUtf8(c.gbk);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.utf8);
  }
}

TEST(Encoding, CharactersGbkLacksFailStrictlyAndAreReplacedWhenLossy) {
  // An emoji and a Korean syllable have no GBK code.
  const std::string text = "好😀한x";
  EXPECT_FALSE(Utf8ToGbk(text).has_value());
  EXPECT_EQ(Utf8ToGbkLossy(text), "\xBA\xC3??x");
  EXPECT_EQ(Utf8ToGbkLossy(text, '_'), "\xBA\xC3__x");
}

TEST(Encoding, InvalidUtf8IsRefusedOrReplaced) {
  const std::string cases[] = {
      "\xFF",
      "a\xC0\xAF",          // overlong "/"
      "\xED\xA0\x80",       // UTF-16 surrogate
      "\xE4\xB8",           // cut short
      "\xF4\x90\x80\x80",   // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    EXPECT_FALSE(IsValidUtf8(c));
    EXPECT_FALSE(Utf8ToGbk(c).has_value());
    std::string lossy = Utf8ToGbkLossy(c);
    EXPECT_EQ(lossy.find_first_not_of("a?"), std::string::npos) << lossy;
  }
  EXPECT_EQ(Utf8ToGbkLossy("中\xFF文"), "\xD6\xD0?\xCE\xC4");
}

// The lossy conversion gives, character by character, what the strict one
// gives for that character alone, or one replacement; every invalid byte is
// one replacement. Checked over every character of the BMP and a sample
// above it, mixed with invalid bytes, across the converter's blocks.
TEST(Encoding, LossyConversionReplacesExactlyWhatStrictRefuses) {
  std::string text, want;
  for (char32_t c = 0; c < 0x30000; c += c < 0x10000 ? 1 : 97) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string one;
    AppendUtf8(one, c);
    text += one;
    want += Utf8ToGbk(one).value_or("?");
    if (c % 4099 == 0) {
      text += "\xC0";  // never starts a sequence
      want += '?';
    }
  }
  EXPECT_EQ(Utf8ToGbkLossy(text), want);
}

TEST(Encoding, NextUtf8ReadsCharactersAndMarksInvalidBytes) {
  const std::string text = "a中😀\xE4\xB8\xFF";
  size_t pos = 0;
  bool valid = false;
  EXPECT_EQ(NextUtf8(text, pos, &valid), U'a');
  EXPECT_TRUE(valid);
  EXPECT_EQ(NextUtf8(text, pos, &valid), U'中');
  EXPECT_EQ(NextUtf8(text, pos, &valid), U'😀');
  EXPECT_EQ(pos, 8u);
  EXPECT_EQ(NextUtf8(text, pos, &valid), U'\xFFFD');  // cut short: one byte at a time
  EXPECT_FALSE(valid);
  EXPECT_EQ(pos, 9u);
  EXPECT_EQ(NextUtf8(text, pos), U'\xFFFD');
  EXPECT_EQ(NextUtf8(text, pos, &valid), U'\xFFFD');
  EXPECT_FALSE(valid);
  EXPECT_EQ(pos, text.size());
  pos = 0;
  EXPECT_EQ(NextUtf8("\xEF\xBF\xBD", pos, &valid), U'\xFFFD');  // a real one
  EXPECT_TRUE(valid);
}

TEST(Encoding, InvalidGbkIsRefusedOrReplaced) {
  // A lead byte without its trail byte, and FF, which no GBK character uses.
  EXPECT_FALSE(GbkToUtf8("\xD6").has_value());
  EXPECT_FALSE(GbkToUtf8("a\xFF" "b").has_value());
  EXPECT_EQ(GbkToUtf8Lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(GbkToUtf8Lossy("\xD6\xD0\xCE"), "中\xEF\xBF\xBD");
}

TEST(Encoding, ForeignTextIsReadAsUtf8WhenValidElseAsGbk) {
  EXPECT_EQ(DecodeForeignText("中文"), "中文");
  EXPECT_EQ(DecodeForeignText("\xD6\xD0\xCE\xC4"), "中文");
  EXPECT_EQ(DecodeForeignText("plain"), "plain");
}

TEST(Encoding, LongTextCrossesConverterBuffers) {
  std::string utf8;
  for (int i = 0; i < 5000; ++i) utf8 += "中a";
  auto gbk = Utf8ToGbk(utf8);
  ASSERT_TRUE(gbk.has_value());
  EXPECT_EQ(gbk->size(), 15000u);
  EXPECT_EQ(GbkToUtf8(*gbk), utf8);
}

TEST(Encoding, GbkCharLength) {
  EXPECT_EQ(GbkCharLength(""), 0u);
  EXPECT_EQ(GbkCharLength("a"), 1u);
  EXPECT_EQ(GbkCharLength("\xD6\xD0"), 2u);
  EXPECT_EQ(GbkCharLength("\xD6"), 1u);   // lead byte at the end
  EXPECT_EQ(GbkCharLength("\x80"), 1u);   // the euro sign
}

}  // namespace
}  // namespace quillon::platform
