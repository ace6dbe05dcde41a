// Send jobs run one at a time on a worker thread of their own, so that the
// window stays responsive while packets are built and submitted.
//
// A job (TSMSSendMgr) is handed to the process-wide TSendTaskThreadMgr,
// which runs it on a new TSendTaskThread. Whatever happens, the job ends
// with exactly one of its two callbacks, posted to the window thread
// through the Dispatcher: OnSucc when every packet reached the service (the
// report says whether some submissions are uncertain), OnFail otherwise,
// also when the job raised or was stopped. Workers are never killed: a job
// is asked to stop between packets and joined.
#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/ui/dispatcher.h"

namespace quillon {

// Texts the send engine shows.
inline constexpr const char* kSendFailedText = "您的短信提交失败";
inline constexpr const char* kSendBusyText = "有短信正在发送，请稍后再试";
inline constexpr const char* kSendStoppedText = "短信发送已停止";
// Why a packet whose request never reached the provider was not sent (the
// transport's own reason goes to the error log).
inline constexpr const char* kSendNotLeftText = "无法连接到服务商";

// How a job's packets fared, and its numbers (each number is in one packet):
// sent (the provider took its packet), not sent (refused, never tried, or
// its request never left) and uncertain (it left and no answer came, or the
// answer could not be stored).
struct TSendReport {
  int Packets = 0;
  int Submitted = 0;  // accepted by the service
  int Failed = 0;     // refused, or never submitted
  int Uncertain = 0;  // left without an answer, or accepted without the record saying so
  std::string Message;  // the user text of the outcome; empty for a clean success
  long long SentNumbers = 0;
  long long NotSentNumbers = 0;
  long long UncertainNumbers = 0;
  // The numbers not sent, one a line (CR LF between): what a page offers
  // again; empty when every number left.
  std::string NotSent;

  bool IsUncertain() const { return Uncertain > 0; }
};

class TSendTaskThread;

class TSMSSendMgr {
 public:
  explicit TSMSSendMgr(std::any owner_data = {});
  virtual ~TSMSSendMgr();
  TSMSSendMgr(const TSMSSendMgr&) = delete;
  TSMSSendMgr& operator=(const TSMSSendMgr&) = delete;

  // Stored for the caller; the engine never reads it.
  const std::any& OwnerData() const { return owner_data_; }
  TSendTaskThread* Thread() const { return thread_; }

  // 1 below 100000 numbers (none included), else the count divided by
  // 100000, rounded up.
  static int GetPacketCount(long long number_count);

  // Called on the window thread.
  std::function<void(const TSendReport&)> OnSucc;
  std::function<void(const std::string&)> OnFail;
  // When set, a job that failed once it had begun to submit calls this in
  // place of OnFail: the report (its Message the failure's text) says which
  // numbers the provider took. A job that failed before, a busy refusal
  // and a job that raised still end with OnFail: nothing of theirs left.
  std::function<void(const TSendReport&)> OnFailReport;

  void DoSucc(const TSendReport& report) const;
  void DoFail(const std::string& message) const;

  // Runs on the job's thread; reports through thread.NotifySucc or
  // thread.NotifyFail and looks at thread.StopRequested() between packets.
  virtual void Execute(TSendTaskThread& thread) = 0;

 private:
  friend class TSendTaskThread;
  std::any owner_data_;
  TSendTaskThread* thread_ = nullptr;
};

// One worker thread running one job, which it owns.
class TSendTaskThread {
 public:
  // `on_end` runs on the worker after the job's outcome was posted.
  TSendTaskThread(std::unique_ptr<TSMSSendMgr> job, Dispatcher& dispatcher, std::function<void()> on_end);
  // Asks the job to stop and joins.
  ~TSendTaskThread();
  TSendTaskThread(const TSendTaskThread&) = delete;
  TSendTaskThread& operator=(const TSendTaskThread&) = delete;

  void Start();
  void RequestStop();
  bool StopRequested() const;
  // Raised with RequestStop; the job hands it to its service calls.
  std::stop_token StopToken() const { return stop_.get_token(); }
  // The job has ended.
  bool Finished() const { return finished_.load(); }

  // The job's outcome: its callback is posted to the window thread once
  // the job has ended. Only the first outcome of a job counts.
  void NotifySucc(const TSendReport& report);
  void NotifyFail(const std::string& message);
  // A failure with what the job's packets did: OnFailReport when the job
  // has one, else OnFail with the report's Message.
  void NotifyFail(TSendReport report);
  std::string FailMessage() const;

  TSMSSendMgr& Job() { return *job_; }

 private:
  void Run();
  bool TakeOutcome();

  std::unique_ptr<TSMSSendMgr> job_;
  Dispatcher& dispatcher_;
  std::function<void()> on_end_;
  std::atomic<bool> notified_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex message_lock_;
  std::string fail_message_;
  std::function<void()> outcome_;  // the worker's own until it posts it
  std::stop_source stop_;
  std::jthread thread_;
};

// The one manager of the process. StartTask and Stop belong to the window
// thread.
class TSendTaskThreadMgr {
 public:
  explicit TSendTaskThreadMgr(Dispatcher& dispatcher);
  // Asks a running job to stop between packets and waits for it.
  ~TSendTaskThreadMgr();
  TSendTaskThreadMgr(const TSendTaskThreadMgr&) = delete;
  TSendTaskThreadMgr& operator=(const TSendTaskThreadMgr&) = delete;

  // Runs the job on a new thread. While another job runs the job is
  // refused: its OnFail gets kSendBusyText and false is returned.
  bool StartTask(std::unique_ptr<TSMSSendMgr> job);
  // Frees a finished thread and its job; a running one is left alone.
  void Stop();
  // A job is running.
  bool Busy() const;

  // The sending count: a job holds it while it runs, and other sending
  // pages hold it through BeginSending/EndSending. The periodic status
  // query stays away while it is above zero.
  void BeginSending();
  void EndSending();
  bool Sending() const { return sending_.load() > 0; }

  Dispatcher& dispatcher() { return dispatcher_; }

 private:
  Dispatcher& dispatcher_;
  std::atomic<int> sending_{0};
  mutable std::mutex lock_;
  std::unique_ptr<TSendTaskThread> current_;
};

}  // namespace quillon
