#include "core/send/appagent.h"

#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "core/config/error_log.h"
#include "core/config/sms_text.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/customer_table.h"
#include "core/db/sent_journal.h"
#include "core/db/user_files.h"
#include "core/services/action_codec.h"
#include "core/services/service_error.h"
#include "core/xml/xml_tree.h"
#include "core/send/submit_state.h"
#include "core/send/window_call.h"

namespace quillon {
namespace {

using detail::RunOnWindow;

const char kSucceeded[] = "  ===  发送成功";
const char kFailed[] = "  ===  发送失败";

std::vector<std::string> SplitNumbers(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = Trim(text.substr(start, end - start));
    if (!item.empty()) out.emplace_back(item);
    start = end + 1;
  }
  return out;
}

std::string JoinRange(const std::vector<std::string>& items, std::size_t from, std::size_t to, std::string_view sep) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += sep;
    out += items[i];
  }
  return out;
}

// Sets the record's counts to those of its files. A file without its list
// of numbers leaves the counts to move by the numbers sent, never below
// zero.
void CountRecord(db::Connection& db, const std::string& record_id, const std::string& log_file,
                 const std::string& numbers) {
  if (const std::optional<TSendListCounts> counts = CountSendList(log_file)) {
    WriteRecordCounts(db, record_id, *counts);
    return;
  }
  const auto n = static_cast<std::int64_t>(SplitNumbers(numbers).size());
  if (n == 0) return;
  ExecTempSQL(db,
              "update v_SMS_Send set cnt_Success = cnt_Success + ?, cnt_Fail = max(cnt_Fail - ?, 0) where id = ?",
              {n, n, record_id});
}

void Append(std::string& list, const std::string& numbers) {
  if (numbers.empty()) return;
  if (!list.empty()) list += ';';
  list += numbers;
}

std::string Shown(const std::string& numbers) {
  const std::size_t first = numbers.find(';');
  return first == std::string::npos ? numbers : numbers.substr(0, first) + "...";
}

// What became of a run's numbers, on its way to the send-list file and the
// v_SMS_Send row. The worker alone uses it, with a connection of its own.
//
// Each step goes to the send's journal (one write, no flush) before it is
// submitted, and its outcome after: from then on every reader of the
// send-list file sees it, however the process ends. The file and the row
// are written together now and then, since each write of the file rewrites
// it whole and waits for the disk; then the journal is emptied. The row's
// counts are always those of the files, so a count that a dead process
// left wrong is right again at the next write.
class SentNumbersLog {
 public:
  SentNumbersLog(TSendEnv env, std::string log_file, std::string record_id, std::shared_ptr<TSentJournal> journal)
      : env_(std::move(env)),
        log_file_(std::move(log_file)),
        record_id_(std::move(record_id)),
        journal_(journal ? std::move(journal) : std::make_shared<TSentJournal>(log_file_, record_id_)),
        written_at_(std::chrono::steady_clock::now()) {}

  void Begin(const std::string& msg_id) { msg_id_ = msg_id; }

  // False when the step's line could not be written: the step must not be
  // submitted, and `problem` says why, for the page.
  bool Submitting(const std::string& numbers, std::string& problem) {
    if (log_file_.empty() || numbers.empty()) return true;
    if ((opened_ || Open()) && journal_->Submitting(numbers)) {
      in_flight_ = numbers;
      return true;
    }
    problem = "发送记录无法写入（" + journal_->Problem() + "），号码 " + Shown(numbers) + " 未提交";
    WriteErrorLog("个性化发送: " + SentJournalPath(log_file_) + " " + problem);
    return false;
  }

  void Outcome(const std::string& numbers, TNumberState state, int pages) {
    in_flight_.clear();
    if (numbers.empty() || log_file_.empty()) return;
    pages_ = std::max(pages_, pages);
    switch (state) {
      case TNumberState::kSent:
        taken_ += static_cast<long long>(SplitNumbers(numbers).size());
        // Without the line the step stays uncertain, which hides nothing.
        if (opened_ && !journal_->Taken(numbers)) {
          WriteErrorLog("个性化发送: 发送记录无法写入已发送的号码 " + Shown(numbers));
        }
        Append(sent_, numbers);
        Append(uncounted_, numbers);
        break;
      case TNumberState::kNotSent:
        if (opened_ && !journal_->NotSent(numbers)) {
          WriteErrorLog("个性化发送: 发送记录无法写入未发送的号码 " + Shown(numbers));
        }
        Append(not_sent_, numbers);
        break;
      case TNumberState::kUncertain:
        // The step's "+" line alone says so.
        Append(uncertain_, numbers);
        break;
    }
    count_due_ = true;
    if (std::chrono::steady_clock::now() - written_at_ >= TSMSAppagent::kLogInterval) Flush();
  }

  void Flush() {
    written_at_ = std::chrono::steady_clock::now();
    // A file or row that cannot be written must not hide what became of the
    // numbers: they stay for the next write, and in the journal meanwhile.
    // The row counts the file, so it waits for it.
    const bool pending = !(sent_.empty() && not_sent_.empty() && uncertain_.empty());
    if (pending && WriteFile()) {
      sent_.clear();
      not_sent_.clear();
      uncertain_.clear();
    }
    const bool filed = sent_.empty() && not_sent_.empty() && uncertain_.empty();
    if (filed && (count_due_ || !uncounted_.empty()) && WriteCounts()) {
      count_due_ = false;
      uncounted_.clear();
    }
    if (!filed || count_due_ || !uncounted_.empty()) {
      journal_->Sync();
    } else if (in_flight_.empty()) {
      journal_->Clear();
    }
  }

  // The run is over: what became of its numbers is written, and its journal
  // goes unless it still holds what the file lacks.
  void Finish() {
    // A step the run left without its outcome is uncertain.
    if (!in_flight_.empty()) Outcome(in_flight_, TNumberState::kUncertain, pages_);
    Flush();
    journal_->RemoveIfEmpty();
  }

 private:
  // What a run that died left in the journal goes into the file first, and
  // the row counts the files: this run starts from an exact record.
  bool Open() {
    if (!journal_->BeginRun(msg_id_)) return false;
    opened_ = true;
    count_due_ = !WriteCounts();
    return true;
  }

  bool WriteFile() {
    TJournalRead states;
    states.Sent = SplitRecordNumbers(sent_);
    states.NotSent = SplitRecordNumbers(not_sent_);
    if (!uncertain_.empty()) states.Uncertain.push_back({msg_id_, SplitRecordNumbers(uncertain_)});
    states.Tallies.push_back({msg_id_, taken_, pages_});
    try {
      if (FileNumberStates(log_file_, states)) {
        taken_ = 0;
        return true;
      }
      WriteErrorLog("个性化发送: 无法把号码的发送结果写入 " + log_file_);
    } catch (const std::exception& e) {
      WriteErrorLog("个性化发送: 无法写入 " + log_file_ + "（" + e.what() + "）");
    }
    return false;
  }

  bool WriteCounts() {
    if (record_id_ == "0") return true;
    try {
      if (!db_) db_ = std::make_unique<db::Connection>(env_.OpenUserDb());
      CountRecord(*db_, record_id_, log_file_, uncounted_);
      return true;
    } catch (const std::exception& e) {
      WriteErrorLog("个性化发送: 无法更新记录 " + record_id_ + " 的号码数（" + e.what() + "），号码: " +
                    Shown(uncounted_));
      return false;
    }
  }

  TSendEnv env_;
  std::string log_file_;
  std::string record_id_;
  std::shared_ptr<TSentJournal> journal_;
  std::unique_ptr<db::Connection> db_;
  std::string msg_id_;
  bool opened_ = false;
  std::string in_flight_;  // the journal's last step, which awaits its outcome
  // Outcomes not in the send-list file yet; each joined with ";".
  std::string sent_, not_sent_, uncertain_;
  long long taken_ = 0;     // sent since the file was last written
  int pages_ = 0;           // of the run's longest step so far
  std::string uncounted_;   // sent since the row's counts were last written
  bool count_due_ = false;  // the row's counts may differ from the files
  std::chrono::steady_clock::time_point written_at_;
};

std::string CheckFailureMessage(const TSendEnv& env) {
  const TServerSettings settings = env.Settings ? env.Settings() : TServerSettings{};
  return "短信内容检测异常,请您稍候重试！\r\n如果仍然检测失败，请与您的管理员联系或与我们联系:" +
         ProviderContactLines(settings);
}

}  // namespace

std::string ProviderContactLines(const TServerSettings& settings) {
  return "\r\n网址: " + settings.ServiceWebsite + "\r\n电话: " + settings.ServicePhone + ".";
}

bool TSMSTask::OwnerAlive() const {
  const std::weak_ptr<const void> unset;
  const bool never_set = !Owner.owner_before(unset) && !unset.owner_before(Owner);
  return never_set || !Owner.expired();
}

bool IsFinalRefusal(int code) { return (code >= 201 && code <= 203) || (code >= 300 && code <= 303); }

// ------------------------------------------------------------------ worker

TSMSSendThread::TSMSSendThread(TSendEnv env, TSMSTask task, Hooks hooks)
    : env_(std::move(env)), task_(std::move(task)), hooks_(std::move(hooks)) {
  task_.Content.clear();
  task_.OnSucc = nullptr;
  task_.OnFail = nullptr;
  task_.OnFinish = nullptr;
  thread_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

TSMSSendThread::~TSMSSendThread() {
  thread_.request_stop();
  Join();
}

void TSMSSendThread::Join() {
  if (thread_.joinable()) thread_.join();
}

bool TSMSSendThread::Continue(const std::stop_token& stop) const {
  if (stop.stop_requested() || !task_.OwnerAlive()) return false;
  return !hooks_.Hold || hooks_.Hold(stop);
}

bool TSMSSendThread::Pause(const std::stop_token& stop) const { return detail::PauseUnlessStopped(stop, kRetryPause); }

void TSMSSendThread::Run(std::stop_token stop) {
  // However the run ends, what became of its numbers is written before the
  // worker is.
  struct FlushAtEnd {
    TSMSSendThread& thread;
    ~FlushAtEnd() {
      if (thread.hooks_.FinishRecord) thread.hooks_.FinishRecord();
    }
  } flush_at_end{*this};
  msg_id_ = NewGuidHex();
  if (hooks_.Begin) hooks_.Begin(msg_id_);
  auth_ = env_.Auth();  // each document still takes its own timestamp
  try {
    if (task_.Mode == TSendMode::List) {
      SendCommon(stop);
    } else {
      SendPersonal(stop);
    }
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("个性化发送: ") + e.what());
    if (hooks_.ClearSending) hooks_.ClearSending();
    if (hooks_.Fail) ReportFail(stop, e.what(), 0);
  }
}

void TSMSSendThread::Outcome(const std::string& numbers, TNumberState state, int pages) {
  if (state == TNumberState::kUncertain) {
    const std::size_t count = SplitNumbers(numbers).size();
    uncertain_ += static_cast<long long>(count);
    WriteErrorLog("个性化发送: " + std::to_string(count) + " 个号码已提交但没有答复, 提交结果不确定: " +
                  (count <= 10 ? numbers : numbers.substr(0, numbers.find(';')) + "..."));
  }
  if (hooks_.Outcome) hooks_.Outcome(numbers, state, pages);
}

void TSMSSendThread::FlushRecord() {
  if (hooks_.FlushRecord) hooks_.FlushRecord();
}

bool TSMSSendThread::ReportFail(const std::stop_token& stop, const std::string& message, long long sent) {
  FlushRecord();
  return hooks_.Fail(stop, message, sent, uncertain_);
}

void TSMSSendThread::ReportFinish(const std::stop_token& stop) {
  FlushRecord();
  hooks_.Finish(stop);
}

bool TSMSSendThread::SubmitUntilAccepted(const std::stop_token& stop, SMSWSSoap& service,
                                         const std::vector<std::string>& pages, const std::string& numbers,
                                         const std::string& record_as, const std::string& sms_type,
                                         const std::string& schedule, const std::function<std::string(int)>& failure,
                                         long long sent, Prebuilt first) {
  // Pages the provider took: a retry starts after them, with the run's
  // one MsgID, so no number receives a page twice.
  std::size_t page = 0;
  // Whether the journal holds the step's "+" line without its outcome.
  bool journaled = false;
  // The run ends inside this step. Pages taken make it uncertain (the
  // number has part of the message); with none it was not sent.
  const auto end_step = [&] {
    if (page > 0) {
      Outcome(record_as, TNumberState::kUncertain, static_cast<int>(pages.size()));
    } else if (journaled) {
      Outcome(record_as, TNumberState::kNotSent, static_cast<int>(pages.size()));
    }
    hooks_.ClearSending();
    return false;
  };
  for (;;) {
    if (!Continue(stop)) return end_step();
    // The document is made before the step goes on record: a process that
    // dies while it builds one for 100000 numbers has sent nothing, and
    // only the post itself is ever in doubt.
    if (pages.empty()) return true;
    if (first.document.empty() || std::chrono::steady_clock::now() - first.built >= std::chrono::seconds(1)) {
      first = {BuildPage(pages[page], numbers, sms_type, schedule), std::chrono::steady_clock::now()};
    }
    if (!journaled) {
      std::string problem;
      if (hooks_.Submitting && !hooks_.Submitting(record_as, problem)) {
        // Not submitted: a step the journal lacks would be hidden from the
        // record by a kill. The page stops the send, as at a failed step.
        if (!ReportFail(stop, std::to_string(kReplyFailed) + "\\" + problem, sent) || !Pause(stop)) {
          return end_step();
        }
        continue;
      }
      journaled = true;
    }
    const Attempt attempt = SubmitPages(stop, service, pages, page, numbers, sms_type, schedule, first);
    if (attempt.State == TNumberState::kSent) {
      Outcome(record_as, TNumberState::kSent, static_cast<int>(pages.size()));
      return true;
    }
    if (attempt.State == TNumberState::kUncertain) {
      // The provider may hold it: sending it again could double it. The run
      // ends, and the record says so.
      journaled = false;
      page = 0;
      Outcome(record_as, TNumberState::kUncertain, static_cast<int>(pages.size()));
      hooks_.ClearSending();
      ReportFail(stop, UncertainSendText(uncertain_), sent);
      return false;
    }
    // Refused, or it never left.
    if (page == 0) {
      Outcome(record_as, TNumberState::kNotSent, static_cast<int>(pages.size()));
      journaled = false;
    }
    if (stop.stop_requested()) return end_step();
    const std::string message = failure(attempt.Code);
    if (IsFinalRefusal(attempt.Code)) {
      end_step();
      ReportFail(stop, message, sent);
      return false;
    }
    if (!ReportFail(stop, message, sent) || !Pause(stop)) return end_step();
  }
}

std::string TSMSSendThread::BuildPage(const std::string& content, const std::string& numbers,
                                      const std::string& sms_type, const std::string& schedule) const {
  TSMSWSInfo info;
  info.SMSType = sms_type;
  info.Content = content;
  info.ScheduleDate = schedule;
  info.MsgID = msg_id_;
  info.RevMobile = numbers;
  return BuildSendXML(auth_, info);
}

TSMSSendThread::Attempt TSMSSendThread::SubmitPages(const std::stop_token& stop, SMSWSSoap& service,
                                                    const std::vector<std::string>& pages, std::size_t& from,
                                                    const std::string& numbers, const std::string& sms_type,
                                                    const std::string& schedule, Prebuilt& first) {
  for (; from < pages.size(); ++from) {
    std::string document = !first.document.empty() ? std::move(first.document)
                                                   : BuildPage(pages[from], numbers, sms_type, schedule);
    first.document.clear();
    if (stop.stop_requested()) return {TNumberState::kNotSent, kReplyFailed};
    Attempt attempt{TNumberState::kSent, kReplySuccess};
    try {
      const std::string answer = ParseSendReply(service.DoAction(100, document)).MsgCode;
      attempt = {StateOfReply(TrimXMLText(answer)), ReplyCodeNumber(answer)};
    } catch (const std::exception& e) {
      WriteErrorLog(std::string("个性化发送: ") + e.what());
      attempt = {StateOfFailure(e), kReplyFailed};
    }
    if (attempt.State != TNumberState::kSent) return attempt;
  }
  return {TNumberState::kSent, kReplySuccess};
}

void TSMSSendThread::SendCommon(std::stop_token stop) {
  if (task_.SendList.empty()) return;
  const TSMSSendInfo& entry = task_.SendList.front();
  const std::vector<std::string> numbers = SplitNumbers(entry.Numbers);
  const TServerSettings settings = env_.Settings ? env_.Settings() : TServerSettings{};
  const std::vector<std::string> pages =
      SplitContent(entry.Content + entry.Signature, entry.Header, entry.Footer, PageLengthOf(settings.CharLimit));
  auto service = env_.Bind(stop);
  long long sent = 0;
  const std::size_t total = numbers.size();
  for (std::size_t first = 0; first < total; first += kBatchSize) {
    const std::size_t last = std::min(total, first + static_cast<std::size_t>(kBatchSize));
    const std::string rev_mobile = JoinRange(numbers, first, last, ",");
    const std::string batch = JoinRange(numbers, first, last, ";");
    const auto failure = [](int code) { return std::to_string(code); };
    if (!SubmitUntilAccepted(stop, *service, pages, rev_mobile, batch, "1", task_.Schedule, failure, sent)) return;
    const long long size = static_cast<long long>(last - first);
    sent += size;
    std::string report;
    for (std::size_t i = first; i < last; ++i) {
      if (i > first) report += "\r\n";
      report += numbers[i] + kSucceeded;
    }
    if (!hooks_.Succ(stop, batch, report, static_cast<long long>(first) + size, sent, {})) return;
  }
  if (Continue(stop)) ReportFinish(stop);
}

void TSMSSendThread::SendPersonal(std::stop_token stop) {
  const TServerSettings settings = env_.Settings ? env_.Settings() : TServerSettings{};
  const int page_length = PageLengthOf(settings.CharLimit);
  auto service = env_.Bind(stop);
  // An entry made ready to submit. The next entry's first document is built
  // while the window thread handles the last success, since the worker would
  // only wait then.
  struct Ready {
    std::string number;
    std::vector<std::string> pages;
    std::string schedule;
    Prebuilt first;
  };
  const auto ready = [&](const TSMSSendInfo& entry, bool build_first) {
    Ready r;
    r.number = std::string(Trim(entry.Numbers));
    r.pages = SplitContent(entry.Content + entry.Signature, entry.Header, entry.Footer, page_length);
    r.schedule = entry.ScheduleDate.empty() ? task_.Schedule : entry.ScheduleDate;
    if (build_first && !r.pages.empty()) {
      r.first = {BuildPage(r.pages[0], r.number, task_.SMSType, r.schedule), std::chrono::steady_clock::now()};
    }
    return r;
  };
  long long sent = 0;
  long long done = 0;
  std::optional<Ready> next;
  const std::vector<TSMSSendInfo>& list = task_.SendList;
  for (std::size_t i = 0; i < list.size(); ++i) {
    Ready entry = next ? std::move(*next) : ready(list[i], false);
    next.reset();
    const std::string& number = entry.number;
    const auto failure = [&number](int code) { return std::to_string(code) + "\\" + number + kFailed; };
    if (!SubmitUntilAccepted(stop, *service, entry.pages, number, number, task_.SMSType, entry.schedule, failure,
                             sent, std::move(entry.first))) {
      return;
    }
    ++sent;
    ++done;
    const auto build_next = [&] {
      if (i + 1 < list.size()) next = ready(list[i + 1], true);
    };
    if (!hooks_.Succ(stop, number, number + kSucceeded, done, sent, build_next)) return;
  }
  if (Continue(stop)) ReportFinish(stop);
}

// ------------------------------------------------------------------- agent

// Queued callbacks reach the agent only through this; the agent clears it
// when it is destroyed (both on the window thread).
struct TSMSAppagent::Link {
  TSMSAppagent* agent = nullptr;
};

struct TSMSAppagent::Hold {
  std::mutex mutex;
  std::condition_variable_any cv;
  bool paused = false;
};

TSMSAppagent::TSMSAppagent(TSendEnv env, Dispatcher& dispatcher)
    : env_(std::move(env)),
      dispatcher_(dispatcher),
      sending_(std::make_shared<std::atomic<bool>>(false)),
      link_(std::make_shared<Link>(Link{this})),
      hold_(std::make_shared<Hold>()) {}

TSMSAppagent::~TSMSAppagent() {
  link_->agent = nullptr;
  thread_.reset();
}

bool TSMSAppagent::Start() {
  if (Task.SendList.empty()) return false;
  StartThread();
  return true;
}

void TSMSAppagent::StartThread() {
  // The old worker first: as it ends it clears the flag of its own run.
  thread_.reset();
  sending_->store(true);
  active_ = Task;
  uncertain_ = 0;
  if (!UpdateSendLog({}, "begin")) {
    sending_->store(false);
    DoFail("日志保存失败!", 0);
    return;
  }
  TSMSSendThread::Hooks hooks;
  Dispatcher& dispatcher = dispatcher_;
  std::shared_ptr<Link> link = link_;
  hooks.Succ = [&dispatcher, link](std::stop_token stop, const std::string& numbers, const std::string& report,
                                   long long progress, long long sent, const std::function<void()>& meanwhile) {
    return RunOnWindow(
        dispatcher, stop,
        [link, numbers, report, progress, sent] {
          if (link->agent) link->agent->DoSucc(numbers, report, progress, sent);
        },
        meanwhile);
  };
  hooks.Fail = [&dispatcher, link](std::stop_token stop, const std::string& message, long long sent,
                                   long long uncertain) {
    return RunOnWindow(dispatcher, stop, [link, message, sent, uncertain] {
      if (link->agent) link->agent->DoFail(message, sent, uncertain);
    });
  };
  hooks.Finish = [&dispatcher, link](std::stop_token stop) {
    RunOnWindow(dispatcher, stop, [link] {
      if (link->agent) link->agent->DoFinish();
    });
  };
  hooks.ClearSending = [sending = sending_] { sending->store(false); };
  auto sent_log = std::make_shared<SentNumbersLog>(env_, log_file_, record_id_, std::move(journal_));
  hooks.Begin = [sent_log](const std::string& msg_id) { sent_log->Begin(msg_id); };
  hooks.Submitting = [sent_log](const std::string& numbers, std::string& problem) {
    return sent_log->Submitting(numbers, problem);
  };
  hooks.Outcome = [sent_log](const std::string& numbers, TNumberState state, int pages) {
    sent_log->Outcome(numbers, state, pages);
  };
  hooks.FlushRecord = [sent_log] { sent_log->Flush(); };
  hooks.FinishRecord = [sent_log] { sent_log->Finish(); };
  hooks.Hold = [hold = hold_](std::stop_token stop) {
    std::unique_lock lock(hold->mutex);
    return hold->cv.wait(lock, stop, [&] { return !hold->paused; });
  };
  thread_ = std::make_unique<TSMSSendThread>(env_, active_, std::move(hooks));
}

void TSMSAppagent::Stop() {
  sending_->store(false);
  if (thread_) thread_->RequestStop();
}

void TSMSAppagent::Abort() {
  Stop();
  thread_.reset();
}

void TSMSAppagent::Pause() {
  std::lock_guard lock(hold_->mutex);
  hold_->paused = true;
}

void TSMSAppagent::Resume() {
  {
    std::lock_guard lock(hold_->mutex);
    hold_->paused = false;
  }
  hold_->cv.notify_all();
}

bool TSMSAppagent::PingService() {
  try {
    return env_.Bind()->Ping();
  } catch (const std::exception&) {
    return false;
  }
}

db::Connection& TSMSAppagent::Db() {
  if (!db_) db_ = std::make_unique<db::Connection>(env_.OpenUserDb());
  return *db_;
}

bool TSMSAppagent::UpdateSendLog(const std::string& numbers, std::string_view kind) {
  try {
    if (kind == "begin") {
      if (record_id_ != "0") return true;
      bool written = false;
      if (active_.Mode == TSendMode::List) {
        const std::string list = active_.SendList.empty() ? std::string() : std::string(Trim(active_.SendList[0].Numbers));
        written = WriteIniSection(log_file_, "SMSNo", "DestNo", "0", list);
      } else {
        std::vector<TSendListEntry> entries;
        entries.reserve(active_.SendList.size());
        for (const TSMSSendInfo& e : active_.SendList) {
          entries.push_back({std::string(Trim(e.Numbers)), e.CustName, e.Content, e.ScheduleDate});
        }
        written = WriteSendListFile(log_file_, entries);
      }
      return written && SaveSendRecord({});
    }
    if (kind == "Succ") {
      if (!numbers.empty() && !AppendIniList(log_file_, "SuccNo", "DestNo", numbers)) return false;
      return SaveSendRecord(numbers);
    }
    return true;
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("发送列表文件: ") + e.what());
    return false;
  }
}

bool TSMSAppagent::SaveSendRecord(const std::string& numbers) {
  try {
    db::Connection& db = Db();
    if (record_id_ != "0") {
      CountRecord(db, record_id_, log_file_, numbers);
      return true;
    }
    const bool list = active_.Mode == TSendMode::List;
    const std::string content = list ? (active_.SendList.empty() ? "" : active_.SendList[0].Content) : active_.Content;
    const std::string mark = list ? (active_.SendList.empty() ? "" : active_.SendList[0].Signature) : active_.Mark;
    const int id = NextTableID(db, "v_sms_send", "id");
    const std::string operator_account = env_.Login ? env_.Login().Module2Account : std::string();
    ExecTempSQL(db,
                "insert into v_SMS_Send (id, Phone_file, Content, Mark, cnt_Success, cnt_Fail, SendTime, Readed,"
                " Sms_Type, URL, SendResult, operator, Remark, ScheduleDate, mmohead, mmoName, mmoEnd)"
                " values (?, ?, ?, ?, 0, ?, ?, '1', ?, '', '0', ?, '', ?, '', '', '')",
                {static_cast<std::int64_t>(id), log_file_, content, mark, static_cast<std::int64_t>(active_.NumberCount),
                 FormatDateTime(env_.Now()), active_.SendKind, operator_account, active_.Schedule});
    record_id_ = std::to_string(id);
    return true;
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("发送记录 (v_SMS_Send) 写入失败: ") + e.what());
    return false;
  }
}

// The worker recorded the numbers before it reported them.
void TSMSAppagent::DoSucc(const std::string& numbers, const std::string& report, long long progress,
                          long long sent) {
  if (active_.OnSucc && active_.OwnerAlive()) active_.OnSucc(*this, numbers, report, progress, sent, 0);
}

void TSMSAppagent::DoFail(const std::string& message, long long sent, long long uncertain) {
  uncertain_ = uncertain;
  if (active_.OnFail && active_.OwnerAlive()) active_.OnFail(*this, message, sent);
}

void TSMSAppagent::DoFinish() {
  sending_->store(false);
  if (active_.OnFinish && active_.OwnerAlive()) active_.OnFinish(*this);
}

// ----------------------------------------------------------- online checks

bool CheckContentOnline(const TSendEnv& env, std::string_view content, std::string& illegal_words,
                        std::string& message, int& code, bool wap_push) {
  illegal_words.clear();
  message.clear();
  code = kReplyFailed;
  try {
    const std::string request = BuildContentCheckXML(env.Auth(), content, wap_push);
    if (TraceEnabled()) WriteTrace("短信内容检测XML", request);
    const std::string reply = env.Bind()->DoAction(300, request);
    std::string msg_code;
    if (!ParseCheckReply(reply, msg_code, illegal_words)) return false;
    code = ReplyCodeNumber(msg_code);
  } catch (const std::exception&) {
    message = CheckFailureMessage(env);
    return false;
  }
  if (code == kReplySuccess) {
    message = "内容检测未发现问题!";
    return true;
  }
  if (code == 301) {
    message = "您的短信内容(或签名)中含有非法词语!\r\n非法词语包括：" + illegal_words;
    return false;
  }
  message = CheckFailureMessage(env);
  return false;
}

bool CheckBlacklistOnline(const TSendEnv& env, std::string_view numbers, std::string& reply_info,
                          std::string& message, int& code) {
  reply_info.clear();
  message.clear();
  code = kReplyFailed;
  try {
    const std::string reply = env.Bind()->DoAction(400, BuildBlacklistCheckXML(env.Auth(), numbers));
    std::string msg_code;
    ParseCheckReply(reply, msg_code, reply_info);
    code = ReplyCodeNumber(msg_code);
  } catch (const std::exception&) {
    message = CheckFailureMessage(env);
    return false;
  }
  if (code == kReplySuccess) {
    message = "黑名单检查未发现问题！";
    return true;
  }
  message = code == 302 ? "您的发送列表中有黑名单号码！" : CheckFailureMessage(env);
  return false;
}

}  // namespace quillon
