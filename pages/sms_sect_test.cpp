/*
 * Tests the number-segment logic without widgets. GenerateSectNumbers builds runs of eleven-digit
 * numbers from a seven-digit prefix and first and last four-digit suffixes, with a warning and a
 * count text. FilterSectNumbers tidies a newline-separated list, applies an optional filter and
 * reports how many numbers it removed and kept. TSectTree reads the four tree levels (province,
 * city, type, segment) from t_MobileCode, and SegmentStart and SectPath take apart and join node
 * texts. The cases are tables run under SCOPED_TRACE, and two tests read the shipped database.
 */
#include "pages/sms_sect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SectGenerateTest, RunsOfNumbersFromPrefixAndSuffixes) {
  struct Case {
    const char* prefix;
    const char* first;
    const char* last;
    const char* warning;
    // Compared only when count is between 1 and 3; larger runs are checked by size.
    std::vector<std::string> numbers;  // checked when size <= 3
    size_t count;
    const char* count_text;
  } cases[] = {
      {"1380013", "0000", "0002", "", {"13800130000", "13800130001", "13800130002"}, 3, "共生成3个号码"},
      {"1590001", "0007", "0007", "", {"15900010007"}, 1, "共生成1个号码"},
      {"1380013", "0000", "9999", "", {}, 10000, "共生成10000个号码"},
      // A short last suffix is a number all the same.
      {"1380013", "0000", "9", "", {}, 10, "共生成10个号码"},
      // The first above the last: nothing, and no word about it.
      {"1380013", "0005", "0003", "", {}, 0, ""},
      {"138001", "9998", "9999", kSectWrongNumber, {}, 0, ""},
      {"1470013", "0000", "0001", kSectWrongNumber, {}, 0, ""},
      {"1380013", "00a1", "0009", kSectWrongNumber, {}, 0, ""},
      {"1380013", "0000", "", kSectWrongNumber, {}, 0, ""},
      {"1380013", "0000", "99x9", kSectWrongNumber, {}, 0, ""},
      {"1380013", "0000", "-1", kSectWrongNumber, {}, 0, ""},
      {"1380013", "0000", "12345", kSectWrongNumber, {}, 0, ""},
  };
  for (const Case& c : cases) {
    // Each failure names the case it came from, as prefix first..last.
    SCOPED_TRACE(std::string(c.prefix) + " " + c.first + ".." + c.last);
    const TSectGenerated g = GenerateSectNumbers(c.prefix, c.first, c.last);
    EXPECT_EQ(g.Warning, c.warning);
    EXPECT_EQ(g.Numbers.size(), c.count);
    if (c.count > 0 && c.count <= 3) {
      EXPECT_EQ(g.Numbers, c.numbers);
    }
    EXPECT_EQ(g.CountText, c.count_text);
  }
  const TSectGenerated ten = GenerateSectNumbers("1380013", "0000", "0009");
  ASSERT_EQ(ten.Numbers.size(), 10u);
  // Suffix k of a ten-number run is 000k, so every number is "1380013000" followed by k.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(ten.Numbers[static_cast<size_t>(k)], "1380013000" + std::to_string(k));
  EXPECT_EQ(ten.CountText, "共生成10个号码");
  // The full range ends at suffix 9999.
  EXPECT_EQ(GenerateSectNumbers("1380013", "0000", "9999").Numbers.back(), "13800139999");
}

TEST(SectFilterTest, FilterRemovesFromTheListAndReportsWhatIsLeft) {
  // The third line has blanks around it and the list ends with a newline; tidying removes both.
  const std::string list = "13800130000\n13800130008\n 13800130018 \n13800130108\n";
  struct Case {
    const char* what;
    std::optional<TSectFilter> filter;
    std::vector<std::string> lines;
    const char* status;
  } cases[] = {
      {"cancelled: only tidied",
       std::nullopt,
       {"13800130000", "13800130008", "13800130018", "13800130108"},
       "过滤出0个号码,号码列表中有4个号码!"},
      {"nothing ticked keeps valid numbers",
       TSectFilter{true, false, false, "0", "0"},
       {"13800130000", "13800130008", "13800130018", "13800130108"},
       "过滤出0个号码,号码列表中有4个号码!"},
      {"exclude units digit 8",
       TSectFilter{true, false, true, "", "---8"},
       {"13800130000"},
       "过滤出3个号码,号码列表中有1个号码!"},
      {"include hundreds 0 and units 8",
       TSectFilter{true, true, false, "-0-8", ""},
       {"13800130008", "13800130018"},
       "过滤出2个号码,号码列表中有2个号码!"},
      {"exclude a string anywhere",
       TSectFilter{false, false, true, "", "0108"},
       {"13800130000", "13800130008", "13800130018"},
       "过滤出1个号码,号码列表中有3个号码!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TSectFiltered f = FilterSectNumbers(list, c.filter);
    EXPECT_EQ(f.Lines, c.lines);
    EXPECT_EQ(f.StatusText, c.status);
  }
  // An invalid number always goes once the dialog said OK.
  const TSectFiltered bad = FilterSectNumbers("13800130000\n12345\n", TSectFilter{true, false, false, "", ""});
  EXPECT_THAT(bad.Lines, ElementsAre("13800130000"));
  // The five-digit line is removed although no box is ticked, and Removed counts it.
  EXPECT_EQ(bad.Removed, 1);
  // A list of blanks only reports 0 removed and 0 left.
  EXPECT_EQ(FilterSectNumbers("  \n", std::nullopt).StatusText, "过滤出0个号码,号码列表中有0个号码!");
}

// Like the dialog's fixture, but with a city named like a column and a type that holds a double
// quote.
class SectTreeTest : public ::testing::Test {
 protected:
  SectTreeTest() {
    db_ = db::Connection::Open((home_ / "data.db").string());
    db_.ExecScript(
        "CREATE TABLE t_MobileCode (MobileStart varchar PRIMARY KEY, Province varchar, City varchar,"
        " PhoneType varchar, MobileEnd varchar);"
        "INSERT INTO t_MobileCode VALUES"
        " ('1380010', '北京', '北京', '移动', '1380010'),"
        " ('1380011', '北京', '北京', '移动', '1380011'),"
        " ('1300010', '北京', '北京', '联通', '1300010'),"
        " ('1380200', '广东', '广州\"南', '移动', '1380200'),"
        " ('1390200', '广东', 'City', '全球通\"', '1390200');");
  }
  platform::TempDir home_{"quillon-sect"};
  db::Connection db_;
};

TEST_F(SectTreeTest, LevelsComeFromBoundQueries) {
  TSectTree tree(db_);
  // Each province, city and type can be opened (true), while segments are leaves (false) whose
  // text is "start ~ end".
  EXPECT_THAT(tree.Provinces(), ElementsAre(TSectNode{"北京", true}, TSectNode{"广东", true}));
  EXPECT_THAT(tree.Cities("北京"), ElementsAre(TSectNode{"北京", true}));
  EXPECT_THAT(tree.Cities("广东"),
              ::testing::UnorderedElementsAre(TSectNode{"广州\"南", true}, TSectNode{"City", true}));
  EXPECT_THAT(tree.Types("北京", "北京"),
              ::testing::UnorderedElementsAre(TSectNode{"移动", true}, TSectNode{"联通", true}));
  EXPECT_THAT(tree.Types("广东", "广州\"南"), ElementsAre(TSectNode{"移动", true}));
  EXPECT_THAT(tree.Segments("北京", "北京", "移动"),
              ElementsAre(TSectNode{"1380010 ~ 1380010", false}, TSectNode{"1380011 ~ 1380011", false}));
  EXPECT_THAT(tree.Segments("广东", "广州\"南", "移动"), ElementsAre(TSectNode{"1380200 ~ 1380200", false}));
  EXPECT_THAT(tree.Segments("广东", "City", "全球通\""), ElementsAre(TSectNode{"1390200 ~ 1390200", false}));
  // A value naming a column matches no row: it is never read as the column.
  EXPECT_THAT(tree.Segments("Province", "City", "PhoneType"), IsEmpty());
  EXPECT_THAT(tree.Cities("北京\" or \"1\"=\"1"), IsEmpty());

  // A type that is NULL can hold no segment: it cannot be opened.
  db_.Execute("insert into t_MobileCode values ('1390201', '广东', 'City', NULL, '1390201')");
  EXPECT_THAT(tree.Types("广东", "City"),
              ::testing::UnorderedElementsAre(TSectNode{"全球通\"", true}, TSectNode{"", false}));

  // The start is taken from the node text even with a leading blank.
  EXPECT_EQ(SegmentStart(" 1380010 ~ 1380010"), "1380010");
  EXPECT_EQ(SectPath({"广东", "广州\"南", "移动", "1380200 ~ 1380200"}), "广东\\广州\"南\\移动\\1380200 ~ 1380200");
  // No levels give an empty path.
  EXPECT_EQ(SectPath({}), "");
}

TEST(ShippedSectTest, ProvincesOpenDownToASegmentThatGenerates) {
  const char* bin = std::getenv("QUILLON_BIN_DIR");
  // The same fallback as the dialog test: QUILLON_BIN_DIR, else the executable's directory.
  const std::string dir = bin ? std::string(bin) : fs::read_symlink("/proc/self/exe").parent_path().string();
  db::Connection db = db::Connection::Open(dir + "/data.db", db::OpenMode::ReadOnly);
  TSectTree tree(db);
  const auto provinces = tree.Provinces();
  ASSERT_GT(provinces.size(), 20u);
  // Walk the first province until a segment that the mobile check accepts.
  std::string prefix;
  for (const auto& city : tree.Cities(provinces.front().Text)) {
    for (const auto& type : tree.Types(provinces.front().Text, city.Text)) {
      for (const auto& segment : tree.Segments(provinces.front().Text, city.Text, type.Text)) {
        const std::string start = SegmentStart(segment.Text);
        // rfind with position 0 only tests for the prefix "13"; the first start that has it is
        // kept.
        if (start.rfind("13", 0) == 0) prefix = start;
        // Each of the three loops stops as soon as a prefix is found.
        if (!prefix.empty()) break;
      }
      if (!prefix.empty()) break;
    }
    if (!prefix.empty()) break;
  }
  // A segment start is a seven-digit prefix.
  ASSERT_EQ(prefix.size(), 7u);
  // The prefix taken from the shipped data must generate ten numbers with no warning.
  const TSectGenerated g = GenerateSectNumbers(prefix, "0000", "0009");
  EXPECT_EQ(g.Warning, "");
  EXPECT_EQ(g.Numbers.front(), prefix + "0000");
  EXPECT_EQ(g.CountText, "共生成10个号码");
}

}  // namespace
}  // namespace quillon
