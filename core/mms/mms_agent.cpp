/*
 * Sends an MMS job to the provider in batches from a worker thread, and posts each outcome back to
 * the window thread. TMMSAgent::Send copies Job into active_, picks a fresh base name and saves
 * the request as one-line XML in "<base>.xml". It then starts a TMMSSendThread, which splits the
 * numbers, keeps a v_SMS_Send record, submits each batch as action 110 and writes what became of
 * it to "<base>.lst". Worker results reach the agent only through Hooks, which queue calls on the
 * dispatcher through a shared Link that the agent clears when it is destroyed. The shared sending
 * flag is set at start and cleared when a run ends on a refusal, an uncertain reply, an error or
 * the last batch.
 */
#include "core/mms/mms_agent.h"

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <utility>

#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "core/db/customer_table.h"
#include "core/db/user_files.h"
#include "core/mms/graphic.h"
#include "core/send/appagent.h"
#include "core/send/send_mgr.h"
#include "core/send/submit_state.h"
#include "core/send/window_call.h"
#include "core/services/service_error.h"
#include "core/xml/xml_tree.h"
#include "platform/file_io.h"
#include "platform/private_file.h"

namespace quillon {
namespace {

using detail::RunOnWindow;

// Put after each number in the message the page gets for a batch that was sent.
const char kSucceeded[] = "  ===  发送成功";

// The request as one line: the line breaks inside the parts' Base64 become
// character references, which any XML reader reads back as the same text.
std::string OneLine(std::string_view xml) {
  std::string out;
  // Each CR or LF becomes five characters, so the reserve adds a 32nd of the input for that
  // growth.
  out.reserve(xml.size() + xml.size() / 32);
  for (char c : xml) {
    if (c == '\r') {
      out += "&#13;";
    } else if (c == '\n') {
      out += "&#10;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// ------------------------------------------------------------------ worker

TMMSSendThread::TMMSSendThread(TMMSAgent& agent, TSendEnv env, Hooks hooks)
    : agent_(agent), env_(std::move(env)), hooks_(std::move(hooks)) {
  // The worker starts as soon as the object is built, so agent_.active_ and base_name_ must
  // already be set; StartSend sets both before it creates the thread.
  thread_ = std::jthread([this](std::stop_token stop) { Execute(std::move(stop)); });
}

TMMSSendThread::~TMMSSendThread() {
  // The stop is requested before the join so that Continue and Pause see it and the worker does
  // not run the whole job first.
  thread_.request_stop();
  Join();
}

void TMMSSendThread::Join() {
  if (thread_.joinable()) thread_.join();
}

std::size_t TMMSSendThread::BatchSize(std::size_t total, std::size_t index) {
  // For example, 2500 numbers in batches of 1000: index 2 starts at 2000 and holds min(1000, 500)
  // = 500, while index 3 starts at 3000, which is not below 2500, and holds 0.
  const std::size_t first = index * kBatchSize;
  if (first >= total) return 0;
  return std::min(kBatchSize, total - first);
}

// Joins the batch's numbers with commas, with none leading or trailing; an index past the end
// gives an empty string.
std::string TMMSSendThread::JoinBatch(const std::vector<std::string>& numbers, std::size_t index) {
  const std::size_t first = index * kBatchSize;
  const std::size_t last = first + BatchSize(numbers.size(), index);
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out += ',';
    out += numbers[i];
  }
  return out;
}

// Takes one number per '\n'-separated line, trimmed; blank lines are skipped, so " \r\n \n" gives
// no numbers.
std::vector<std::string> TMMSSendThread::SplitNumbers(std::string_view lines) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string_view::npos) end = lines.size();
    const std::string_view number = Trim(lines.substr(start, end - start));
    if (!number.empty()) out.emplace_back(number);
    start = end + 1;
  }
  return out;
}

bool TMMSSendThread::Continue(const std::stop_token& stop) const {
  // A run goes on while no stop is requested and the owner is alive; with no OwnerAlive hook, only
  // the stop counts.
  return !stop.stop_requested() && (!hooks_.OwnerAlive || hooks_.OwnerAlive());
}

bool TMMSSendThread::Pause(const std::stop_token& stop) const { return detail::PauseUnlessStopped(stop, kRetryPause); }

void TMMSSendThread::CopyJob() {
  // The worker copies active_ rather than Job, so later edits of Job on the page do not reach the
  // running send.
  job_ = agent_.active_;
  numbers_ = SplitNumbers(job_.RevMobile);
  list_file_ = agent_.base_name_ + ".lst";
}

void TMMSSendThread::Execute(std::stop_token stop) {
  // An exception from the copy or from SendAll ends the run here: the flag is cleared, and the
  // page gets a failure that lists every number past those sent or left uncertain.
  try {
    CopyJob();
    try {
      db_ = std::make_unique<db::Connection>(env_.OpenUserDb());
    } catch (const std::exception& e) {
      // The send goes on without its record.
      WriteErrorLog(std::string("彩信发送: 无法打开用户数据库: ") + e.what());
    }
    // With record id "0" this inserts a row that counts every number as failed; otherwise it adds
    // zero. Each sent batch later moves its numbers to success.
    if (db_) agent_.SaveMMSRecord(*db_, {});
    SendAll(stop);
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("彩信发送: ") + e.what());
    hooks_.ClearSending();
    // Numbers are handled in order, so sent_ + uncertain_ of them are taken. For example, one
    // batch of 1000 sent and then an error gives taken = 1000.
    ReportFail(stop, MMSResultCodeText(kReplyFailed), static_cast<std::size_t>(sent_ + uncertain_));
  }
}

bool TMMSSendThread::ReportFail(const std::stop_token& stop, const std::string& message, std::size_t taken) {
  // Lists numbers_ from `taken` onward, one per CRLF line, as not taken, and returns the Fail
  // hook's result; the retry loop treats a false result as a reason to stop.
  std::string not_taken;
  for (std::size_t i = taken; i < numbers_.size(); ++i) {
    if (i > taken) not_taken += "\r\n";
    not_taken += numbers_[i];
  }
  return hooks_.Fail(stop, message, sent_, uncertain_, not_taken);
}

TMMSSendThread::Attempt TMMSSendThread::Submit(SMSWSSoap& service, TSMSSendResult& reply) {
  try {
    // job_.RevMobile holds only the current batch at this point, and the reply code decides the
    // state.
    reply = ParseSendReply(service.DoAction(110, BuildMMSSendXML(env_.Auth(), job_)));
    const int code = ReplyCodeNumber(reply.MsgCode);
    return {StateOfReply(TrimXMLText(reply.MsgCode)), code, MMSResultCodeText(code)};
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("彩信发送: ") + e.what());
    reply = {};
    const auto* error = dynamic_cast<const TServiceError*>(&e);
    // A service error whose request never left the program gets its own message; every other
    // exception gets the generic failure text.
    return {StateOfFailure(e), kReplyFailed,
            error && !error->RequestLeft() ? std::string(kSendNotLeftText) : MMSResultCodeText(kReplyFailed)};
  }
}

bool TMMSSendThread::SendBatch(const std::stop_token& stop, SMSWSSoap& service,
                               const std::vector<std::string>& batch, std::size_t index) {
  // Retries the same batch until it is sent, left uncertain or finally refused, or until the run
  // is stopped. It returns whether SendAll should go on.
  bool fail_recorded = false;
  for (;;) {
    TSMSSendResult reply;
    const Attempt attempt = Submit(service, reply);
    if (attempt.State == TNumberState::kSent) {
      // Moves this batch's count from failed to sent in the record.
      if (db_) agent_.SaveMMSRecord(*db_, batch);
      if (!WriteTaskInfo(list_file_, reply.TaskID, reply.SendZUr, job_.ScheduleDate, batch)) {
        WriteErrorLog("彩信发送: 任务文件无法记录一批号码: " + list_file_);
      }
      std::string message;
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i > 0) message += "\r\n";
        message += batch[i] + kSucceeded;
      }
      sent_ += static_cast<long long>(batch.size());
      // progress_ counts the numbers up to the end of this batch; for example, index 2 holding 500
      // numbers gives 2500.
      progress_ = static_cast<long long>(index * kBatchSize + batch.size());
      return hooks_.Sent(stop, message, sent_, progress_);
    }
    if (attempt.State == TNumberState::kUncertain) {
      // The provider may hold the batch: sending it again could double it.
      // The run ends; the record keeps counting the batch as failed (not
      // known sent), and the task file names it with the message's id.
      if (!AppendUncertainNumbers(list_file_, job_.MsgID, batch)) {
        WriteErrorLog("彩信发送: 任务文件无法记录一批号码: " + list_file_);
      }
      uncertain_ += static_cast<long long>(batch.size());
      WriteErrorLog("彩信发送: " + std::to_string(batch.size()) + " 个号码已提交但没有答复, 提交结果不确定");
      hooks_.ClearSending();
      // `taken` includes this batch, so its numbers are not listed again as not taken; the task
      // file already names them as uncertain.
      ReportFail(stop, UncertainSendText(uncertain_), index * kBatchSize + batch.size());
      return false;
    }
    // Refused, or the request never reached the provider.
    const std::string& message = attempt.Refusal;
    // A batch counts as failed once, however often it is tried again.
    if (!fail_recorded) {
      AppendFailNumbers(list_file_, batch);
      fail_recorded = true;
    }
    // A final refusal ends the run, and the whole batch and every number after it are listed as
    // not taken.
    if (IsFinalRefusal(attempt.Code)) {
      hooks_.ClearSending();
      ReportFail(stop, message, index * kBatchSize);
      return false;
    }
    // For any other refusal the page hears it. Unless the hook returns false, the run then waits
    // kRetryPause and tries the same batch again.
    if (!ReportFail(stop, message, index * kBatchSize) || !Pause(stop) || !Continue(stop)) {
      hooks_.ClearSending();
      return false;
    }
  }
}

void TMMSSendThread::SendAll(std::stop_token stop) {
  const std::vector<std::string>& numbers = numbers_;
  // Rounds up, so 2500 numbers in batches of 1000 make 3 batches.
  const std::size_t batches = (numbers.size() + kBatchSize - 1) / kBatchSize;
  // One bound service is used for every batch of the run.
  auto service = env_.Bind(stop);
  for (std::size_t i = 0; i < batches; ++i) {
    if (!Continue(stop)) return;
    const auto first = numbers.begin() + static_cast<std::ptrdiff_t>(i * kBatchSize);
    const std::vector<std::string> batch(first, first + static_cast<std::ptrdiff_t>(BatchSize(numbers.size(), i)));
    // Submit builds the request from job_, so RevMobile is narrowed to this batch first.
    job_.RevMobile = JoinBatch(numbers, i);
    if (!SendBatch(stop, *service, batch, i)) return;
  }
  // Reached only when every batch was sent.
  hooks_.ClearSending();
  if (Continue(stop)) hooks_.Finish(stop);
}

// ------------------------------------------------------------------- agent

// Queued callbacks reach the agent only through this; the agent clears it
// when it is destroyed (both on the window thread).
struct TMMSAgent::Link {
  TMMSAgent* agent = nullptr;
};

TMMSAgent::TMMSAgent(TSendEnv env, Dispatcher& dispatcher, std::atomic<bool>& sending)
    : env_(std::move(env)), dispatcher_(dispatcher), sending_(sending), link_(std::make_shared<Link>(Link{this})) {}

TMMSAgent::~TMMSAgent() {
  // The link is cleared before the worker is joined, so any callback the dispatcher still runs
  // finds no agent.
  link_->agent = nullptr;
  thread_.reset();
}

void TMMSAgent::SetRecordID(std::string id) {
  // The worker reads the id while the window thread may set it.
  std::lock_guard lock(record_mutex_);
  // An empty id becomes "0", which SaveMMSRecord reads as no record yet.
  record_id_ = id.empty() ? "0" : std::move(id);
}

std::string TMMSAgent::RecordID() const {
  std::lock_guard lock(record_mutex_);
  return record_id_;
}

bool TMMSAgent::OwnerAlive() const {
  const std::weak_ptr<const void> unset;
  // Owner shares no control block with an empty weak_ptr only when it was never given an owner,
  // and that case counts as alive. An owner that was set and has since been destroyed counts as
  // gone.
  const bool never_set = !Owner.owner_before(unset) && !unset.owner_before(Owner);
  return never_set || !Owner.expired();
}

bool TMMSAgent::Send() {
  // With no number to send, nothing starts and no failure is reported.
  if (TMMSSendThread::SplitNumbers(Job.RevMobile).empty()) return false;
  try {
    StartSend();
    return true;
  } catch (const std::exception& e) {
    sending_.store(false);
    WriteErrorLog(std::string("彩信发送: ") + e.what());
    DoFail(std::string("彩信发送失败: ") + e.what(), 0, 0, Job.RevMobile);
    return false;
  }
}

void TMMSAgent::StartSend() {
  sending_.store(true);
  // Destroying the previous worker requests its stop and joins it before the new run's state is
  // set up.
  StopThread();
  const std::string stamp = env_.UserDir() + "sms/mms" + FormatTimestamp(env_.Now());
  base_name_ = stamp;
  // Picks a name that no earlier run used: if stamp.xml or stamp.lst exists, it tries stamp-2,
  // then stamp-3, and so on.
  for (int n = 2; std::filesystem::exists(base_name_ + ".xml") || std::filesystem::exists(base_name_ + ".lst"); ++n) {
    base_name_ = stamp + "-" + std::to_string(n);
  }
  active_ = Job;
  // Throws when the file cannot be saved, before any worker starts.
  SaveRequestXML();

  TMMSSendThread::Hooks hooks;
  Dispatcher& dispatcher = dispatcher_;
  std::shared_ptr<Link> link = link_;
  // The hooks hold the link rather than the agent, and they copy their arguments, because the
  // queued call may run after the worker has moved on.
  hooks.Sent = [&dispatcher, link](std::stop_token stop, const std::string& message, long long sent,
                                   long long progress) {
    return RunOnWindow(dispatcher, stop, [link, message, sent, progress] {
      if (link->agent) link->agent->DoSent(message, sent, progress);
    });
  };
  hooks.Fail = [&dispatcher, link](std::stop_token stop, const std::string& message, long long sent,
                                   long long uncertain, const std::string& not_taken) {
    return RunOnWindow(dispatcher, stop, [link, message, sent, uncertain, not_taken] {
      if (link->agent) link->agent->DoFail(message, sent, uncertain, not_taken);
    });
  };
  hooks.Finish = [&dispatcher, link](std::stop_token stop) {
    RunOnWindow(dispatcher, stop, [link] {
      if (link->agent) link->agent->DoFinish();
    });
  };
  // ClearSending writes the shared flag directly from the worker thread.
  hooks.ClearSending = [&sending = sending_] { sending.store(false); };
  // The worker tests its own copy of Owner, in the same way as OwnerAlive.
  hooks.OwnerAlive = [owner = Owner] {
    const std::weak_ptr<const void> unset;
    const bool never_set = !owner.owner_before(unset) && !unset.owner_before(owner);
    return never_set || !owner.expired();
  };
  thread_ = std::make_unique<TMMSSendThread>(*this, env_, std::move(hooks));
}

void TMMSAgent::Stop() {
  sending_.store(false);
  // Stop does not join: the worker ends at its next Continue or Pause check.
  if (thread_) thread_->RequestStop();
}

void TMMSAgent::StopThread() { thread_.reset(); }

void TMMSAgent::SaveRequestXML() {
  const std::string path = base_name_ + ".xml";
  // The request carries the numbers and the account's sign-in: the user's
  // alone, as the folder it is kept in.
  std::string error;
  // The folder is the request's parent, UserDir + "sms". If either the folder or the file cannot
  // be made, the throw names the request path.
  if (!platform::MakePrivateFolder(std::filesystem::path(path).parent_path(), &error) ||
      !platform::WriteFileAtomically(path, OneLine(BuildMMSSendXML(env_.Auth(), active_)), &error,
                                     platform::kPrivateFileMode)) {
    throw TMMSError("请求文件无法保存: " + path);
  }
}

// With a record id other than "0", moves numbers.size() from cnt_Fail to cnt_Success. Otherwise it
// inserts a row with every job number in cnt_Fail and keeps the new id. Errors are logged and give
// false.
bool TMMSAgent::SaveMMSRecord(db::Connection& db, const std::vector<std::string>& numbers) {
  try {
    const std::string id = RecordID();
    if (id != "0") {
      const auto n = static_cast<std::int64_t>(numbers.size());
      ExecTempSQL(db, "update v_SMS_Send set cnt_Success = cnt_Success + ?, cnt_Fail = cnt_Fail - ? where id = ?",
                  {n, n, id});
      return true;
    }
    const int next = NextTableID(db, "v_sms_send", "id");
    // The operator is empty when the environment has no Login.
    const std::string operator_account = env_.Login ? env_.Login().Module2Account : std::string();
    const auto count = static_cast<std::int64_t>(TMMSSendThread::SplitNumbers(active_.RevMobile).size());
    ExecTempSQL(db,
                "insert into v_SMS_Send (id, Phone_file, Content, Mark, cnt_Success, cnt_Fail, SendTime, Readed,"
                " Sms_Type, URL, SendResult, operator, Remark, ScheduleDate, mmohead, mmoName, mmoEnd)"
                " values (?, ?, ?, '', 0, ?, ?, '1', 'mmsSend', '', '0', ?, '', ?, '', '', '')",
                {static_cast<std::int64_t>(next), base_name_, "标题:" + active_.Subject, count,
                 FormatDateTime(env_.Now()), operator_account, active_.ScheduleDate});
    SetRecordID(std::to_string(next));
    return true;
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("发送记录 (v_SMS_Send) 写入失败: ") + e.what());
    return false;
  }
}

void TMMSAgent::DoSent(const std::string& message, long long sent, long long progress) {
  // Runs on the window thread; the page callback is skipped when it is unset or the owner is gone.
  if (on_sent_ && OwnerAlive()) on_sent_(*this, message, sent, progress);
}

void TMMSAgent::DoFail(const std::string& message, long long sent, long long uncertain, std::string not_taken) {
  // Kept so the page can read them after the failure call.
  uncertain_ = uncertain;
  not_taken_ = std::move(not_taken);
  if (on_fail_ && OwnerAlive()) on_fail_(*this, message, sent);
}

void TMMSAgent::DoFinish() {
  // The flag is also cleared here, on the window thread.
  sending_.store(false);
  if (on_finish_ && OwnerAlive()) on_finish_(*this);
}

}  // namespace quillon
