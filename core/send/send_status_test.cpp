/*
 * Checks the failed-file size cap at its floor, in its middle range and at its maximum. Also
 * checks that the default query period is recomputed from the clock at each call, and that sending
 * holds are counted and given back when the status object dies.
 */
#include "core/send/send_status.h"

#include <gtest/gtest.h>


namespace quillon {
namespace {

TEST(FailFileReplyTest, CapFollowsTheFailedCount) {
  EXPECT_EQ(FailFileCap(0), kFailFileMaxBytes);
  // 3 failed numbers give 330 bytes, raised to the 64 KiB floor.
  EXPECT_EQ(FailFileCap(3), 64u * 1024);
  EXPECT_EQ(FailFileCap(100000), 100000u * 110);
  // A count whose product would overflow gets the maximum directly.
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
  // Once the clock enters a new year, the default begin moves to that year's 1 January.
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
    // This hold is still out when the object dies; the destructor releases it.
    status.SetSending(true);
  }
  EXPECT_FALSE(mgr.Sending());
}

}  // namespace
}  // namespace quillon
