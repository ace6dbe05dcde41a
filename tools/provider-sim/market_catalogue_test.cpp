// The market a new simulator starts with, searched through the client's
// own request and reply code as the marketing page searches it.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/config/numbers.h"
#include "core/send/data_market.h"
#include "core/services/action_codec.h"
#include "core/services/smsws.h"
#include "tools/provider_sim/simulator.h"

namespace quillon::sim {
namespace {

class DemoMarket : public ::testing::Test {
 protected:
  void SetUp() override { sim_.Start(); }

  TMarketQuery Query(const std::string& keyword, int page = 1) const {
    TMarketQuery q;
    q.AccessCode = TServerSettings{}.AccessCode;
    q.AccountID = "A1001";
    q.PageItems = kMarketPageItems;
    q.KeyWord = keyword;
    q.PageIndex = q.EndIndex = page;
    q.Fields = "id,name,sex,tel,mobile,fax,email,comp,duty,addr,web,desc,prod,keys";
    return q;
  }

  TMarketSearchReply Search(const std::string& keyword, int page = 1) const {
    return ParseMarketSearchReply(GetSMSWSSoap(sim_.Settings())->DoAction(910, BuildMarketQueryXML(Query(keyword, page))),
                                  page);
  }

  // Every row the search finds, page after page.
  std::vector<TDataMarketInfo> FindAll(const std::string& keyword) const {
    std::vector<TDataMarketInfo> rows;
    TMarketSearchReply reply = Search(keyword);
    EXPECT_TRUE(reply.Ok) << reply.MsgCode << " " << reply.MsgInfo;
    for (int page = 1; page <= reply.TotalPages; ++page) {
      if (page > 1) reply = Search(keyword, page);
      rows.insert(rows.end(), reply.Rows.begin(), reply.Rows.end());
    }
    EXPECT_EQ(static_cast<int>(rows.size()), reply.TotalRecords) << keyword;
    return rows;
  }

  ProviderSimulator sim_;
};

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The texts the marketing page writes: its plain search box, and the
// advanced form's region, trade, phrase, any-word and no-word fields.
TEST_F(DemoMarket, FindsWhatTheSearchTextAsksFor) {
  struct Case {
    const char* text;
    int found;
    std::function<bool(const TDataMarketInfo&)> row_ok;
  } const cases[] = {
      {"餐饮", 45, [](const TDataMarketInfo& r) { return Has(r.comp, "餐饮"); }},
      {"+广东 +深圳 +(汽车)", 5,
       [](const TDataMarketInfo& r) { return Has(r.addr, "广东省深圳市") && Has(r.comp, "汽车"); }},
      {"+广东 ", 80, [](const TDataMarketInfo& r) { return Has(r.addr, "广东省"); }},
      {"+北京 -餐饮 -服装 ", 30,
       [](const TDataMarketInfo& r) { return Has(r.addr, "北京市") && !Has(r.comp, "餐饮") && !Has(r.comp, "服装"); }},
      {"\"二手车\" ", 9, [](const TDataMarketInfo& r) { return r.prod == "二手车"; }},
      {"火锅 川菜 ", 27, [](const TDataMarketInfo& r) { return r.prod == "火锅" || r.prod == "川菜"; }},
      {"suv", 9, [](const TDataMarketInfo& r) { return r.prod == "SUV"; }},
      {"+成都 +火星", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<TDataMarketInfo> rows = FindAll(c.text);
    EXPECT_EQ(static_cast<int>(rows.size()), c.found);
    for (const TDataMarketInfo& row : rows) EXPECT_TRUE(c.row_ok(row)) << row.comp << " " << row.addr << " " << row.prod;
  }
}

// Every contact can be sent to: an eleven-digit number of a carrier the
// client knows, none twice, none on the simulator's blacklist; and every
// field the selection window shows is filled.
TEST_F(DemoMarket, HoldsSeveralHundredContactsThatCanBeSentTo) {
  const std::vector<TDataMarketInfo> rows = FindAll("");
  ASSERT_GE(rows.size(), 300u);
  std::set<std::string> numbers, trades, cities;
  for (const TDataMarketInfo& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_TRUE(IsMobileOfType(row.mobile, 0, TOperatorPrefixes::Defaults())) << row.mobile;
    numbers.insert(row.mobile);
    for (const std::string* field : {&row.comp, &row.name, &row.tel, &row.fax, &row.addr}) EXPECT_FALSE(field->empty());
  }
  EXPECT_EQ(numbers.size(), rows.size());
  for (const std::string& blocked : TSimOptions{}.Blacklist) EXPECT_EQ(numbers.count(blocked), 0u);

  // The same catalogue at every start.
  EXPECT_EQ(DemoMarketRows(), DemoMarketRows());
  for (const TSimMarketRow& row : DemoMarketRows()) {
    for (const auto& [name, value] : row) {
      if (name != "keys") continue;  // trade, province, city, product
      std::istringstream words(value);
      std::string trade, province, city;
      words >> trade >> province >> city;
      trades.insert(trade);
      cities.insert(city);
    }
  }
  EXPECT_GE(trades.size(), 5u);
  EXPECT_GE(cities.size(), 5u);
}

// The numbers of a range are those of the rows the same search found.
TEST_F(DemoMarket, NumbersOfARangeFollowTheSearch) {
  const std::vector<TDataMarketInfo> found = FindAll("+(物流)");
  ASSERT_EQ(found.size(), 45u);
  TMarketQuery q = Query("+(物流)");
  q.EndIndex = 2;
  q.Fields = "mobile";
  const std::vector<std::string> numbers =
      ParseMarketNumbersReply(GetSMSWSSoap(sim_.Settings())->DoActionEx(911, BuildMarketQueryXML(q)));
  std::vector<std::string> expected;
  for (const TDataMarketInfo& row : found) expected.push_back(row.mobile);
  EXPECT_EQ(numbers, expected);
}

TEST(EmptyMarket, FindsNothing) {
  TSimOptions options;
  options.MarketRows.clear();
  ProviderSimulator sim(options);
  sim.Start();
  TMarketQuery q;
  q.AccessCode = options.AccessCode;
  q.PageItems = kMarketPageItems;
  q.PageIndex = q.EndIndex = 1;
  const TMarketSearchReply reply = ParseMarketSearchReply(GetSMSWSSoap(sim.Settings())->DoAction(910, BuildMarketQueryXML(q)), 1);
  EXPECT_TRUE(reply.Ok);
  EXPECT_EQ(reply.TotalRecords, 0);
  EXPECT_EQ(reply.TotalPages, 0);
}

}  // namespace
}  // namespace quillon::sim
