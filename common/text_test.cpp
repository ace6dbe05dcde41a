/*
 * Table-driven gtest checks of the text helpers, each case pairing an input with its expected
 * result. They probe the edges: the strict size thresholds, system colour indexes, the byte-128
 * limit, the URL characters that get escaped, and malformed hex.
 */
#include "kzcommon/text.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(CheckMobileNumber, BusinessRules) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"13812345678", true},
      {"  13812345678\t\r\n", true},  // blanks and control characters around it
      {"15012345678", true},
      {"18912345678", true},
      {"01012345678", true},         // trunk prefix
      {"17012345678", false},        // 17, 14, 16, 19 are refused by rule
      {"14712345678", false},
      {"19912345678", false},
      {"1381234567", false},         // 10 digits
      {"138123456789", false},       // 12 digits
      {"1381234567a", false},        // 10 digits and a letter
      {"138 1234567", false},
      {"１３８１２３４５６７８", false},  // full-width digits
      {"", false},
  };
  // Leading and trailing blanks are trimmed, but the space inside "138 1234567" counts as a
  // non-digit. Full-width digits are multi-byte UTF-8, so that text is far longer than eleven
  // bytes.
  for (const auto& c : cases) EXPECT_EQ(CheckMobileNumber(c.text), c.ok) << c.text;
}

TEST(FormatFileSize, UnitsAndBoundaries) {
  struct Case {
    std::int64_t size;
    const char* text;
  } cases[] = {
      {0, "  0 字节"},
      {5, "  5 字节"},
      {1024, "1024 字节"},
      {1025, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048576, "1024.00 KB"},
      {1048577, "1.00 MB"},
      {1073741824, "1024.00 MB"},
      {1073741825, " 1.00 GB"},
      {2147483647, " 2.00 GB"},
      {-5, " -5 字节"},
  };
  // Cases sit on both sides of each threshold: 1024 and 1025, 1048576 and 1048577, 1073741824 and
  // 1073741825. 2147483647 rounds to 2.00.
  for (const auto& c : cases) EXPECT_EQ(FormatFileSize(c.size), c.text) << c.size;
}

TEST(ColorToRGBStr, RedIsTheLowByteAndSystemColoursResolve) {
  struct Case {
    std::int32_t color;
    const char* text;
  } cases[] = {
      {255, "#FF0000"},
      {0x00FF00, "#00FF00"},
      {0xFF0000, "#0000FF"},
      {0x123456, "#563412"},
      {0, "#000000"},
      {static_cast<std::int32_t>(0xFF00000F), "#F0F0F0"},  // button face
      {static_cast<std::int32_t>(0xFF000005), "#FFFFFF"},  // window
      {static_cast<std::int32_t>(0xFF00000D), "#3399FF"},  // highlight
      {static_cast<std::int32_t>(0xFF0000FF), "#000000"},  // no such system colour
  };
  // 0x00FF00 stays green, and 0xFF0000 prints as #0000FF because the low byte is red. The negative
  // cases use low bytes 15, 5, 13 and 255.
  for (const auto& c : cases) EXPECT_EQ(ColorToRGBStr(c.color), c.text) << c.color;
}

TEST(IsEnglishString, BytesUpTo128AreEnglish) {
  EXPECT_TRUE(IsEnglishString("Hello, world! 123"));
  EXPECT_TRUE(IsEnglishString(""));
  // 0x80 is the last byte still counted as English.
  EXPECT_TRUE(IsEnglishString("\x80"));
  EXPECT_FALSE(IsEnglishString("\x81"));
  // Chinese text in UTF-8 uses bytes above 128, so the string fails.
  EXPECT_FALSE(IsEnglishString("abc中文"));
}

TEST(UrlEncode, SpacesAndOtherBytes) {
  EXPECT_EQ(UrlEncode("a b/", true), "a+b%2F");
  EXPECT_EQ(UrlEncode("a b/", false), "a%20b%2F");
  // Unreserved punctuation is escaped too, since only letters and digits pass through.
  EXPECT_EQ(UrlEncode("AZaz09-_.~", false), "AZaz09%2D%5F%2E%7E");
  EXPECT_EQ(UrlEncode("\xD6\xD0", false), "%D6%D0");
  // The string is built with an explicit length, so the NUL byte is kept and encoded.
  EXPECT_EQ(UrlEncode(std::string("\0", 1), false), "%00");
}

TEST(Hex, RoundTripAndRefusedSpellings) {
  const std::string all_bytes = [] {
    std::string b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<char>(i));
    return b;
  }();
  std::string back;
  // All 256 byte values round-trip through upper-case hex.
  ASSERT_TRUE(BytesOfHex(HexOf(all_bytes), back));
  EXPECT_EQ(back, all_bytes);
  EXPECT_EQ(HexOf("\x01\xAB"), "01AB");
  // Lower-case and mixed-case digits are accepted when decoding.
  ASSERT_TRUE(BytesOfHex("abCD", back));
  EXPECT_EQ(back, "\xAB\xCD");
  // Odd length, a non-hex letter, an embedded space and letters past f are each refused.
  for (const char* bad : {"A", "0G", "12 3", "zz"}) EXPECT_FALSE(BytesOfHex(bad, back)) << bad;
  // Empty input succeeds and clears the earlier output.
  ASSERT_TRUE(BytesOfHex("", back));
  EXPECT_EQ(back, "");
}

TEST(SlashSep, JoinsWithOneSlash) {
  EXPECT_EQ(SlashSep("/opt/app", "file.txt"), "/opt/app/file.txt");
  EXPECT_EQ(SlashSep("/opt/app/", "file.txt"), "/opt/app/file.txt");
  EXPECT_EQ(SlashSep(" /opt/app ", " file.txt "), "/opt/app/file.txt");
  EXPECT_EQ(SlashSep("/opt/app", ""), "/opt/app/");
  // An empty folder still gets the separator.
  EXPECT_EQ(SlashSep("", "file.txt"), "/file.txt");
}

}  // namespace
}  // namespace kz
