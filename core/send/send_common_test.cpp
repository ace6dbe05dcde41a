#include "core/send/send_common.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/services/action_bytes.h"
#include "send_test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

std::string Numbers(int count, std::string_view separator, long long first = 13800000000LL) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += separator;
    text += std::to_string(first + i);
  }
  return text;
}

class SendCommonTest : public ::testing::Test {
 protected:
  TSendEnv Env() {
    T3GInfo login;
    login.LoginName = "demo";
    login.Password = "demo123";
    login.PID = "P1001";
    login.UserDir = folder_.dir();
    TServerSettings settings;
    settings.CharLimit = "70";
    return MakeSendEnv(login, settings);
  }
  std::unique_ptr<TSMSSendCommon> Job(std::string numbers, bool market = false) {
    TSMSCommonInfo info;
    info.Numbers = std::move(numbers);
    info.Content = "周末全场八折";
    info.IsMarket = market;
    auto job = std::make_unique<TSMSSendCommon>(Env());
    job->SetSendInfo(std::move(info));
    return job;
  }
  std::vector<std::string> TaskFiles() {
    std::vector<std::string> names;
    if (!fs::exists(folder_.dir() + "sms")) return names;
    for (const auto& e : fs::directory_iterator(folder_.dir() + "sms")) {
      if (e.path().extension() == ".send") names.push_back(e.path().filename().string());
    }
    return names;
  }

  testing::UserFolder folder_;
};

// The list is cleaned where it stands until a line would outgrow its place
// (a lone CR or LF ends it), and in fresh memory from there on: either way
// the same numbers come out.
TEST_F(SendCommonTest, EveryLineEndingAndBlankGivesTheSameTrimmedNumbers) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> numbers;
  } cases[] = {
      {"CR LF, none after the last", "13800000001\r\n13800000002", {"13800000001", "13800000002"}},
      {"CR LF after the last", "13800000001\r\n13800000002\r\n", {"13800000001", "13800000002"}},
      {"LF alone", "13800000001\n13800000002\n13800000003", {"13800000001", "13800000002", "13800000003"}},
      {"CR alone", "13800000001\r13800000002", {"13800000001", "13800000002"}},
      {"CR LF, then LF alone", "13800000001\r\n13800000002\n13800000003\r\n13800000004\n5",
       {"13800000001", "13800000002", "13800000003", "13800000004", "5"}},
      {"blank lines and blanks around", " \t\r\n 13800000001 \r\n\r\n\n\t13800000002\t\r\n  \r\n",
       {"13800000001", "13800000002"}},
      {"blanks inside stay", "138 0000 0001\n\n1\n", {"138 0000 0001", "1"}},
      {"one number", "13800000001", {"13800000001"}},
  };
  for (const auto& c : cases) {
    auto job = Job(c.text);
    EXPECT_EQ(job->NumberList(), c.numbers) << c.what;
    EXPECT_EQ(job->NumberCount(), static_cast<long long>(c.numbers.size())) << c.what;
    EXPECT_TRUE(job->SendRecord().Numbers.empty()) << c.what;
  }
  EXPECT_EQ(Job(" \r\n\t\n")->NumberCount(), 0);
}

// Packets and task files cut from a list cleaned partly in place and
// partly in fresh memory: the packets hold their numbers without a CR LF
// after the last (a marketing packet with one), every task file each
// number followed by CR LF.
TEST_F(SendCommonTest, PacketsAndTaskFilesOfACleanedListHoldExactlyTheirNumbers) {
  // 100001 numbers: the first packet's in place, then LF lines with blank
  // lines between them.
  std::string text = Numbers(60000, "\r\n") + "\r\n";
  std::string rest = Numbers(20000, "\n", 13900000000LL) + "\n\n \n" + Numbers(20001, "\n", 13900020000LL);
  const std::string first_packet = Numbers(60000, "\r\n") + "\r\n" + Numbers(40000, "\r\n", 13900000000LL);
  const std::string second_packet = "13900040000";
  for (bool market : {false, true}) {
    auto job = Job(text + rest, market);
    db::Connection db = folder_.Open();
    TSMSDataLog log(db, folder_.dir());
    ASSERT_EQ(job->Prepare(log), 2);
    const std::string ends = market ? "\r\n" : "";
    const std::string expected[] = {first_packet, second_packet};
    for (int k = 0; k < 2; ++k) {
      std::optional<std::string> packet = job->BuildPacket(k, 2);
      ASSERT_TRUE(packet);
      TSendPacket read;
      ASSERT_TRUE(ReadSendPacket(*packet, read));
      EXPECT_EQ(read.Numbers, expected[k] + ends) << k << market;
      const std::string file = testing::ReadFile(log.TaskFilePath(job->GetPacketID(k)));
      EXPECT_EQ(TaskFileNumbers(file, market), expected[k] + "\r\n") << k << market;
    }
  }
}

// The rows promise the task files: when the rows cannot be written, the
// files written beside them are gone too, and nothing stays behind.
TEST_F(SendCommonTest, TaskFilesAreRemovedWhenTheRowsCannotBeWritten) {
  db::Connection db = folder_.Open();
  db.Execute("create trigger refuse_rows before insert on v_SMS_SendNew begin select raise(abort, 'full'); end");
  TSMSDataLog log(db, folder_.dir());
  auto job = Job(Numbers(250000, "\r\n"));
  EXPECT_THROW(job->Prepare(log), std::exception);
  EXPECT_TRUE(TaskFiles().empty());
  EXPECT_EQ(testing::Scalar(db, "select count(*) from v_SMS_SendNew"), "0");
  EXPECT_FALSE(log.HasOrphanedRows());

  db.Execute("drop trigger refuse_rows");
  ASSERT_EQ(job->Prepare(log), 3);
  EXPECT_EQ(TaskFiles().size(), 3u);
  EXPECT_EQ(testing::Scalar(db, "select count(*) from v_SMS_SendNew"), "3");
}

// A resend gives the group's earlier rows the resend's time, the time of
// its own rows: the history lists the group as one row even when the clock
// moves on between the job's steps.
TEST_F(SendCommonTest, AResentGroupKeepsOneSendTimeWhileTheClockMoves) {
  db::Connection db = folder_.Open();
  TSMSDataLog log(db, folder_.dir());
  TSendEnv env = Env();
  env.Clock = [tick = std::make_shared<int>(0)] {
    TLocalTime t{2026, 6, 1, 9, 0, 0};
    t.Second = (*tick)++ % 60;
    return t;
  };
  TSMSCommonInfo first;
  first.Numbers = Numbers(3, "\r\n");
  first.Content = "周末全场八折";
  TSMSSendCommon send(env);
  send.SetSendInfo(std::move(first));
  ASSERT_EQ(send.Prepare(log), 1);
  const std::string group = testing::Scalar(db, "select GroupID from v_SMS_SendNew limit 1");

  TSMSCommonInfo again;
  again.Numbers = Numbers(2, "\r\n");
  again.Content = std::string(60, 'x') + "周末全场八折，欢迎光临本店，凭短信到店可领取礼品一份";  // two pages
  TSMSSendCommon resend(env);
  resend.SetSendInfo(std::move(again), group);
  ASSERT_EQ(resend.Prepare(log), 1);
  EXPECT_EQ(testing::Scalar(db, "select count(*) from v_SMS_SendNew where GroupID = ?", {group}), "3");
  EXPECT_EQ(testing::Scalar(db, "select count(distinct SendTime) from v_SMS_SendNew where GroupID = ?", {group}), "1");
}

}  // namespace
}  // namespace quillon
