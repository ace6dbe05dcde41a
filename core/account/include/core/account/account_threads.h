// The three workers that fetch account data after the login without
// blocking the windows:
//  - TGetBalanceThread asks the identity service for the SMS and MMS
//    balances and composes the balance notice;
//  - TGetOtherThread sends the login log and fetches the account's limits
//    and delivery-state names (action 250), storing them in the login
//    state, the server settings, the state list and "SMSStatus.ini";
//  - TDayNoticeThread finds today's festival and the customers whose
//    birthday is today, tomorrow or in the coming week.
//
// Each worker owns its thread and starts at construction. Results reach
// the window thread through the Dispatcher; Cancel() (window thread) drops
// the results not yet delivered and asks the worker to stop: a service
// call under way ends at once with an error (a stopped call, not a killed
// thread). Destroying a worker cancels it and waits for its thread.
//
// TAccountThreads is the program's one set of these workers with the start
// and stop routines: a start replaces a worker of the same kind, letting a
// worker that is still busy finish in the background without delivering.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/account/balance_notice.h"
#include "core/account/day_notice.h"
#include "core/config/login_state.h"
#include "core/config/server_settings.h"
#include "core/config/shared_record.h"
#include "core/config/status_names.h"
#include "core/db/sqlite.h"
#include "core/services/account_queries.h"
#include "core/services/local_time.h"
#include "core/ui/dispatcher.h"

namespace quillon {

class AppContext;

// What the workers read and write. The records outlive every worker.
struct TAccountEnv {
  Shared<T3GInfo>& Login;
  Shared<TServerSettings>& Settings;
  TStatusNameList& StatusNames;
  Dispatcher& Window;
  // A connection of the worker's own to the user's customer database
  // (TDataM::OpenWorkerConnection); the day notice needs it.
  std::function<db::Connection()> OpenUserDb;
  TSoapTimeouts Timeouts = kIdentityTimeouts;
  TLocalClock Clock = LocalNow;
};

// The program's records and `window`.
TAccountEnv MakeAccountEnv(AppContext& app, Dispatcher& window, std::function<db::Connection()> open_user_db);

class TAccountWorker {
 public:
  virtual ~TAccountWorker();
  TAccountWorker(const TAccountWorker&) = delete;
  TAccountWorker& operator=(const TAccountWorker&) = delete;

  // Asks the worker to stop and drops its results not yet delivered. Call
  // it on the window thread.
  void Cancel();
  // The worker's thread has ended its work.
  bool Finished() const { return finished_->load(); }

 protected:
  explicit TAccountWorker(Dispatcher& window);
  // Runs `fn` on the window thread unless the worker was cancelled by then.
  using TDeliver = std::function<void(std::function<void()>)>;
  // Runs `body` on the worker's thread with its stop token and its way to
  // the window thread. The body holds everything it uses: it may still be
  // winding down while the worker object is being destroyed.
  void Begin(std::function<void(std::stop_token, const TDeliver&)> body);

 private:
  Dispatcher& window_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

// Balance: "2" and "22" at the identity service; `done` receives the
// balances with their notice, also when the query failed (level "2",
// "获取用户余额失败").
class TGetBalanceThread : public TAccountWorker {
 public:
  TGetBalanceThread(TAccountEnv env, std::function<void(const TUserBalance&)> done);
  static TUserBalance GetBalance(const T3GInfo& login, const TServerSettings& settings, const TAccountEnv& env,
                                 const std::stop_token& stop = {});
};

// Account information: the defaults (page length 70, MMS 38, WAP-push 30
// and 21) are set first and stay in force unless the service sends the
// account's own limits. `done` receives false only when the service could
// not be reached or its reply not read; a refusal is written to the log
// and counts as done, with the defaults.
class TGetOtherThread : public TAccountWorker {
 public:
  TGetOtherThread(TAccountEnv env, std::function<void(bool)> done);
  static bool FetchInfo(const TAccountEnv& env, const std::stop_token& stop = {});
};

// Day notice: `found` is called only when the notice holds anything.
class TDayNoticeThread : public TAccountWorker {
 public:
  TDayNoticeThread(TAccountEnv env, std::function<void(const TNoticeInfo&)> found);
  // Throws when the database cannot be opened.
  static TNoticeInfo Collect(const TAccountEnv& env);
};

class TAccountThreads {
 public:
  explicit TAccountThreads(TAccountEnv env);
  // Stops every worker and waits for each to end.
  ~TAccountThreads();
  TAccountThreads(const TAccountThreads&) = delete;
  TAccountThreads& operator=(const TAccountThreads&) = delete;

  // Each start stops the worker of its kind first. Callbacks run on the
  // window thread after the record (Balance(), Notice()) has been updated.
  void StartBalanceThread(std::function<void(const TUserBalance&)> done = {});
  void StopBalanceThread();
  void StartOtherInfoThread(std::function<void(bool)> done);
  void StopOtherInfoThread();
  void StartDayNoticeThread(std::function<void(const TNoticeInfo&)> found);
  void StopDayNoticeThread();

  // The last results delivered.
  TUserBalance Balance() const { return balance_.Snapshot(); }
  TNoticeInfo Notice() const { return notice_.Snapshot(); }

 private:
  template <typename Worker>
  void Stop(std::unique_ptr<Worker>& worker);
  void ReapRetired();

  TAccountEnv env_;
  Shared<TUserBalance> balance_;
  Shared<TNoticeInfo> notice_;
  std::unique_ptr<TGetBalanceThread> balance_thread_;
  std::unique_ptr<TGetOtherThread> other_thread_;
  std::unique_ptr<TDayNoticeThread> notice_thread_;
  // Stopped workers still inside a call; freed once they have finished.
  std::vector<std::unique_ptr<TAccountWorker>> retired_;
};

}  // namespace quillon
