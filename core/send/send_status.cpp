/*
 * Runs three kinds of background work on worker threads: a status query, a fetch of failed-number
 * files, and a read of one sent record for resending. Each worker opens its own user database
 * connection and hands its result back as a callback posted to the window thread. Each worker's
 * Done flag is set before that callback is posted, and the Start functions check this flag to
 * refuse a new run or replace a finished worker. Posted callbacks reach the Callbacks object only
 * through a weak pointer, so results that arrive after destruction are dropped. Resends end in
 * ResendNumbers, which hands a TSMSSendCommon job to the manager, while counted SetSending holds
 * mark the manager as sending.
 */
#include "core/send/send_status.h"

#include <algorithm>
#include <unordered_map>

#include "core/config/error_log.h"
#include "core/config/numbers.h"
#include "core/config/paths.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/send/send_common.h"
#include "core/services/action_bytes.h"
#include "core/services/service_trace.h"

namespace quillon {

namespace {

// Puts the heading in brackets on a line of its own, followed by the text.
void LogEntry(std::string_view heading, std::string_view text) {
  WriteErrorLog("【" + std::string(heading) + "】\r\n" + std::string(text));
}

constexpr std::string_view kLogFailFile = "获取失败号码";

}  // namespace

// Bounds the decompressed size of one failed-number file at 110 bytes per failed number, kept
// between a 64 KiB floor and kFailFileMaxBytes; a count of zero or less gives the maximum.
// Example: 3 numbers give 330 bytes, which is raised to 65536, while 100000 numbers give 11000000
// when that is under the maximum.
std::size_t FailFileCap(std::int64_t fail_count) {
  constexpr std::int64_t kDigitsPerNumber = 11;
  constexpr std::int64_t kFloor = 64 * 1024;
  if (fail_count <= 0) return kFailFileMaxBytes;
  const std::int64_t max = static_cast<std::int64_t>(kFailFileMaxBytes);
  // Comparing with max / 110 before multiplying keeps the product from overflowing, so a count
  // such as 1 << 40 takes max directly.
  const std::int64_t cap = fail_count > max / (10 * kDigitsPerNumber) ? max : fail_count * 10 * kDigitsPerNumber;
  return static_cast<std::size_t>(std::clamp(cap, kFloor, max));
}

// --- TSMSSendStatus ---

TSMSSendStatus::TSMSSendStatus(TSendEnv env, TSendTaskThreadMgr& manager)
    : env_(std::move(env)),
      manager_(manager),
      callbacks_(std::make_shared<Callbacks>()),
      posted_to_(callbacks_) {
  // Owner lets a posted result call back into this object, as the resend results do with
  // ResendNumbers.
  callbacks_->Owner = this;
}

TSMSSendStatus::~TSMSSendStatus() {
  // Callbacks are dropped first, so any result a worker posts from now on finds no receiver; stop
  // is then requested of all three workers before any of them is joined, so they wind down
  // together rather than one after another.
  callbacks_.reset();
  for (auto* worker : {&query_, &fail_files_, &record_read_}) {
    if (*worker) (*worker)->Thread.request_stop();
  }
  // Destroying a worker destroys its jthread, which joins the thread; after all three are gone,
  // every hold this object still has on the manager's sending mark is given back.
  query_.reset();
  fail_files_.reset();
  record_read_.reset();
  while (sending_held_ > 0) SetSending(false);
}

// Holds are counted so that releases beyond them are ignored and the destructor can return exactly
// what is left; two holds followed by three releases call EndSending twice and end at zero.
void TSMSSendStatus::SetSending(bool on) {
  if (on) {
    manager_.BeginSending();
    ++sending_held_;
  } else if (sending_held_ > 0) {
    manager_.EndSending();
    --sending_held_;
  }
}

// Evaluated at every call: an unset begin is 1 January 00:00 of the current year and an unset end
// is now, so the default range follows the clock into a new year.
std::pair<TLocalTime, TLocalTime> TSMSSendStatus::Period() const {
  const TLocalTime now = env_.Now();
  return {begin_.value_or(TLocalTime{now.Year, 1, 1, 0, 0, 0}), end_.value_or(now)};
}

// The worker counts as ended before its result is posted, so that a
// callback may start the next query or fetch at once.
void TSMSSendStatus::Finish(std::function<void(Callbacks&)> result, std::atomic<bool>& done) {
  done = true;
  if (result) PostToWindow(std::move(result));
}

void TSMSSendStatus::PostToWindow(std::function<void(Callbacks&)> fn) {
  // The lambda keeps only a weak reference; once the destructor has dropped callbacks_ and no
  // running call holds it, lock fails and fn is skipped.
  manager_.dispatcher().Post([weak = posted_to_, fn = std::move(fn)] {
    if (auto callbacks = weak.lock()) fn(*callbacks);
  });
}

void TSMSSendStatus::ReportError(const std::string& message) {
  if (callbacks_->OnError) callbacks_->OnError(message);
}

// Runs on the caller's thread; a database error is logged and reported as no undealt tasks.
bool TSMSSendStatus::HasUndealtTasks() {
  try {
    db::Connection connection = env_.OpenUserDb();
    TSMSDataLog log(connection, env_.UserDir());
    return log.HasUndealt();
  } catch (const std::exception& e) {
    LogEntry(kLogStatusQuery, e.what());
    return false;
  }
}

std::string TSMSSendStatus::GetMsgZUr(TSMSDataLog& log) const {
  auto [begin, end] = Period();
  return log.GetMsgZUrByDate(query_all_, begin, end);
}

std::string TSMSSendStatus::BuildQueryXML(TSMSDataLog& log, std::string& ids) const {
  auto [begin, end] = Period();
  return QueryXML(log, query_all_, begin, end, ids);
}

// ids receives the MsgID list the XML was built from, so the caller can match a reply against it.
std::string TSMSSendStatus::QueryXML(TSMSDataLog& log, bool all, const TLocalTime& begin, const TLocalTime& end,
                                     std::string& ids) const {
  ids = log.GetMsgZUrByDate(all, begin, end);
  return BuildStatusQueryXML(env_.Auth(), ids, begin, end);
}

// A worker that has finished but has not been reset counts as not running.
bool TSMSSendStatus::QueryRunning() const { return query_ && !query_->Done; }

// Refuses while a query runs; a finished worker is reset (joined) first. The period and query_all_
// are copied when the query starts, so later changes apply only to the next query.
bool TSMSSendStatus::StartQuery() {
  if (QueryRunning()) return false;
  query_.reset();
  auto [begin, end] = Period();
  query_ = std::make_unique<Worker>();
  // Init-captures: clang before 16 cannot capture structured bindings by name.
  query_->Thread = std::jthread([this, begin = begin, end = end, all = query_all_,
                                 done = &query_->Done](std::stop_token stop) {
    Finish(RunQuery(stop, begin, end, all), *done);
  });
  return true;
}

// Resetting requests stop and joins, so the caller waits until the running query returns.
void TSMSSendStatus::StopQuery() { query_.reset(); }

// Runs on the query thread; every outcome, including a database error or a stop, ends in
// OnQueryDone on the window thread.
std::function<void(TSMSSendStatus::Callbacks&)> TSMSSendStatus::RunQuery(std::stop_token stop, TLocalTime begin,
                                                                         TLocalTime end, bool all) {
  try {
    db::Connection connection = env_.OpenUserDb();
    TSMSDataLog log(connection, env_.UserDir());
    // Rows a dead or ended job left unsettled are followed up as uncertain
    // submissions: settled from the reply when the service has them, failed
    // numbers when it does not. A send that runs now keeps its own rows.
    if (!manager_.Sending()) log.AdoptOrphanedRows();
    const std::string ids = log.GetMsgZUrByDate(all, begin, end);
    // The older records' uncertain numbers are asked for by their runs'
    // MsgIDs in the same request. While a send runs its reply is dropped,
    // so they are not even looked for.
    const std::vector<TUncertainRecord> records =
        manager_.Sending() ? std::vector<TUncertainRecord>() : log.GetUncertainRecords(begin, end, stop);
    // The MsgIDs are joined with commas; for example, ids "a,b" plus a record holding {c} give
    // "a,b,c", and empty ids with that record give "c".
    std::string asked = ids;
    for (const TUncertainRecord& record : records) {
      for (const std::string& id : record.MsgIDs) asked += (asked.empty() ? "" : ",") + id;
    }
    if (!asked.empty() && !stop.stop_requested()) {
      const std::string request = BuildStatusQueryXML(env_.Auth(), asked, begin, end);
      const std::string reply = env_.Bind(stop)->DoAction(620, request);
      TraceDocument(kTraceStatusQueryReply, reply);
      const TStatusReply status = ParseStatusReply(reply);
      // A code other than "100" is only logged; nothing is saved and no uncertain mark is cleared.
      if (status.MsgCode != "100") {
        LogEntry(kLogStatusQuery, status.MsgInfo);
      } else if (!manager_.Sending()) {  // a send writes these rows now: its reply is stale
        std::vector<std::string> never_arrived;
        {
          // Results are saved and uncertain marks cleared in one transaction, so an exception
          // before Commit applies neither.
          db::Transaction transaction(connection);
          for (const TSMSQueryInfo& item : status.Items) log.SaveQueryResult(item);
          log.ClearUncertain(ids, status.MsgIDs, &never_arrived);
          transaction.Commit();
        }
        // The service does not have these packets: every number of them
        // failed, and the resend of the group needs them as failed numbers.
        for (const std::string& task_file : never_arrived) {
          try {
            log.CopyTaskFileToFailFiles(task_file);
          } catch (const std::exception& e) {
            LogEntry(kLogStatusQuery, e.what());
          }
        }
        // Maps each MsgID to its posted count; a MsgID listed twice keeps its last count.
        std::unordered_map<std::string, long long> posted;
        for (const TSMSQueryInfo& item : status.Items) posted[item.MsgID] = item.PostNum;
        for (const TUncertainRecord& record : records) {
          // A stop leaves the remaining records unsettled until a later query settles them.
          if (stop.stop_requested()) break;
          log.SettleUncertainRecord(record, posted);
        }
      }
    }
  } catch (const std::exception& e) {
    LogEntry(kLogStatusQuery, e.what());
  }
  return [](Callbacks& c) {
    if (c.OnQueryDone) c.OnQueryDone();
  };
}

// Errors are logged under the fail-file heading and give an empty list, which callers treat as
// nothing to fetch.
std::vector<TDownLoadInfo> TSMSSendStatus::LoadGroup(const std::string& group_id) {
  std::vector<TDownLoadInfo> tasks;
  try {
    db::Connection connection = env_.OpenUserDb();
    TSMSDataLog log(connection, env_.UserDir());
    log.LoadGroupTasks(group_id, tasks);
  } catch (const std::exception& e) {
    LogEntry(kLogFailFile, e.what());
  }
  return tasks;
}

bool TSMSSendStatus::FailFileRunning() const { return fail_files_ && !fail_files_->Done; }

bool TSMSSendStatus::FetchFailFiles(const std::string& group_id) {
  // The group is loaded on the calling thread before the busy check; an empty group returns false
  // without reporting any error.
  std::vector<TDownLoadInfo> tasks = LoadGroup(group_id);
  if (tasks.empty()) return false;
  if (FailFileRunning()) {
    ReportError(kFailFileBusyText);
    return false;
  }
  StartFailFileThread(group_id, std::move(tasks), std::nullopt);
  return true;
}

bool TSMSSendStatus::ResendGroupFailures(const std::string& group_id, TResendCallbacks callbacks) {
  if (FailFileRunning()) {
    if (callbacks.OnError) callbacks.OnError(kFailFileBusyText);
    return false;
  }
  // Unlike FetchFailFiles, this passes no tasks, so the worker loads the group on its own thread.
  StartFailFileThread(group_id, {}, std::move(callbacks));
  return true;
}

void TSMSSendStatus::StartFailFileThread(std::string group_id, std::vector<TDownLoadInfo> tasks,
                                         std::optional<TResendCallbacks> resend) {
  // Callers check FailFileRunning first, so this reset only joins a worker that has finished.
  fail_files_.reset();
  fail_files_ = std::make_unique<Worker>();
  fail_files_->Thread = std::jthread([this, group_id = std::move(group_id), tasks = std::move(tasks),
                                      resend = std::move(resend), done = &fail_files_->Done](std::stop_token stop) mutable {
    Finish(RunFailFiles(stop, std::move(group_id), std::move(tasks), std::move(resend)), *done);
  });
}

// An exception from one task is logged with its MsgID and does not stop the tasks after it.
void TSMSSendStatus::FetchTask(const TDownLoadInfo& task, TSMSDataLog& log, std::stop_token stop) {
  try {
    // A failed packet's files are made here from its task file; the
    // service has none. A copy cut short is made again.
    if (task.IsSend == "2") {
      log.RestoreFailFiles(task.MsgID);
      return;
    }
    if (task.FailFile.empty()) return;
    const std::string reply = env_.Bind(stop)->DoActionEx(701, BuildFailFileRequest(task.FailFile));
    std::string text;
    // The reply is limited to FailFileCap of the task's failed count. A code other than success
    // writes no file and logs nothing, while an oversized or corrupt reply throws and is logged.
    if (ParseFailFileReply(reply, text, FailFileCap(task.FailMobiles)) == kReplySuccess) {
      log.WriteFailFile(task.MsgID, text);
    }
  } catch (const std::exception& e) {
    LogEntry(kLogFailFile, task.MsgID + ": " + e.what());
  }
}

std::function<void(TSMSSendStatus::Callbacks&)> TSMSSendStatus::RunFailFiles(
    std::stop_token stop, std::string group_id, std::vector<TDownLoadInfo> tasks,
    std::optional<TResendCallbacks> resend) {
  // In resend mode a failure reports kFailNumbersText to the resend's OnError; a plain fetch that
  // fails posts nothing.
  const auto failed = [resend]() -> std::function<void(Callbacks&)> {
    if (!resend) return {};
    return [on_error = resend->OnError](Callbacks&) {
      if (on_error) on_error(kFailNumbersText);
    };
  };
  if (tasks.empty()) tasks = LoadGroup(group_id);
  if (tasks.empty()) return failed();
  // The group ID actually used is the first loaded task's GroupID.
  group_id = tasks.front().GroupID;
  try {
    db::Connection connection = env_.OpenUserDb();
    TSMSDataLog log(connection, env_.UserDir());
    for (std::size_t i = 0; i < tasks.size() && !stop.stop_requested(); ++i) FetchTask(tasks[i], log, stop);
    // A stop posts no result, even in resend mode.
    if (stop.stop_requested()) return {};
    if (!resend) {
      return [group_id](Callbacks& c) {
        if (c.OnFailFile) c.OnFailFile(group_id);
      };
    }
    std::string numbers, content, link;
    if (CollectFailNumbers(log, tasks, group_id, numbers, content, link)) {
      // Jobs are started where the pages start theirs: on the window thread.
      return [group_id, numbers, content, link, callbacks = *resend](Callbacks& c) {
        c.Owner->ResendNumbers(numbers, content, group_id, link, callbacks);
      };
    }
  } catch (const std::exception& e) {
    LogEntry(kLogFailFile, e.what());
  }
  return failed();
}

// The group, content and link are taken from the last task in the list, whether or not that task
// is skipped. The result is true only when the collected line count equals the fail count the log
// holds for the group; a group counted with 5 failures whose files hold 4 numbers is not resent.
bool TSMSSendStatus::CollectFailNumbers(TSMSDataLog& log, const std::vector<TDownLoadInfo>& tasks,
                                        std::string& group_id, std::string& numbers, std::string& content,
                                        std::string& link) {
  std::string collected;
  for (const TDownLoadInfo& task : tasks) {
    group_id = task.GroupID;
    content = task.Content;
    link = task.SendURL;
    // Tasks with no failures, or whose MsgID is unfit as a path segment, add no numbers.
    if (task.FailMobiles <= 0 || !IsSafePathSegment(task.MsgID)) continue;
    const std::string found = ReadNumberFile(log.FailFilePath(task.MsgID));
    if (found.empty()) continue;
    // Files are joined with CRLF before the whole text is trimmed and split into lines.
    if (!collected.empty()) collected += "\r\n";
    collected += found;
  }
  std::vector<std::string_view> lines;
  ForEachLine(Trim(collected), [&](std::string_view line) { lines.push_back(line); });
  numbers = JoinLines(lines);
  return !lines.empty() && log.GetGroupFailCount(group_id) == static_cast<int>(lines.size());
}

bool TSMSSendStatus::RecordReadRunning() const { return record_read_ && !record_read_->Done; }

bool TSMSSendStatus::ResendRecord(std::int64_t record_id, TResendCallbacks callbacks, bool with_uncertain) {
  // The job would be refused: the record is not even read.
  if (manager_.Busy() || RecordReadRunning()) {
    if (callbacks.OnError) callbacks.OnError(kSendBusyText);
    return false;
  }
  record_read_.reset();
  record_read_ = std::make_unique<Worker>();
  record_read_->Thread = std::jthread(
      [this, record_id, callbacks = std::move(callbacks), with_uncertain,
       done = &record_read_->Done](std::stop_token stop) mutable {
        auto result = RunRecordRead(record_id, std::move(callbacks), with_uncertain);
        // A stop during the read drops the result, so no job starts and no callback is told.
        if (stop.stop_requested()) result = {};
        Finish(std::move(result), *done);
      });
  return true;
}

std::function<void(TSMSSendStatus::Callbacks&)> TSMSSendStatus::RunRecordRead(std::int64_t record_id,
                                                                              TResendCallbacks callbacks,
                                                                              bool with_uncertain) {
  std::string numbers, content;
  TResendTake take;
  take.WithUncertain = with_uncertain;
  bool found = false;
  try {
    db::Connection connection = env_.OpenUserDb();
    TSMSDataLog log(connection, env_.UserDir());
    // found needs the record plus non-empty numbers and content; an exception leaves it false.
    found = log.GetSendRecord(record_id, numbers, content, &take) && !numbers.empty() && !content.empty();
  } catch (const std::exception& e) {
    LogEntry(kLogFailFile, e.what());
  }
  if (!found) {
    return [on_error = std::move(callbacks.OnError),
            message = take.Refusal.empty() ? std::string(kFailNumbersText) : take.Refusal](Callbacks&) {
      if (on_error) on_error(message);
    };
  }
  // The record stays taken until the job has reported, the record marked
  // resent by then; the job keeps its callbacks longer, so the first report
  // gives it back.
  auto held = std::make_shared<std::shared_ptr<TSentJournal>>(std::move(take.Journal));
  callbacks.OnDone = [held, done = std::move(callbacks.OnDone)] {
    held->reset();
    if (done) done();
  };
  callbacks.OnError = [held, error = std::move(callbacks.OnError)](const std::string& message) {
    held->reset();
    if (error) error(message);
  };
  return [record_id, numbers = std::move(numbers), content = std::move(content),
          callbacks = std::move(callbacks)](Callbacks& c) {
    c.Owner->ResendNumbers(numbers, content, std::string(), std::string(), callbacks, record_id);
  };
}

// Returns the result of StartTask; the resend results call this from the window thread.
bool TSMSSendStatus::ResendNumbers(const std::string& numbers, const std::string& content,
                                   const std::string& task_id, const std::string& link, TResendCallbacks callbacks,
                                   std::optional<std::int64_t> resent_record) {
  auto job = std::make_unique<TSMSSendCommon>(env_);
  TSMSCommonInfo info;
  info.Numbers = numbers;
  // Content is trimmed and its control characters replaced before the job gets it.
  info.Content = ReplaceControlChars(Trim(content));
  info.URL = link;
  job->OnSucc = [done = callbacks.OnDone, error = callbacks.OnError](const TSendReport& report) {
    // An uncertain report is passed to OnError with its message, never to OnDone.
    if (report.IsUncertain()) {
      if (error) error(report.Message);
    } else if (done) {
      done();
    }
  };
  job->OnFail = callbacks.OnError;
  job->SetSendInfo(std::move(info), task_id);
  // Only a record resend passes resent_record; a group resend passes its group ID as task_id
  // instead.
  if (resent_record) job->SetResentRecord(*resent_record);
  return manager_.StartTask(std::move(job));
}

}  // namespace quillon
