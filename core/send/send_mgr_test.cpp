/*
 * Tests TSendTaskThreadMgr with ScriptedJob, a job whose Execute runs a body the test supplies,
 * and a QueueDispatcher that stands in for the window thread. Posted callbacks run only when the
 * test pumps that queue, on the test's own thread. Job records each callback into an Outcome:
 * counts, message, calling thread, and whether the manager was already free. The cases cover
 * packet counting, success, raised and silent jobs, refusal while busy, stop-and-join on
 * destruction, and the Sending counter.
 */
#include "core/send/send_mgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/temp_dir.h"
#include "send_test_support.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// A job whose work the test writes; it notes when it is destroyed.
class ScriptedJob : public TSMSSendMgr {
 public:
  ScriptedJob(std::function<void(TSendTaskThread&)> body, std::atomic<bool>* destroyed = nullptr)
      : body_(std::move(body)), destroyed_(destroyed) {}
  ~ScriptedJob() override {
    // The flag shows when the manager frees the job, which it owns through the thread object.
    if (destroyed_) *destroyed_ = true;
  }
  void Execute(TSendTaskThread& thread) override { body_(thread); }

 private:
  std::function<void(TSendTaskThread&)> body_;
  std::atomic<bool>* destroyed_;
};

// What the window thread saw of one job.
struct Outcome {
  int succ = 0;
  int fail = 0;
  std::string message;
  bool manager_free = false;
  std::thread::id thread;
};

std::unique_ptr<ScriptedJob> Job(std::function<void(TSendTaskThread&)> body, Outcome& out,
                                 TSendTaskThreadMgr* mgr = nullptr, std::atomic<bool>* destroyed = nullptr) {
  auto job = std::make_unique<ScriptedJob>(std::move(body), destroyed);
  // out is captured by reference, so it must outlive the pumping. With a null mgr, manager_free
  // stays false.
  job->OnSucc = [&out, mgr](const TSendReport& r) {
    ++out.succ;
    out.message = r.Message;
    out.thread = std::this_thread::get_id();
    out.manager_free = mgr && !mgr->Busy() && !mgr->Sending();
  };
  job->OnFail = [&out](const std::string& m) {
    ++out.fail;
    out.message = m;
    out.thread = std::this_thread::get_id();
  };
  return job;
}

TEST(SendMgrTest, PacketCount) {
  // Packets hold 100000 numbers, so 100001 needs two and 250000 needs three; zero numbers still
  // count as one packet.
  const std::pair<long long, int> cases[] = {{0, 1}, {99999, 1}, {100000, 1}, {100001, 2}, {200000, 2}, {250000, 3}};
  for (auto [numbers, packets] : cases) EXPECT_EQ(TSMSSendMgr::GetPacketCount(numbers), packets) << numbers;
}

TEST(SendMgrTest, OutcomeReachesTheWindowThreadOnceTheManagerIsFree) {
  QueueDispatcher window;
  TSendTaskThreadMgr mgr(window);
  Outcome out;
  ASSERT_TRUE(mgr.StartTask(Job(
      [](TSendTaskThread& t) {
        TSendReport report;
        report.Packets = report.Submitted = 1;
        t.NotifySucc(report);
      },
      out, &mgr)));
  ASSERT_TRUE(window.RunUntil([&] { return out.succ + out.fail > 0; }));
  EXPECT_EQ(out.succ, 1);
  // The report ran on the test's thread, where the queue was pumped, not on the worker.
  EXPECT_EQ(out.thread, std::this_thread::get_id());
  // Busy and Sending are already false inside OnSucc, so a callback could start the next job.
  EXPECT_TRUE(out.manager_free);
}

TEST(SendMgrTest, AJobThatRaisesOrSaysNothingEndsWithOnFail) {
  platform::TempDir dir("quillon-send-mgr");
  testing::ScopedErrorLog log((dir.path() / "Error.Log").string());
  QueueDispatcher window;
  TSendTaskThreadMgr mgr(window);
  // Run always calls NotifyFail after Execute, and only the first notification counts. A body that
  // throws or reports nothing therefore ends with kSendFailedText.
  for (auto body : std::vector<std::function<void(TSendTaskThread&)>>{
           [](TSendTaskThread&) { throw std::runtime_error("boom"); },
           [](TSendTaskThread&) {},
       }) {
    Outcome out;
    ASSERT_TRUE(mgr.StartTask(Job(body, out)));
    ASSERT_TRUE(window.RunUntil([&] { return out.succ + out.fail > 0; }));
    EXPECT_EQ(out.fail, 1);
    EXPECT_EQ(out.message, kSendFailedText);
    EXPECT_FALSE(mgr.Sending());
  }
  EXPECT_NE(log.Text().find("boom"), std::string::npos);  // what escaped the job is logged
}

TEST(SendMgrTest, OnlyOneJobRunsAtATime) {
  QueueDispatcher window;
  TSendTaskThreadMgr mgr(window);
  std::atomic<bool> release{false}, first_gone{false};
  Outcome first, second, third;
  ASSERT_TRUE(mgr.StartTask(Job(
      [&](TSendTaskThread& t) {
        while (!release) std::this_thread::sleep_for(1ms);
        t.NotifySucc({});
      },
      first, nullptr, &first_gone)));
  EXPECT_TRUE(mgr.Busy());
  EXPECT_TRUE(mgr.Sending());
  // The refusal is posted, not called, so OnFail is seen only after RunPending.
  EXPECT_FALSE(mgr.StartTask(Job([](TSendTaskThread& t) { t.NotifySucc({}); }, second)));
  window.RunPending();
  EXPECT_EQ(second.fail, 1);
  EXPECT_EQ(second.message, kSendBusyText);

  release = true;
  ASSERT_TRUE(window.RunUntil([&] { return first.succ == 1; }));
  EXPECT_FALSE(first_gone);  // a finished thread is freed by the next start
  ASSERT_TRUE(mgr.StartTask(Job([](TSendTaskThread& t) { t.NotifySucc({}); }, third)));
  // Starting the third job reset the finished first thread, destroying its job.
  EXPECT_TRUE(first_gone);
  ASSERT_TRUE(window.RunUntil([&] { return third.succ == 1; }));
}

TEST(SendMgrTest, DestroyingTheManagerStopsTheJobAndJoins) {
  QueueDispatcher window;
  std::atomic<bool> started{false}, destroyed{false};
  Outcome out;
  {
    TSendTaskThreadMgr mgr(window);
    ASSERT_TRUE(mgr.StartTask(Job(
        [&](TSendTaskThread& t) {
          started = true;
          while (!t.StopRequested()) std::this_thread::sleep_for(1ms);
        },
        out, nullptr, &destroyed)));
    while (!started) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(destroyed);
  // The outcome was posted while the thread ended during the join, so it arrives as
  // kSendStoppedText.
  window.RunPending();
  EXPECT_EQ(out.fail, 1);
  EXPECT_EQ(out.message, kSendStoppedText);
}

TEST(SendMgrTest, SendingIsACountSoOneEndDoesNotClearAnother) {
  QueueDispatcher window;
  TSendTaskThreadMgr mgr(window);
  mgr.BeginSending();  // another page's send
  Outcome out;
  ASSERT_TRUE(mgr.StartTask(Job([](TSendTaskThread& t) { t.NotifySucc({}); }, out)));
  ASSERT_TRUE(window.RunUntil([&] { return out.succ == 1 && !mgr.Busy(); }));
  EXPECT_TRUE(mgr.Sending());
  // After our job's end, the other page's start still holds the count at 1; this end takes it to
  // 0.
  mgr.EndSending();
  EXPECT_FALSE(mgr.Sending());
  mgr.EndSending();  // never below zero
  mgr.BeginSending();
  EXPECT_TRUE(mgr.Sending());
}

}  // namespace
}  // namespace quillon
