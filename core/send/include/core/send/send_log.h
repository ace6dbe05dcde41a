// The send log: one row per page and packet of every group send in the
// user's v_SMS_SendNew, the resend statements on the older v_SMS_Send, and
// the packets' number files in the user's "sms" folder.
//
// A TSMSDataLog works on the connection it is given and belongs to the
// thread that owns that connection; each worker makes its own. Every value
// reaches SQLite as a bound parameter. A statement that fails is written
// to the error log and gives the negative or empty result named below.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/db/sent_journal.h"
#include "core/db/sqlite.h"
#include "platform/file_lock.h"
#include "core/services/action_codec.h"
#include "core/services/local_time.h"

namespace quillon {

// Submission state of a send-log row (column IsSend).
enum TIsSend : int {
  kIsSendWritten = 0,    // written, not yet submitted
  kIsSendSubmitted = 1,  // the service accepted the packet
  kIsSendFailed = 2,     // refused, or uncertain and unknown to the service
  kIsSendUncertain = 3,  // the submission ended in an error: the service may have it
};

// Reply codes as SetTaskResult takes them.
inline constexpr int kTaskAccepted = 100;
inline constexpr int kTaskRefused = 200;
inline constexpr int kTaskUncertain = 300;

// Values of sms_Type.
inline constexpr const char* kSmsTypeGroup = "GroupSend";
inline constexpr const char* kSmsTypeWapPush = "WapPush";
inline constexpr const char* kSmsTypeMarket = "Market";

// One row to insert.
struct TSMSSaveData {
  std::string MsgID;
  std::string TaskID;
  std::string TaskFile;
  std::string GroupID;
  std::string Content;
  std::string SendURL;
  std::string SendTime;
  std::string SchTime;
  std::string SmsType;
  std::int32_t SendMobiles = 0;
  std::int32_t SuccMobiles = 0;
  std::int32_t FailMobiles = 0;
  std::int32_t UndealtMobiles = 0;
  std::int32_t SendAgainMobiles = 0;
  std::int32_t IsSend = kIsSendWritten;
  std::string FailFile;
};

// One row of a send group, as the failed-number fetch and the resend read it.
struct TDownLoadInfo {
  std::string GroupID;
  std::string MsgID;
  std::string FailFile;
  std::string Content;  // trimmed
  std::string IsSend;   // the number as text
  std::int32_t FailMobiles = 0;
  std::string SendURL;
};

// Takes an older send record for one send (TSentJournal::Lock, without
// waiting), so that no other send of it, in this process or another, reads
// or sends its numbers meanwhile. Null, with `refusal` saying why, when
// another send holds it (kRecordBusyText) or its journal cannot be opened.
// The record stays taken while the pointer lives; a journal left with no
// step goes with the last pointer.
std::shared_ptr<TSentJournal> TakeSendRecord(const std::string& send_list, std::string_view record_id,
                                             std::string& refusal);

// An older send record (v_SMS_Send) whose send-list file holds uncertain
// numbers of runs with a known MsgID, which the provider's status query
// may settle.
struct TUncertainRecord {
  std::string ID;
  std::string SendList;
  std::vector<std::string> MsgIDs;  // its runs with uncertain numbers
};

// What GetSendRecord takes along with an older record's numbers.
struct TResendTake {
  bool WithUncertain = false;            // the uncertain numbers are sent again too
  std::shared_ptr<TSentJournal> Journal;  // the record, taken
  std::string Refusal;                    // why it could not be taken
};

class TSMSDataLog {
 public:
  // `user_dir` is the user folder (ending with "/" or not).
  TSMSDataLog(db::Connection& db, std::string user_dir);

  db::Connection& Connection() { return db_; }
  // user folder + "sms/".
  std::string SmsDir() const;
  // "sms/<packet id>.send" and "sms/<message id>.fail" in the user folder.
  // Ids are the engine's own (hexadecimal); an id that is not one plain name
  // throws std::invalid_argument rather than reach outside the folder.
  std::string TaskFilePath(std::string_view packet_id) const;
  std::string FailFilePath(std::string_view msg_id) const;
  // "sms/<job id>.job": held by a send job while it runs (TSendJobMark).
  std::string JobMarkPath(std::string_view job_id) const;

  // Runs one statement; false (and a log entry) on any error.
  bool ExecSQL(std::string_view sql, const db::Values& values = {});

  bool InsertTask(const TSMSSaveData& data);
  // 100: the packet's rows submitted and undealt; 200: failed; 300:
  // uncertain (both with FailMobiles = their numbers). Any other code
  // changes nothing and gives false.
  bool SetTaskResult(std::string_view task_file, int code);
  // Every row of the group: no failed or undealt numbers, resent at `send_time`.
  bool ResetGroupAfterResend(std::string_view group_id, std::string_view send_time);
  // Stores one item of a status reply on its row (rows not yet resent).
  bool SaveQueryResult(const TSMSQueryInfo& info);
  // Uncertain rows among `queried` (comma list) that `replied` (comma list)
  // does not name become failed; nothing runs when there are none. The task
  // files of the rows it turned are added to `now_failed` when given.
  bool ClearUncertain(std::string_view queried, std::string_view replied,
                      std::vector<std::string>* now_failed = nullptr);
  // Any row with undealt numbers or an uncertain submission, or left
  // unsubmitted by a job that no longer runs.
  bool HasUndealt();

  // Rows still at IsSend 0 whose job no longer runs (it ended without
  // storing their packet's result, or its process died) were maybe
  // submitted, maybe not: they become uncertain, for the status query to
  // settle. Marks of ended jobs are removed. Returns the rows turned.
  int AdoptOrphanedRows();
  // Some row is at IsSend 0 although its job no longer runs.
  bool HasOrphanedRows();
  // Message ids of rows sent on the days from `begin` to `end` (both
  // included), all of them or only those still open; joined with ",".
  std::string GetMsgZUrByDate(bool all, const TLocalTime& begin, const TLocalTime& end);
  // Appends the group's rows to `list`.
  void LoadGroupTasks(std::string_view group_id, std::vector<TDownLoadInfo>& list);
  // Sum of the group's FailMobiles (0 when none or on error).
  int GetGroupFailCount(std::string_view group_id);
  std::string GetGroupMsgZUr(std::string_view group_id);
  // The group's non-empty service-side failed-number file names, joined with ",".
  std::string GetFailFiles(std::string_view group_id);
  // The ".fail" paths of the group's rows with failed numbers.
  std::vector<std::string> ListFailFilePaths(std::string_view group_id);
  std::string GetSendURL(std::string_view group_id);
  bool HasUncertainTasks(std::string_view group_id);
  // kind "New": the group's SchTime in v_SMS_SendNew; any other kind: the
  // ScheduleDate of record `id` in v_SMS_Send.
  std::string GetScheduleDate(std::string_view id, std::string_view kind);
  // The content and the numbers to send again (lines joined with CR LF) of
  // an older send record: those not sent, and with `take` and its
  // WithUncertain the uncertain ones too; numbers only for group and
  // customer sends. With `take` the record is taken (TakeSendRecord) before
  // its numbers are read and stays taken by take->Journal; false, with
  // take->Refusal, when it cannot be taken. False (both empty) when the
  // record is not found.
  bool GetSendRecord(std::int64_t record_id, std::string& numbers, std::string& content,
                     TResendTake* take = nullptr);
  // Counts the record's failures as delivered: it has been resent.
  // `resent`: the numbers the resend took, one a line. A group or customer
  // record whose uncertain numbers are not all among them keeps them and
  // stays listed; the numbers resent count as done in it.
  bool MarkResent(std::int64_t record_id, std::string_view resent = {});
  // The records sent on the days from `begin` to `end` (both included)
  // that hold uncertain numbers of known runs; their files are read here.
  // A stop request ends it early with what it has.
  std::vector<TUncertainRecord> GetUncertainRecords(const TLocalTime& begin, const TLocalTime& end,
                                                    std::stop_token stop = {});
  // Settles the record's runs of `record.MsgIDs` by the status reply:
  // `posted` maps each MsgID the reply names to its PostNum, a run it does
  // not name is unknown to the provider (JudgeRun, SettleUncertainRun);
  // then the row counts the files. A record that another send holds is
  // left for a later query. Returns how many runs were settled.
  int SettleUncertainRecord(const TUncertainRecord& record,
                            const std::unordered_map<std::string, long long>& posted);
  std::string GetCustomerName(std::string_view number);

  // Writes lines packet_index*100000 .. +count of `numbers` to the packet's
  // task file (each line followed by CR LF); a marketing send stores the
  // Base64 form of that text. Throws on a file-system error.
  void WriteTaskFile(std::string_view packet_id, long long count, long long packet_index,
                     const std::vector<std::string>& numbers, bool market);
  // The same for the packet's lines already joined, each followed by CR LF.
  void WriteTaskFile(std::string_view packet_id, std::string_view lines, bool market);
  // Gives every message of the packet a failed-number file holding the
  // packet's numbers (plain, also for a marketing send); existing files
  // that hold exactly those numbers are left as they are, any other is
  // replaced. Nothing happens without a task file. Throws on a file-system
  // error.
  void CopyTaskFileToFailFiles(std::string_view task_file);
  // For a message whose packet failed (IsSend 2): repairs its packet's
  // failed-number files from the task file, as CopyTaskFileToFailFiles.
  void RestoreFailFiles(std::string_view msg_id);
  // Replaces the message's failed-number file with `text`. Throws on a
  // file-system error.
  //
  // Task and failed-number files are replaced whole (written beside and
  // renamed): a write that fails leaves the old file or none.
  void WriteFailFile(std::string_view msg_id, std::string_view text);

  // Creates the "sms" folder when it is missing. Throws on failure.
  void MakeSmsDir() const;

 private:
  db::Connection& db_;
  std::string user_dir_;
};

// Tells that a send job runs, for as long as this object lives: an
// exclusive lock on the job's mark file, which the system drops when the
// process ends however it ends, so that neither a crash nor a reused
// process id makes a dead job look alive. The mark is taken before the
// job's rows are written; while it is held the rows the job has not
// settled are its own, afterwards they are orphaned.
class TSendJobMark {
 public:
  // Throws std::runtime_error when the mark cannot be made.
  TSendJobMark(const TSMSDataLog& log, std::string_view job_id);
  // Removes the mark file, then drops the lock.
  ~TSendJobMark();
  TSendJobMark(const TSendJobMark&) = delete;
  TSendJobMark& operator=(const TSendJobMark&) = delete;

 private:
  std::string path_;
  std::optional<platform::FileLock> lock_;
};

// The number text of a task file: marketing files are decoded from Base64.
// Throws std::runtime_error when a marketing file is not Base64.
std::string TaskFileNumbers(const std::string& file_text, bool market);

}  // namespace quillon
