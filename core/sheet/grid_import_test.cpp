/*
 * Checks the column-mapping helpers against small sheets built inline from rows and merge ranges:
 * picks made and preselected from a title row, picks read back into column numbers, lookups by
 * exact name, merged-cell reads, a mapped row read in field order, and the mobile-number checks on
 * single cells and on a whole grid.
 */
#include "core/sheet/grid_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillon {
namespace {

using ::testing::ElementsAre;

// The sixteen field names, used both as mapping rows and as a title row.
const std::vector<std::string> kFields{"客户名称", "手机号码", "性别", "客户联系地址", "公司名称", "联系电话",
                                       "电子邮箱", "家庭地址", "身份证号", "出生日期", "备注", "内容1",
                                       "内容2",    "内容3",    "内容4",    "内容5"};

// Every field with a blank pick, as before any preselection.
TColumnMapping EmptyMapping() {
  TColumnMapping mapping;
  for (const auto& f : kFields) mapping.push_back({f, ""});
  return mapping;
}

std::string PickOf(const TColumnMapping& mapping, const std::string& field) {
  for (const auto& row : mapping)
    if (row.FieldName == field) return row.Pick;
  // A marker unlike any pick, so a missing row cannot pass for an empty pick.
  return "<no row>";
}

TEST(FillColumnMapping, PreselectsFromTitles) {
  {
    // Titles equal to the field names map each field to its own column, field i to picks[i].
    SCOPED_TRACE("the template's own titles");
    TSheet sheet{{SheetRow(kFields.begin(), kFields.end())}, {}};
    std::vector<std::string> picks;
    auto mapping = EmptyMapping();
    FillColumnMapping(sheet, picks, mapping);
    ASSERT_EQ(picks.size(), 16u);
    EXPECT_EQ(picks[0], "0 - 客户名称");
    EXPECT_EQ(picks[15], "15 - 内容5");
    for (std::size_t i = 0; i < kFields.size(); ++i) EXPECT_EQ(mapping[i].Pick, picks[i]) << kFields[i];
  }
  struct Case {
    const char* name;
    SheetRow titles;
    const char* field;
    const char* pick;
  } cases[] = {
      {"a word in front of the field", {"姓名", "客户性别"}, "性别", "1 - 客户性别"},
      {"two titles hold it: the right-most wins", {"手机号码", "备用手机号码", "x"}, "手机号码", "1 - 备用手机号码"},
      {"no title holds it", {"姓名", "电话"}, "手机号码", ""},
      {"a blank column keeps its place", {"", "", "出生日期"}, "出生日期", "2 - 出生日期"},
  };
  // "客户性别" holds "性别", so that field gets column 1; with "手机号码" in columns 0 and 1 the later one
  // overwrites; the blank titles still take picks 0 and 1, so the third stays "2 - 出生日期".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSheet sheet{{c.titles}, {}};
    std::vector<std::string> picks;
    auto mapping = EmptyMapping();
    FillColumnMapping(sheet, picks, mapping);
    EXPECT_EQ(picks.size(), c.titles.size());
    EXPECT_EQ(PickOf(mapping, c.field), c.pick);
  }
}

TEST(ReadColumnMapping, ColumnNumbersOfPicks) {
  struct Case {
    const char* pick;
    const char* column;
  } cases[] = {
      {"3 - x", "3"}, {"", "-1"}, {"  ", "-1"}, {"12 - 带-横线的标题", "12"}, {"0 - ", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pick);
    TColumnTable table;
    ASSERT_TRUE(ReadColumnMapping({{"手机号码", c.pick}}, table));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].Name, "手机号码");
    EXPECT_EQ(table[0].Column, c.column);
  }
  // "x - 3" has no number before its dash, "-2 - y" nothing before its first dash, "abc" no dash
  // and no number; the table starts non-empty, and the valid first row must be dropped too.
  for (const char* bad : {"x - 3", "-2 - y", "abc"}) {
    SCOPED_TRACE(bad);
    TColumnTable table{{"old", "1"}};
    EXPECT_FALSE(ReadColumnMapping({{"客户名称", "0 - a"}, {"手机号码", bad}}, table));
    EXPECT_TRUE(table.empty());
  }
}

TEST(MappedColumnOf, FirstExactName) {
  const TColumnTable table{{"手机号码", "4"}, {"客户名称", "x"}, {"手机号码", "7"}, {"Name", "2"}, {"备注", "-1"}};
  struct Case {
    const char* name;
    int column;
  } cases[] = {
      {"手机号码", 4},  // the first of two entries
      {"客户名称", -1}, // no number
      {"name", -1},     // letter case counts
      {"备注", -1},
      {"性别", -1},     // no entry
  };
  for (const auto& c : cases) EXPECT_EQ(MappedColumnOf(table, c.name), c.column) << c.name;
}

TEST(ReadColumnTitles, EveryColumnWithItsNumber) {
  TColumnTable table;
  // Row 1 has four cells, so there are four columns and the fourth title is empty.
  ASSERT_TRUE(ReadColumnTitles(TSheet{{{"姓名", "", "手机"}, {"a", "b", "c", "d"}}, {}}, table));
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[2].Name, "手机");
  EXPECT_EQ(table[2].Column, "2");
  EXPECT_EQ(table[3].Name, "");
  EXPECT_EQ(MappedColumnOf(table, "手机"), 2);
}

TEST(ReadMergedCellText, OriginOfAMergeElseTheCell) {
  // B2:C4 merged (origin "合并"); A column plain.
  const TSheet sheet{{{"t0", "t1", "t2"}, {"a1", "合并"}, {"a2", "", ""}, {"a3"}, {"a4", "b4"}},
                     {TMergedRange{1, 1, 3, 2}}};
  struct Case {
    long long row, col;
    const char* text;
  } cases[] = {
      {-1, 0, ""},    {0, -1, ""},  // negative row or column
      {1, 1, "合并"}, {3, 2, "合并"}, {2, 1, "合并"},  // inside the merge
      {4, 1, "b4"},   {0, 2, "t2"}, {3, 0, "a3"},     // outside it
      {9, 9, ""},                                      // past the sheet
  };
  // (2,1) holds an empty cell and (3,2) lies past row 3's one cell, yet both give the merge's
  // first cell; (9,9) gives an empty text.
  for (const auto& c : cases) EXPECT_EQ(ReadMergedCellText(sheet, c.row, c.col), c.text) << c.row << "," << c.col;
}

TEST(ReadMappedRow, ValuesInFieldOrder) {
  // Row 2 has one cell; column 1 there lies in the merge from row 1, so 客户名称 reads "张三"; 备注 is
  // mapped to -1 and 性别 has no entry, so both give "".
  const TSheet sheet{{{"手机", "姓名"}, {"13800138000", "张三"}, {"13900139000"}}, {TMergedRange{1, 1, 2, 1}}};
  const TColumnTable table{{"客户名称", "1"}, {"手机号码", "0"}, {"备注", "-1"}};
  EXPECT_THAT(ReadMappedRow(sheet, table, {"客户名称", "手机号码", "备注", "性别"}, 2).Values,
              ElementsAre("张三", "13900139000", "", ""));
}

TEST(IsAcceptedMobileNumber, EveryLineAMobileNumberOfAnOperator) {
  const auto prefixes = TOperatorPrefixes::Defaults();
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {"13800138000", true},
      {" 13800138000\t", true},  // blanks around it
      {"12345678901", false},     // no operator's prefix
      {"1380013800x", false},
      {"1380013800", false},
      {"", false},
      {"\x01\x02 ", false},  // nothing but control characters
      {"13600001111\r\n13700002222", true},
      {"13600001111\n123", false},
  };
  // The line "123" makes the last two-line case fail.
  for (const auto& c : cases) EXPECT_EQ(IsAcceptedMobileNumber(c.text, prefixes), c.accepted) << c.text;
}

TEST(CollectMobileNumbersFromGrid, AcceptedNumbersRowByRow) {
  const auto prefixes = TOperatorPrefixes::Defaults();
  const TSheet sheet{{{"手机", "13800138000", ""},
                      {"1380013800", "13912345678", "138001380001"},
                      {"13600001111\n13700002222", "abc13500001111", "13300001111"}},
                     {}};
  // The title 手机, the blank, the 10- and 12-digit numbers and the text with letters drop out; the
  // two-line cell is kept whole.
  EXPECT_THAT(CollectMobileNumbersFromGrid(sheet, prefixes),
              ElementsAre("13800138000", "13912345678", "13600001111\n13700002222", "13300001111"));
  EXPECT_TRUE(CollectMobileNumbersFromGrid(TSheet{}, prefixes).empty());
}

}  // namespace
}  // namespace quillon
