// Sending one MMS: the agent writes the request of the whole job to a file
// in the user folder and starts a worker that submits the numbers in
// batches of 1000 (action 110), each batch with the job's one MsgID. The
// worker records the send in v_SMS_Send and the batches in the ".lst" task
// file beside the request, on its own database connection, and reports
// every batch to the page.
//
// Each batch is sent (the provider took it), not sent (refused, or its
// request never reached the provider: tried again after a pause while the
// page lets it) or uncertain (it left and no answer came). An uncertain
// batch is never submitted again, as that could send it twice: the run
// ends, its numbers go to the task file's uncertain ones under the job's
// MsgID, and the record goes on counting them as failed (not known sent).
//
// The agent lives on the window thread. The worker hands each result to it
// through the dispatcher and waits for it to run; a stop request ends that
// wait, so stopping or destroying the agent never deadlocks against a
// worker waiting for the window thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/db/sent_journal.h"
#include "core/db/sqlite.h"
#include "core/send/send_env.h"
#include "core/services/action_codec.h"
#include "core/ui/dispatcher.h"

namespace quillon {

class TMMSAgent;

using TMMSOnSent = std::function<void(TMMSAgent& agent, const std::string& message, long long sent, long long progress)>;
using TMMSOnFail = std::function<void(TMMSAgent& agent, const std::string& message, long long sent)>;
using TMMSOnFinish = std::function<void(TMMSAgent& agent)>;

// The worker of one send. It calls `Hooks` from its own thread; they return
// false when the run must end (a stop request while waiting).
class TMMSSendThread {
 public:
  struct Hooks {
    std::function<bool(std::stop_token, const std::string& message, long long sent, long long progress)> Sent;
    // `uncertain`: the run's uncertain numbers; `not_taken`: the job's
    // numbers the run has not taken (neither sent nor uncertain), one a line.
    std::function<bool(std::stop_token, const std::string& message, long long sent, long long uncertain,
                       const std::string& not_taken)>
        Fail;
    std::function<void(std::stop_token)> Finish;
    std::function<void()> ClearSending;
    // False once the page is gone: the worker ends at its next step.
    std::function<bool()> OwnerAlive;
  };
  static constexpr std::size_t kBatchSize = 1000;
  static constexpr std::chrono::milliseconds kRetryPause{1500};

  // Starts at once. `agent` must outlive the thread (the agent joins it).
  TMMSSendThread(TMMSAgent& agent, TSendEnv env, Hooks hooks);
  ~TMMSSendThread();  // asks to stop and joins
  TMMSSendThread(const TMMSSendThread&) = delete;
  TMMSSendThread& operator=(const TMMSSendThread&) = delete;

  void RequestStop() { thread_.request_stop(); }
  void Join();

  // The size of batch `index` of `total` numbers: 1000, the last one the rest.
  static std::size_t BatchSize(std::size_t total, std::size_t index);
  // The numbers of batch `index`, joined with ",".
  static std::string JoinBatch(const std::vector<std::string>& numbers, std::size_t index);
  // The numbers of the job: one a line, blanks trimmed, empty lines left out.
  static std::vector<std::string> SplitNumbers(std::string_view lines);

 private:
  void Execute(std::stop_token stop);
  void CopyJob();
  void SendAll(std::stop_token stop);
  // Submits one batch until it is accepted; false when the run ends instead.
  bool SendBatch(const std::stop_token& stop, SMSWSSoap& service, const std::vector<std::string>& batch,
                 std::size_t index);
  // What became of one submission: the provider's code (kReplyFailed
  // without one) and, when it was not sent, why, for the user.
  struct Attempt {
    TNumberState State;
    int Code;
    std::string Refusal;
  };
  Attempt Submit(SMSWSSoap& service, TSMSSendResult& reply);
  bool Continue(const std::stop_token& stop) const;
  bool Pause(const std::stop_token& stop) const;
  // Reports a failure; `taken` is the count of the job's first numbers the
  // run has taken (sent or uncertain; the batches go in order).
  bool ReportFail(const std::stop_token& stop, const std::string& message, std::size_t taken);

  TMMSAgent& agent_;
  TSendEnv env_;
  Hooks hooks_;
  TMMSSendInfo job_;  // the copy; RevMobile holds the current batch
  std::vector<std::string> numbers_;  // the job's
  std::string list_file_;
  std::unique_ptr<db::Connection> db_;
  long long sent_ = 0;
  long long progress_ = 0;
  long long uncertain_ = 0;
  std::jthread thread_;
};

class TMMSAgent {
 public:
  // `sending` is the program's MMS-sending flag (AppContext::Flags).
  TMMSAgent(TSendEnv env, Dispatcher& dispatcher, std::atomic<bool>& sending);
  // Stops the worker at its next step and joins it.
  ~TMMSAgent();
  TMMSAgent(const TMMSAgent&) = delete;
  TMMSAgent& operator=(const TMMSAgent&) = delete;

  // The page fills the job before Send: subject, schedule, a new MsgID, the
  // numbers one a line, the SMIL, the count and the part files.
  TMMSSendInfo Job;
  // The page's liveness token: callbacks reach the page only while it
  // lives. Left unset, the page counts as alive.
  std::weak_ptr<const void> Owner;

  void SetRecordID(std::string id);
  std::string RecordID() const;
  void SetOnSent(TMMSOnSent fn) { on_sent_ = std::move(fn); }
  void SetOnFail(TMMSOnFail fn) { on_fail_ = std::move(fn); }
  void SetOnFinish(TMMSOnFinish fn) { on_finish_ = std::move(fn); }

  // Starts when the job has numbers. When the start fails (the request file
  // cannot be written), the flag is cleared and OnFail tells the page why;
  // false then and for a job without numbers.
  bool Send();
  // Raises on failure (TMMSError), leaving the flag set.
  void StartSend();
  // Clears the flag; the worker ends at its next step.
  void Stop();
  // Stops the worker and waits for it to end.
  void StopThread();
  // Writes the request of the whole job, one line, to base name + ".xml".
  void SaveRequestXML();
  // On the worker's connection: the v_SMS_Send row of the send (inserted
  // when the record id is "0", else its counts moved by the numbers).
  bool SaveMMSRecord(db::Connection& db, const std::vector<std::string>& numbers);

  // user folder + "sms/mms" + the start time (yyyymmddhhnnss), with "-2",
  // "-3", ... when an earlier send of the same second took the name.
  const std::string& BaseName() const { return base_name_; }
  bool Sending() const { return sending_.load(); }
  // As of the run's last failure report (read in the failure callback):
  // its uncertain numbers, and the job's numbers it has not taken (not
  // sent, never tried), one a line.
  long long Uncertain() const { return uncertain_; }
  const std::string& NotTaken() const { return not_taken_; }

 private:
  friend class TMMSSendThread;
  struct Link;  // what queued callbacks hold instead of the agent
  bool OwnerAlive() const;
  void DoSent(const std::string& message, long long sent, long long progress);
  void DoFail(const std::string& message, long long sent, long long uncertain = 0, std::string not_taken = {});
  void DoFinish();

  TSendEnv env_;
  Dispatcher& dispatcher_;
  std::atomic<bool>& sending_;
  std::shared_ptr<Link> link_;
  TMMSOnSent on_sent_;
  TMMSOnFail on_fail_;
  TMMSOnFinish on_finish_;
  mutable std::mutex record_mutex_;
  std::string record_id_ = "0";
  std::string base_name_;
  long long uncertain_ = 0;
  std::string not_taken_;
  TMMSSendInfo active_;  // the job of the send under way; the worker reads it
  std::unique_ptr<TMMSSendThread> thread_;
};

}  // namespace quillon
