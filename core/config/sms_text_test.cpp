#include "core/config/sms_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/encoding.h"
#include "utf8.h"

namespace quillon {
namespace {

// The billing rule itself, on the GBK bytes of the text (a character GBK
// lacks becomes "?").
int GbkByteRule(std::string_view utf8_text, bool every_byte) {
  std::string gbk = platform::Utf8ToGbkLossy(utf8_text, '?');
  int single = 0, high = 0;
  for (unsigned char b : gbk) {
    if ((b >= 33 && b <= 126) || b == ' ' || b == '\r') ++single;
    else if (b >= 127) ++high;
  }
  return single + (every_byte ? high : high / 2);
}

// Mixed Chinese, ASCII, control characters, characters GBK lacks (Hangul,
// emoji, a lone invalid byte) and page marks.
const char* const kMixedTexts[] = {
    "",
    "ab中文\n",
    "Hello, world!",
    "您好\t世界\r\n第二行",
    "\x01\x02\x1f控制字符\x7f",
    "DEL\x7f并且中",
    "한국어 텍스트",
    "表情😀符号🎉",
    "混合 mixed ⅫⅩ ①② ¥€£ ©®",
    "日本語のかなカナ",
    "第#P页/共#T页 (1/3)",
    "bad \xff byte",
    "【测试】“引号”——破折号…省略号",
    "Ünïcödé Latin-1 ß",
};

TEST(SMSTextLength, MatchesTheGbkByteRuleOnMixedText) {
  for (const char* text : kMixedTexts) {
    for (bool every : {false, true}) {
      EXPECT_EQ(SMSTextLength(text, every), GbkByteRule(text, every)) << text << (every ? " (every byte)" : "");
    }
  }
}

TEST(SMSTextLength, CountsAsTheProviderDoes) {
  EXPECT_EQ(SMSTextLength("ab中文\n"), 4);
  EXPECT_EQ(SMSTextLength("ab中文\n", true), 6);
  EXPECT_EQ(SMSTextLength("한"), 1);       // GBK lacks it: one unit either way
  EXPECT_EQ(SMSTextLength("한", true), 1);
  EXPECT_EQ(SMSTextLength("😀"), 1);
  EXPECT_EQ(SMSTextLength("a\tb\nc\rd"), 5);
  EXPECT_TRUE(HasNonAsciiChars("a\x7f"));
  EXPECT_TRUE(HasNonAsciiChars("中"));
  EXPECT_FALSE(HasNonAsciiChars("plain ~"));
}

TEST(TruncateSMSText, ShortestPrefixThatReachesTheMaximum) {
  struct Case {
    const char* text;
    int max;
    const char* want;
  } cases[] = {
      {"abcdef", 3, "abc"},
      {"ab\ncd\ref", 4, "abcd"},      // LF left out of the prefix, it counts nothing
      {"ab\rcd", 3, "ab\r"},          // CR counts one and stays
      {"中文字符", 2, "中文"},
      {"a中b", 2, "a中"},
      {"short\n", 10, "short\n"},     // below the maximum: the text itself
      {"13812345678", 7, "1381234"},
      {"abc", 0, ""},
      {"한국어", 2, "한국"},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateSMSText(c.text, c.max), c.want) << c.text << " " << c.max;
  // Agrees with the byte rule: the prefix reaches the maximum, one character less does not.
  for (const char* text : kMixedTexts) {
    for (int max = 1; max < 12; ++max) {
      std::string p = TruncateSMSText(text, max);
      if (SMSTextLength(text) < max) continue;
      EXPECT_GE(GbkByteRule(p, false), max) << text << " " << max;
    }
  }
}

TEST(CountSMS, LengthAndParts) {
  struct Case {
    std::string text;
    int page;
    int length, parts;
  } cases[] = {
      {std::string(71, 'x'), 70, 71, 2},
      {std::string(70, 'x'), 70, 70, 1},
      {"", 70, 0, 1},
      {"  padded  ", 70, 6, 1},
      {std::string(141, 'x'), 70, 141, 3},
      {std::string(71, 'x'), 0, 71, 2},  // no usable page length: 70
  };
  for (const auto& c : cases) {
    SMSCount n = CountSMS(c.text, c.page);
    EXPECT_EQ(n.length, c.length) << c.text;
    EXPECT_EQ(n.parts, c.parts) << c.text;
  }
  EXPECT_EQ(PageLengthOf("58"), 58);
  EXPECT_EQ(PageLengthOf(" 70 "), 70);
  for (const char* bad : {"", "abc", "0", "-5", "12x"}) EXPECT_EQ(PageLengthOf(bad), 70) << bad;
}

TEST(PageMarks, TemplateFormatAndLength) {
  EXPECT_EQ(MarkTemplateToFormat("(#P/#T)"), "(%1$d/%2$d)");
  EXPECT_EQ(MarkTemplateToFormat("#P#P #x #"), "%1$d%1$d #x #");
  EXPECT_EQ(FormatPageMark("(%d/%d)", 2, 13), "(2/13)");
  EXPECT_EQ(FormatPageMark("100%% %s %d %d %d", 1, 2), "100% %s 1 2 %d");
  EXPECT_EQ(FormatPageMark("no marks", 1, 2), "no marks");
  EXPECT_EQ(FormatPageMark("第%d页", 3, 9), "第3页");
  EXPECT_EQ(PartMarksLength(3, 3, "(%d/%d)"), 3 * 2 + 5 * 3);
  EXPECT_EQ(PartMarksLength(10, 0, "%d/%d"), 9 * 4 + 5);
  EXPECT_EQ(PartMarksLength(4, 1, "--"), 3 + 4 * 2);
}

// A template goes through both steps as the preview and the engine use
// them: the marks wherever they stand, every other character as typed.
TEST(PageMarks, TemplateMarksAreFilledWhereverTheyStand) {
  struct Case {
    const char* typed;
    int page, pages;
    const char* shown;
  };
  const Case cases[] = {
      {"(第#P/#T条)", 2, 3, "(第2/3条)"},
      {"#T/#P", 1, 12, "12/1"},
      {"%d #P", 2, 3, "%d 2"},
      {"%% #P/#T", 1, 2, "%% 1/2"},
      {"100%", 1, 2, "100%"},
      {"%1$d #T", 3, 4, "%1$d 4"},
      {"#P#P#", 5, 9, "55#"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPageMark(MarkTemplateToFormat(c.typed), c.page, c.pages), c.shown) << c.typed;
  }
}

// The UTF-16 units of a text.
std::u16string ToU16(std::string_view s) {
  std::u16string out;
  for (size_t pos = 0; pos < s.size();) {
    char32_t c = utf8::Next(s, pos);
    if (c > 0xFFFF) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// The plain page split on UTF-16 units, with a fixed number of rounds to
// estimate the page count; returns the pages and how many units it placed.
// Where it places the whole text, the pages must be the same.
std::vector<std::u16string> ReferenceSplit(const std::u16string& c, const std::u16string& header,
                                           std::string_view format, int L, size_t& placed) {
  auto marks_len = [&](int n) {
    int total = static_cast<int>(header.size()) * (n - 1);
    for (int i = 1; i <= n; ++i) total += static_cast<int>(ToU16(FormatPageMark(format, i, n)).size());
    return total;
  };
  const int N = static_cast<int>(c.size());
  int k = (N + L - 1) / L;
  if (k <= 1) {
    placed = c.size();
    return {c};
  }
  int n = (N + marks_len(k) + L - 1) / L;
  for (int r = static_cast<int>(std::to_string(n).size()) - 1; r > 0; --r) n = (N + marks_len(n) + L - 1) / L;
  std::vector<std::u16string> pages;
  size_t next = 0;
  for (int i = 1; i <= n; ++i) {
    std::u16string mark = ToU16(FormatPageMark(format, i, n));
    size_t take = L - mark.size() - (i > 1 ? header.size() : 0);
    std::u16string page = i > 1 ? header : u"";
    page += c.substr(next, take);
    next = std::min(c.size(), next + take);
    pages.push_back(page + mark);
  }
  placed = next;
  return pages;
}

std::string Repeat(std::string_view piece, size_t n) {
  std::string out;
  while (n--) out += piece;
  return out;
}

TEST(SplitContent, ExampleOfThreePages) {
  std::string content(150, 'x');
  auto pages = SplitContent(content, "Hi:", "(%d/%d)", 70);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], std::string(65, 'x') + "(1/3)");
  EXPECT_EQ(pages[1], "Hi:" + std::string(62, 'x') + "(2/3)");
  EXPECT_EQ(pages[2], "Hi:" + std::string(23, 'x') + "(3/3)");
  EXPECT_EQ(SplitContent(std::string(65, 'y'), "Hi:", "(%d/%d)", 70), std::vector<std::string>{std::string(65, 'y')});
  EXPECT_EQ(CountContentParts(content, "Hi:", "(%d/%d)", 70), 3);
}

TEST(SplitContent, AgreesWithTheUtf16RuleWhereThatPlacesAllText) {
  const std::string pieces[] = {"x", "中", "a中b", "\t", "😀", "한", "#P", "\r\n"};
  const char* formats[] = {"(%d/%d)", "第%d页共%d页", "", "-%d-"};
  const char* headers[] = {"", "Hi:", "【通知】"};
  int compared = 0;
  for (const std::string& piece : pieces) {
    // 27 and 67 single units with "end" fill a page of 30 or 70 exactly:
    // one page, without a mark.
    for (size_t count : {20u, 27u, 67u, 69u, 70u, 71u, 150u, 400u, 1000u}) {
      std::string content = Repeat(piece, count) + "end";
      for (const char* format : formats) {
        for (const char* header : headers) {
          for (int L : {30, 70}) {
            size_t placed = 0;
            auto want = ReferenceSplit(ToU16(content), ToU16(header), format, L, placed);
            auto got = SplitContent(content, header, format, L);
            // Pages never exceed the page length and carry all content in order.
            std::string joined;
            for (size_t i = 0; i < got.size(); ++i) {
              EXPECT_LE(ToU16(got[i]).size(), static_cast<size_t>(L));
              if (got.size() == 1) {
                joined = got[i];
                break;
              }
              std::string mark = FormatPageMark(format, static_cast<int>(i) + 1, static_cast<int>(got.size()));
              std::string body = got[i].substr(i ? std::string(header).size() : 0);
              ASSERT_GE(body.size(), mark.size());
              joined += body.substr(0, body.size() - mark.size());
            }
            EXPECT_EQ(joined, content) << piece << " x" << count << " " << format << " " << header << " " << L;
            bool splits_pair = piece == "😀";  // the plain split can cut a character in two
            if (placed == ToU16(content).size() && !splits_pair) {
              ASSERT_EQ(got.size(), want.size()) << piece << " x" << count << " " << format << " " << L;
              for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(ToU16(got[i]), want[i]);
              ++compared;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 200);
}

TEST(SplitContent, PlacesTheTailTheFixedEstimateDropped) {
  struct Case {
    size_t units;
    const char* header;
    int L;
    size_t pages;
  } cases[] = {
      {76, "", 20, 6},
      {341, "0123456789", 70, 7},
      {40, "abc", 20, 4},
  };
  for (const auto& c : cases) {
    std::string content(c.units, 'x');
    size_t placed = 0;
    ReferenceSplit(ToU16(content), ToU16(c.header), "(%d/%d)", c.L, placed);
    EXPECT_LT(placed, c.units) << "the plain split drops the tail here";
    auto pages = SplitContent(content, c.header, "(%d/%d)", c.L);
    EXPECT_EQ(pages.size(), c.pages) << c.units;
    size_t total = 0;
    for (const auto& p : pages) total += std::count(p.begin(), p.end(), 'x');
    EXPECT_EQ(total, c.units);
  }
}

TEST(SplitContent, UnusablePageLengthFallsBackTo70) {
  std::string content(150, 'x');
  auto at70 = SplitContent(content, "Hi:", "(%d/%d)", 70);
  EXPECT_EQ(SplitContent(content, "Hi:", "(%d/%d)", 0), at70);
  EXPECT_EQ(SplitContent(content, "Hi:", "(%d/%d)", -3), at70);
  EXPECT_EQ(SplitContent(content, "Hi:", "(%d/%d)", 7), at70);  // no room beside header and mark
  // A header that leaves no room even at 70: pages without header and marks.
  auto bare = SplitContent(content, std::string(80, 'h'), "(%d/%d)", 70);
  EXPECT_EQ(bare, (std::vector<std::string>{std::string(70, 'x'), std::string(70, 'x'), std::string(10, 'x')}));
}

TEST(SplitContent, NeverCutsACharacterInTwo) {
  std::string content = Repeat("😀", 40);  // 80 units
  auto pages = SplitContent(content, "", "(%d/%d)", 20);
  std::string joined;
  for (const auto& p : pages) {
    EXPECT_LE(ToU16(p).size(), 20u);
    joined += p.substr(0, p.rfind('('));
  }
  EXPECT_EQ(joined, content);
}

}  // namespace
}  // namespace quillon
