#include "core/send/send_status.h"

#include <gtest/gtest.h>

#include "core/services/action_bytes.h"
#include "core/services/service_error.h"
#include "kzcommon/stream.h"

namespace quillon {
namespace {

TEST(FailFileReplyTest, ReadsCodeAndText) {
  std::string text = "x";
  EXPECT_EQ(ReadFailFileReply(BuildFailFileReply(200), 100, text), 200);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(ReadFailFileReply(BuildFailFileReply(100, "13800000001\r\n13800000002"), 1000, text), 100);
  EXPECT_EQ(text, "13800000001\r\n13800000002");
  EXPECT_EQ(ReadFailFileReply(BuildFailFileReply(100, ""), 1000, text), 100);
  EXPECT_EQ(text, "");
}

TEST(FailFileReplyTest, RefusesShortCutAndOversizedReplies) {
  std::string text;
  const std::string whole = BuildFailFileReply(100, std::string(5000, '7'));
  const std::string cut = whole.substr(0, whole.size() - 3);
  for (const auto& [reply, cap] : {std::pair{std::string("\x64\0", 2), std::size_t{100}},
                                   std::pair{cut, std::size_t{10000}},
                                   std::pair{std::string(whole), std::size_t{4999}}}) {
    try {
      ReadFailFileReply(reply, cap, text);
      ADD_FAILURE() << "accepted a reply of " << reply.size() << " bytes";
    } catch (const TServiceError& e) {
      EXPECT_EQ(e.kind(), TServiceError::Kind::BadReply);
    }
    EXPECT_TRUE(text.empty());
  }
  EXPECT_EQ(ReadFailFileReply(whole, 5000, text), 100);
}

TEST(FailFileReplyTest, CapFollowsTheFailedCount) {
  EXPECT_EQ(FailFileCap(0), kFailFileMaxBytes);
  EXPECT_EQ(FailFileCap(3), 64u * 1024);
  EXPECT_EQ(FailFileCap(100000), 100000u * 110);
  EXPECT_EQ(FailFileCap(1LL << 40), kFailFileMaxBytes);
}

TEST(SendStatusTest, DefaultPeriodIsTakenAtEachQuery) {
  QueueDispatcher window;
  TSendTaskThreadMgr mgr(window);
  TLocalTime now{2024, 12, 31, 23, 59, 50};
  TSendEnv env;
  env.Clock = [&] { return now; };
  TSMSSendStatus status(env, mgr);
  EXPECT_EQ(status.Period(), std::pair(TLocalTime{2024, 1, 1, 0, 0, 0}, now));
  now = {2025, 1, 2, 8, 0, 0};
  EXPECT_EQ(status.Period(), std::pair(TLocalTime{2025, 1, 1, 0, 0, 0}, now));
  status.SetBeginDate(TLocalTime{2024, 6, 1, 0, 0, 0});
  status.SetEndDate(TLocalTime{2024, 6, 30, 12, 0, 0});
  EXPECT_EQ(status.Period(), std::pair(TLocalTime{2024, 6, 1, 0, 0, 0}, TLocalTime{2024, 6, 30, 12, 0, 0}));
  status.SetEndDate(std::nullopt);
  EXPECT_EQ(status.Period().second, now);
}

TEST(SendStatusTest, SendingMarksAreCountedAndReleasedWithTheObject) {
  QueueDispatcher window;
  TSendTaskThreadMgr mgr(window);
  {
    TSMSSendStatus status(TSendEnv{}, mgr);
    status.SetSending(true);
    status.SetSending(true);
    status.SetSending(false);
    EXPECT_TRUE(mgr.Sending());
    status.SetSending(false);
    status.SetSending(false);  // more releases than holds change nothing
    EXPECT_FALSE(mgr.Sending());
    status.SetSending(true);
  }
  EXPECT_FALSE(mgr.Sending());
}

}  // namespace
}  // namespace quillon
