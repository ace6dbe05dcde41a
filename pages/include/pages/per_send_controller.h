// The quick personalised window without its window: a greeting of head,
// customer name and tail for each of the rows the caller gives, or the rows
// of a worksheet with mapped columns, sent through the personalised-send
// agent; and the log of earlier personalised sends, from which the unsent
// part of one is sent again into the same record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/config/records.h"
#include "core/db/sqlite.h"
#include "core/send/appagent.h"
#include "core/send/batched_checks.h"
#include "core/sheet/grid_import.h"
#include "core/sheet/workbook.h"
#include "pages/agent_failure.h"
#include "pages/agent_page_services.h"
#include "pages/send_hold.h"

namespace quillon {

class Dispatcher;
class TDataM;

inline constexpr const char* kPerSendEmptyText = "您的短信内容或号码列表为空，请确认！";
inline constexpr const char* kPerSendNoListText = "请确认您的发送列表！";
inline constexpr const char* kPerSendChangedText = "当前短信内容有更改，请您先预览后再发送！";
inline constexpr const char* kPerSendNoTextText = "请您先添加自定义的短信内容!";
inline constexpr const char* kPerSendQuestionText = "您确认对列表中的客户发送个性化短信？";
inline constexpr const char* kPerSendClosingText = "当前有短信正在发送中,您确定退出?";
inline constexpr const char* kPerSendLogFailedText = "[日志文件读取失败]";

// The greeting: head, the name and tail, each trimmed.
std::string PerGreeting(std::string_view head, std::string_view name, std::string_view tail);

// The failure message "code\line" as this window words it: code 8 when the
// message has not exactly two parts or no number before the backslash; -1
// is "网络超时", 0 .. 22 the legacy texts, any other code the send engine's
// text.
int PerSendFailureCode(std::string_view message);
std::string PerSendFailureText(std::string_view message);

// A worksheet's mapped rows as preview rows: the content columns joined
// without a separator, rows whose number fails the number check counted.
struct TPerSheetPreview {
  std::vector<TPerSendInfo> Rows;
  int Bad = 0;
};
// `fields` per row: number, name, then the content columns.
TPerSheetPreview BuildSheetRows(const std::vector<std::vector<std::string>>& fields, int page_length);

// One personalised send of the log (v_SMS_Send).
struct TPerSendRecord {
  std::int64_t ID = 0;
  std::string SmsType, SType, SendTime, PhoneFile;
  std::int64_t Succeeded = 0, Failed = 0;
};
// The personalised sends, newest first.
std::vector<TPerSendRecord> LoadPerSendLog(db::Connection& db);
// The details of a record as the log page shows them; `send_list` is the
// record's send-list file as the user's "sms" folder names it (empty when
// its name has no usable file part).
std::string DescribePerSendRecord(const TPerSendRecord& record, const std::string& send_list);

class TPerSendView {
 public:
  virtual ~TPerSendView() = default;
  virtual void PreviewChanged(const std::string& caption) = 0;
  virtual void ShowStatus(const std::string& text) = 0;  // empty: hidden
  virtual void AddSendLog(const std::string& line) = 0;
  virtual void ClearSendLog() = 0;
  virtual void SetProgress(long long position, long long maximum) = 0;  // maximum 0: hidden
  // The six buttons while a send runs.
  virtual void SetSending(bool on) = 0;
  virtual void ShowSendLogPage() = 0;
  virtual void ShowPreviewPage() = 0;
  virtual void LogChanged() = 0;
  virtual void ShowGreetingTab(bool greeting) = 0;
  virtual void SetGreeting(const std::string& head, const std::string& tail) = 0;
  virtual void SelectPreviewRow(int row) = 0;
  virtual void SetBusy(bool busy) = 0;
  virtual void MappingChanged() {}
  // From the first check of a send to its submission (or its refusal):
  // the texts, the previews, the worksheet and the log take no edits, so
  // that what is sent is what was checked.
  virtual void SetFormLocked(bool /*locked*/) {}
};

class TPerSendController {
 public:
  struct Services : TAgentPageServices {
    // The user database on the window thread (the log list).
    std::function<db::Connection*()> Db;
    std::function<bool(std::int64_t id, const std::string& phone_file)> DeleteRecord;
    std::function<bool()> DeleteAllRecords;
    std::function<int(const std::string& text, int preset, int icon)> MsgBox;
    std::function<std::optional<std::string>()> ChooseSendTime;
  };

  TPerSendController(Services services, Dispatcher& dispatcher, TPerSendView& view);
  ~TPerSendController();
  TPerSendController(const TPerSendController&) = delete;
  TPerSendController& operator=(const TPerSendController&) = delete;

  // The caller's rows: number, name.
  void SetRows(std::vector<TImportDataInfo> rows) { rows_ = std::move(rows); }
  void Start();

  // The greeting tab.
  void SetHead(std::string head);
  void SetTail(std::string tail);
  bool TextChanged() const { return text_changed_; }
  void GreetingPreview();
  // The worksheet tab: the file chosen (its first sheet read off the window
  // thread), a loaded sheet and its mapping grid.
  void SelectFile(const std::string& path);
  bool Loading() const { return loading_; }
  void SetSheet(std::string path, TSheet sheet);
  const std::string& SheetPath() const { return sheet_path_; }
  TColumnMapping& Mapping() { return mapping_; }
  const std::vector<std::string>& MappingPicks() const { return picks_; }
  void SheetPreview();

  const std::vector<TPerSendInfo>& Preview() const { return preview_; }
  void DeletePreviewRows(std::vector<std::size_t> rows);
  std::string PreviewCaption() const;
  const std::string& Mode() const { return mode_; }

  void SendNow() { Send(false, "0"); }
  void SendByTime() { Send(true, "0"); }
  bool Running() const { return hold_.Sending(); }
  bool Checking() const { return checks_.Busy() || failure_.Deciding(); }
  // From the first check of a send to its submission (or its refusal).
  bool FormLocked() const { return hold_.Held(); }
  // Closing while a send runs asks; false keeps the window.
  bool MayClose();

  // The log.
  void ReloadLog();
  const std::vector<TPerSendRecord>& Log() const { return log_; }
  std::string Details(std::size_t row) const;
  void DeleteLogRecord(std::size_t row);
  void ClearLog();
  void Resend(std::size_t row);

  // The agent's callbacks, also for tests.
  void OnAgentProgress(const std::string& report, long long position, long long succeeded, long long failed);
  void OnAgentFinish();
  void OnAgentFail(TSMSAppagent& agent, const std::string& message, long long succeeded);
  TSMSAppagent* Agent() { return agent_.get(); }
  const TAgentFailureDialog& Failure() const { return failure_; }

 private:
  // What a send checks and submits: the preview and its kind as they stood
  // at the first check.
  struct TSendForm {
    std::vector<TPerSendInfo> Rows;
    std::string Mode, RecordID, Schedule;
    // A resent record, taken before its numbers were read: held with the
    // form, and by the run that sends it.
    std::shared_ptr<TSentJournal> Record;
  };
  void Send(bool timed, const std::string& record_id, std::shared_ptr<TSentJournal> taken = {});
  void CheckBalance();
  void PrepareAgent();
  void Submit();
  void Stop(TSMSAppagent& agent, const std::string& message, long long succeeded, bool reachable);
  void EndRun();
  void Warn(const std::string& text);
  int Ask(const std::string& text, int preset);
  int PageLength() const;
  std::string SendListOf(const TPerSendRecord& record) const;
  void SetPreview(std::vector<TPerSendInfo> rows);

  Services services_;
  Dispatcher& dispatcher_;
  TPerSendView& view_;
  std::vector<TImportDataInfo> rows_;
  std::string head_ = "尊敬的", tail_ = "(先生/女士)……";
  bool text_changed_ = false;
  std::string mode_;
  std::string sheet_path_;
  std::shared_ptr<const TSheet> sheet_;
  TColumnMapping mapping_;
  std::vector<std::string> picks_;
  std::vector<TPerSendInfo> preview_;
  std::vector<TPerSendRecord> log_;
  // The window is modal, outside the main window's pages: its hold locks
  // the window's own controls only.
  TSendHold<TSendForm> hold_;
  bool loading_ = false;
  long long total_ = 0;
  std::jthread loader_;
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
  std::unique_ptr<TSMSAppagent> agent_;
  TOffThreadCheck checks_;
  TAgentFailureDialog failure_;
};

// The log's side of the window over the user's data module: the list read
// from its user database, and "删除" and "清空" deleting the records with
// their send-list files (only files inside the user's "sms" folder).
// `data` may give nothing (no user logged in): the log is then empty and
// deletes nothing.
void FillPerSendLogServices(TPerSendController::Services& services, std::function<TDataM*()> data);

}  // namespace quillon
