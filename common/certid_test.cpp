#include "kzcommon/certid.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "region_table.h"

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
      {"110200", "北京市"},               // no such city
      {"500229", "重庆市城口县"},         // city entry "县" left out
      {"440399", "广东省深圳市"},         // unknown county
      {"100000", ""},                     // province part 10 or less
      {"990000", ""},                     // no such province
      {"11010", ""},
      {"11010a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RegionName(c.code), c.name) << c.code;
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
