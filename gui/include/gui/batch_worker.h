// The address book's long database batches (the number import, the ID-card
// analysis): the batch runs off the window thread on a connection of its
// own, inside one transaction, and reports its progress and its end through
// the dispatcher. A batch that fails leaves the database as it was.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/db/sqlite.h"

namespace quillon {

class Dispatcher;

class TBatchWorker {
 public:
  // Opens the worker's connection (TDataM::OpenWorkerConnection); called on
  // the worker thread.
  using OpenConnection = std::function<db::Connection()>;
  // Does the batch on `db` inside the transaction and returns its count;
  // calls `progress(done)` as often as the window should hear of it. An
  // exception fails the batch.
  using Work = std::function<int(db::Connection& db, const std::function<void(int done)>& progress)>;

  // `dispatcher` must outlive the worker.
  TBatchWorker(OpenConnection open, Dispatcher& dispatcher, std::string what);
  // Waits for a batch still running; its reports are dropped.
  ~TBatchWorker();
  TBatchWorker(const TBatchWorker&) = delete;
  TBatchWorker& operator=(const TBatchWorker&) = delete;

  // Starts `work` unless a batch runs (then false). `on_progress` and
  // `on_done` (ok, the count) run on the window thread.
  bool Start(Work work, std::function<void(int done)> on_progress, std::function<void(bool ok, int count)> on_done);
  // From Start until on_done has run.
  bool Running() const { return running_; }

 private:
  OpenConnection open_;
  Dispatcher& dispatcher_;
  std::string what_;  // names the batch in the error log
  bool running_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::jthread thread_;  // last: joined before the rest goes
};

}  // namespace quillon
