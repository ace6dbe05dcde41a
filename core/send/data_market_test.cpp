/*
 * Tests TSMSDataMarket and its free parsing helpers against a fake provider. The fixture builds
 * the market with a factory that returns a FakeSoap over catalogue_, so every request lands in
 * catalogue_.calls as an action code and its document. catalogue_.rows and catalogue_.reply decide
 * what the fake answers. The tests cover how a row range maps to pages, fetching numbers for a
 * range, parsing compressed and plain replies, caching pages with masked mobiles, and how a
 * failure leaves earlier state untouched while reporting and logging why.
 */
#include "core/send/data_market.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/config/strings.h"
#include "core/services/service_error.h"
#include "core/xml/xml_parser.h"
#include "kzcommon/stream.h"
#include "market_test_support.h"
#include "send_test_support.h"

namespace quillon {
namespace {

using testing::FakeCatalogue;
using testing::FakeSoap;
using testing::Number;

// Falls back to the working directory when QUILLON_SOURCE_DIR is unset, so the data files are then
// found only when the tests run from the source root.
std::string Testdata(const std::string& name) {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  return testing::ReadFile(std::string(src ? src : ".") + "/core/send/testdata/market/" + name);
}

class DataMarketTest : public ::testing::Test {
 protected:
  // The factory ignores the stop token and makes a new FakeSoap for each connection; all of them
  // answer from the one catalogue_, so the tests steer every request through that member.
  DataMarketTest() : market_([this](std::stop_token) { return std::make_unique<FakeSoap>(catalogue_); }, "k3y!") {
    TMarketQuery q;
    q.AccessCode = "58";
    q.AccountID = "A1001";
    // The expected pages in the tests below assume 50 rows a page; the fetch test confirms this by
    // reading PageItems back from the request.
    q.PageItems = kMarketPageItems;
    q.KeyWord = "+(餐饮)";
    q.PageIndex = 1;
    q.Fields = "id,name,mobile";
    market_.SetQuery(q);
  }
  // PageIndex and EndIndex of the last request.
  std::pair<int, int> LastPages() const {
    // Reads the document of the most recent request; a missing or non-numeric element yields -1,
    // so a request without EndIndex shows up as a mismatch instead of a crash.
    auto root = ParseFirstTag(catalogue_.calls.back().second);
    return {ToIntDef(root->ChildText("PageIndex"), -1), ToIntDef(root->ChildText("EndIndex"), -1)};
  }

  // Members are built in declaration order: the folder exists before its error log, and catalogue_
  // exists before market_, whose factory refers to it.
  testing::UserFolder folder_;
  testing::ScopedErrorLog log_{folder_.dir() + "Error.Log"};
  FakeCatalogue catalogue_;
  TSMSDataMarket market_;
};

// With 50-row pages, 50..60 traces as StartPage (50-1)/50+1 = 1, Offset (50-1)%50 = 49 and EndPage
// (60-1)/50+1 = 2, so the fetch skips 49 rows of page 1. Likewise 100..101 gives pages 2 to 3 with
// offset 49.
TEST(DataMarketRange, PagesAndOffsetOfARange) {
  struct Case {
    int first, last, start, offset, end;
  } cases[] = {
      {1, 50, 1, 0, 1},      // one whole page asks for that page alone
      {50, 60, 1, 49, 2},    // the last row of page 1 and ten of page 2
      {51, 100, 2, 0, 2},
      {1, 51, 1, 0, 2},
      {100, 101, 2, 49, 3},
      {7, 7, 1, 6, 1},
  };
  for (const Case& c : cases) {
    const TMarketRange r = MarketFetchRange(c.first, c.last);
    EXPECT_EQ(r.StartPage, c.start) << c.first << ".." << c.last;
    EXPECT_EQ(r.Offset, c.offset) << c.first << ".." << c.last;
    EXPECT_EQ(r.EndPage, c.end) << c.first << ".." << c.last;
  }
}

// Each fetch must use action 911 and request exactly the pages of its range. Only the rows inside
// the range are kept, in order. For 110..130 over 120 rows, (110-1)/50+1 = 3 and (130-1)/50+1 = 3,
// so one page is asked for and rows 110 to 120 are kept.
TEST_F(DataMarketTest, FetchAsksForThePagesOfTheRangeAndKeepsItsRows) {
  catalogue_.rows = 120;
  struct Case {
    int first, last, page, end, kept_first, kept_last;
  } cases[] = {
      {1, 50, 1, 1, 1, 50},
      {50, 60, 1, 2, 50, 60},
      {51, 100, 2, 2, 51, 100},
      {1, 51, 1, 2, 1, 51},
      {110, 130, 3, 3, 110, 120},  // beyond the rows that exist: only those
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(market_.FetchNumbers(c.first, c.last).Ok);
    EXPECT_EQ(catalogue_.calls.back().first, 911);
    EXPECT_EQ(LastPages(), std::make_pair(c.page, c.end)) << c.first << ".." << c.last;
    std::vector<std::string> expected;
    for (int row = c.kept_first; row <= c.kept_last; ++row) expected.push_back(Number(row));
    EXPECT_EQ(market_.NumbersText(), JoinLines(expected)) << c.first << ".." << c.last;
  }
  // The request carries the search's key word and asks for the numbers only.
  auto root = ParseFirstTag(catalogue_.calls.back().second);
  EXPECT_EQ(root->ChildText("KeyWord"), "+(餐饮)");
  EXPECT_EQ(root->ChildText("Fields"), "mobile");
  EXPECT_EQ(root->ChildText("PageItems"), "50");
  // Held Base64-encoded, never as plain text.
  EXPECT_EQ(market_.FetchedNumbers().find("139"), std::string::npos);
}

// Covers a transport error, a truncated zlib stream, a refusal packed inside a valid stream, and a
// reply that was never compressed. Each must fail with a message naming the cause and leave the
// list from the earlier 1..3 fetch exactly as it was.
TEST_F(DataMarketTest, AFailedFetchKeepsTheListAndSaysWhy) {
  catalogue_.rows = 10;
  ASSERT_TRUE(market_.FetchNumbers(1, 3).Ok);
  const std::string before = market_.FetchedNumbers();
  struct Case {
    const char* what;
    std::function<std::string(int)> reply;
    std::string message;  // part of the status text
  } cases[] = {
      {"dropped", [](int) -> std::string { throw TServiceError(TServiceError::Kind::Transport, "reset"); },
       "网络"},
      {"cut short", [](int) { return Testdata("numbers-cut.zz"); }, "zlib"},
      {"refused", [](int) { return Testdata("refused.xml.zz"); }, "用户认证失败"},
      {"not compressed", [](int) { return std::string("<ActionInfo/>"); }, "zlib"},
  };
  for (const Case& c : cases) {
    catalogue_.reply = c.reply;
    const TMarketStatus status = market_.FetchNumbers(1, 5);
    EXPECT_FALSE(status.Ok) << c.what;
    EXPECT_NE(status.Message.find(c.message), std::string::npos) << c.what << ": " << status.Message;
    EXPECT_EQ(market_.FetchedNumbers(), before) << c.what;
  }
  EXPECT_NE(log_.Text().find("数据营销,号码获取错误:"), std::string::npos);
}

// The second argument bounds the unpacked size; the 60-number reply needs more than 1000 bytes
// once unpacked, so it is refused. The same bytes are accepted without the bound.
TEST(DataMarketNumbersReply, RepliesCompressedByAnotherProgram) {
  const std::vector<std::string> numbers = ParseMarketNumbersReply(Testdata("numbers.xml.zz"));
  ASSERT_EQ(numbers.size(), 60u);
  EXPECT_EQ(numbers.front(), "13900000001");
  EXPECT_EQ(numbers.back(), "13900000060");
  EXPECT_THROW(ParseMarketNumbersReply(Testdata("numbers-cut.zz")), TServiceError);
  EXPECT_THROW(ParseMarketNumbersReply(Testdata("refused.xml.zz")), TServiceError);
  // What unpacks beyond the bound is refused, not unpacked.
  EXPECT_THROW(ParseMarketNumbersReply(Testdata("numbers.xml.zz"), 1000), TServiceError);
}

// Row numbers count across pages: on page 3 with 50 rows a page, the first item gets (3-1)*50+1 =
// 101. Elements other than item add no row, and an empty item still counts as a row. A reply
// without MsgCode 100 reports Ok false with zero totals, even when it carries TotalRecords.
TEST(DataMarketSearchReply, RepliesAsRead) {
  const std::string ok = "<ResultInfo><MsgCode>100</MsgCode><MsgInfo>成功</MsgInfo></ResultInfo>";
  struct Case {
    const char* what;
    std::string reply;
    int page;
    bool ok;
    int records, pages;
    std::vector<int> row_numbers;
    std::string first_name;
  } cases[] = {
      {"items", "<ActionInfo>" + ok +
                    "<TotalRecords>2</TotalRecords><TotalPages>1</TotalPages><Records>"
                    "<item><name>张三</name><comp>甲&amp;乙</comp><mobile>13900000001</mobile></item>"
                    "<item><name>李四</name></item><other/></Records></ActionInfo>",
       1, true, 2, 1, {1, 2}, "张三"},
      {"page 3", "<ActionInfo>" + ok +
                     "<TotalRecords>260</TotalRecords><TotalPages>6</TotalPages><Records>"
                     "<item><name>a</name></item><item/><item/></Records></ActionInfo>",
       3, true, 260, 6, {101, 102, 103}, "a"},
      {"missing elements", "<ActionInfo>" + ok + "</ActionInfo>", 1, true, 0, 0, {}, ""},
      {"refused", "<ActionInfo><ResultInfo><MsgCode>300</MsgCode><MsgInfo>用户认证失败</MsgInfo></ResultInfo>"
                  "<TotalRecords>9</TotalRecords></ActionInfo>",
       1, false, 0, 0, {}, ""},
      {"no code", "<ActionInfo><TotalRecords>9</TotalRecords></ActionInfo>", 1, false, 0, 0, {}, ""},
      {"not XML", "Server error", 1, false, 0, 0, {}, ""},
  };
  for (const Case& c : cases) {
    const TMarketSearchReply r = ParseMarketSearchReply(c.reply, c.page);
    EXPECT_EQ(r.Ok, c.ok) << c.what;
    EXPECT_EQ(r.TotalRecords, c.records) << c.what;
    EXPECT_EQ(r.TotalPages, c.pages) << c.what;
    std::vector<int> numbers;
    for (const auto& row : r.Rows) numbers.push_back(row.RowNo);
    EXPECT_EQ(numbers, c.row_numbers) << c.what;
    if (!r.Rows.empty()) {
      EXPECT_EQ(r.Rows[0].name, c.first_name) << c.what;
    }
  }
  const TMarketSearchReply items = ParseMarketSearchReply(cases[0].reply, 1);
  EXPECT_EQ(items.Rows[0].comp, "甲&乙");
  EXPECT_EQ(items.Rows[0].mobile, "13900000001");
}

// 120 rows over 50-row pages gives 3 pages. Shown mobiles hide their middle four digits, and an
// index past the page yields an empty row with RowNo 0. A page number past the end is clamped to
// the last page, and the request asks for that page alone.
TEST_F(DataMarketTest, PagesAreCachedAndShownMasked) {
  catalogue_.rows = 120;
  ASSERT_TRUE(market_.GoFirst().Ok);
  EXPECT_EQ(market_.TotalRecords(), 120);
  EXPECT_EQ(market_.TotalPages(), 3);
  EXPECT_EQ(market_.RowCount(), 50);
  TDataMarketInfo row = market_.GetRow(0);
  EXPECT_EQ(row.RowNo, 1);
  EXPECT_EQ(row.name, "联系人1");
  EXPECT_EQ(row.mobile, "13900****01");
  EXPECT_EQ(market_.GetRow(50).RowNo, 0);  // beyond the page: empty

  // Beyond the last page: the last page, 20 rows.
  ASSERT_TRUE(market_.GoToPage(9).Ok);
  EXPECT_EQ(market_.CurrentPage(), 3);
  EXPECT_EQ(market_.RowCount(), 20);
  EXPECT_EQ(LastPages(), std::make_pair(3, 3));
  row = market_.GetRow(19);
  EXPECT_EQ(row.RowNo, 120);
  EXPECT_EQ(row.mobile, "13900****20");

  // A page seen before asks nothing.
  const size_t calls = catalogue_.calls.size();
  ASSERT_TRUE(market_.GoToPage(1).Ok);
  EXPECT_EQ(market_.RowCount(), 50);
  EXPECT_EQ(market_.GetRow(49).RowNo, 50);
  EXPECT_EQ(catalogue_.calls.size(), calls);

  // A new query forgets the pages.
  market_.SetQuery(market_.Query());
  EXPECT_FALSE(market_.IsCached(1));
}

// A failed page is not cached and does not replace the page shown. Setting reply to nullptr
// restores the fake's default answers, after which page 3 loads normally.
TEST_F(DataMarketTest, APageThatFailsLeavesThePageShownBefore) {
  catalogue_.rows = 120;
  ASSERT_TRUE(market_.GoToPage(2).Ok);
  catalogue_.reply = [](int) -> std::string { throw TServiceError(TServiceError::Kind::Transport, "reset"); };
  EXPECT_FALSE(market_.GoToPage(3).Ok);
  EXPECT_FALSE(market_.IsCached(3));
  EXPECT_EQ(market_.CurrentPage(), 2);
  EXPECT_EQ(market_.RowCount(), 50);
  const std::vector<TDataMarketInfo> rows = market_.ShownRows();
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front().RowNo, 51);
  EXPECT_EQ(rows.front().mobile, "13900****51");
  catalogue_.reply = nullptr;
  ASSERT_TRUE(market_.GoToPage(3).Ok);
  EXPECT_EQ(market_.ShownRows().back().RowNo, 120);
}

// Each case resets the query so that GoFirst sends a new request instead of reading the cache. The
// dropped case expects no particular log text, because an empty string is found in any log.
TEST_F(DataMarketTest, AFailedSearchSaysWhyAndLogsTheServersWords) {
  struct Case {
    const char* what;
    std::function<std::string(int)> reply;
    std::string message;
    std::string logged;
  } cases[] = {
      {"refused",
       [](int) {
         return std::string("<ActionInfo><ResultInfo><MsgCode>301</MsgCode><MsgInfo>帐户已停用</MsgInfo>"
                            "</ResultInfo></ActionInfo>");
       },
       "帐户已停用", "数据营销,查询错误代码:301"},
      {"dropped", [](int) -> std::string { throw TServiceError(TServiceError::Kind::Timeout, "slow"); }, "网络",
       ""},
      {"garbage", [](int) { return std::string("<<<"); }, "无法识别", "数据营销,数据解析错误:"},
  };
  for (const Case& c : cases) {
    catalogue_.reply = c.reply;
    market_.SetQuery(market_.Query());
    const TMarketStatus status = market_.GoFirst();
    EXPECT_FALSE(status.Ok) << c.what;
    EXPECT_NE(status.Message.find(c.message), std::string::npos) << c.what << ": " << status.Message;
    EXPECT_FALSE(market_.IsCached(1)) << c.what;
    EXPECT_EQ(market_.RowCount(), 0) << c.what;
    EXPECT_NE(log_.Text().find(c.logged), std::string::npos) << c.what;
  }
  // The server's MsgInfo is logged as its own entry, apart from the line carrying the code.
  EXPECT_NE(log_.Text().find("数据营销,查询错误信息:帐户已停用"), std::string::npos);
}

}  // namespace
}  // namespace quillon
