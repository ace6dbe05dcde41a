#include "core/send/send_mgr.h"

#include "core/config/error_log.h"
#include "core/config/numbers.h"
#include "core/services/service_trace.h"

namespace quillon {

// --- TSMSSendMgr ---

TSMSSendMgr::TSMSSendMgr(std::any owner_data) : owner_data_(std::move(owner_data)) {}

TSMSSendMgr::~TSMSSendMgr() = default;

int TSMSSendMgr::GetPacketCount(long long number_count) {
  return static_cast<int>(CeilDiv(number_count, kBatchNumbers));
}

void TSMSSendMgr::DoSucc(const TSendReport& report) const {
  if (OnSucc) OnSucc(report);
}

void TSMSSendMgr::DoFail(const std::string& message) const {
  if (OnFail) OnFail(message);
}

// --- TSendTaskThread ---

TSendTaskThread::TSendTaskThread(std::unique_ptr<TSMSSendMgr> job, Dispatcher& dispatcher,
                                 std::function<void()> on_end)
    : job_(std::move(job)), dispatcher_(dispatcher), on_end_(std::move(on_end)) {
  job_->thread_ = this;
}

TSendTaskThread::~TSendTaskThread() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

void TSendTaskThread::Start() {
  if (!thread_.joinable()) thread_ = std::jthread([this] { Run(); });
}

void TSendTaskThread::RequestStop() { stop_.request_stop(); }

bool TSendTaskThread::StopRequested() const { return stop_.stop_requested(); }

bool TSendTaskThread::TakeOutcome() { return !notified_.exchange(true); }

// The callbacks are copied into the closure: the job (and this thread) may
// be gone by the time the window thread runs it. It is posted when the job
// has ended and the manager is free again, so that a callback may start the
// next job.
void TSendTaskThread::NotifySucc(const TSendReport& report) {
  if (!TakeOutcome()) return;
  outcome_ = [fn = job_->OnSucc, report] {
    if (fn) fn(report);
  };
}

void TSendTaskThread::NotifyFail(const std::string& message) {
  if (!TakeOutcome()) return;
  {
    std::lock_guard guard(message_lock_);
    fail_message_ = message;
  }
  outcome_ = [fn = job_->OnFail, message] {
    if (fn) fn(message);
  };
}

void TSendTaskThread::NotifyFail(TSendReport report) {
  if (!job_->OnFailReport) return NotifyFail(report.Message);
  if (!TakeOutcome()) return;
  {
    std::lock_guard guard(message_lock_);
    fail_message_ = report.Message;
  }
  // Moved: the numbers not sent may be millions.
  outcome_ = [fn = job_->OnFailReport, report = std::move(report)] { fn(report); };
}

std::string TSendTaskThread::FailMessage() const {
  std::lock_guard guard(message_lock_);
  return fail_message_;
}

void TSendTaskThread::Run() {
  try {
    job_->Execute(*this);
  } catch (const std::exception& e) {
    WriteErrorLog("【" + std::string(kLogPacketSubmit) + "】\r\n" + e.what());
  } catch (...) {
    WriteErrorLog("【" + std::string(kLogPacketSubmit) + "】\r\n未知错误");
  }
  // A page waits for one of the callbacks to enable itself again.
  NotifyFail(StopRequested() ? kSendStoppedText : kSendFailedText);
  std::function<void()> outcome = std::move(outcome_);
  finished_ = true;
  if (on_end_) on_end_();
  dispatcher_.Post(std::move(outcome));
}

// --- TSendTaskThreadMgr ---

TSendTaskThreadMgr::TSendTaskThreadMgr(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

TSendTaskThreadMgr::~TSendTaskThreadMgr() {
  std::unique_ptr<TSendTaskThread> thread;
  {
    std::lock_guard guard(lock_);
    thread = std::move(current_);
  }
  thread.reset();  // stops between packets and joins
}

bool TSendTaskThreadMgr::StartTask(std::unique_ptr<TSMSSendMgr> job) {
  if (!job) return false;
  std::lock_guard guard(lock_);
  if (current_ && !current_->Finished()) {
    dispatcher_.Post([fn = job->OnFail] {
      if (fn) fn(kSendBusyText);
    });
    return false;
  }
  current_.reset();
  BeginSending();
  current_ = std::make_unique<TSendTaskThread>(std::move(job), dispatcher_, [this] { EndSending(); });
  current_->Start();
  return true;
}

void TSendTaskThreadMgr::Stop() {
  std::lock_guard guard(lock_);
  if (current_ && current_->Finished()) current_.reset();
}

bool TSendTaskThreadMgr::Busy() const {
  std::lock_guard guard(lock_);
  return current_ && !current_->Finished();
}

void TSendTaskThreadMgr::BeginSending() { ++sending_; }

void TSendTaskThreadMgr::EndSending() {
  int n = sending_.load();
  while (n > 0 && !sending_.compare_exchange_weak(n, n - 1)) {
  }
}

}  // namespace quillon
