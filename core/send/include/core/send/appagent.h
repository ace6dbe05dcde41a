// The personalised send: personalised, birthday and history sends go out one
// submission (action 100, one page) at a time, on a worker of their own.
//
// List mode sends one text to the numbers of the first entry, in batches of
// 100000; per-entry mode sends every entry its own text. A step (a batch or
// an entry) succeeds only when every page of it was accepted; a retry
// starts at the first page that was not, with the run's one MsgID, so no
// number receives a page twice. Refusals a retry cannot change end the run.
//
// The agent lives on the window thread. The worker hands every result to
// it through the dispatcher and waits for it to run; a stop request ends
// that wait, so stopping or destroying the agent never deadlocks against a
// worker waiting for the window thread.
//
// The worker itself records what became of each step's numbers (sent, not
// sent or uncertain: submit_state.h) in the send-list file and the
// v_SMS_Send counts, before it reports a step and before it ends, however
// it ends: a stop, an abort, a closing page or a killed process. Each step
// is on record before it is submitted, and a step that cannot be put on
// record is not submitted: the run reports it as a failed step. A step
// that never left, or that the provider refused, may be tried again; one
// that left without an answer (a time-out, a dropped reply, a stop while it
// was under way) or of which only some pages were taken is uncertain, and
// ends the run: sending it again could double it. The record's counts are
// those of its files.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/db/sent_journal.h"
#include "core/db/sqlite.h"
#include "core/send/send_env.h"
#include "core/ui/dispatcher.h"

namespace quillon {

// One entry of a send list.
struct TSMSSendInfo {
  std::string Numbers;  // one number (per entry), or all joined with ";" (list)
  std::string CustName;
  std::string Content;
  std::string PartCount;
  std::string Signature;
  std::string Header;
  std::string Footer;
  std::string ScheduleDate;  // per entry: overrides the task's schedule
};

class TSMSAppagent;

using TAppagentSucc = std::function<void(TSMSAppagent& agent, const std::string& numbers, const std::string& report,
                                         long long progress, long long sent, int zero)>;
using TAppagentFail = std::function<void(TSMSAppagent& agent, const std::string& message, long long sent)>;
using TAppagentFinish = std::function<void(TSMSAppagent& agent)>;

enum class TSendMode { PerEntry = 1, List = 2 };

// One send as the page describes it.
struct TSMSTask {
  // The page's liveness token: callbacks reach the page only while it
  // lives, and the worker ends at its next step once it is gone. Left
  // unset, the page counts as alive.
  std::weak_ptr<const void> Owner;
  long long NumberCount = 0;  // the row's first failed count
  TSendMode Mode = TSendMode::PerEntry;
  std::string SendKind;  // Sms_Type of the v_SMS_Send row
  std::vector<TSMSSendInfo> SendList;
  std::string Content;  // stored in the row (per entry)
  std::string Schedule;
  std::string SMSType;  // SMSType of per-entry submissions
  std::string Mark;     // stored in the row (per entry)
  TAppagentSucc OnSucc;
  TAppagentFinish OnFinish;
  TAppagentFail OnFail;

  bool OwnerAlive() const;
};

// Codes that a retry cannot change: the run ends at them.
bool IsFinalRefusal(int code);

// The worker of one run. It calls `Hooks` from its own thread; they return
// false when the run must end (a stop request while waiting).
class TSMSSendThread {
 public:
  struct Hooks {
    // Hands a success to the window thread and waits for it; `meanwhile`
    // (may be empty) runs on the worker while the window thread handles it.
    std::function<bool(std::stop_token, const std::string& numbers, const std::string& report, long long progress,
                       long long sent, const std::function<void()>& meanwhile)>
        Succ;
    // `uncertain`: the run's uncertain numbers so far.
    std::function<bool(std::stop_token, const std::string& message, long long sent, long long uncertain)> Fail;
    std::function<void(std::stop_token)> Finish;
    std::function<void()> ClearSending;
    // The run's MsgID, before anything is submitted.
    std::function<void(const std::string& msg_id)> Begin;
    // Records the numbers (joined with ";") of a step before it is
    // submitted: from then on they are uncertain until their outcome, also
    // when the process dies meanwhile. False when they could not be
    // recorded: the step is not submitted, and `problem` says why.
    std::function<bool(const std::string& numbers, std::string& problem)> Submitting;
    // What became of the step's numbers, and its pages; may write the
    // record at once.
    std::function<void(const std::string& numbers, TNumberState state, int pages)> Outcome;
    // Writes whatever Outcome kept. Called before each failure and the end
    // are reported.
    std::function<void()> FlushRecord;
    // The same when the run ends, whichever way.
    std::function<void()> FinishRecord;
    // Holds the worker between steps while paused; false on a stop request.
    std::function<bool(std::stop_token)> Hold;
  };
  static constexpr std::chrono::milliseconds kRetryPause{1500};
  static constexpr long long kBatchSize = 100000;

  // Starts at once. The task's callbacks and content are not used.
  TSMSSendThread(TSendEnv env, TSMSTask task, Hooks hooks);
  ~TSMSSendThread();  // asks to stop and joins
  TSMSSendThread(const TSMSSendThread&) = delete;
  TSMSSendThread& operator=(const TSMSSendThread&) = delete;

  void RequestStop() { thread_.request_stop(); }
  void Join();

 private:
  void Run(std::stop_token stop);
  void SendCommon(std::stop_token stop);
  void SendPersonal(std::stop_token stop);
  // A document made beforehand, used while its time stamp is recent.
  struct Prebuilt {
    std::string document;
    std::chrono::steady_clock::time_point built;
  };
  // The state of pages[from..] after one attempt, and the code of the
  // first page not taken (100 when all were); `from` moves past the pages
  // taken. `first` holds the document of page `from`, used once.
  struct Attempt {
    TNumberState State = TNumberState::kNotSent;
    int Code = 0;
  };
  Attempt SubmitPages(const std::stop_token& stop, SMSWSSoap& service, const std::vector<std::string>& pages,
                      std::size_t& from, const std::string& numbers, const std::string& sms_type,
                      const std::string& schedule, Prebuilt& first);
  // Submits the pages, retrying after the pause what was refused or never
  // left, until all are taken; false when the run ends instead (a final
  // refusal, an uncertain submission, a failure the page stopped on, a
  // stop request). `failure` words the message for a code. The step's
  // outcome is recorded under `record_as` (its numbers joined with ";").
  bool SubmitUntilAccepted(const std::stop_token& stop, SMSWSSoap& service, const std::vector<std::string>& pages,
                           const std::string& numbers, const std::string& record_as, const std::string& sms_type,
                           const std::string& schedule, const std::function<std::string(int)>& failure,
                           long long sent, Prebuilt first = {});
  void Outcome(const std::string& numbers, TNumberState state, int pages);
  void FlushRecord();
  // The failure and end reports, after the record is written.
  bool ReportFail(const std::stop_token& stop, const std::string& message, long long sent);
  void ReportFinish(const std::stop_token& stop);
  // One submission's document.
  std::string BuildPage(const std::string& content, const std::string& numbers, const std::string& sms_type,
                        const std::string& schedule) const;
  bool Continue(const std::stop_token& stop) const;
  // Waits the retry pause; false when a stop request ended it.
  bool Pause(const std::stop_token& stop) const;

  TSendEnv env_;
  TSMSTask task_;
  Hooks hooks_;
  std::string msg_id_;
  TActionAuth auth_;  // taken when the run starts
  long long uncertain_ = 0;  // the run's uncertain numbers
  std::jthread thread_;
};

class TSMSAppagent {
 public:
  TSMSAppagent(TSendEnv env, Dispatcher& dispatcher);
  // Stops the worker at its next step and joins it.
  ~TSMSAppagent();
  TSMSAppagent(const TSMSAppagent&) = delete;
  TSMSAppagent& operator=(const TSMSAppagent&) = delete;

  // The page fills this before Start.
  TSMSTask Task;

  void SetLogFile(std::string path) { log_file_ = std::move(path); }
  void SetRecordID(std::string id) { record_id_ = id.empty() ? "0" : std::move(id); }
  // The journal of an existing record, locked by whoever read its numbers
  // (TSentJournal::Lock), so that no other send of the record starts
  // meanwhile; the next run takes it over. Without one the run locks its
  // own.
  void SetJournal(std::shared_ptr<TSentJournal> journal) { journal_ = std::move(journal); }
  const std::string& LogFile() const { return log_file_; }
  const std::string& RecordID() const { return record_id_; }
  bool Sending() const { return sending_->load(); }
  // The uncertain numbers of the run, as of its last failure report.
  long long Uncertain() const { return uncertain_; }

  // False when the send list is empty.
  bool Start();
  void StartThread();
  // Clears the sending flag; the worker ends at its next step.
  void Stop();
  // Stop, then waits for the worker to end.
  void Abort();
  // Holds the worker before its next step; Resume or Stop lets it go.
  void Pause();
  void Resume();
  bool PingService();

  // The send-list file and the v_SMS_Send row; kind "begin" or "Succ".
  // Not while a worker runs: it writes them itself.
  bool UpdateSendLog(const std::string& numbers, std::string_view kind);
  bool SaveSendRecord(const std::string& numbers);
  // The worker appends each step's numbers to the send's journal before it
  // submits the step (TSentJournal), and its outcome after, and writes the
  // outcomes to the send-list file and the row together at most this long
  // after they came, and at once before it reports a failure or the end and when it
  // ends: each write rewrites the whole file and waits for the disk, which
  // per entry would cost far more than the send. A process that dies in
  // between leaves the journal, which readers of the file count.
  static constexpr std::chrono::milliseconds kLogInterval{500};

 private:
  struct Link;  // what queued callbacks hold instead of the agent
  struct Hold;
  void DoSucc(const std::string& numbers, const std::string& report, long long progress, long long sent);
  void DoFail(const std::string& message, long long sent, long long uncertain = 0);
  void DoFinish();
  db::Connection& Db();

  TSendEnv env_;
  Dispatcher& dispatcher_;
  std::string log_file_;
  std::string record_id_ = "0";
  std::shared_ptr<std::atomic<bool>> sending_;
  std::shared_ptr<Link> link_;
  std::shared_ptr<Hold> hold_;
  TSMSTask active_;  // the callbacks and texts of the send under way
  std::unique_ptr<db::Connection> db_;
  std::shared_ptr<TSentJournal> journal_;
  long long uncertain_ = 0;
  std::unique_ptr<TSMSSendThread> thread_;
};

// The lines that close a failed check's message: the provider's web
// address and telephone.
std::string ProviderContactLines(const TServerSettings& settings);

// The online checks that pages run before a send, off the window thread.
bool CheckContentOnline(const TSendEnv& env, std::string_view content, std::string& illegal_words,
                        std::string& message, int& code, bool wap_push);
bool CheckBlacklistOnline(const TSendEnv& env, std::string_view numbers, std::string& reply_info,
                          std::string& message, int& code);

}  // namespace quillon
