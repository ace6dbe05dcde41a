#include "kzcommon/certid.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kzcommon/md5.h"
#include "region_table.h"

extern "C" const unsigned char kz_region_table_text[];
extern "C" const unsigned long kz_region_table_text_size;

namespace kz {
namespace {

TEST(RegionTable, KeepsOnlyWellFormedLines) {
  const RegionTable table(
      "# comment,with,commas\r\n"
      "\r\n"
      "120000,天津市\r\n"
      "110000,北京市\n"
      "110100,市辖区,extra\n"
      "11010,short code\n"
      "11010a,letter\n"
      "110102,\n"
      "110101,东城区\n"
      "no comma at all\n");
  EXPECT_EQ(table.size(), 3u);
  ASSERT_NE(table.Find("110000"), nullptr);
  EXPECT_EQ(*table.Find("110000"), "北京市");
  EXPECT_EQ(*table.Find("120000"), "天津市");  // found although listed out of order
  EXPECT_EQ(*table.Find("110101"), "东城区");
  EXPECT_EQ(table.Find("110100"), nullptr);
  EXPECT_EQ(table.Find("11010"), nullptr);
  EXPECT_TRUE(RegionTable("# only comments\n").empty());
}

TEST(RegionTable, BuiltInTableIsCompleteAndOrdered) {
  const RegionTable& t = RegionTable::BuiltIn();
  EXPECT_GT(t.size(), 3000u);
  struct Case {
    const char *code, *name;
  } known[] = {{"110000", "北京市"}, {"110100", "市辖区"}, {"500200", "县"},
               {"440300", "深圳市"}, {"710000", "台湾省"}, {"820000", "澳门特别行政区"}};
  for (const auto& k : known) {
    ASSERT_NE(t.Find(k.code), nullptr) << k.code;
    EXPECT_EQ(*t.Find(k.code), k.name);
  }
}

TEST(RegionName, NamesEachLevelOnce) {
  struct Case {
    const char *code, *name;
  } cases[] = {
      {"110101", "北京市东城区"},        // city entry "市辖区" left out
      {"440305", "广东省深圳市南山区"},
      {"440300", "广东省深圳市"},         // county part 00: the city once
      {"110000", "北京市"},               // city and county part 00: the province once
      {"110200", "北京市"},               // city and county entry both "县"
      {"500229", "重庆市城口县"},         // city entry "县" left out
      {"440399", "广东省深圳市"},         // unknown county
      {"100000", ""},                     // province part 10 or less
      {"990000", ""},                     // no such province
      {"11010", ""},
      {"11010a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RegionName(c.code), c.name) << c.code;
}

// Cards keep the code they were issued under, so codes of every era are named.
TEST(RegionName, NamesCodesOfEveryRevision) {
  struct Case {
    const char *code, *name;
  } cases[] = {
      {"110103", "北京市崇文区"},          // merged into 东城区 in 2010
      {"310103", "上海市卢湾区"},          // merged into 黄浦区 in 2011
      {"110228", "北京市密云县"},          // the 2004 name; now 110118
      {"110118", "北京市密云区"},          // its successor code
      {"500110", "重庆市万盛区"},          // later given to another district: the 2004 name holds
      {"440116", "广东省广州市萝岗区"},    // created 2005, abolished 2014
      {"320613", "江苏省南通市崇川区"},    // only in the 2023 data
      {"232701", "黑龙江省大兴安岭地区漠河市"},  // the 2023 name over 加格达奇区 of 2006-2008
      {"440202", "广东省韶关市北江区"},    // abolished before September 2004
      {"310199", "上海市"},                // unknown county
      {"319900", "上海市"},                // unknown city
      {"900101", ""},                      // unknown province
  };
  for (const auto& c : cases) EXPECT_EQ(RegionName(c.code), c.name) << c.code;
}

// The 2004 revision (3523 divisions) must be in the table whole and with its
// own names; the header lists every code added to it. The digest is that of
// the revision's "code,name" lines in code order, taken from the source data.
TEST(RegionTable, BuiltInHoldsThe2004RevisionWhole) {
  const std::string text(reinterpret_cast<const char*>(kz_region_table_text), kz_region_table_text_size);
  std::istringstream in(text);
  std::set<std::string> added;
  std::string line, base;
  size_t base_count = 0;
  bool in_added_list = false;
  while (std::getline(in, line)) {
    if (line.rfind("# Added from ", 0) == 0) {
      in_added_list = true;
    } else if (in_added_list && line.rfind("#   ", 0) == 0) {
      std::istringstream codes(line.substr(1));
      for (std::string code; codes >> code;) EXPECT_TRUE(added.insert(code).second) << code;
    } else if (!line.empty() && line[0] != '#') {
      in_added_list = false;
      if (added.count(line.substr(0, line.find(','))) != 0) continue;
      base += line + "\n";
      ++base_count;
    } else {
      in_added_list = false;
    }
  }
  EXPECT_EQ(base_count, 3523u);
  EXPECT_EQ(Md5Hex(base), "3c786e7f29d0f3b7e818f66967dc37df");
  const RegionTable& t = RegionTable::BuiltIn();
  EXPECT_EQ(t.size(), base_count + added.size());
  for (const auto& code : added) EXPECT_NE(t.Find(code), nullptr) << code;
}

TEST(RegionName, UnknownCityHidesTheCounty) {
  const RegionTable t("330000,浙江省\n330101,某区\n330200,宁波市\n330201,县\n");
  EXPECT_EQ(t.Name("330101"), "浙江省");
  EXPECT_EQ(t.Name("330201"), "浙江省宁波市");
  EXPECT_EQ(RegionTable("").Name("330000"), "");
}

TEST(IDNumber, ChecksFormDateAndCheckCharacter) {
  struct Case {
    const char* number;
    bool ok;
  } cases[] = {
      {"11010519491231002X", true},
      {"11010519491231002x", true},   // lower-case x like X
      {"110105194912310021", false},  // wrong check character
      {"440305198002300012", false},  // 30 February, check character right
      {"440305200002290029", true},   // leap day
      {"440305000229123", false},     // 1900 was no leap year
      {"440305800101123", true},
      {"44030580010112X", false},     // X only ends 18 characters
      {"4403058001011A3", false},
      {"1101051949123100X2", false},
      {"11010519491231002", false},   // 17
      {"11010519491231002X0", false},  // 19
      {"", false},
      {"440305801301123", false},     // month 13
      {"440305800100123", false},     // day 0
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIDNumber(c.number).has_value(), c.ok) << c.number;
  // Year 0000 names no calendar date, even with the right check character.
  EXPECT_FALSE(ParseIDNumber(std::string("44030500000101123") + IDCheckChar("44030500000101123")));
  EXPECT_EQ(IDCheckChar("11010519491231002"), 'X');
  EXPECT_EQ(IDCheckChar("44030519800101123"), '5');
}

TEST(IDNumber, DetailTexts) {
  struct Case {
    const char* number;
    TCertIDDetailInfo want;
  } cases[] = {
      {"11010519491231002X", {"18位号码", "110105", "北京市朝阳区", "1949-12-31", "女", "校验正确"}},
      {"440305198001011235", {"18位号码", "440305", "广东省深圳市南山区", "1980-01-01", "男", "校验正确"}},
      {"440305800101123", {"15位号码", "440305", "广东省深圳市南山区", "1980-01-01", "男", "无校验"}},
      {"440305800101124", {"15位号码", "440305", "广东省深圳市南山区", "1980-01-01", "女", "无校验"}},
      {"310103500101123", {"15位号码", "310103", "上海市卢湾区", "1950-01-01", "男", "无校验"}},
      {"990000198001010012", {"18位号码", "990000", "未知", "1980-01-01", "男", "校验正确"}},
      {"110000198001010019", {"18位号码", "110000", "北京市", "1980-01-01", "男", "校验正确"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    auto got = GetCertIDDetailInfo(c.number);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Kind, c.want.Kind);
    EXPECT_EQ(got->RegionCode, c.want.RegionCode);
    EXPECT_EQ(got->RegionName, c.want.RegionName);
    EXPECT_EQ(got->BirthDate, c.want.BirthDate);
    EXPECT_EQ(got->Gender, c.want.Gender);
    EXPECT_EQ(got->CheckState, c.want.CheckState);
  }
  EXPECT_FALSE(GetCertIDDetailInfo("110105194912310021"));
}

TEST(IDNumber, SafeOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const char* number = t % 2 ? "11010519491231002X" : "440305198001011235";
      const char* name = t % 2 ? "北京市朝阳区" : "广东省深圳市南山区";
      for (int i = 0; i < 300; ++i) {
        auto got = GetCertIDDetailInfo(number);
        if (!got || got->RegionName != name) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kz
