/*
 * Tests TSMSDataLog against a database opened in a per-test user folder. Rows are written through
 * InsertTask and read back one column at a time from v_SMS_SendNew, so each case sees exactly what
 * a call stored. The cases check how task results, query results and uncertain-row clearing move
 * the mobile counts and the IsSend state, along with the date-range, group, customer and schedule
 * lookups. One case runs on an empty in-memory database to show failing statements return empty
 * results and are logged. The rest cover the task and fail files under the sms directory: their
 * encoding, permissions, copying, and what is left when a write is cut short.
 */
#include "core/send/send_log.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include "core/config/text_routines.h"
#include "core/db/user_files.h"
#include "core/services/base64.h"
#include "send_test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::Scalar;

class SendLogTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so folder_ exists before db_ is opened from it, and
  // log_ gets both.
  SendLogTest() : db_(folder_.Open()), log_(db_, folder_.dir()) {}

  // One row; `id` is message id, packet and group alike unless given.
  void Row(const std::string& id, int send, int again = 0, int is_send = kIsSendWritten,
           const std::string& send_time = "2024-05-06 10:00:00", const std::string& task_file = {},
           const std::string& group = "g") {
    TSMSSaveData d;
    d.MsgID = id;
    d.TaskID = "t";
    d.TaskFile = task_file.empty() ? id : task_file;
    d.GroupID = group;
    // The apostrophe, quotes and emoji let any read-back show that the text was stored byte for
    // byte.
    d.Content = "it's \"quoted\" 😀";
    d.SendTime = send_time;
    d.SmsType = kSmsTypeGroup;
    d.SendMobiles = send;
    d.SendAgainMobiles = again;
    d.IsSend = is_send;
    // A fatal assertion here returns only from Row; the calling test goes on with whatever rows
    // were inserted.
    ASSERT_TRUE(log_.InsertTask(d));
  }
  // The column name is pasted into the SQL, so callers pass only fixed names; the id is bound as a
  // parameter.
  std::string Col(const std::string& column, const std::string& id) {
    return Scalar(db_, "select " + column + " from v_SMS_SendNew where MsgID = ?", {id});
  }

  testing::UserFolder folder_;
  db::Connection db_;
  TSMSDataLog log_;
};

TEST_F(SendLogTest, RowsKeepTheirTextAsWritten) {
  Row("m1", 5);
  EXPECT_EQ(Col("Content", "m1"), "it's \"quoted\" 😀");
  EXPECT_EQ(Col("AgainStatus", "m1"), "False");
  // A row inserted with the default kIsSendWritten reads back IsSend 0 and AgainStatus False.
  EXPECT_EQ(Col("IsSend", "m1"), "0");
}

TEST_F(SendLogTest, TaskResultSetsCountsAndState) {
  // Code 100 leaves the numbers undealt and sets IsSend 1; for a resend row with send 0, the
  // undealt count is its again count of 3. Codes 200 and 300 move all seven numbers to
  // FailMobiles, with IsSend 2 and 3. Code 202 changes nothing and SetTaskResult returns false.
  struct Case {
    int send, again, code;
    bool ran;
    const char *undealt, *fail, *is_send;
  } cases[] = {
      {7, 0, 100, true, "7", "0", "1"},   {0, 3, 100, true, "3", "0", "1"},  // a resend row
      {7, 0, 200, true, "0", "7", "2"},   {7, 0, 300, true, "0", "7", "3"},
      {7, 0, 202, false, "0", "0", "0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own row, p1 to p5, so one case's update cannot be read by the next.
    std::string id = "p" + std::to_string(++n);
    Row(id, c.send, c.again);
    EXPECT_EQ(log_.SetTaskResult(id, c.code), c.ran) << c.code;
    EXPECT_EQ(Col("UndealtMobiles", id), c.undealt) << c.code;
    EXPECT_EQ(Col("FailMobiles", id), c.fail) << c.code;
    EXPECT_EQ(Col("IsSend", id), c.is_send) << c.code;
  }
}

TEST_F(SendLogTest, QueryResultUpdatesOnlyRowsNotResent) {
  Row("a", 10, 0, kIsSendUncertain);
  Row("b", 10);
  Row("c", 4);
  log_.ResetGroupAfterResend("other", "x");  // another group stays as it is
  // Row b is marked as already resent, so the later SaveQueryResult on b must leave its
  // SuccMobiles at 0.
  db_.Execute("update v_SMS_SendNew set AgainStatus = 'True' where MsgID = 'b'");
  // The stored results show 6 becoming SuccMobiles and 3 FailMobiles, leaving UndealtMobiles at 10
  // - 6 - 3 = 1.
  TSMSQueryInfo info{"a", 10, 6, 3, "", "", "a.fail"};
  ASSERT_TRUE(log_.SaveQueryResult(info));
  EXPECT_EQ(Col("SuccMobiles", "a"), "6");
  EXPECT_EQ(Col("FailMobiles", "a"), "3");
  EXPECT_EQ(Col("UndealtMobiles", "a"), "1");
  EXPECT_EQ(Col("FailFile", "a"), "a.fail");
  // The uncertain row becomes IsSend 1 once the query result is saved.
  EXPECT_EQ(Col("IsSend", "a"), "1");
  info.MsgID = "b";
  log_.SaveQueryResult(info);
  EXPECT_EQ(Col("SuccMobiles", "b"), "0");
  // More outcomes than numbers leave nothing open rather than a negative count.
  log_.SaveQueryResult({"c", 4, 4, 3, "", "", ""});
  // 4 - 4 - 3 would be -3; it is stored as 0.
  EXPECT_EQ(Col("UndealtMobiles", "c"), "0");
}

TEST_F(SendLogTest, UncertainRowsTheServiceDoesNotKnowBecomeFailed) {
  for (const char* id : {"a", "b", "c"}) Row(id, 1, 0, kIsSendUncertain);
  Row("d", 1, 0, kIsSendSubmitted);
  // now_failed receives the packets of rows turned failed; Row makes each packet equal its MsgID.
  std::vector<std::string> now_failed;
  // All four rows are asked about and the service knows only b. Uncertain a and c become IsSend 2,
  // b becomes 3, and submitted d keeps its 1.
  ASSERT_TRUE(log_.ClearUncertain("a,b,c,d", "b", &now_failed));
  EXPECT_EQ(now_failed, (std::vector<std::string>{"a", "c"}));  // their packets
  EXPECT_EQ(Col("IsSend", "a"), "2");
  EXPECT_EQ(Col("IsSend", "b"), "3");
  EXPECT_EQ(Col("IsSend", "c"), "2");
  EXPECT_EQ(Col("IsSend", "d"), "1");
  // TotalChanges counts rows modified on the connection, so an unchanged total shows the second
  // call touched nothing.
  auto before = db_.TotalChanges();
  ASSERT_TRUE(log_.ClearUncertain("b", "b"));
  EXPECT_EQ(db_.TotalChanges(), before);
}

TEST_F(SendLogTest, DateRangeEndsWithItsLastDay) {
  Row("before", 1, 0, kIsSendUncertain, "2024-05-05 23:59:59");
  Row("first", 1, 0, kIsSendSubmitted, "2024-05-06 00:00:00");
  Row("open", 1, 0, kIsSendUncertain, "2024-05-06 23:59:59");
  Row("after", 1, 0, kIsSendUncertain, "2024-05-07 00:00:00");
  // With every undealt count at zero, HasUndealt can only be true because of the rows' IsSend
  // states.
  db_.Execute("update v_SMS_SendNew set UndealtMobiles = 0");
  TLocalTime day{2024, 5, 6, 15, 30, 0};
  // The 15:30 in day is not used as a bound: the range runs from 00:00:00 through 23:59:59. With
  // true, the submitted row is included; with false, only the uncertain one is.
  EXPECT_EQ(log_.GetMsgZUrByDate(true, day, day), "first,open");
  EXPECT_EQ(log_.GetMsgZUrByDate(false, day, day), "open");
  EXPECT_TRUE(log_.HasUndealt());
  db_.Execute("update v_SMS_SendNew set IsSend = 1");
  EXPECT_FALSE(log_.HasUndealt());
}

TEST_F(SendLogTest, GroupQueries) {
  Row("m1", 4, 0, kIsSendFailed, "2024-05-06 10:00:00", "p1", "g");
  Row("m2", 2, 0, kIsSendUncertain, "2024-05-06 10:00:00", "p2", "g");
  Row("m3", 9, 0, kIsSendSubmitted, "2024-05-06 10:00:00", "p3", "h");
  // Every row's FailMobiles becomes its SendMobiles and FailFile becomes MsgID.f. m2 is then
  // cleared, leaving m1's 4 as group g's only failures.
  db_.Execute("update v_SMS_SendNew set FailMobiles = SendMobiles, FailFile = MsgID || '.f', SendURL = 'u'");
  db_.Execute("update v_SMS_SendNew set FailMobiles = 0, FailFile = '' where MsgID = 'm2'");
  std::vector<TDownLoadInfo> tasks;
  // Only group g rows are loaded, m1 first; m3 in group h is left out.
  log_.LoadGroupTasks("g", tasks);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].MsgID, "m1");
  EXPECT_EQ(tasks[0].IsSend, "2");
  EXPECT_EQ(tasks[0].FailMobiles, 4);
  EXPECT_EQ(tasks[0].Content, "it's \"quoted\" 😀");
  EXPECT_EQ(log_.GetGroupFailCount("g"), 4);
  EXPECT_EQ(log_.GetGroupFailCount("none"), 0);
  EXPECT_EQ(log_.GetGroupMsgZUr("g"), "m1,m2");
  EXPECT_EQ(log_.GetFailFiles("g"), "m1.f");
  // The path is built from the MsgID with a .fail suffix under sms/, not from the FailFile value
  // m1.f.
  EXPECT_EQ(log_.ListFailFilePaths("g"), std::vector<std::string>{folder_.dir() + "sms/m1.fail"});
  EXPECT_EQ(log_.GetSendURL("g"), "u");
  EXPECT_TRUE(log_.HasUncertainTasks("g"));
  EXPECT_FALSE(log_.HasUncertainTasks("h"));
  // Resetting g marks its rows resent, clears their failures and gives them the new SendTime,
  // while h's m3 keeps AgainStatus False.
  ASSERT_TRUE(log_.ResetGroupAfterResend("g", "2024-06-01 08:00:00"));
  EXPECT_EQ(Col("AgainStatus", "m1"), "True");
  EXPECT_EQ(Col("FailMobiles", "m1"), "0");
  EXPECT_EQ(Col("SendTime", "m2"), "2024-06-01 08:00:00");
  EXPECT_EQ(Col("AgainStatus", "m3"), "False");
}

TEST_F(SendLogTest, LookupsByNumberAndSchedule) {
  const std::string name = "O'Neil \"老王\"";
  // The name is stored with spaces around it, and GetCustomerName returns it trimmed.
  db_.Execute("insert into t_PhoneList (GroupID, PhoneNum, Cust_name) values (1, ?, ?), (1, ?, ?)",
              {"13800000001", "  " + name + " ", "13800000002", "it's"});
  EXPECT_EQ(log_.GetCustomerName("13800000001"), name);
  // A number carrying quotes and an or clause is matched as one literal value and finds no row.
  EXPECT_EQ(log_.GetCustomerName("13800000001' or '1'='1"), "");
  EXPECT_EQ(log_.GetCustomerName("13900000000"), "");

  Row("m1", 1);
  db_.Execute("update v_SMS_SendNew set SchTime = ? where MsgID = ?", {"2024-05-07 09:30:00", "m1"});
  // New reads the SchTime of group g in v_SMS_SendNew; Old looks up v_SMS_Send and finds nothing
  // here.
  EXPECT_EQ(log_.GetScheduleDate("g", "New"), "2024-05-07 09:30:00");
  EXPECT_EQ(log_.GetScheduleDate("g", "Old"), "");
}

TEST_F(SendLogTest, AStatementThatFailsIsLoggedAndGivesTheEmptyResult) {
  testing::ScopedErrorLog error_log(folder_.dir() + "Error.Log");
  // This fresh database has none of the log's tables, so every statement fails.
  db::Connection empty = db::Connection::Open(":memory:");
  TSMSDataLog log(empty, folder_.dir());
  TSMSSaveData row;
  row.MsgID = "m";
  EXPECT_FALSE(log.InsertTask(row));
  EXPECT_FALSE(log.SetTaskResult("m", kTaskAccepted));
  EXPECT_FALSE(log.HasUndealt());
  EXPECT_EQ(log.GetGroupFailCount("g"), 0);
  EXPECT_EQ(log.GetMsgZUrByDate(true, {2024, 1, 1, 0, 0, 0}, {2024, 12, 31, 0, 0, 0}), "");
  // Both outputs start non-empty to show that GetSendRecord clears them on failure.
  std::string numbers = "x", content = "y";
  EXPECT_FALSE(log.GetSendRecord(1, numbers, content));
  EXPECT_EQ(numbers + content, "");
  // Each failure is written to Error.Log under the send-record section tag.
  EXPECT_NE(error_log.Text().find("【短信记录】"), std::string::npos);
}

TEST_F(SendLogTest, TaskFilesHoldTheirPacketsNumbers) {
  std::vector<std::string> numbers;
  // 100001 numbers are one more than a packet of 100000.
  for (int i = 0; i < 100001; ++i) numbers.push_back(std::to_string(13800000000LL + i));
  // Packet index 1 holds only number 100000: 13800000000 + 100000 = 13800100000.
  log_.WriteTaskFile("last", 1, 1, numbers, false);
  EXPECT_EQ(ReadFile(log_.TaskFilePath("last")), "13800100000\r\n");

  std::vector<std::string> ten(numbers.begin(), numbers.begin() + 10);
  std::string plain;
  for (const auto& n : ten) plain += n + "\r\n";
  log_.WriteTaskFile("market", 10, 0, ten, true);
  std::string stored = ReadFile(log_.TaskFilePath("market"));
  EXPECT_EQ(stored, EncodeBase64(plain) + "\r\n");
  // Ten numbers of 11 digits plus CRLF give 130 bytes, which become 176 base64 characters wrapped
  // so the first break falls after 76.
  EXPECT_EQ(stored.find("\r\n"), 76u);
  // TaskFileNumbers decodes a base64 file back to the plain CRLF list.
  EXPECT_EQ(TaskFileNumbers(stored, true), plain);

  // Names that would leave the sms directory, or are empty, throw instead of forming a path.
  EXPECT_THROW(log_.TaskFilePath("../escape"), std::invalid_argument);
  EXPECT_THROW(log_.FailFilePath(""), std::invalid_argument);

  // The numbers are the user's alone, whatever the umask.
  const mode_t old_mask = ::umask(0);
  // With umask 0, default modes would pass unchanged, so the 0600 checked below must be set
  // explicitly.
  log_.WriteFailFile("m1", "13900000000\r\n");
  ::umask(old_mask);
  EXPECT_EQ(fs::status(log_.FailFilePath("m1")).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(log_.TaskFilePath("last")).permissions(), fs::perms(0600));
  // The sms directory itself is owner-only, 0700.
  EXPECT_EQ(fs::status(log_.SmsDir()).permissions(), fs::perms(0700));
}

TEST_F(SendLogTest, FailedNumberFilesAreCopiedOnceAndPlain) {
  std::vector<std::string> numbers = {"13800000001", "13800000002"};
  // Both rows name packet plain, so one copy gives each MsgID its own fail file.
  Row("m1", 2, 0, 0, "2024-05-06 10:00:00", "plain");
  Row("m2", 2, 0, 0, "2024-05-06 10:00:00", "plain");
  log_.WriteTaskFile("plain", 2, 0, numbers, false);
  log_.CopyTaskFileToFailFiles("plain");
  EXPECT_EQ(ReadFile(log_.FailFilePath("m1")), "13800000001\r\n13800000002\r\n");
  EXPECT_EQ(ReadFile(log_.FailFilePath("m2")), "13800000001\r\n13800000002\r\n");
  // A second copy leaves whole files as they are (the same file, not a
  // rewrite), and makes a copy that was cut short whole again.
  const auto inode = [](const std::string& path) {
    struct stat st {};
    // A failed stat gives 0, which never matches a real inode.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto m1_inode = inode(log_.FailFilePath("m1"));
  // A fail file cut off mid-number, as a broken earlier copy would leave it.
  testing::WriteFile(log_.FailFilePath("m2"), "13800000001\r\n1380");
  log_.CopyTaskFileToFailFiles("plain");
  // An unchanged inode shows the whole file m1 was not replaced.
  EXPECT_EQ(inode(log_.FailFilePath("m1")), m1_inode);
  EXPECT_EQ(ReadFile(log_.FailFilePath("m2")), "13800000001\r\n13800000002\r\n");

  TSMSSaveData market;
  market.MsgID = "mk";
  market.TaskFile = "mpacket";
  // A market packet's task file is base64; its fail file must still hold plain numbers.
  market.SmsType = kSmsTypeMarket;
  ASSERT_TRUE(log_.InsertTask(market));
  log_.WriteTaskFile("mpacket", 2, 0, numbers, true);
  log_.CopyTaskFileToFailFiles("mpacket");
  EXPECT_EQ(ReadFile(log_.FailFilePath("mk")), "13800000001\r\n13800000002\r\n");

  log_.CopyTaskFileToFailFiles("no-such-packet");  // no task file: nothing happens
}

// A write cut short (here by a file-size limit, as by a full disk) leaves
// the old file or none: never a part that a later read takes for the list.
TEST_F(SendLogTest, AWriteCutShortLeavesTheOldFileOrNone) {
  std::vector<std::string> numbers;
  std::string text;
  for (int i = 0; i < 300; ++i) {
    numbers.push_back(std::to_string(13800000000LL + i));
    text += numbers.back() + "\r\n";
  }
  // 300 numbers of 13 bytes each make 3900 bytes, far past the 1000-byte limit.
  ASSERT_EQ(text.size(), 3900u);
  log_.WriteTaskFile("old", 1, 0, {"13900000000"}, false);
  log_.WriteFailFile("m1", "13900000000\r\n");

  // Runs in a child process whose files may not grow beyond 1000 bytes; the
  // write must fail with an error, not end the process.
  const auto limited = [](const std::function<void()>& write) {
    // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of killing the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    // The limit applies only in the child process that EXPECT_EXIT forks, so the test's own files
    // are unaffected.
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      write();
    } catch (const std::runtime_error&) {
      // Exit 0 means the failure surfaced as runtime_error; exit 1 means the write claimed
      // success.
      std::_Exit(0);
    }
    std::_Exit(1);
  };
  // The first write replaces an existing file, the second creates a new one, and the third
  // replaces a fail file.
  EXPECT_EXIT(limited([&] { log_.WriteTaskFile("old", 300, 0, numbers, false); }), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(limited([&] { log_.WriteTaskFile("new", 300, 0, numbers, false); }), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(limited([&] { log_.WriteFailFile("m1", text); }), ::testing::ExitedWithCode(0), "");

  EXPECT_EQ(ReadFile(log_.TaskFilePath("old")), "13900000000\r\n");
  EXPECT_FALSE(fs::exists(log_.TaskFilePath("new")));
  EXPECT_EQ(ReadFile(log_.FailFilePath("m1")), "13900000000\r\n");
  std::vector<std::string> left;
  // Any temporary file a write left behind would show up in this listing.
  for (const auto& entry : fs::directory_iterator(log_.SmsDir())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"m1.fail", "old.send"}));  // no pieces of the failed writes
}

TEST_F(SendLogTest, OlderSendRecordsAreResentFromTheirUnsentNumbers) {
  const std::string list = TUserFiles(folder_.dir()).SendListPath("rec1");
  // The send-list file rec1 holds the two numbers that record 7 points to.
  ASSERT_TRUE(WriteSendListFile(list, {{"13800000001", "", "x", ""}, {"13800000002", "", "x", ""}}));
  db_.Execute(
      "insert into v_SMS_Send (ID, phone_file, content, cnt_success, cnt_Fail, sms_type, ScheduleDate)"
      " values (7, 'rec1', '你好', 1, 2, 'GroupSend', '2024-05-06 08:00:00')");
  std::string numbers, content;
  ASSERT_TRUE(log_.GetSendRecord(7, numbers, content));
  EXPECT_EQ(content, "你好");
  // The numbers are joined with CRLF, with no trailing break.
  EXPECT_EQ(numbers, "13800000001\r\n13800000002");
  // A missing ID returns false and empties the outputs.
  EXPECT_FALSE(log_.GetSendRecord(8, numbers, content));
  EXPECT_TRUE(numbers.empty());
  EXPECT_EQ(log_.GetScheduleDate("7", "Old"), "2024-05-06 08:00:00");
  ASSERT_TRUE(log_.MarkResent(7));
  // After MarkResent, success is 1 + 2 = 3, fail is 0 and SendResult reads 2.
  EXPECT_EQ(Scalar(db_, "select cnt_success || '/' || cnt_Fail || '/' || SendResult from v_SMS_Send"), "3/0/2");
}

}  // namespace
}  // namespace quillon
