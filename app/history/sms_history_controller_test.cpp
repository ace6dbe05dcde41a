/*
 * Tests the SMS history page against a fresh user folder and database. BuildHistoryQuery turns a
 * filter and today's date into SQL, which the HistoryDbTest helpers run and read back as rows.
 * HistoryRowRules decides each row's buttons. BuildHistoryDetails and the export functions turn a
 * row plus its files in the user's sms folder into text. TSMSHistoryController ties all of these
 * to a FakeView. Controller tests run its queued work through a QueueDispatcher and wait for it
 * with Settle before checking what the view, message boxes and service callbacks recorded.
 * Expected IDs and texts rest on the rows that InsertOld, InsertNew and WriteMixedFixture store.
 */
#include "app/history/sms_history_controller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "core/config/status_names.h"
#include "core/db/sent_journal.h"
#include "core/send/send_log.h"
#include "core/ui/dispatcher.h"
#include "history_fixture.h"
#include "platform/encoding.h"
#include "platform/file_lock.h"
#include "send_test_support.h"

namespace quillon {
namespace {

using namespace std::chrono;
using testing::InsertNew;
using testing::InsertOld;
using testing::WriteSmsFile;

// Builds a calendar date from plain numbers so the case tables stay short; nothing here checks
// that month and day are in range.
year_month_day Day(int y, unsigned m, unsigned d) { return year{y} / month{m} / day{d}; }

// Puts CR LF after every line, the last one included, which is how the expected details and export
// text end; an empty list gives an empty string.
std::string CrLf(std::initializer_list<std::string_view> lines) {
  std::string out;
  // `(out += l)` returns the string itself, so the terminator is appended right after the line in
  // the same statement.
  for (std::string_view l : lines) (out += l) += "\r\n";
  return out;
}

// Each test gets its own user folder and a connection opened in it; `db_` is declared after
// `folder_`, so the folder is fully built before `Open` is called.
class HistoryDbTest : public ::testing::Test {
 protected:
  // The rows of a query as the list would show them.
  std::vector<THistoryRow> Run(const THistoryFilter& filter, year_month_day today) {
    // A refused filter has no query: the EXPECT prints the refusal text, and the helper returns no
    // rows instead of dereferencing an empty optional.
    const THistoryQueryResult built = BuildHistoryQuery(filter, today);
    EXPECT_TRUE(built.Query) << built.Refusal;
    if (!built.Query) return {};
    // The SQL and the values bound to it come from the same built query, so the values line up
    // with the placeholders BuildHistoryQuery wrote.
    db::Statement st = db_.Prepare(built.Query->Sql);
    st.BindAll(built.Query->Values);
    std::vector<THistoryRow> rows;
    while (st.Step()) {
      // Columns are read by name and always as text, counts such as SendMobiles included, so a
      // change in the SELECT's column order does not break the tests.
      const auto v = [&](const char* name) { return st.Text(std::string_view(name)); };
      // The braces fill THistoryRow's members in declaration order; later tests read the
      // `sms_type` column as SmsType and `phone_file` as PhoneFile.
      rows.push_back({v("ID"), v("ShowContent"), v("Types"), v("SendMobiles"), v("SuccMobiles"), v("FailMobiles"),
                      v("UndealtMobiles"), v("SendTime"), v("SendMark"), v("sms_type"), v("Mark"),
                      v("phone_file")});
    }
    return rows;
  }
  // Keeps only the IDs, in query order, so the period cases can compare the list order directly.
  std::vector<std::string> Ids(const THistoryFilter& filter, year_month_day today) {
    std::vector<std::string> ids;
    for (const THistoryRow& r : Run(filter, today)) ids.push_back(r.ID);
    return ids;
  }

  testing::UserFolder folder_;
  db::Connection db_ = folder_.Open();
};

// ------------------------------------------------------------------ query

TEST_F(HistoryDbTest, EachPeriodCoversItsDaysWholeNewestFirst) {
  // The times sit just on either side of day, week and month edges. Old record IDs are 100 plus
  // the index, so "100" is 2024-04-30 23:59:59 and "111" is 2024-06-01 00:00:00.
  const char* times[] = {
      "2024-04-30 23:59:59", "2024-05-01 00:00:00", "2024-05-12 23:59:59", "2024-05-13 00:00:00",
      "2024-05-15 00:00:00", "2024-05-15 23:59:59", "2024-05-16 00:00:00", "2024-05-16 23:59:59",
      "2024-05-19 23:59:59", "2024-05-20 00:00:00", "2024-05-31 23:59:59", "2024-06-01 00:00:00",
  };
  for (int i = 0; i < static_cast<int>(std::size(times)); ++i) {
    InsertOld(db_, {100 + i, "GroupSend", "内容", times[i], 1, 0});
  }
  // New-style rows are listed under their group ID ("G15", "G14"), mixed in time order with the
  // old records.
  InsertNew(db_, {"m1", "G15", "GroupSend", "内容", "2024-05-15 10:00:00", 1, 1});
  InsertNew(db_, {"m2", "G14", "GroupSend", "内容", "2024-05-14 10:00:00", 1, 1});

  using P = THistoryPeriod;
  // Worked example: on 2024-05-15, "today" keeps 105 (23:59:59), G15 (10:00) and 104 (00:00:00),
  // newest first. The week runs Monday 13 to Sunday 19 whichever of those days is today, so 103
  // through 108 are kept while 102 and 109 are not. The month keeps 101 through 110. A range
  // ignores today and includes its end day whole, so 107 (16th, 23:59:59) is in.
  const struct {
    const char* what;
    THistoryFilter filter;
    year_month_day today;
    std::vector<std::string> ids;
  } cases[] = {
      {"当天", {P::kToday}, Day(2024, 5, 15), {"105", "G15", "104"}},
      {"本周 on a Sunday", {P::kThisWeek}, Day(2024, 5, 19), {"108", "107", "106", "105", "G15", "104", "G14", "103"}},
      {"本周 on a Monday", {P::kThisWeek}, Day(2024, 5, 13), {"108", "107", "106", "105", "G15", "104", "G14", "103"}},
      {"本月", {P::kThisMonth}, Day(2024, 5, 15),
       {"110", "109", "108", "107", "106", "105", "G15", "104", "G14", "103", "102", "101"}},
      {"任意时间段 with its end day", {P::kRange, Day(2024, 5, 14), Day(2024, 5, 16)}, Day(2024, 1, 1),
       {"107", "106", "105", "G15", "104", "G14"}},
      {"任意时间段 of one day", {P::kRange, Day(2024, 4, 30), Day(2024, 4, 30)}, Day(2024, 1, 1), {"100"}},
  };
  // SCOPED_TRACE tags any failure with the case's label, because all cases share one EXPECT.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Ids(c.filter, c.today), c.ids);
  }
}

// A range is refused when either end is missing or the end is before the start.
// RefusedForMissingDate is true only for the missing cases; FindLoadsTheFilterOrSaysWhyNot shows
// the controller then moving focus to the start date.
TEST(HistoryQueryTest, ARangeNeedsBothDaysInOrder) {
  using P = THistoryPeriod;
  const struct {
    THistoryFilter filter;
    const char* refusal;
    bool missing;
  } cases[] = {
      {{P::kRange, std::nullopt, Day(2024, 5, 1)}, "请您选择时间段!", true},
      {{P::kRange, Day(2024, 5, 1), std::nullopt}, "请您选择时间段!", true},
      {{P::kRange, Day(2024, 5, 2), Day(2024, 5, 1)}, "结束日期不能小于开始日期!", false},
  };
  for (const auto& c : cases) {
    // Today's date plays no part for a range; any day would give the same refusal.
    const THistoryQueryResult r = BuildHistoryQuery(c.filter, Day(2024, 5, 15));
    EXPECT_FALSE(r.Query);
    EXPECT_EQ(r.Refusal, c.refusal);
    EXPECT_EQ(r.RefusedForMissingDate, c.missing);
  }
}

// Six old kinds and three new kinds are stored, each with its own type name as content. That way
// the first map can key each row by SendMark plus content and check the display name put in Types.
TEST_F(HistoryDbTest, EachKindOfTheTypeBoxAndItsName) {
  const char* today = "2024-05-15 09:00:00";
  int id = 1;
  for (const char* type : {"GroupSend", "CustSend", "CustPerson", "CustExcel", "mmsSend", "CustBirth"}) {
    InsertOld(db_, {id++, type, type, today, 1, 0});
  }
  // InsertNew gets the same string as message ID, group, type and content, so each new row is
  // still unique by group.
  for (const char* type : {"GroupSend", "WapPush", "Market"}) InsertNew(db_, {type, type, type, type, today, 1, 1});

  std::map<std::string, std::string> names;
  // "Old GroupSend" and "New GroupSend" share their content, so the SendMark prefix is what keeps
  // them apart as map keys.
  for (const THistoryRow& r : Run({}, Day(2024, 5, 15))) names[r.SendMark + " " + r.ShowContent] = r.Types;
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"Old GroupSend", "短信发送"},
                                                       {"Old CustSend", "短信发送"},
                                                       {"Old CustPerson", "个性化"},
                                                       {"Old CustExcel", "个性化"},
                                                       {"Old mmsSend", "彩信发送"},
                                                       {"Old CustBirth", "生日短信"},
                                                       {"New GroupSend", "短信发送"},
                                                       {"New WapPush", "WapPush"},
                                                       {"New Market", "数据营销"}}));

  // Index 0 of the type box matches every kind. Each later index selects the sms_type values
  // listed for it; for example, index 2 takes both CustPerson and CustExcel, which share one
  // display name.
  const std::set<std::string> by_index[] = {
      {"GroupSend", "CustSend", "CustPerson", "CustExcel", "mmsSend", "CustBirth", "WapPush", "Market"},
      {"GroupSend", "CustSend"},
      {"CustPerson", "CustExcel"},
      {"mmsSend"},
      {"WapPush"},
      {"Market"},
      {"CustBirth"},
  };
  // The loop bound follows the table's size, so every entry here must have a matching name in
  // kHistoryTypes for the trace label.
  for (int index = 0; index < static_cast<int>(std::size(by_index)); ++index) {
    SCOPED_TRACE(kHistoryTypes[index]);
    std::set<std::string> types;
    // The filter's fields are, in order, period, begin day, end day and type-box index; the
    // content text follows at 179.
    for (const THistoryRow& r : Run({THistoryPeriod::kToday, {}, {}, index}, Day(2024, 5, 15))) {
      types.insert(r.SmsType);
    }
    EXPECT_EQ(types, by_index[index]);
  }
}

// Each content filter is a substring taken literally. A quote must not break the SQL, `%` and `_`
// must not act as LIKE wildcards, and a backslash must not escape anything. So "_" finds only rows
// with an underscore (not "axb"), and "%" finds only the row that contains a percent sign.
TEST_F(HistoryDbTest, TheContentFilterMatchesItsTextLiterally) {
  const char* today = "2024-05-15 09:00:00";
  const char* contents[] = {"It's 八折", "满100减50%", "满100减50", "a_b", "axb", "路径\\sms"};
  for (int i = 0; i < static_cast<int>(std::size(contents)); ++i) InsertOld(db_, {i + 1, "GroupSend", contents[i], today, 1, 0});
  // A new-style row with "a_b" inside longer text checks that the content filter applies to group
  // rows too, and matches mid-string.
  InsertNew(db_, {"m1", "G1", "GroupSend", "新品a_b上市", today, 1, 1});

  const struct {
    const char* filter;
    std::set<std::string> found;
  } cases[] = {
      {"'", {"It's 八折"}},
      {"%", {"满100减50%"}},
      {"50%", {"满100减50%"}},
      {"_", {"a_b", "新品a_b上市"}},
      {"a_b", {"a_b", "新品a_b上市"}},
      {"\\", {"路径\\sms"}},
      {"满100", {"满100减50%", "满100减50"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    std::set<std::string> found;
    for (const THistoryRow& r : Run({THistoryPeriod::kToday, {}, {}, 0, c.filter}, Day(2024, 5, 15))) {
      found.insert(r.ShowContent);
    }
    EXPECT_EQ(found, c.found);
  }
}

TEST_F(HistoryDbTest, OldRecordsAndNewGroupsAsTheListShowsThem) {
  const char* today = "2024-05-15 09:00:00";
  // Record 1's last field is "2", which the assertion message below calls resent. That is why only
  // three of the four old-and-new entries are listed.
  InsertOld(db_, {1, "GroupSend", "已重发", today, 3, 0, "", "", "", "2"});
  // Empty content shows as the padded placeholder text. The fifth and sixth fields become the
  // success and fail counts, so this record's send count is 3 + 2 = 5.
  InsertOld(db_, {2, "GroupSend", "", "2024-05-15 08:00:00", 3, 2, "【签名】", "list2"});
  InsertOld(db_, {3, "GroupSend", "旧库导入", "2024-05-15 07:00:00", 1, 0, "", "", "", ""});
  // Two packets of two pages each, one of them with undealt numbers.
  InsertNew(db_, {"a0", "G", "GroupSend", "两包两页", "2024-05-15 10:00:00", 100, 90, 10, 0});
  InsertNew(db_, {"a1", "G", "GroupSend", "两包两页", "2024-05-15 10:00:00", 100, 95, 5, 0});
  InsertNew(db_, {"b0", "G", "GroupSend", "两包两页", "2024-05-15 10:00:00", 50, 40, 0, 10});
  InsertNew(db_, {"b1", "G", "GroupSend", "两包两页", "2024-05-15 10:00:00", 50, 50, 0, 0});

  const std::vector<THistoryRow> rows = Run({}, Day(2024, 5, 15));
  ASSERT_EQ(rows.size(), 3u) << "the resent record is not listed";
  const THistoryRow& group = rows[0];
  EXPECT_EQ(group.ID, "G");
  EXPECT_EQ(group.SendMark, "New");
  EXPECT_EQ(group.SendMobiles, "300");
  EXPECT_EQ(group.SuccMobiles, "275");
  EXPECT_EQ(group.FailMobiles, "15");
  EXPECT_EQ(group.UndealtMobiles, "10");
  // A group row carries no signature mark and no phone file; those columns come back empty rather
  // than missing.
  EXPECT_EQ(group.Mark, "");
  EXPECT_EQ(group.PhoneFile, "");

  const THistoryRow& old = rows[1];
  EXPECT_EQ(old.ID, "2");
  EXPECT_EQ(old.SendMark, "Old");
  EXPECT_EQ(old.ShowContent, "       请参看详细信息");
  EXPECT_EQ(old.SendMobiles, "5");
  EXPECT_EQ(old.SuccMobiles, "3");
  EXPECT_EQ(old.FailMobiles, "2");
  EXPECT_EQ(old.UndealtMobiles, "0");
  EXPECT_EQ(old.Mark, "【签名】");
  EXPECT_EQ(old.PhoneFile, "list2");
  // A record the older product stored without a result is still a send.
  EXPECT_EQ(rows[2].ShowContent, "旧库导入");
}

// ------------------------------------------------------------------ row rules

TEST(HistoryRowRulesTest, WhatEachRowAllows) {
  // Read from the table below: failure style is on whenever the fail count is not "0", and an
  // empty or non-numeric count counts as failure. Resend needs a positive fail count and a kind
  // other than MMS or data marketing. For New rows it also needs an undealt count of "0" or empty
  // and a certain result. Details show only for New rows that are not uncertain. Export is allowed
  // only for Old rows.
  const struct {
    const char* mark;
    const char* types;
    const char* fail;
    const char* undealt;
    bool uncertain;
    THistoryButtons expected;  // failure style, resend, details shown, export
  } cases[] = {
      {"Old", "短信发送", "0", "0", false, {false, false, false, true}},
      {"Old", "短信发送", "3", "0", false, {true, true, false, true}},
      {"Old", "短信发送", "", "0", false, {true, false, false, true}},
      {"Old", "短信发送", "x", "0", false, {true, false, false, true}},
      {"Old", "短信发送", "3", "0", true, {true, true, false, true}},
      {"Old", "个性化", "3", "0", false, {true, true, false, true}},
      {"Old", "生日短信", "3", "0", false, {true, true, false, true}},
      {"Old", "彩信发送", "3", "0", false, {true, false, false, true}},
      {"Old", "彩信发送", "0", "0", false, {false, false, false, true}},
      {"New", "短信发送", "3", "0", false, {true, true, true, false}},
      {"New", "短信发送", "3", "", false, {true, true, true, false}},
      {"New", "短信发送", "3", "2", false, {true, false, true, false}},
      {"New", "短信发送", "3", "x", false, {true, false, true, false}},
      {"New", "短信发送", "3", "0", true, {true, false, false, false}},
      {"New", "短信发送", "0", "0", false, {false, false, true, false}},
      {"New", "短信发送", "", "0", false, {true, false, true, false}},
      {"New", "短信发送", "x", "0", false, {true, false, true, false}},
      {"New", "WapPush", "3", "0", false, {true, true, true, false}},
      {"New", "数据营销", "3", "0", false, {true, false, true, false}},
      {"New", "数据营销", "3", "0", true, {true, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mark) + " " + c.types + " fail '" + c.fail + "' undealt '" + c.undealt + "'" +
                 (c.uncertain ? " uncertain" : ""));
    THistoryRow row;
    row.SendMark = c.mark;
    row.Types = c.types;
    row.FailMobiles = c.fail;
    row.UndealtMobiles = c.undealt;
    // The second argument is the row's uncertain flag; Old rows keep resend even when it is set.
    const THistoryButtons b = HistoryRowRules(row, c.uncertain);
    EXPECT_EQ(b.FailureStyle, c.expected.FailureStyle);
    EXPECT_EQ(b.ResendEnabled, c.expected.ResendEnabled);
    EXPECT_EQ(b.DetailsShown, c.expected.DetailsShown);
    EXPECT_EQ(b.ExportEnabled, c.expected.ExportEnabled);
  }
}

// ------------------------------------------------------------------ details

class HistoryDetailsTest : public HistoryDbTest {
 protected:
  // The names map status codes to the text shown beside failed numbers. WriteMixedFixture stores
  // the records and files that the details tests look up: IDs 1 to 4, G-GRP, G-WAP and G-MKT.
  HistoryDetailsTest() {
    names_.Replace({{"1", "发送失败"}, {"2", "等待发送"}});
    testing::WriteMixedFixture(db_, folder_.dir());
  }
  // A new TSMSDataLog is built on every call, so each call reads the sms files as they are at that
  // moment, including ones a test just rewrote.
  std::string Details(const THistoryRow& row) {
    TSMSDataLog log(db_, folder_.dir());
    return BuildHistoryDetails(row, log, folder_.dir(), names_);
  }
  // Finds a row through the default filter on 2024-05-15. If the ID is absent, it records a
  // failure and returns an empty row, so the test goes on and reports rather than crashing.
  THistoryRow Row(const std::string& id) {
    for (THistoryRow& r : Run({}, Day(2024, 5, 15))) {
      if (r.ID == id) return r;
    }
    ADD_FAILURE() << "no row " << id;
    return {};
  }

  TStatusNameList names_;
};

TEST_F(HistoryDetailsTest, EachKindFromItsFiles) {
  const struct {
    const char* id;
    std::string text;
  } cases[] = {
      {"1", CrLf({"[短信内容]", "周末全场八折", "", "[定时时间]", "2024-05-15 12:00:00", "", "[短信签名]", "【百货】", "",
                  "[失败号码] = 1 个", "13800000002"})},
      {"2", CrLf({"[短信内容]", "       请参看详细信息", "", "[定时时间]", "", "", "[短信签名]", "", "",
                  "[发送号码] = 1 个", "号码: 13800000011", "内容: 张三您好\r\n欢迎光临", ""})},
      {"3", CrLf({"[彩信标题]", "标题:新品上市", "", "[定时发送]", "2024-05-16 08:00:00", "", "[发送号码] = 2 个",
                  "13900000021", "13900000022", ""})},
      {"4", CrLf({"[生日内容]", "生日快乐", "", "[短信签名]", "【百货】", "", "[失败号码] = 1 个", "定时: 2024-05-15",
                  "名称: 王五", "内容: 王五生日快乐", "", "[成功号码] = 1 个", "定时: 2024-05-15", "号码: 13800000051",
                  "内容: 李四生日快乐", ""})},
      {"G-GRP", CrLf({"[发送内容]", "会员日满100减20", "", "[定时时间]", "", "", "[PushURL]", "", "",
                      "[失败号码] = 1 个", "13800000041 === 发送失败"})},
      {"G-WAP", CrLf({"[发送内容]", "点击查看新品", "", "[定时时间]", "", "", "[PushURL]", "http://wap.example/new", ""})},
      // A marketing group's numbers are masked.
      {"G-MKT", CrLf({"[发送内容]", "限时优惠，到店有礼", "", "[定时时间]", "", "", "[PushURL]", "", "",
                      "[失败号码] = 2 个", "13800****31 === 发送失败", "13800****32 === 等待发送"})},
  };
  // In every case the count in a numbers heading equals the number of entries listed under it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Details(Row(c.id)), c.text);
  }

  // The failed side of an MMS record and an older group send without failures.
  THistoryRow mms = Row("3");
  // Raising the fail count moves an MMS record's details to the not-succeeded section, which is
  // read from the [FailMobile] part of the rewritten file.
  mms.FailMobiles = "1";
  WriteSmsFile(folder_.dir(), "mms1.lst", "[SendMobile]\r\nMobile=13900000021\r\n[FailMobile]\r\nMobile=13900000022\r\n");
  EXPECT_EQ(Details(mms), CrLf({"[彩信标题]", "标题:新品上市", "", "[未成功的号码] = 1 个", "13900000022", ""}));
  // With no failures, an older group send lists all of its send numbers instead. Only the text
  // from that heading on is compared, so `Details` runs twice.
  THistoryRow group = Row("1");
  group.FailMobiles = "0";
  EXPECT_EQ(Details(group).substr(Details(group).find("[发送号码]")),
            CrLf({"[发送号码] = 2 个", "13800000001", "13800000003"}));
}

// A send cut off by the program's end keeps its rows as stored (their
// numbers failed, no failed-number file yet): the details say that the
// result is unknown, which is why no number is listed and none resent.
TEST_F(HistoryDetailsTest, AnInterruptedSendSaysItsResultIsUnknown) {
  // The details body that both cases share; they differ only in what comes before it and in the
  // failed section.
  const std::string body = CrLf({"[发送内容]", "今晚八点开播", "", "[定时时间]", "", "", "[PushURL]", "", ""});
  const struct {
    const char* what;
    int is_send;  // the second packet's state
    std::string text;
  } cases[] = {
      {"cut off while submitting", 3,
       CrLf({kInterruptedHeading, kInterruptedText, ""}) + body + CrLf({"[失败号码] = 1 个"})},
      {"refused by the service", 2, body + CrLf({"[失败号码] = 1 个", "13800000062"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases reuse the same message IDs, so the group's packets are deleted first to stop the
    // inserts from colliding or piling up.
    db_.Execute("delete from v_SMS_SendNew where GroupID = 'G-CUT'");
    // The first packet holds one number, stored as succeeded; only the second packet's state
    // changes between cases.
    testing::InsertNew(db_, {"m-cut-0", "G-CUT", "GroupSend", "今晚八点开播", "2024-05-15 09:50:00", 1, 1, 0, 0, 1});
    testing::InsertNew(db_, {"m-cut-1", "G-CUT", "GroupSend", "今晚八点开播", "2024-05-15 09:50:00", 1, 0, 1, 0,
                             c.is_send});
    // Only the refused case writes a .fail file, so the interrupted case has no number it could
    // list.
    if (c.is_send == 2) WriteSmsFile(folder_.dir(), "m-cut-1.fail", "13800000062\r\n");
    EXPECT_EQ(Details(Row("G-CUT")), c.text);
  }
}

// A record's numbers not known to be sent are listed by state: those not
// sent under the failed heading, and apart from them, under "[结果不确定]",
// those that left without an answer (the row's failed count holds both).
// A list send lists numbers, a birthday send each with its text, and an
// MMS record the batch its task list names.
TEST_F(HistoryDetailsTest, UncertainNumbersAreListedApartFromFailedOnes) {
  const std::string group_head = CrLf({"[短信内容]", "周末全场八折", "", "[定时时间]", "2024-05-15 12:00:00", "",
                                       "[短信签名]", "【百货】", ""});
  const std::string birth_head = CrLf({"[生日内容]", "生日快乐", "", "[短信签名]", "【百货】", ""});
  // The birthday file maps each number to a customer name and a text, and lists the numbers sent.
  const std::string birth_names =
      "[CustName]\r\n13800000051=李四\r\n13800000052=王五\r\n"
      "[CustContent]\r\n13800000051=李四生日快乐\r\n13800000052=王五生日快乐\r\n"
      "[SMSNo]\r\nDestNo=13800000051;13800000052\r\n";
  const struct {
    const char* what;
    const char* id;
    const char* file;
    std::string text;  // of the file
    std::string failed;
    std::string details;
  } cases[] = {
      {"a list send: one sent, one uncertain, one not sent", "1", "group1.lst",
       "[SMSNo]\r\nDestNo=13800000001;13800000002;13800000003\r\n[SuccNo]\r\nDestNo=13800000001\r\n"
       "[UncertainNo]\r\nb7e1=13800000002\r\n[RunTaken]\r\nb7e1=1,1\r\n",
       "2",
       group_head + CrLf({"[失败号码] = 1 个", "13800000003", "[结果不确定] = 1 个", "13800000002"})},
      {"a list send whose only doubt is uncertain", "1", "group1.lst",
       "[SMSNo]\r\nDestNo=13800000001;13800000002;13800000003\r\n[SuccNo]\r\nDestNo=13800000001;13800000003\r\n"
       "[UncertainNo]\r\n0=13800000002\r\n",
       "1", group_head + CrLf({"[结果不确定] = 1 个", "13800000002"})},
      {"a birthday send", "4", "birth1.lst",
       birth_names + "[SuccNo]\r\nDestNo=13800000051\r\n[UncertainNo]\r\nb7e1=13800000052\r\n", "1",
       birth_head + CrLf({"[结果不确定] = 1 个", "名称: 王五", "内容: 王五生日快乐", "", "[成功号码] = 1 个",
                          "号码: 13800000051", "内容: 李四生日快乐", ""})},
      {"an MMS send", "3", "mms1.lst",
       "[SendMobile]\r\nMobile=13900000023\r\n[FailMobile]\r\nMobile=13900000022\r\n"
       "[UncertainMobile]\r\nMobile=13900000021\r\nMsgID=b7e1\r\n",
       "2",
       CrLf({"[彩信标题]", "标题:新品上市", "", "[未成功的号码] = 1 个", "13900000022", "[结果不确定] = 1 个",
             "13900000021", ""})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites its record's file before reading the row, so an earlier case's content
    // cannot leak into this one.
    WriteSmsFile(folder_.dir(), c.file, c.text);
    THistoryRow row = Row(c.id);
    row.FailMobiles = c.failed;
    EXPECT_EQ(Details(row), c.details);
    // The export lists them so too.
    std::string exported;
    // The export writes the same uncertain section; only its heading is checked, since the rest of
    // the export row has its own test.
    AppendHistoryExportRow(exported, row, folder_.dir());
    EXPECT_NE(exported.find("[结果不确定] = 1 个"), std::string::npos) << exported;
  }
}

TEST_F(HistoryDetailsTest, WhatShowsWhenTheFilesAreMissingOrTheCountIsBroken) {
  const std::string head = CrLf({"[短信内容]", "周末全场八折", "", "[定时时间]", "2024-05-15 12:00:00", "", "[短信签名]",
                                 "【百货】", ""});
  THistoryRow row = Row("1");
  // With a missing file, a record with failures keeps its header and failed heading, then reports
  // that the log file could not be loaded.
  row.PhoneFile = "missing";
  EXPECT_EQ(Details(row), head + CrLf({"[失败号码] = 1 个", "", "[读取未成功号码出错,日志文件加载失败]"}));
  // With no failures, the same missing file gives the whole-file read error after the header
  // instead.
  row.FailMobiles = "0";
  EXPECT_EQ(Details(row), head + CrLf({"[日志文件读取失败]"}));
  // A fail count of -1 replaces the whole text with a single read error and no header; the
  // birthday record below behaves the same.
  row.FailMobiles = "-1";
  EXPECT_EQ(Details(row), CrLf({"", "读取日志文件失败!"}));
  THistoryRow birthday = Row("4");
  birthday.FailMobiles = "-1";
  EXPECT_EQ(Details(birthday), CrLf({"", "读取日志文件失败!"}));

  // Nothing outside the user's "sms" folder is read: a path in phone_file
  // counts by its file name only.
  WriteSmsFile(folder_.dir(), "../outside.lst", "[SMSNo]\r\nDestNo=13999999999\r\n");
  row = Row("1");
  row.PhoneFile = "../outside.lst";
  EXPECT_EQ(Details(row), head + CrLf({"[失败号码] = 1 个", "", "[读取未成功号码出错,日志文件加载失败]"}));
  // Only the final file name of this path counts, so it resolves to the record's own file in the
  // sms folder and lists its one failed number.
  row.PhoneFile = "/etc/../" + folder_.dir() + "sms/group1";
  EXPECT_EQ(Details(row), head + CrLf({"[失败号码] = 1 个", "13800000002"}));
}

// ------------------------------------------------------------------ export

std::string Iconv(const std::string& path) {
  // The export is GBK; iconv decodes it to UTF-8 so it can be compared with UTF-8 literals. A zero
  // pclose status means iconv accepted every byte. If the pipe cannot start, the result is empty.
  std::string out;
  FILE* pipe = ::popen(("iconv -f GBK -t UTF-8 '" + path + "'").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  // Reads in 4096-byte blocks until fread returns 0, appending only the bytes actually read.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  return out;
}

TEST_F(HistoryDetailsTest, TheExportIsGbkTextWithCrLf) {
  const THistoryQueryResult built = BuildHistoryQuery({}, Day(2024, 5, 15));
  ASSERT_TRUE(built.Query);
  const std::string path = folder_.dir() + "历史日志.txt";
  std::vector<int> progress;
  // The arguments are the connection, the query, the user folder, the clock, the target path, a
  // progress callback that gets the rows written so far, and a stop token. The return value is the
  // number of rows written.
  EXPECT_EQ(WriteHistoryExport(db_, *built.Query, folder_.dir(), testing::FixtureNow(), path,
                               [&](int rows) { progress.push_back(rows); }, {}),
            7);
  // The last progress report equals the total, so a progress bar set to that maximum ends full.
  EXPECT_EQ(progress.back(), 7);
  EXPECT_EQ(Iconv(path), testing::ReadFile(HISTORY_TESTDATA "/export_expected.txt"));
}

TEST_F(HistoryDbTest, AnExportedCharacterThatGbkLacksBecomesAQuestionMark) {
  InsertOld(db_, {1, "WapPush", "x", "2024-05-15 09:00:00", 1, 0});
  // The emoji appears both in the content and in the signature field, so the check covers both
  // places.
  InsertOld(db_, {2, "GroupSend", "限时😀特惠", "2024-05-15 08:00:00", 1, 0, "店😀铺"});
  const THistoryQueryResult built = BuildHistoryQuery({}, Day(2024, 5, 15));
  const std::string path = folder_.dir() + "out.txt";
  ASSERT_EQ(WriteHistoryExport(db_, *built.Query, folder_.dir(), testing::FixtureNow(), path, {}, {}), 2);
  // The export opens with its time taken from FixtureNow, two blank lines and a separator, then
  // one block per record.
  EXPECT_EQ(Iconv(path), CrLf({"导出时间：2024-05-15 10:00:00", "", "", "=========================================================",
                               "[发送类型]--短信发送 2024-05-15 08:00:00", "[内容]", "限时?特惠", "[签名]", "店?铺",
                               "[发送号码] = 1 个"}));
}

TEST_F(HistoryDbTest, AnExportThatFailsLeavesTheChosenFileAsItWas) {
  InsertOld(db_, {1, "GroupSend", "x", "2024-05-15 09:00:00", 1, 0});
  const THistoryQueryResult built = BuildHistoryQuery({}, Day(2024, 5, 15));
  const std::string path = folder_.dir() + "keep.txt";
  testing::WriteFile(path, "earlier export");
  // The stop is requested before the call, so the export throws at once, and the file already at
  // the chosen path must keep its earlier text.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_ANY_THROW(WriteHistoryExport(db_, *built.Query, folder_.dir(), testing::FixtureNow(), path, {}, stop.get_token()));
  EXPECT_EQ(testing::ReadFile(path), "earlier export");
  // A target inside a folder that does not exist also throws rather than returning a count.
  EXPECT_ANY_THROW(WriteHistoryExport(db_, *built.Query, folder_.dir(), testing::FixtureNow(),
                                      folder_.dir() + "no-such-folder/out.txt", {}, {}));
}

// ------------------------------------------------------------------ controller

// The view as the controller drives it.
struct FakeView : TSMSHistoryView {
  // Whatever the controller tells the view is stored here for the test to inspect. `loads` keeps
  // every query together with the row ID to select after loading.
  THistoryFilter filter;
  std::vector<std::pair<THistoryQuery, std::string>> loads;
  THistoryButtons row_buttons;
  bool history_on = true;
  std::string time, details, send_total, status;
  THistoryStatusKind status_kind = THistoryStatusKind::kPlain;
  // -1 marks that ShowHistoryProgress has not been called yet.
  long long progress = -1, maximum = -1;
  bool progress_shown = false;
  std::vector<THistoryRow> menus;
  // These count calls, so a test can check that focus or selection happened exactly once.
  int date_focus = 0, first_row = 0;

  THistoryFilter Filter() const override { return filter; }
  void LoadRows(const THistoryQuery& q, const std::string& id) override { loads.emplace_back(q, id); }
  void SetRowButtons(const THistoryButtons& b) override { row_buttons = b; }
  void SetHistoryButtons(bool on) override { history_on = on; }
  void ShowDetails(const std::string& t, const std::string& text) override {
    time = t;
    details = text;
  }
  void ShowSendTotal(const std::string& text) override { send_total = text; }
  void ShowHistoryStatus(const std::string& text, THistoryStatusKind kind) override {
    status = text;
    status_kind = kind;
  }
  void ShowHistoryProgress(long long p, long long m, bool visible) override {
    progress = p;
    maximum = m;
    progress_shown = visible;
  }
  void ShowStatusMenu(const THistoryRow& row) override { menus.push_back(row); }
  void FocusDateStart() override { ++date_focus; }
  void SelectFirstRow() override { ++first_row; }
};

class HistoryControllerTest : public HistoryDetailsTest {
 protected:
  HistoryControllerTest() {
    // Every service records into a fixture field so tests can read back what the controller asked
    // for. OpenWorkerDb gives work off the window thread its own connection to the same folder.
    TSMSHistoryController::Services s;
    s.OpenWorkerDb = [this] { return folder_.Open(); };
    s.UserDir = folder_.dir();
    s.Clock = [] { return testing::FixtureNow(); };
    s.StatusNames = &names_;
    s.SetNavigationEnabled = [this](bool on) { navigation_.push_back(on); };
    // Only a prompt with preset 3 gets the scripted `answer_`; every other message box answers 1.
    s.MsgBox = [this](const std::string& text, int preset, int) {
      messages_.push_back(text);
      return preset == 3 ? answer_ : 1;
    };
    s.AskExportFile = [this](const std::string& name) -> std::optional<std::string> {
      asked_name_ = name;
      return export_path_;
    };
    s.Resend = [this](const THistoryRow& row) { resent_.push_back(row.ID); };
    s.Settings = [this] { return settings_; };
    // The process ID is fixed so the status-page link in the tests is predictable.
    s.Pid = [] { return std::string("P-7"); };
    s.UnixClock = [] { return std::int64_t{1715738400}; };
    s.OpenLink = [this](const std::string& url) {
      links_.push_back(url);
      return browser_;
    };
    s.ShowLinkNotOpened = [this](const std::string& url) { not_opened_.push_back(url); };
    controller_ = std::make_unique<TSMSHistoryController>(std::move(s), window_, view_);
  }
  // Resetting in the destructor body destroys the controller before any member of this fixture or
  // its bases. Queued work it holds therefore never outlives the dispatcher, the view or the
  // vectors its callbacks write to.
  ~HistoryControllerTest() override { controller_.reset(); }

  bool Settle() {
    // Runs the window queue until the controller reports it is not busy, then drains any leftover
    // tasks. It is false if RunUntil gives up or RunPending returns a negative count.
    return window_.RunUntil([&] { return !controller_->Busy(); }) && window_.RunPending() >= 0;
  }
  // The controller told of the current row as the page would.
  void Select(const std::string& id) {
    // Row runs the query here, on the test thread, before the controller sees the row.
    controller_->RowChanged(Row(id));
    ASSERT_TRUE(Settle());
  }

  QueueDispatcher window_;
  FakeView view_;
  std::vector<bool> navigation_;
  std::vector<std::string> messages_;
  std::vector<std::string> resent_;
  std::vector<std::string> links_;
  bool browser_ = true;  // whether the desktop opens a link
  std::vector<std::string> not_opened_;
  TServerSettings settings_;
  int answer_ = 1;
  std::string asked_name_;
  std::optional<std::string> export_path_;
  testing::ScopedErrorLog log_{folder_.dir() + "Error.Log"};
  std::unique_ptr<TSMSHistoryController> controller_;
};

TEST_F(HistoryControllerTest, FindLoadsTheFilterOrSaysWhyNot) {
  // A range with no start day loads nothing, shows the refusal once, and moves focus to the start
  // date.
  view_.filter = {THistoryPeriod::kRange, std::nullopt, Day(2024, 5, 1)};
  controller_->Find();
  EXPECT_TRUE(view_.loads.empty());
  EXPECT_EQ(messages_, std::vector<std::string>{"请您选择时间段!"});
  EXPECT_EQ(view_.date_focus, 1);

  // Find loads at once, without Settle. The week bounds come from the fixture clock: Monday
  // 2024-05-13 to Sunday 2024-05-19.
  view_.filter = {THistoryPeriod::kThisWeek, {}, {}, 1, "八折"};
  controller_->Find();
  ASSERT_EQ(view_.loads.size(), 1u);
  EXPECT_EQ(view_.loads[0].first.Begin, Day(2024, 5, 13));
  EXPECT_EQ(view_.loads[0].first.End, Day(2024, 5, 19));

  // A reload reads the same query again and keeps the current row.
  controller_->RowChanged(Row("1"));
  // Reload reuses the last built query, so the bound values match, and it reselects the current
  // row unless it is given another ID.
  controller_->Reload();
  ASSERT_EQ(view_.loads.size(), 2u);
  EXPECT_EQ(view_.loads[1].first.Values, view_.loads[0].first.Values);
  EXPECT_EQ(view_.loads[1].second, "1");
  controller_->Reload("G-GRP");
  EXPECT_EQ(view_.loads[2].second, "G-GRP");
}

TEST_F(HistoryControllerTest, AFailedQueryIsLoggedAndShownNotEmpty) {
  controller_->ShowPage(false);
  // A failed query shows its error text in the send total line, prefixed, instead of an empty
  // list, and is written to Error.Log.
  controller_->RowsFailed("no such table: v_SMS_SendNew");
  EXPECT_EQ(view_.send_total, "历史日志查询失败：no such table: v_SMS_SendNew");
  EXPECT_NE(log_.Text().find("no such table: v_SMS_SendNew"), std::string::npos);
}

TEST_F(HistoryControllerTest, ShowingThePageQueriesOnceAndAgainAfterSends) {
  // A second ShowPage(false) does not query again; ShowPage(true) forces a fresh load.
  controller_->ShowPage(false);
  controller_->ShowPage(false);
  EXPECT_EQ(view_.loads.size(), 1u);
  controller_->ShowPage(true);
  EXPECT_EQ(view_.loads.size(), 2u);
}

TEST_F(HistoryControllerTest, ARowsDetailsAndButtonsComeFromTheWorker) {
  controller_->ShowPage(false);
  controller_->RowChanged(Row("G-GRP"));
  // Until the send log answers, a group row allows no more than one with
  // uncertain tasks.
  EXPECT_EQ(view_.row_buttons, (THistoryButtons{true, false, false, false}));
  // The send time shows at once in parentheses, before the worker has read anything.
  EXPECT_EQ(view_.time, "(2024-05-15 09:15:00)");
  ASSERT_TRUE(Settle());
  // Once the worker answers, the row counts as certain, so resend and details are allowed,
  // matching the rule table's New row with a positive fail count.
  EXPECT_EQ(view_.row_buttons, (THistoryButtons{true, true, true, false}));
  EXPECT_NE(view_.details.find("13800000041 === 发送失败"), std::string::npos);

  // A group with an uncertain task.
  db_.Execute("update v_SMS_SendNew set IsSend = 3 where MsgID = 'm-grp-00'");
  Select("G-GRP");
  EXPECT_EQ(view_.row_buttons, (THistoryButtons{true, false, false, false}));

  // A later row wins over one whose worker is still reading.
  controller_->RowChanged(Row("G-WAP"));
  // The second change arrives before the first worker's answer; the details must belong to the MMS
  // record, not the WapPush group.
  controller_->RowChanged(Row("3"));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(view_.details.starts_with("[彩信标题]")) << view_.details;

  // No current row clears both the buttons and the details.
  controller_->RowChanged(std::nullopt);
  EXPECT_EQ(view_.row_buttons, THistoryButtons{});
  EXPECT_EQ(view_.details, "");
}

// A send that died left its journal beside the record's file: opening the
// record's details folds it in, the details and the list show the counts of
// the files, and the journal is gone. A step the journal names without its
// outcome is uncertain: counted with the failed ones in the row, apart in
// the details.
TEST_F(HistoryControllerTest, OpeningARecordFoldsWhatItsSendLeftInItsJournal) {
  // The send died before it wrote its first counts.
  db_.Execute("update v_SMS_Send set cnt_Success = 0, cnt_Fail = 2 where ID = 4");
  // The journal holds a header line naming the record, its file and a task, followed by one '+'
  // line for a number.
  testing::WriteSmsFile(folder_.dir(), "birth1.lst.journal",
                        JournalLine('#', "4\tbirth1.lst\tb7e1") + JournalLine('+', "13800000052"));
  controller_->ShowPage(false);
  ASSERT_EQ(view_.loads.size(), 1u);
  Select("4");
  EXPECT_NE(view_.details.find("[结果不确定] = 1 个"), std::string::npos) << view_.details;
  EXPECT_NE(view_.details.find("[成功号码] = 1 个"), std::string::npos) << view_.details;
  EXPECT_EQ(view_.details.find("[失败号码]"), std::string::npos) << view_.details;
  // After the fold, the record's counts come from its files: 1 success and 1 fail, the uncertain
  // number counted as failed.
  EXPECT_EQ(testing::Scalar(db_, "select cnt_Success || '/' || cnt_Fail from v_SMS_Send where ID = 4"), "1/1");
  EXPECT_FALSE(std::filesystem::exists(folder_.dir() + "sms/birth1.lst.journal"));
  // Because the fold changed stored counts, the list reloads once and reselects record 4.
  ASSERT_EQ(view_.loads.size(), 2u) << "the list keeps the counts it read before";
  EXPECT_EQ(view_.loads[1].second, "4");

  // Opened again, the record has nothing left to fold: the list stays.
  Select("4");
  EXPECT_EQ(view_.loads.size(), 2u);
}

// A record whose journal another fold (the program's start) or send holds
// shows at once what its files and journal say, without waiting for the
// fold: the row keeps its counts and the journal stays for that fold.
TEST_F(HistoryControllerTest, ARecordWhoseFoldIsUnderWayShowsWithoutWaiting) {
  const std::string journal = folder_.dir() + "sms/birth1.lst.journal";
  testing::WriteSmsFile(folder_.dir(), "birth1.lst.journal",
                        JournalLine('#', "4\tbirth1.lst\tb7e1") + JournalLine('+', "13800000052"));
  // Holding the journal's lock stands in for another fold or send that owns it; the lock is
  // released when `fold` goes out of scope at the end of the test.
  const std::optional<platform::FileLock> fold = platform::FileLock::TryAcquire(journal);
  ASSERT_TRUE(fold);
  controller_->ShowPage(false);
  Select("4");
  EXPECT_NE(view_.details.find("[结果不确定] = 1 个"), std::string::npos) << view_.details;
  // The stored counts are unchanged at 1/1, and the journal remains for whoever holds it.
  EXPECT_EQ(testing::Scalar(db_, "select cnt_Success || '/' || cnt_Fail from v_SMS_Send where ID = 4"), "1/1");
  EXPECT_TRUE(std::filesystem::exists(journal));
}

TEST_F(HistoryControllerTest, TheStatusButtonOpensTheMenuOfKindsThatHaveStatusPages) {
  // An old record gets only a message pointing to the local details, and no menu opens.
  controller_->StatusButton(Row("2"));
  EXPECT_EQ(messages_.back(), "彩信发送，个性化发送、数据营销和生日短信请您查看本地详细信息！");
  EXPECT_TRUE(view_.menus.empty());
  controller_->StatusButton(Row("G-GRP"));
  ASSERT_EQ(view_.menus.size(), 1u);
  EXPECT_EQ(view_.menus[0].ID, "G-GRP");
}

// Each item of the menu opens the status page of the group's messages; a
// link that cannot be built, or a send the log does not know, says so.
TEST_F(HistoryControllerTest, TheStatusPagesOfAGroupOpenInTheBrowser) {
  settings_.AccessCode = "AC9";
  // The spaces around the template are trimmed. The four %s are filled in order with the process
  // ID, the access code, the group's message IDs joined by commas, and the state.
  settings_.WebHistory = " http://portal.example/h?pid=%s&code=%s&msg=%s&state=%s ";
  const THistoryRow group = Row("G-GRP");
  for (auto [kind, state] : {std::pair{TPortalLinks::TStatusKind::Total, "total"},
                             {TPortalLinks::TStatusKind::Succeeded, "succ"},
                             {TPortalLinks::TStatusKind::Failed, "fail"}}) {
    controller_->OpenStatusPage(group, kind);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(links_.back(), std::string("http://portal.example/h?pid=P-7&code=AC9&msg=m-grp-00,m-grp-01,m-grp-10,"
                                         "m-grp-11&state=") + state);
  }
  EXPECT_TRUE(messages_.empty());

  THistoryRow unknown = group;
  unknown.ID = "G-NONE";
  // A group the send log does not know builds no link and shows the query-failed message.
  controller_->OpenStatusPage(unknown, TPortalLinks::TStatusKind::Total);
  ASSERT_TRUE(Settle());
  // An empty template also builds no link. That is why links_ still holds only the three links
  // from the loop.
  settings_.WebHistory = "";
  controller_->OpenStatusPage(group, TPortalLinks::TStatusKind::Total);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(links_.size(), 3u);
  EXPECT_EQ(messages_, (std::vector<std::string>{"查询失败，请稍候重试！", "查询失败，请稍候重试！"}));
  EXPECT_TRUE(not_opened_.empty());

  // A link built that the desktop cannot open (no browser) is no failed
  // query: the user gets the address to open it elsewhere.
  messages_.clear();
  settings_.WebHistory = "http://portal.example/h?pid=%s&code=%s&msg=%s&state=%s";
  // The link is built, but OpenLink reports that nothing opened, so ShowLinkNotOpened gets the
  // address and no failure message is shown.
  browser_ = false;
  controller_->OpenStatusPage(group, TPortalLinks::TStatusKind::Failed);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(messages_.empty()) << messages_[0];
  EXPECT_EQ(not_opened_, std::vector<std::string>{links_.back()});
}

TEST_F(HistoryControllerTest, TheResendButtonHandsOnTheRowItAllows) {
  THistoryRow mms = Row("3");
  // With the MMS row current, ResendButton hands nothing on, because the rules refuse resend for
  // MMS.
  mms.FailMobiles = "1";  // an MMS record with a failure is not resent
  controller_->RowChanged(mms);
  ASSERT_TRUE(Settle());
  controller_->ResendButton();
  Select("1");
  // Only record 1, whose row allows resend, reaches the Resend service.
  controller_->ResendButton();
  EXPECT_EQ(resent_, std::vector<std::string>{"1"});
}

TEST_F(HistoryControllerTest, TheExportAsksThenWritesOffTheWindowThread) {
  // With no rows to export, the controller refuses before asking anything.
  controller_->Export(0);
  EXPECT_EQ(messages_, std::vector<std::string>{"请您先查询出历史日志再进行导出操作！"});
  controller_->ShowPage(false);

  // Answering 2 at the confirm prompt stops before the file dialog; `asked_name_` stays empty.
  answer_ = 2;  // "取消"
  controller_->Export(7);
  EXPECT_TRUE(asked_name_.empty());
  answer_ = 1;
  // `export_path_` is still empty, so the dialog counts as cancelled after being asked for the
  // default name, and no export starts.
  controller_->Export(7);  // the save dialog cancelled
  EXPECT_EQ(asked_name_, "历史日志");
  EXPECT_FALSE(controller_->Exporting());

  export_path_ = folder_.dir() + "out.txt";
  messages_.clear();
  controller_->Export(7);
  // The export is queued rather than finished. Navigation is switched off and the progress maximum
  // is the row count given to Export.
  EXPECT_TRUE(controller_->Exporting());
  EXPECT_EQ(navigation_, std::vector<bool>{false});
  EXPECT_EQ(view_.send_total, "正在导出资料，请稍后...");
  EXPECT_TRUE(view_.progress_shown);
  EXPECT_EQ(view_.maximum, 7);
  // Row changes meanwhile leave the details alone.
  view_.details = "unchanged";
  // While exporting, row changes leave the details alone, so the worker's output is not replaced
  // mid-export.
  controller_->RowChanged(Row("1"));
  EXPECT_EQ(view_.details, "unchanged");
  ASSERT_TRUE(Settle());

  EXPECT_FALSE(controller_->Exporting());
  EXPECT_EQ(messages_, (std::vector<std::string>{"您确认导出当前的历史日志信息？", "历史日志导出成功！"}));
  // When the export ends, navigation comes back, the progress bar and status text clear, and the
  // first row is selected again.
  EXPECT_EQ(navigation_, (std::vector<bool>{false, true}));
  EXPECT_FALSE(view_.progress_shown);
  EXPECT_EQ(view_.send_total, "");
  EXPECT_EQ(view_.first_row, 1);
  EXPECT_EQ(Iconv(*export_path_), testing::ReadFile(HISTORY_TESTDATA "/export_expected.txt"));

  export_path_ = folder_.dir() + "no-such-folder/out.txt";
  messages_.clear();
  // A missing target folder fails inside the worker: the second message carries the failure
  // prefix, and exporting ends.
  controller_->Export(7);
  ASSERT_TRUE(Settle());
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_TRUE(messages_[1].starts_with("历史日志导出失败：")) << messages_[1];
  EXPECT_FALSE(controller_->Exporting());
}

}  // namespace
}  // namespace quillon
