/*
 * Checks QueueDispatcher from both sides: closures posted by a worker wait for the owner and run
 * in order, a worker's Invoke blocks until RunUntil drains it, exceptions cross back to the
 * worker, and RunUntil gives up at its timeout.
 */
#include "core/ui/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>

namespace quillon {
namespace {

TEST(QueueDispatcher, ClosuresRunOnTheOwningThreadInOrder) {
  QueueDispatcher d;
  const auto owner = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> on_owner{true};
  std::jthread worker([&] {
    for (int i = 0; i < 3; ++i) {
      d.Post([&, i] {
        if (std::this_thread::get_id() != owner) on_owner = false;
        order.push_back(i);
      });
    }
  });
  // Joining first means all three closures are queued and none has run, so order is only touched
  // by this thread.
  worker.join();
  EXPECT_EQ(order.size(), 0u);  // nothing runs until the owner drains
  EXPECT_EQ(d.RunPending(), 3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(on_owner);
}

TEST(QueueDispatcher, InvokeFromAWorkerWaitsForTheOwner) {
  QueueDispatcher d;
  int value = 0;
  std::atomic<bool> returned{false};
  std::jthread worker([&] {
    d.Invoke([&] { value = 42; });
    returned = true;
  });
  // returned turns true only after Invoke has come back, which needs RunUntil to have run the
  // posted wrapper here.
  ASSERT_TRUE(d.RunUntil([&] { return returned.load(); }));
  EXPECT_EQ(value, 42);
}

TEST(QueueDispatcher, InvokeOnTheOwnerRunsAtOnceAndExceptionsReachTheWorker) {
  QueueDispatcher d;
  int value = 0;
  d.Invoke([&] { value = 1; });
  EXPECT_EQ(value, 1);

  std::atomic<bool> caught{false};
  std::jthread worker([&] {
    try {
      // The throw happens on the owner inside RunUntil's drain, is stored in the promise and is
      // rethrown to the worker by finished.get().
      d.Invoke([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  EXPECT_TRUE(d.RunUntil([&] { return caught.load(); }));
}

TEST(QueueDispatcher, RunUntilGivesUpAfterTheTimeout) {
  QueueDispatcher d;
  // done never holds, so this is false after about 20 ms of 5 ms waits.
  EXPECT_FALSE(d.RunUntil([] { return false; }, std::chrono::milliseconds(20)));
}

}  // namespace
}  // namespace quillon
