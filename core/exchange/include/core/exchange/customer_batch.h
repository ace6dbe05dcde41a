// Copying or moving many customers of the address book into one group at
// once, with progress and a stop flag. The batch runs on a worker thread
// with its own database connection and in one transaction: a stop request
// or any database error leaves every group as it was.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/db/data_module.h"
#include "core/db/sqlite.h"
#include "core/ui/dispatcher.h"

namespace quillon {

enum class TBatchMode { Copy = 1, Move = 2 };

struct TCustomerBatchRequest {
  TBatchMode Mode = TBatchMode::Copy;
  int TargetGroup = 0;
  // The customers' ids, comma-separated, and for each of them, in the same
  // position, the group it is taken from.
  std::string CustomerIDs;
  std::string SourceGroups;
};

// (0-based index of the customer being handled, number of customers).
using TBatchProgress = std::function<void(int index, int count)>;

// Runs the batch on `db` (the calling thread's connection). Before every
// customer it reads `stop`: true stops the batch. A position whose id is
// not a number above 0 is skipped; a customer the target group already
// holds with the same trimmed name and number is not copied. Progress is
// reported for every tenth position handled. Returns true when the whole
// batch was committed; false (nothing changed) after a stop, a database
// error, or a source group that is not a number.
bool CopyMoveCustomers(db::Connection& db, const TCustomerBatchRequest& request, const std::atomic<bool>& stop,
                       const TBatchProgress& progress = {});

// Runs CopyMoveCustomers on a worker thread with its own connection
// (TDataM::OpenWorkerConnection). Progress and the result reach the window
// thread through the dispatcher.
class TCustomerBatch {
 public:
  // `stop` is normally AppContext::flags().CustomerBatchCancel.
  TCustomerBatch(const TDataM& data, Dispatcher& dispatcher, const std::atomic<bool>& stop);
  ~TCustomerBatch();  // waits for a running batch
  TCustomerBatch(const TCustomerBatch&) = delete;
  TCustomerBatch& operator=(const TCustomerBatch&) = delete;

  // Starts the batch; false when one is still running. `done` hears
  // whether the batch was committed.
  bool Start(TCustomerBatchRequest request, TBatchProgress progress, std::function<void(bool ok)> done);
  bool Running() const { return running_; }
  // Waits for the worker to end (its last post may still be queued).
  void Wait();

 private:
  const TDataM& data_;
  Dispatcher& dispatcher_;
  const std::atomic<bool>& stop_;
  std::atomic<bool> running_{false};
  std::jthread worker_;
};

}  // namespace quillon
