// Following a group send up: the delivery state of the send log's open
// tasks (action 620, stored in the send log), the failed numbers of a send
// group (action 701, one ".fail" file per message) and their resend as a
// new group-send job in the same group.
//
// The query and the failed-number fetch run on worker threads of their own
// (one of each at a time) with their own database connections; their
// results and the callbacks reach the window thread through the manager's
// Dispatcher. A resend is always started on the window thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/send/send_env.h"
#include "core/send/send_log.h"
#include "core/send/send_mgr.h"

namespace quillon {

inline constexpr const char* kFailNumbersText = "获取短信失败号码异常！";
inline constexpr const char* kFailFileBusyText = "正在获取失败号码，请稍后再试";

// The largest failed-number file accepted from the service once
// decompressed: ten times the digits of the failed numbers it stands for,
// within 64 KiB .. 64 MiB (64 MiB when the count is unknown).
inline constexpr std::size_t kFailFileMaxBytes = std::size_t{64} << 20;
std::size_t FailFileCap(std::int64_t fail_count);

// Where a resend reports: its job's success (OnDone) or any failure on the
// way (OnError). A resend keeps the callbacks it was started with; setters
// called meanwhile (the periodic status query sets OnQueryDone) change
// nothing for it.
struct TResendCallbacks {
  std::function<void()> OnDone;
  std::function<void(const std::string&)> OnError;
};

class TSMSSendStatus {
 public:
  TSMSSendStatus(TSendEnv env, TSendTaskThreadMgr& manager);
  // Stops the workers between tasks and waits for them; callbacks they
  // posted and that have not run yet are dropped.
  ~TSMSSendStatus();
  TSMSSendStatus(const TSMSSendStatus&) = delete;
  TSMSSendStatus& operator=(const TSMSSendStatus&) = delete;

  // --- Settings (window thread) ---

  // The query period. Unset (the default) it is taken at each query: from
  // 1 January of the current year, 00:00, to that moment.
  void SetBeginDate(std::optional<TLocalTime> date) { begin_ = date; }
  void SetEndDate(std::optional<TLocalTime> date) { end_ = date; }
  std::pair<TLocalTime, TLocalTime> Period() const;
  void SetRefreshing(bool on) { refreshing_ = on; }
  bool Refreshing() const { return refreshing_; }
  // Holds or releases one count of the manager's sending count.
  void SetSending(bool on);
  bool Sending() const { return manager_.Sending(); }
  // True: query every task of the period; false: only the open ones.
  void SetQueryAll(bool all) { query_all_ = all; }
  bool QueryAll() const { return query_all_; }

  void SetOnQueryDone(std::function<void()> fn) { callbacks_->OnQueryDone = std::move(fn); }
  void SetOnError(std::function<void(const std::string&)> fn) { callbacks_->OnError = std::move(fn); }
  void SetOnFailFile(std::function<void(const std::string&)> fn) { callbacks_->OnFailFile = std::move(fn); }

  // --- Queries (window thread) ---

  bool HasUndealtTasks();
  std::string GetMsgZUr(TSMSDataLog& log) const;
  // The request of action 620; `ids` receives the queried message ids.
  std::string BuildQueryXML(TSMSDataLog& log, std::string& ids) const;

  // Starts a status query; OnQueryDone follows in every outcome. Rows left
  // unsubmitted by a job that no longer runs count as uncertain. Uncertain
  // packets the service does not know become failed, their numbers failed
  // numbers (".fail" files) that the group's resend sends again. The
  // uncertain numbers of the period's older records (v_SMS_Send) are asked
  // for by their runs' MsgIDs and settled where the answer tells
  // (JudgeRun). False (nothing started) while the previous query still
  // runs: it reports OnQueryDone itself.
  bool StartQuery();
  // Waits for a running query.
  void StopQuery();
  bool QueryRunning() const;

  // Fetches the group's failed-number files; OnFailFile(group id) follows.
  // False when the group has no rows, or while a fetch still runs (OnError
  // then gets kFailFileBusyText).
  bool FetchFailFiles(const std::string& group_id);
  // Fetches the group's failed numbers and resends them in the same group,
  // all off the window thread but the start of the job. OnError gets
  // kFailNumbersText when the group has no rows or not every failed number
  // could be fetched, kFailFileBusyText while a fetch still runs (false
  // then, and at once). Without callbacks, those set now are used.
  bool ResendGroupFailures(const std::string& group_id, TResendCallbacks callbacks);
  bool ResendGroupFailures(const std::string& group_id) { return ResendGroupFailures(group_id, SetCallbacks()); }
  // Resends the unsent numbers of an older send record (v_SMS_Send), and
  // its uncertain ones when `with_uncertain` (the user said so), read off
  // the window thread. The record is taken before its numbers are read and
  // stays taken until the job has reported (TakeSendRecord): another send
  // of it gets kRecordBusyText. The record is marked resent when the job
  // has stored its rows, in the same transaction. While another job runs,
  // or another record is read, nothing starts and OnError gets
  // kSendBusyText at once (false); a record without numbers or content
  // gives kFailNumbersText.
  bool ResendRecord(std::int64_t record_id, TResendCallbacks callbacks, bool with_uncertain = false);
  bool ResendRecord(std::int64_t record_id) { return ResendRecord(record_id, SetCallbacks()); }
  // Starts a group-send job of the numbers; the job's success reaches
  // OnDone, its failure (and an uncertain submission) OnError. A record
  // id marks that older record resent with the job's rows.
  bool ResendNumbers(const std::string& numbers, const std::string& content, const std::string& task_id,
                     const std::string& link, TResendCallbacks callbacks,
                     std::optional<std::int64_t> resent_record = std::nullopt);
  bool ResendNumbers(const std::string& numbers, const std::string& content, const std::string& task_id,
                     const std::string& link) {
    return ResendNumbers(numbers, content, task_id, link, SetCallbacks());
  }

  // The numbers of the tasks' failed-number files (of tasks with failed
  // numbers), and the group id, content and link of the last task. True
  // exactly when the group's failed count equals the numbers found.
  static bool CollectFailNumbers(TSMSDataLog& log, const std::vector<TDownLoadInfo>& tasks,
                                 std::string& group_id, std::string& numbers, std::string& content,
                                 std::string& link);

  bool FailFileRunning() const;
  bool RecordReadRunning() const;

 private:
  struct Callbacks {
    TSMSSendStatus* Owner = nullptr;
    std::function<void()> OnQueryDone;
    std::function<void(const std::string&)> OnError;
    std::function<void(const std::string&)> OnFailFile;
  };
  // A worker thread and whether it has ended.
  struct Worker {
    std::atomic<bool> Done{false};
    std::jthread Thread;
  };

  std::string QueryXML(TSMSDataLog& log, bool all, const TLocalTime& begin, const TLocalTime& end,
                       std::string& ids) const;
  // Runs `fn` on the window thread while this object lives.
  void PostToWindow(std::function<void(Callbacks&)> fn);
  // The callbacks the setters hold now.
  TResendCallbacks SetCallbacks() const { return {callbacks_->OnQueryDone, callbacks_->OnError}; }
  // Fetches the tasks' files (the group's, read on the worker, when none
  // are given); with `resend`, resends their numbers.
  void StartFailFileThread(std::string group_id, std::vector<TDownLoadInfo> tasks,
                           std::optional<TResendCallbacks> resend);
  void FetchTask(const TDownLoadInfo& task, TSMSDataLog& log, std::stop_token stop);
  // The workers' bodies; they return what to post to the window thread.
  std::function<void(Callbacks&)> RunQuery(std::stop_token stop, TLocalTime begin, TLocalTime end, bool all);
  std::function<void(Callbacks&)> RunFailFiles(std::stop_token stop, std::string group_id,
                                               std::vector<TDownLoadInfo> tasks,
                                               std::optional<TResendCallbacks> resend);
  std::function<void(Callbacks&)> RunRecordRead(std::int64_t record_id, TResendCallbacks callbacks,
                                                bool with_uncertain);
  void Finish(std::function<void(Callbacks&)> result, std::atomic<bool>& done);
  std::vector<TDownLoadInfo> LoadGroup(const std::string& group_id);
  void ReportError(const std::string& message);

  TSendEnv env_;
  TSendTaskThreadMgr& manager_;
  std::shared_ptr<Callbacks> callbacks_;  // the window thread's
  const std::weak_ptr<Callbacks> posted_to_;  // what workers post to; never reassigned
  std::optional<TLocalTime> begin_;
  std::optional<TLocalTime> end_;
  bool refreshing_ = false;
  bool query_all_ = false;
  int sending_held_ = 0;
  std::unique_ptr<Worker> query_;
  std::unique_ptr<Worker> fail_files_;
  std::unique_ptr<Worker> record_read_;
};

}  // namespace quillon
