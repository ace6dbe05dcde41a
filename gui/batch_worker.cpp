/*
 * Runs a batch of database work on its own thread, one batch at a time, inside a single
 * transaction on a connection from the open callback, and posts progress and the end through the
 * dispatcher. Posted callbacks hold a weak copy of alive_ and do nothing once the worker is
 * destroyed.
 */
#include "gui/batch_worker.h"

#include <exception>
#include <utility>

#include "core/config/error_log.h"
#include "core/ui/dispatcher.h"

namespace quillon {

TBatchWorker::TBatchWorker(OpenConnection open, Dispatcher& dispatcher, std::string what)
    : open_(std::move(open)), dispatcher_(dispatcher), what_(std::move(what)) {}

TBatchWorker::~TBatchWorker() = default;

bool TBatchWorker::Start(Work work, std::function<void(int)> on_progress, std::function<void(bool, int)> on_done) {
  if (running_) return false;
  running_ = true;
  if (thread_.joinable()) thread_.join();  // the last batch has posted its end already
  std::weak_ptr<bool> alive = alive_;
  thread_ = std::jthread([this, alive, work = std::move(work), on_progress = std::move(on_progress),
                          on_done = std::move(on_done)] {
    bool ok = false;
    int count = 0;
    try {
      db::Connection db = open_();
      db::Transaction transaction(db);
      count = work(db, [&](int done) {
        dispatcher_.Post([alive, on_progress, done] {
          if (alive.lock() && on_progress) on_progress(done);
        });
      });
      // Commit comes only after the work returns; a throw skips it, leaves ok false and writes
      // what_ with the error to the error log.
      transaction.Commit();
      ok = true;
    } catch (const std::exception& e) {
      WriteErrorLog(what_ + "失败: " + e.what());
    } catch (...) {
      WriteErrorLog(what_ + "失败");
    }
    // running_ is cleared here, on the dispatcher's side, so a new Start is refused until this end
    // has run.
    dispatcher_.Post([this, alive, on_done, ok, count] {
      if (!alive.lock()) return;
      running_ = false;
      if (on_done) on_done(ok, count);
    });
  });
  return true;
}

}  // namespace quillon
