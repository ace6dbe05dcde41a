/*
 * Checks the mobile-number helpers through their public calls only: operator prefix lists,
 * per-type filtering, validation, de-duplication, list subtraction, blacklist and pattern filters,
 * masking, area and operator texts, batch sizes and the reading of number files. The
 * de-duplication tests build their expected output with a plain std::sort and std::unique, so that
 * each of RemoveDuplicateNumbers's three roads (the eleven-digit runs, the radix sort of short
 * keys, and the comparison sort) must match ordinary byte order. Each test stands alone; the file
 * tests write into a ScratchDir of their own.
 */
#include "core/config/numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/config/strings.h"

#include "test_support.h"

namespace quillon {
namespace {

using testing::ScratchDir;
using testing::WriteFile;

TEST(OperatorPrefixes, TypesAndLists) {
  const TOperatorPrefixes p = TOperatorPrefixes::Defaults();
  struct Case {
    const char* text;
    int type;
    bool want;
  } cases[] = {
      {"13812345678", 1, true},   {"13812345678", 2, false},  {"13812345678", 0, true},
      {"13012345678", 2, true},   {"18912345678", 3, true},   {"18912345678", 1, false},
      {"13812345678", 4, false},  {"13812345678  ", 1, true}, {" 13812345678", 1, false},
      {"1381234567", 1, false},   {"138123456789", 1, false}, {"1381234567a", 1, false},
      {"138+1234567", 1, false},  {"35,12345678", 1, false},  {"17012345678", 0, false},
  };
  // "13812345678  " passes because only the trimmed size must be 11 while the prefix and the eight
  // digits are read from the front; " 13812345678" fails because its first three bytes " 13" are
  // not a prefix. Type 4 matches no case of Has and so accepts nothing.
  for (const auto& c : cases) EXPECT_EQ(IsMobileOfType(c.text, c.type, p), c.want) << c.text << " type " << c.type;

  // Only the Unicom list is set: it replaces the default Unicom list (so 130 is no longer Unicom),
  // while the two empty lists fall back to their defaults through OrDefault.
  T3GInfo login;
  login.UnicomPrefixes = "170, 171";
  TOperatorPrefixes custom = TOperatorPrefixes::FromLogin(login);
  EXPECT_TRUE(custom.Has(kChinaUnicom, "171"));
  EXPECT_FALSE(custom.Has(kChinaUnicom, "130"));
  EXPECT_TRUE(custom.Has(kChinaMobile, "134"));  // still empty: the default list
}

TEST(FilterMobileNumbers, KeepsWhatAListedOperatorAccepts) {
  const TOperatorPrefixes p = TOperatorPrefixes::Defaults();
  std::string kept = "untouched", message = "untouched";
  EXPECT_TRUE(FilterMobileNumbers("13812345678\r\n13012345678\r\n", kept, message, "1,2", p));
  // When every line is kept the function returns before assigning, so both outputs keep what they
  // held.
  EXPECT_EQ(kept, "untouched");
  EXPECT_EQ(message, "untouched");

  // The whole text is trimmed first, dropping the leading CR LF and the trailing breaks; the lone
  // CR still ends the 189 line. Of the four lines left, 189 (Telecom, not listed) and "bad" are
  // dropped.
  EXPECT_FALSE(FilterMobileNumbers("\r\n13812345678\n18912345678\rbad\n13012345678\n\n", kept, message, "1, 2", p));
  EXPECT_EQ(kept, "13812345678\r\n13012345678");
  EXPECT_EQ(message, "号码过滤完毕：\r\n总共过滤出2个不正确的手机号码\r\n当前号码列表还有2个手机号码！");

  // A blank after the number keeps it (as it stands); one before it does not.
  EXPECT_FALSE(FilterMobileNumbers("13812345678 \n 13812345678\n1381234567x\n10012345678\n13912345678", kept,
                                   message, "0", p));
  // The leading blank fails the digit check at byte 0, "1381234567x" fails at byte 10, and prefix
  // 100 is in none of the default lists.
  EXPECT_EQ(kept, "13812345678 \r\n13912345678");

  // An empty type list splits into one empty entry, which ToIntDef turns into -1, so no prefix is
  // accepted and nothing is kept.
  EXPECT_FALSE(FilterMobileNumbers("13812345678", kept, message, "", p));
  EXPECT_EQ(kept, "");
  // An empty text has no lines: total and good_count are both 0, so it counts as all kept.
  EXPECT_TRUE(FilterMobileNumbers("", kept, message, "1", p));
}

TEST(NumberLists, ExtractValidateDeduplicate) {
  // Kept lines come back trimmed; by these expectations 170 is rejected and a 010 number accepted.
  EXPECT_EQ(ExtractMobileNumbers(" 13812345678 \r\nx\r\n17012345678\r\n01012345678"),
            (std::vector<std::string>{"13812345678", "01012345678"}));
  EXPECT_TRUE(AllMobileNumbersValid(""));
  EXPECT_TRUE(AllMobileNumbersValid("13812345678\r\n15012345678\r\n"));
  // The empty middle line is not eleven digits, so it is judged by CheckMobileNumber, which
  // rejects it here.
  EXPECT_FALSE(AllMobileNumbersValid("13812345678\r\n\r\n15012345678"));

  std::string message, out;
  // Every line is eleven digits, so this takes the road that sorts by the value of the last eight
  // digits within each three-digit head.
  EXPECT_TRUE(RemoveDuplicateNumbers("15012345678\r\n13812345678\r\n15012345678\r\n13812345678\r\n", message, out));
  EXPECT_EQ(out, "13812345678\r\n15012345678");
  EXPECT_EQ(message, "过滤出2个重复号码,当前列表中2个号码!");
  EXPECT_FALSE(RemoveDuplicateNumbers("15012345678\n13812345678", message, out));
  EXPECT_EQ(out, "13812345678\r\n15012345678");  // sorted either way
  EXPECT_EQ(message, "当前号码列表中不存在重复号码!");
  // Lines that share their first eight bytes still sort by the rest.
  EXPECT_TRUE(RemoveDuplicateNumbers("1381234567\n13812345679\n13812345670\n1381234567", message, out));
  // The ten-byte line goes through the short-key radix sort: its key has a zero where the others
  // have byte 10 ('0' or '9'), so it sorts first, as a byte-wise comparison of a prefix does.
  EXPECT_EQ(out, "1381234567\r\n13812345670\r\n13812345679");
}

TEST(NumberLists, DeduplicationAgreesWithAPlainSortForShortAndLongLines) {
  std::mt19937 rng(11);
  // 15 is the longest line a short key holds; 16 and 40 push lists that contain such a line into
  // the comparison sort, and 0 gives a list of nothing but empty lines.
  for (size_t longest : {0u, 1u, 11u, 14u, 15u, 16u, 40u}) {
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
      size_t length = longest ? rng() % (longest + 1) : 0;
      std::string line;
      // The nine single bytes drawn include a tab and the three bytes of a UTF-8 character above
      // 0x7F, so keys must order bytes as unsigned, as std::string comparison does.
      for (size_t k = 0; k < length; ++k) line += "0189a中\t"[rng() % 9];  // few values: many repeats
      lines.push_back(line);
    }
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string want = JoinLines(sorted);
    std::string message, out;
    bool removed = RemoveDuplicateNumbers(text, message, out);
    // The output is trimmed, and so is the expectation, since a tab may begin the first line or
    // end the last.
    EXPECT_EQ(out, std::string(Trim(want))) << "longest " << longest;
    EXPECT_EQ(removed, sorted.size() < lines.size());
    EXPECT_EQ(message, removed ? "过滤出" + std::to_string(lines.size() - sorted.size()) + "个重复号码,当前列表中" +
                                     std::to_string(sorted.size()) + "个号码!"
                               : "当前号码列表中不存在重复号码!");
  }
}

// Lists of eleven digits a line take a road of their own (sorted by value
// within each three-digit head); they must come out as a plain sort of
// the lines does, whatever ends the lines, and a list with one other line
// in it must not be mistaken for one.
TEST(NumberLists, ElevenDigitListsSortAsPlainLines) {
  std::mt19937 rng(5);
  // "000" and "999" exercise the first and last of the 1000 runs.
  const char* const heads[] = {"000", "130", "138", "139", "150", "189", "999"};
  const char* const breaks[] = {"\n", "\r\n", "\r"};
  struct Case {
    const char* what;
    std::string odd_line;  // put in the middle of the list; empty: none
  };
  for (const Case& c : {Case{"all eleven digits", ""}, Case{"one line of ten", "1381234567"},
                        Case{"one line with a blank", "13812345678 "}, Case{"one empty line", "\x01"}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines;
    for (int i = 0; i < 5000; ++i) {
      std::string line = heads[rng() % 7];
      // Few distinct tails in some heads: long runs of repeats.
      const unsigned tail = rng() % (i % 3 ? 100000000u : 50u);
      char digits[9];
      std::snprintf(digits, sizeof digits, "%08u", tail);
      lines.push_back(line + digits);
    }
    if (!c.odd_line.empty()) lines.insert(lines.begin() + 2500, c.odd_line == "\x01" ? "" : c.odd_line);
    std::string text;
    // Breaks are chosen at random among LF, CR LF and a lone CR.
    for (const auto& l : lines) text += l + breaks[rng() % 3];
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string message, out;
    // Every third line draws its tail from only 50 values, so repeats are certain and the result
    // is true.
    EXPECT_TRUE(RemoveDuplicateNumbers(text, message, out));
    EXPECT_EQ(out, std::string(Trim(JoinLines(sorted))));
    EXPECT_EQ(message, "过滤出" + std::to_string(lines.size() - sorted.size()) + "个重复号码,当前列表中" +
                           std::to_string(sorted.size()) + "个号码!");
  }
}

// The eleven-digit road sorts inside the buffer it writes its lines to;
// a list with no repeat at all fills that buffer the most and must still
// come out whole, in one head and across several.
TEST(NumberLists, ElevenDigitListsWithoutRepeatsComeOutWhole) {
  // One head puts all 30000 values in one run; three spread them over runs 130 to 132.
  for (const int heads : {1, 3}) {
    SCOPED_TRACE(heads);
    std::vector<std::string> lines;
    for (int i = 0; i < 30000; ++i) {
      char line[24];  // room for any two ints; the lines are 11 digits
      // Distinct, in an order far from sorted.
      std::snprintf(line, sizeof line, "1%02d%08d", 30 + i % heads, (i * 7919) % 30011);
      lines.push_back(line);
    }
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    std::sort(lines.begin(), lines.end());
    std::string message, out;
    // Without repeats the output takes 30000 * 11 + 29999 * 2 = 389998 bytes, while the values
    // were stored from byte (390004 - 120000) on, so writing runs deep into the value region.
    EXPECT_FALSE(RemoveDuplicateNumbers(text, message, out));
    // Compared by hand: a diff of two 400 KB texts would take minutes to print.
    const std::string want = JoinLines(lines);
    const auto differ = std::mismatch(out.begin(), out.end(), want.begin(), want.end());
    EXPECT_TRUE(out == want) << "first difference at byte " << (differ.first - out.begin()) << " of " << out.size();
  }
}

TEST(NumberLists, RemoveSubtractAndBlacklist) {
  int removed = -1;
  // Both copies of "2" and the "4" are removed, three lines in all.
  EXPECT_EQ(RemoveListedNumbers({"2", "4"}, "\r\n1\r\n2\r\n3\r\n2\r\n4\r\n", removed),
            (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(removed, 3);

  // Each line of the first text cancels one occurrence: the first two "2" lines go, the third
  // stays, and "5" cancels nothing.
  EXPECT_EQ(SubtractLines("2\r\n2\r\n5", "1\r\n2\r\n3\r\n2\r\n2"), "1\r\n3\r\n2");

  std::string message;
  // Blacklist entries are trimmed when split and each line is trimmed before the lookup, so
  // "13900000000 " is dropped.
  EXPECT_EQ(FilterBlacklistNumbers("13800000000, 13900000000", "13800000000\r\n13700000000\r\n13900000000 \r\n",
                                   message),
            "13700000000");
  EXPECT_EQ(message, "黑名单过滤完毕，共过滤出2个黑名单号码！");
  EXPECT_EQ(FilterBlacklistNumbers("", "13700000000\r\n", message), "13700000000");
  EXPECT_EQ(message, "");
}

TEST(IsNumberFilteredOut, PatternsByPositionAndBySubstring) {
  struct Case {
    bool by_position, include_on, exclude_on;
    const char *number, *exclude, *include;
    bool out;
  } cases[] = {
      {true, false, true, "13812340008", "0--8", "", true},
      {true, false, true, "13812341008", "0--8", "", false},
      {true, false, true, "13812341008", "----", "", false},  // no position given
      {true, true, false, "13812348888", "", "--88", false},
      {true, true, false, "13812348878", "", "--88", true},
      {true, true, true, "13812348888", "8888", "--88", true},
      {false, false, false, "17012345678", "", "", true},      // fails the number check
      {false, false, false, "13812345678", "", "", false},
      {false, false, true, "13812345678", "234", "", true},
      {false, false, true, "13812345678", "999", "", false},
      {false, false, true, "13812345678", "", "", false},      // empty exclude removes nothing
      {false, true, false, "13812345678", "", "", true},       // empty include removes everything
      {false, true, false, "13812345678", "", "5678", false},
      {false, true, true, "13812345678", "999", "777", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNumberFilteredOut(c.by_position, c.include_on, c.exclude_on, c.number, c.exclude, c.include), c.out)
        << c.number << " exclude " << c.exclude << " include " << c.include << " by position " << c.by_position;
  }
}

TEST(NumberText, MaskAreaOperatorsAndSmallHelpers) {
  // The first five bytes, four stars, then bytes 9 and 10; a text of nine bytes or fewer gets no
  // tail.
  EXPECT_EQ(MaskMobileNumber("13812345678"), "13812****78");
  EXPECT_EQ(MaskMobileNumber("1381"), "1381****");

  std::string asked;
  MobileAreaLookup lookup = [&](std::string_view start) -> std::optional<TMobileArea> {
    asked = start;
    if (start == "1381234") return TMobileArea{"广东", "深圳", "移动全球通"};
    return std::nullopt;
  };
  EXPECT_EQ(GetMobileArea("13812345678", lookup), "广东.深圳.移动全球通");
  // The lookup receives the number cut to seven bytes.
  EXPECT_EQ(asked, "1381234");
  EXPECT_EQ(GetMobileArea("13900000000", lookup), "");

  EXPECT_EQ(OperatorSupportText("1,3"), "目前只支持移动,电信手机号用户");
  // Types outside 1 to 3 are skipped and the listed order is kept; a 0 or a non-number anywhere
  // empties the whole result.
  EXPECT_EQ(OperatorSupportText("2,7,1"), "目前只支持联通,移动手机号用户");
  EXPECT_EQ(OperatorSupportText("1,0"), "");
  EXPECT_EQ(OperatorSupportText("1,x"), "");

  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("0123"));
  EXPECT_FALSE(IsAllDigits("12a"));
  // The width is capped at 20, so 25 gives 19 zeros before the one digit.
  EXPECT_EQ(ZeroPadNumber(25, 7), std::string(19, '0') + "7");
  EXPECT_EQ(ZeroPadNumber(4, 12), "0012");
  EXPECT_EQ(ZeroPadNumber(2, 123), "123");
  // A dividend below the divisor, and any divisor of zero or less, give 1.
  EXPECT_EQ(CeilDiv(5, 150), 1);
  EXPECT_EQ(CeilDiv(300, 150), 2);
  EXPECT_EQ(CeilDiv(301, 150), 3);
  EXPECT_EQ(CeilDiv(7, 0), 1);
}

TEST(BatchSize, LastBatchHoldsTheRest) {
  EXPECT_EQ(BatchSize(0, 3, 250000), 100000);
  EXPECT_EQ(BatchSize(1, 3, 250000), 100000);
  // Every batch but the last is full; the last takes 250000 % 100000 = 50000, and a remainder of
  // zero would give a full batch.
  EXPECT_EQ(BatchSize(2, 3, 250000), 50000);
  EXPECT_EQ(BatchSize(0, 2, 200000), 100000);
  EXPECT_EQ(BatchSize(1, 2, 200000), 100000);
  EXPECT_EQ(BatchSize(0, 1, 42), 42);
  EXPECT_EQ(BatchSize(0, 1, 0), 0);
}

TEST(NumberFiles, ReadNumbersAndStates) {
  ScratchDir dir;
  WriteFile(dir / "n.txt", " 13812345678,2\r\n\r\n13912345678 \n,3\n15012345678 , x\n");
  // Each line is trimmed, cut at its first comma and trimmed again; ",3" leaves nothing and is
  // dropped.
  EXPECT_EQ(ReadNumberFile(dir / "n.txt"), "13812345678\r\n13912345678\r\n15012345678");
  EXPECT_EQ(ReadNumberFile(dir / "missing.txt"), "");

  TStatusNameList names;
  names.Replace({{"2", "发送成功"}, {"3", "号码错误"}});
  WriteFile(dir / "s.fail", "13812345678,2\r\n,3\r\nplain line\r\n13912345678,9\r\n");
  EXPECT_EQ(LoadNumberStates(dir / "s.fail", "群发", names),
            "13812345678 === 发送成功\r\nplain line\r\n13912345678 ===");
  EXPECT_EQ(LoadNumberStates(dir / "s.fail", "数据营销", names),
            "13812****78 === 发送成功\r\nplain line\r\n13912****78 ===");
  EXPECT_EQ(LoadNumberStates(dir / "none.fail", "群发", names), "");
  EXPECT_EQ(StatusNameOf(names, "3"), "号码错误");
  // State ids are matched as text, so "03" does not find "3".
  EXPECT_EQ(StatusNameOf(names, "03"), "");
}

}  // namespace
}  // namespace quillon
