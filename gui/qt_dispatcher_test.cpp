/*
 * Checks QtDispatcher's behaviour. Posted closures run in order on the window thread, and only
 * once its event loop runs. Invoke from a worker blocks until the closure has run and rethrows its
 * exception. A failing Post is logged while later posts still run. Destroying the dispatcher drops
 * and frees what is queued.
 */
#include "gui/qt_dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "core/config/paths.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Error.Log of these tests goes to a folder of their own, not beside the
// test program.
const std::string kHome = [] {
  // The process id keeps separate test processes from sharing one log folder.
  auto dir = std::filesystem::temp_directory_path() / ("quillon_gui_dispatch_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // This runs during static initialisation, before any test, so the log written by a failing Post
  // goes here.
  setenv("QUILLON_HOME", dir.c_str(), 1);
  return dir.string();
}();

TEST(QtDispatcher, PostedClosuresRunInOrderOnTheWindowThread) {
  QtDispatcher dispatcher;
  std::vector<int> order;
  std::vector<QThread*> threads;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      dispatcher.Post([&, i] {
        order.push_back(i);
        threads.push_back(QThread::currentThread());
      });
  });
  worker.join();
  EXPECT_TRUE(order.empty()) << "nothing runs before the event loop does";
  // qWaitFor spins this thread's event loop, and that is what runs the queued closures.
  EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 5000));
  EXPECT_THAT(order, ElementsAre(0, 1, 2));
  for (QThread* t : threads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

TEST(QtDispatcher, InvokeWaitsForTheResultAndCarriesExceptions) {
  QtDispatcher dispatcher;
  std::atomic<bool> worker_done = false;
  QThread* ran_on = nullptr;
  std::string error;
  std::thread worker([&] {
    dispatcher.Invoke([&] { ran_on = QThread::currentThread(); });
    try {
      dispatcher.Invoke([] { throw std::runtime_error("磁盘已满"); });
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    worker_done = true;
  });
  // The loop must be spun before the join: the worker's Invoke waits on a closure that only this
  // thread's event loop runs, so joining first would hang.
  EXPECT_TRUE(QTest::qWaitFor([&] { return worker_done.load(); }, 5000));
  worker.join();
  EXPECT_EQ(ran_on, QCoreApplication::instance()->thread());
  EXPECT_EQ(error, "磁盘已满");

  bool ran_at_once = false;
  dispatcher.Invoke([&] { ran_at_once = true; });
  EXPECT_TRUE(ran_at_once) << "on the window thread Invoke does not wait for the loop";
}

TEST(QtDispatcher, FailingPostIsLoggedAndTheLoopGoesOn) {
  QtDispatcher dispatcher;
  bool later = false;
  dispatcher.Post([] { throw std::runtime_error("坏数据"); });
  dispatcher.Post([&] { later = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 5000));
  std::ifstream log(JoinPath(ProgramDir(), "Error.Log"));
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_THAT(text.str(), HasSubstr("坏数据"));
}

TEST(QtDispatcher, DestroyedDispatcherDropsWhatIsQueued) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> alive = token;
  bool ran = false;
  {
    QtDispatcher dispatcher;
    dispatcher.Post([&ran, token] { ran = true; });
    // The queued closure is now the token's only owner, so the expiry checked below shows that the
    // closure itself was destroyed.
    token.reset();
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(alive.expired()) << "the dropped closure was freed";
}

}  // namespace
}  // namespace quillon
