#include "app/history/history_resend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/sent_journal.h"
#include "core/db/user_files.h"
#include "history_fixture.h"
#include "pages/sms_send_controller.h"
#include "send_test_support.h"

namespace quillon {
namespace {

using testing::InsertOld;
using testing::WriteSmsFile;

TEST(HistoryResendRouteTest, TheChecksAndTheRoadOfEachRow) {
  const std::string one_page = "周末全场八折";
  const std::string two_pages(100, 'x');
  const struct {
    const char* kind;
    const char* sms_type;
    const char* types;
    int sms_service;
    int wap_service;
    const char* fail;
    std::string content;
    TResendRoad road;
    const char* message;
    long long count;
  } cases[] = {
      {"New", "GroupSend", "短信发送", 1, 0, "3", one_page, TResendRoad::kGroupNew, "", 3},
      {"New", "GroupSend", "短信发送", 1, 0, "3", two_pages, TResendRoad::kGroupNew, "", 6},
      {"New", "WapPush", "WapPush", 0, 1, "3", one_page, TResendRoad::kGroupNew, "", 3},
      {"Old", "GroupSend", "短信发送", 1, 0, "3", two_pages, TResendRoad::kGroupOld, "", 6},
      {"Old", "CustSend", "短信发送", 1, 0, "3", one_page, TResendRoad::kGroupOld, "", 3},
      {"Old", "CustPerson", "个性化", 1, 0, "3", one_page, TResendRoad::kPersonal, "", 3},
      {"Old", "CustExcel", "个性化", 1, 0, "3", one_page, TResendRoad::kPersonal, "", 3},
      // Each number of a birthday record has its own greeting: the agent's road.
      {"Old", "CustBirth", "生日短信", 1, 0, "3", one_page, TResendRoad::kPersonal, "", 3},
      // The service flags come first, whatever the count.
      {"New", "GroupSend", "短信发送", 0, 1, "3", one_page, TResendRoad::kRefused, kServiceStoppedText, 0},
      {"New", "WapPush", "WapPush", 1, 0, "0", one_page, TResendRoad::kRefused, kServiceStoppedText, 0},
      {"Old", "CustPerson", "个性化", 0, 1, "3", one_page, TResendRoad::kRefused, kServiceStoppedText, 0},
      {"Old", "CustBirth", "生日短信", 0, 1, "3", one_page, TResendRoad::kRefused, kServiceStoppedText, 0},
      // Failed numbers: 0, nothing and no number all count as none.
      {"New", "GroupSend", "短信发送", 1, 1, "0", one_page, TResendRoad::kRefused, kResendNoFailuresText, 0},
      {"Old", "GroupSend", "短信发送", 1, 1, "", one_page, TResendRoad::kRefused, kResendNoFailuresText, 0},
      {"Old", "CustPerson", "个性化", 1, 1, "x", one_page, TResendRoad::kRefused, kResendNoFailuresText, 0},
      {"Old", "CustBirth", "生日短信", 1, 1, "-2", one_page, TResendRoad::kRefused, kResendNoFailuresText, 0},
      // A row of no known kind goes nowhere.
      {"", "GroupSend", "短信发送", 1, 1, "3", one_page, TResendRoad::kNone, "", 3},
  };
  for (const auto& c : cases) {
    THistoryRow row;
    row.ID = "7";
    row.SendMark = c.kind;
    row.SmsType = c.sms_type;
    row.Types = c.types;
    row.FailMobiles = c.fail;
    row.ShowContent = c.content;
    T3GInfo login;
    login.SMSService = c.sms_service;
    login.WapPushService = c.wap_service;
    const TResendRoute route = RouteResend(row, login, 70);
    const std::string what = std::string(c.kind) + "/" + c.sms_type + "/" + c.fail;
    EXPECT_EQ(route.Road, c.road) << what;
    EXPECT_EQ(route.Message, c.message) << what;
    if (c.road != TResendRoad::kRefused) {
      EXPECT_EQ(route.Count, c.count) << what;
    }
  }
}

TEST(HistoryResendRouteTest, TheQuestionNamesTheNumbersLeftOut) {
  EXPECT_EQ(ResendQuestion(6, 0), "一共提交6条短信，您确认对当前未成功的短信进行重新发送？");
  EXPECT_EQ(ResendQuestion(4, 2), "一共提交4条短信，过滤出2个不合法号码，您确认对当前未成功的短信进行重新发送？");
}

class HistoryResendRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Five customers, three of them sent; of the two left one number is
    // written with blanks around it, one text carries a control character
    // and fills two pages.
    InsertOld(db_, {1, "CustPerson", "", "2024-05-15 08:30:00", 3, 2, "【百货】", "person5"});
    WriteSmsFile(folder_.dir(), "person5.lst",
                 "[CustName]\r\n13800000001=甲\r\n13800000002=乙\r\n13800000003=丙\r\n13800000004= 丁 \r\n"
                 "13800000005=戊\r\n"
                 "[CustContent]\r\n13800000001=甲您好\r\n13800000002=乙您好\r\n13800000003=丙您好\r\n"
                 "13800000004=丁\x01您好(&)欢迎\r\n13800000005=" +
                     std::string(80, 'y') +
                     "\r\n"
                     "[SMSNo]\r\nDestNo=13800000001;13800000002;13800000003; 13800000004 ;13800000005\r\n"
                     "[SuccNo]\r\nDestNo=13800000001;13800000002;13800000003\r\n");
    InsertOld(db_, {2, "GroupSend", "周末全场八折", "2024-05-15 09:00:00", 1, 2, "【百货】", "group1"});
    WriteSmsFile(folder_.dir(), "group1.lst",
                 "[SMSNo]\r\nDestNo=13800000011;13800000012;13800000013\r\n[SuccNo]\r\nDestNo=13800000012\r\n");
    InsertOld(db_, {3, "GroupSend", "", "2024-05-15 09:00:00", 1, 2, "", "group1"});
    InsertOld(db_, {4, "CustPerson", "", "2024-05-15 09:00:00", 1, 2, "", "missing"});
  }

  TResendRecordRead Read(std::string_view id) { return ReadResendRecord(db_, folder_.dir(), id); }

  testing::UserFolder folder_;
  db::Connection db_ = folder_.Open();
};

TEST_F(HistoryResendRecordTest, TheRecordAndFileChecksInTheirOrder) {
  const struct {
    const char* id;
    const char* refusal;
  } refused[] = {
      {"9", kResendLogUnreadableText},    // no such record
      {"4", kResendLogUnreadableText},    // its send-list file is missing
      {"3", kResendNoContentText},        // a plain record without content
      {"1 or 1=1", kResendLogUnreadableText},  // the id is a value, never SQL
  };
  for (const auto& c : refused) {
    const TResendRecordRead read = Read(c.id);
    EXPECT_FALSE(read.Record) << c.id;
    EXPECT_EQ(read.Refusal, c.refusal) << c.id;
  }
  const TResendRecordRead read = Read("1");
  ASSERT_TRUE(read.Record) << read.Refusal;
  EXPECT_EQ(read.Record->SmsType, "CustPerson");
  EXPECT_EQ(read.Record->Mark, "【百货】");
  EXPECT_EQ(read.Record->SendList, TUserFiles(folder_.dir()).SendListPath("person5"));
  EXPECT_EQ(read.Unsent, (std::vector<std::string>{"13800000004", "13800000005"}));
}

// The resend opens the record first: what a send that died left in its
// journal is on record (a step it took is sent, one without its outcome
// uncertain), and the record's counts are those of its files. The read
// takes the record: until it is given up, another read of it is refused at
// once, and then the record's journal is gone.
TEST_F(HistoryResendRecordTest, TheResendFoldsWhatADeadSendLeftAndTakesTheRecord) {
  WriteSmsFile(folder_.dir(), "person5.lst.journal",
               JournalLine('#', "1\tperson5.lst\tb7e1") + JournalLine('+', "13800000004") +
                   JournalLine('=', "13800000004") + JournalLine('+', "13800000005"));
  db_.Execute("update v_SMS_Send set cnt_success = 0, cnt_Fail = 5 where ID = 1");
  {
    const TResendRecordRead read = Read("1");
    ASSERT_TRUE(read.Record) << read.Refusal;
    EXPECT_TRUE(read.Unsent.empty());
    EXPECT_EQ(read.Uncertain, (std::vector<std::string>{"13800000005"}));
    EXPECT_EQ(testing::Scalar(db_, "select cnt_success || '/' || cnt_Fail from v_SMS_Send where ID = 1"), "4/1");
    const TResendRecordRead again = Read("1");
    EXPECT_FALSE(again.Record);
    EXPECT_EQ(again.Refusal, kRecordBusyText);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.dir() + "sms/person5.lst.journal"));
  EXPECT_TRUE(Read("1").Record);
}

TEST_F(HistoryResendRecordTest, EachNumberGoesWithItsOwnTextAndPages) {
  const TResendRecordRead read = Read("1");
  ASSERT_TRUE(read.Record);
  std::vector<std::string> numbers = read.Unsent;
  numbers.push_back("1380000000");  // one digit short
  const TResendPlan plan = BuildResendPlan(*read.Record, numbers, TOperatorPrefixes::Defaults(), 70);
  EXPECT_EQ(plan.Mode, TSendMode::PerEntry);
  EXPECT_EQ(plan.Numbers, 2);
  EXPECT_EQ(plan.Dropped, 1);
  EXPECT_EQ(plan.Messages, 3);
  ASSERT_EQ(plan.SendList.size(), 2u);
  EXPECT_EQ(plan.SendList[0].Numbers, "13800000004");
  EXPECT_EQ(plan.SendList[0].CustName, "丁");
  EXPECT_EQ(plan.SendList[0].Content, "丁 您好\r\n欢迎");  // control characters become spaces
  EXPECT_EQ(plan.SendList[0].PartCount, "1");
  EXPECT_EQ(plan.SendList[1].PartCount, "2");

  // Nothing a number: nothing to send.
  const TResendPlan none = BuildResendPlan(*read.Record, {"12345", "abc"}, TOperatorPrefixes::Defaults(), 70);
  EXPECT_EQ(none.Messages, 0);
  EXPECT_EQ(none.Dropped, 2);
  EXPECT_TRUE(none.SendList.empty());
}

TEST_F(HistoryResendRecordTest, APlainRecordSendsOneTextWithItsSignatureToAll) {
  const TResendRecordRead read = Read("2");
  ASSERT_TRUE(read.Record);
  EXPECT_EQ(read.Unsent, (std::vector<std::string>{"13800000011", "13800000013"}));
  TResendRecord record = *read.Record;
  record.Content = std::string(67, 'z');  // with the signature past one page
  const TResendPlan plan = BuildResendPlan(record, read.Unsent, TOperatorPrefixes::Defaults(), 70);
  EXPECT_EQ(plan.Mode, TSendMode::List);
  ASSERT_EQ(plan.SendList.size(), 1u);
  EXPECT_EQ(plan.SendList[0].Numbers, "13800000011;13800000013");
  EXPECT_EQ(plan.SendList[0].Signature, "【百货】");
  EXPECT_EQ(plan.SendList[0].PartCount, "2");
  EXPECT_EQ(plan.Messages, 4);
}

}  // namespace
}  // namespace quillon
