/*
 * Tests the batch split, the number parsing and a failed start of TMMSAgent. Batches are checked
 * through their sizes and through the first and last numbers of each joined batch, for totals
 * around the 1000 boundary. The agent test makes the request folder impossible to create, then
 * checks the failure report and the cleared flag.
 */
#include "core/mms/mms_agent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "mms_test_support.h"

namespace quillon {
namespace {

std::vector<std::string> Numbers(std::size_t count) {
  std::vector<std::string> out;
  // Gives distinct 11-digit numbers: 13000000000, 13000000001 and so on.
  for (std::size_t i = 0; i < count; ++i) out.push_back(std::to_string(13000000000LL + static_cast<long long>(i)));
  return out;
}

TEST(MMSBatches, AreOfAThousandAndTheLastTakesTheRest) {
  struct Case {
    std::size_t total;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {1, {1}}, {999, {999}}, {1000, {1000}}, {1001, {1000, 1}}, {2500, {1000, 1000, 500}}, {3000, {1000, 1000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    const std::vector<std::string> numbers = Numbers(c.total);
    std::size_t first = 0;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_EQ(TMMSSendThread::BatchSize(c.total, i), c.sizes[i]);
      const std::string joined = TMMSSendThread::JoinBatch(numbers, i);
      // With more than one number, the joined batch starts with its first number and a comma.
      EXPECT_TRUE(joined.starts_with(numbers[first] + (c.sizes[i] > 1 ? "," : "")));
      EXPECT_TRUE(joined.ends_with(numbers[first + c.sizes[i] - 1]));
      first += c.sizes[i];
    }
    // One past the last batch is empty.
    EXPECT_EQ(TMMSSendThread::BatchSize(c.total, c.sizes.size()), 0u);
    EXPECT_EQ(TMMSSendThread::JoinBatch(numbers, c.sizes.size()), "");
  }
}

TEST(MMSBatches, NumbersAreTheJobsNonEmptyLinesTrimmed) {
  EXPECT_EQ(TMMSSendThread::SplitNumbers(" 13800000001\r\n\r\n13800000002 \n\n 13800000003"),
            (std::vector<std::string>{"13800000001", "13800000002", "13800000003"}));
  EXPECT_TRUE(TMMSSendThread::SplitNumbers(" \r\n \n").empty());
}

// The request file cannot be written: the page hears why, and the flag no
// longer blocks the next send.
TEST(MMSAgent, AStartThatFailsIsReportedAndClearsTheFlag) {
  mms_testing::ScratchDir user;
  // A file named "sms" stops the private folder from being made, so the start fails.
  user.Write("sms", "a file where the folder should be");
  T3GInfo login;
  login.UserDir = user.dir();
  QueueDispatcher window;
  std::atomic<bool> sending{false};
  TMMSAgent agent(MakeSendEnv(login, TServerSettings{}), window, sending);
  std::vector<std::string> failures;
  agent.SetOnFail([&](TMMSAgent&, const std::string& message, long long sent) {
    failures.push_back(message);
    EXPECT_EQ(sent, 0);
  });
  agent.Job.RevMobile = "13800000001";
  agent.Job.MsgID = "id";
  EXPECT_FALSE(agent.Send());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("sms/mms"), std::string::npos) << failures[0];
  EXPECT_FALSE(sending.load());

  // A job with only blank lines is refused before any start, so no new failure is reported.
  agent.Job.RevMobile = " \r\n";
  EXPECT_FALSE(agent.Send());
  EXPECT_EQ(failures.size(), 1u);
}

}  // namespace
}  // namespace quillon
