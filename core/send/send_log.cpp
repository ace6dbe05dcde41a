/*
 * Keeps the send log: rows of v_SMS_SendNew for each packet, task and failed-number files under
 * the user's sms/ folder, and locked job marks that tell a running job from a dead one. IsSend
 * holds the packet's state: 0 not yet sent, 1 accepted, 2 refused, 3 uncertain. Rows left at 0 by
 * a job whose mark is no longer locked are taken over as uncertain by AdoptOrphanedRows. Send
 * records in v_SMS_Send are read for resends and settled from status replies, always under the
 * record's journal lock and from a fresh read of its file.
 */
#include "core/send/send_log.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "core/config/error_log.h"
#include "core/config/file_io.h"
#include "core/config/paths.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/user_files.h"
#include "core/services/base64.h"
#include "platform/file_io.h"
#include "platform/private_file.h"

namespace quillon {
namespace fs = std::filesystem;

namespace {

// Prefixed to every error this file writes to the error log.
constexpr std::string_view kLogHeading = "【短信记录】\r\n";
constexpr std::string_view kJobMarkExtension = ".job";
constexpr const char* kNotResent = "False";
constexpr const char* kResent = "True";
// SQLite's smallest limit on the parameters of one statement is 999.
constexpr std::size_t kIdsPerStatement = 500;

void LogDbError(std::string_view what, const std::exception& e) {
  WriteErrorLog(std::string(kLogHeading) + std::string(what) + ": " + e.what());
}

// Each comma piece is trimmed and empty pieces are dropped, so " a, ,b," gives "a" and "b".
std::vector<std::string> SplitIds(std::string_view list) {
  std::vector<std::string> ids;
  for (const std::string& piece : SplitString(list, ",")) {
    std::string_view id = Trim(piece);
    if (!id.empty()) ids.emplace_back(id);
  }
  return ids;
}

std::string JoinComma(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

// Zero-padded so that the text compares in the same order as SQLite's date(SendTime) output in the
// range queries.
std::string DayText(const TLocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.Year, t.Month, t.Day);
  return buf;
}

// Task and failed-number files are read back as whole lists of numbers: a
// write cut short (a full disk, a size limit, a kill) must leave the old
// file or none, never a part of the list. The numbers are the user's alone.
void WriteFileOrThrow(const std::string& path, std::string_view bytes) {
  std::string error;
  if (!WriteFileAtomically(path, bytes, &error, platform::kPrivateFileMode)) throw std::runtime_error(error);
}

}  // namespace

// A trailing slash is added, so SmsDir can append directly: "dir" becomes "dir/" and SmsDir gives
// "dir/sms/".
TSMSDataLog::TSMSDataLog(db::Connection& db, std::string user_dir) : db_(db), user_dir_(std::move(user_dir)) {
  if (!user_dir_.empty() && user_dir_.back() != '/') user_dir_ += '/';
}

std::string TSMSDataLog::SmsDir() const { return user_dir_ + "sms/"; }

// An id that IsSafePathSegment rejects throws invalid_argument instead of yielding a path; callers
// that loop over stored ids check first and skip it.
std::string TSMSDataLog::TaskFilePath(std::string_view packet_id) const {
  if (!IsSafePathSegment(packet_id)) throw std::invalid_argument("not a packet id: " + std::string(packet_id));
  return SmsDir() + std::string(packet_id) + ".send";
}

std::string TSMSDataLog::FailFilePath(std::string_view msg_id) const {
  if (!IsSafePathSegment(msg_id)) throw std::invalid_argument("not a message id: " + std::string(msg_id));
  return SmsDir() + std::string(msg_id) + ".fail";
}

std::string TSMSDataLog::JobMarkPath(std::string_view job_id) const {
  if (!IsSafePathSegment(job_id)) throw std::invalid_argument("not a job id: " + std::string(job_id));
  return SmsDir() + std::string(job_id) + std::string(kJobMarkExtension);
}

// --- TSendJobMark ---

TSendJobMark::TSendJobMark(const TSMSDataLog& log, std::string_view job_id) : path_(log.JobMarkPath(job_id)) {
  // The folder must exist before the lock file can be created in it.
  log.MakeSmsDir();
  // Only a locked mark ever carries the mark's name: whoever finds the
  // name unlocked may take the job for ended.
  const std::string fresh = path_ + ".new";
  // The lock is taken on the ".new" name and only then renamed onto the mark's name, so the mark's
  // name never appears before it is locked.
  try {
    lock_ = platform::FileLock::TryAcquire(fresh);
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot mark the send job: " + std::string(e.what()));
  }
  // An empty result means the lock is held elsewhere, i.e. another job with the same id holds it.
  if (!lock_) throw std::runtime_error("the send job's mark is in use: " + fresh);
  std::error_code ec;
  fs::rename(fresh, path_, ec);
  // On a failed rename the lock is dropped and the ".new" file removed, so a failed constructor
  // leaves no file behind.
  if (ec) {
    lock_.reset();
    fs::remove(fresh, ec);
    throw std::runtime_error("cannot mark the send job: " + path_);
  }
}

// The file is removed before the lock is released, keeping the rule that the mark's name is never
// seen unlocked.
TSendJobMark::~TSendJobMark() {
  std::error_code ec;
  fs::remove(path_, ec);
  lock_.reset();
}

// Database errors are logged with the statement text and turned into false; callers see no
// exception.
bool TSMSDataLog::ExecSQL(std::string_view sql, const db::Values& values) {
  try {
    db_.Execute(sql, values);
    return true;
  } catch (const std::exception& e) {
    LogDbError(sql, e);
    return false;
  }
}

bool TSMSDataLog::InsertTask(const TSMSSaveData& d) {
  return ExecSQL(
      "INSERT INTO v_SMS_SendNew(MsgID, TaskID, TaskFile, Content, SendURL, SendTime, SchTime, sms_Type,"
      " SendMobiles, SuccMobiles, FailMobiles, UndealtMobiles, IsSend, FailFile, GroupID, SendAgainMobiles)"
      " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {d.MsgID, d.TaskID, d.TaskFile, d.Content, d.SendURL, d.SendTime, d.SchTime, d.SmsType, d.SendMobiles,
       d.SuccMobiles, d.FailMobiles, d.UndealtMobiles, d.IsSend, d.FailFile, d.GroupID, d.SendAgainMobiles});
}

// Each known code puts the packet's whole count, SendMobiles plus SendAgainMobiles, into one
// bucket: undealt for accepted (IsSend 1), failed for refused (2) or uncertain (3). Any other code
// touches no row and returns false.
bool TSMSDataLog::SetTaskResult(std::string_view task_file, int code) {
  switch (code) {
    case kTaskAccepted:
      return ExecSQL(
          "Update v_SMS_SendNew set UndealtMobiles = SendMobiles + SendAgainMobiles, IsSend = 1 where TaskFile = ?",
          {task_file});
    case kTaskRefused:
      return ExecSQL(
          "Update v_SMS_SendNew set FailMobiles = SendMobiles + SendAgainMobiles, IsSend = 2 where TaskFile = ?",
          {task_file});
    case kTaskUncertain:
      return ExecSQL(
          "Update v_SMS_SendNew set FailMobiles = SendMobiles + SendAgainMobiles, IsSend = 3 where TaskFile = ?",
          {task_file});
    default:
      return false;
  }
}

// Every row of the group gets the same SendTime and AgainStatus "True"; SaveQueryResult only
// updates rows still marked "False", so a later status reply no longer changes these rows.
bool TSMSDataLog::ResetGroupAfterResend(std::string_view group_id, std::string_view send_time) {
  return ExecSQL(
      "Update v_SMS_SendNew set FailMobiles = 0, UndealtMobiles = 0, AgainStatus = ?, SendTime = ? where GroupID = ?",
      {kResent, send_time, group_id});
}

// Example: SendMobiles 10, SendAgainMobiles 0, SuccNum 8, FailNum 4 gives 10 - 8 - 4 = -2, stored
// as 0.
bool TSMSDataLog::SaveQueryResult(const TSMSQueryInfo& info) {
  // A service that counts more outcomes than numbers must not leave the row
  // with a negative open count, which would keep it open for ever.
  return ExecSQL(
      "update v_SMS_SendNew set SuccMobiles = ?, FailMobiles = ?,"
      " UndealtMobiles = max(SendMobiles + SendAgainMobiles - ? - ?, 0), FailFile = ?, IsSend = 1"
      " where MsgID = ? and AgainStatus = ?",
      {info.SuccNum, info.FailNum, info.SuccNum, info.FailNum, info.FailFile, info.MsgID, kNotResent});
}

namespace {

// Every value of the first column; empty on error (logged).
std::vector<std::string> Column(db::Connection& db, std::string_view sql, const db::Values& values) {
  std::vector<std::string> out;
  try {
    db::Statement st = db.Prepare(sql);
    st.BindAll(values);
    while (st.Step()) out.push_back(st.Text(0));
  } catch (const std::exception& e) {
    LogDbError(sql, e);
    // Rows read before the error are dropped, so a caller never acts on a partial list.
    out.clear();
  }
  return out;
}

}  // namespace

// Ids that were asked about but are absent from the reply, and whose rows are still uncertain
// (IsSend 3), are turned to refused (2). Example: queried "a,b,c", replied "b" leaves a and c; a
// row of a that is already at 1 is untouched. With 1200 missing ids the loop runs three batches of
// 500, 500 and 200. Task files are collected before the update, while the rows still match IsSend
// = 3.
bool TSMSDataLog::ClearUncertain(std::string_view queried, std::string_view replied,
                                 std::vector<std::string>* now_failed) {
  std::vector<std::string> replied_ids = SplitIds(replied);
  std::set<std::string> known(replied_ids.begin(), replied_ids.end());
  std::vector<std::string> missing;
  for (std::string& id : SplitIds(queried)) {
    if (!known.count(id)) missing.push_back(std::move(id));
  }
  bool ok = true;
  for (std::size_t first = 0; first < missing.size(); first += kIdsPerStatement) {
    std::size_t n = std::min(kIdsPerStatement, missing.size() - first);
    // Only the count of placeholders varies; the ids are bound.
    std::string rows = "(";
    db::Values values;
    for (std::size_t i = 0; i < n; ++i) {
      rows += i ? ", ?" : "?";
      values.emplace_back(missing[first + i]);
    }
    rows += ") and IsSend = 3";
    if (now_failed) {
      for (std::string& task_file :
           Column(db_, "select distinct TaskFile from v_SMS_SendNew where MsgID in " + rows, values)) {
        now_failed->push_back(std::move(task_file));
      }
    }
    // ExecSQL is called before "&& ok" is evaluated, so one failed batch does not skip the later
    // ones; ok stays false once any batch fails.
    ok = ExecSQL("update v_SMS_SendNew set IsSend = 2 where MsgID in " + rows, values) && ok;
  }
  return ok;
}

// Open rows count as undealt, and so do unsent rows of a job whose mark is no longer locked.
bool TSMSDataLog::HasUndealt() {
  return !Column(db_, "select MsgID from v_SMS_SendNew where UndealtMobiles <> 0 or IsSend = 3 limit 1", {}).empty() ||
         HasOrphanedRows();
}

namespace {

// Whether the job of a mark still runs. When it has ended and its mark
// exists, `held` receives the mark's lock, so that the job's rows are
// settled and its mark removed before anyone else looks.
bool JobRunning(const std::string& mark, std::optional<platform::FileLock>& held) {
  std::error_code ec;
  // symlink_status is used so that a link at the mark's name counts as present without being
  // followed; a missing mark means the job is not running.
  if (!fs::exists(fs::symlink_status(mark, ec))) return false;
  try {
    // Getting the lock means nobody else holds it, so the job has ended; the lock is kept in held.
    // An empty result means another holder, so the job still runs.
    held = platform::FileLock::TryAcquire(mark);
  } catch (const std::exception& e) {
    // Without the lock nobody can tell; the rows are left alone.
    WriteErrorLog(std::string(kLogHeading) + e.what());
    return true;
  }
  return !held;
}

}  // namespace

// Checks every job with unsent rows. A job id that cannot name a file, or whose mark is missing or
// unlocked, makes the answer true. Each lock taken here is released at the end of its iteration.
bool TSMSDataLog::HasOrphanedRows() {
  for (const std::string& job : Column(db_, "select distinct TaskID from v_SMS_SendNew where IsSend = 0", {})) {
    std::optional<platform::FileLock> held;
    if (!IsSafePathSegment(job) || !JobRunning(JobMarkPath(job), held)) return true;
  }
  return false;
}

// Turns the unsent rows of each dead job into uncertain ones with their whole count failed, and
// returns how many rows changed. The mark is removed only after its rows are updated, still under
// the lock taken in JobRunning. A job whose id cannot name a file is adopted without looking for a
// mark.
int TSMSDataLog::AdoptOrphanedRows() {
  constexpr std::string_view adopt =
      "update v_SMS_SendNew set FailMobiles = SendMobiles + SendAgainMobiles, IsSend = 3"
      " where TaskID = ? and IsSend = 0";
  int turned = 0;
  for (const std::string& job : Column(db_, "select distinct TaskID from v_SMS_SendNew where IsSend = 0", {})) {
    std::optional<platform::FileLock> held;
    const bool named = IsSafePathSegment(job);
    if (named && JobRunning(JobMarkPath(job), held)) continue;
    try {
      turned += db_.Execute(adopt, {job});
    } catch (const std::exception& e) {
      LogDbError(adopt, e);
      continue;  // the mark stays until the rows are settled
    }
    std::error_code ec;
    // held is set only when a mark existed and was locked here; without a mark there is nothing to
    // remove.
    if (held) fs::remove(JobMarkPath(job), ec);
  }
  // Marks of jobs that died before their rows were written.
  std::error_code ec;
  for (fs::directory_iterator it(SmsDir(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    if (file.extension() != kJobMarkExtension) continue;
    const std::string job = file.stem().string();
    std::optional<platform::FileLock> held;
    // A mark that is still locked by its job, or whose lock could not be taken, is left alone.
    if (!IsSafePathSegment(job) || JobRunning(file.string(), held) || !held) continue;
    // A mark whose job still has unsent rows is kept; the first loop would have settled those rows
    // unless their update failed, and then the mark stays until a later call.
    if (Column(db_, "select MsgID from v_SMS_SendNew where TaskID = ? and IsSend = 0 limit 1", {job}).empty()) {
      std::error_code removed;
      fs::remove(file, removed);
    }
  }
  return turned;
}

// Returns a comma list of message ids sent between the two days inclusive; with all false, only
// rows still open or uncertain are listed.
std::string TSMSDataLog::GetMsgZUrByDate(bool all, const TLocalTime& begin, const TLocalTime& end) {
  std::string sql = "select MsgID from v_SMS_SendNew where (date(SendTime) >= ? and date(SendTime) <= ?)";
  if (!all) sql += " and (UndealtMobiles <> 0 or IsSend = 3) ";
  return JoinComma(Column(db_, sql, {DayText(begin), DayText(end)}));
}

// Appends to list; after a database error, the rows read before it stay in list. A FailMobiles
// value that is not a number becomes 0.
void TSMSDataLog::LoadGroupTasks(std::string_view group_id, std::vector<TDownLoadInfo>& list) {
  constexpr std::string_view sql =
      "select MsgID, FailFile, Content, IsSend, FailMobiles, SendURL from v_SMS_SendNew where GroupID = ?";
  try {
    db::Statement st = db_.Prepare(sql);
    st.Bind(1, group_id);
    while (st.Step()) {
      TDownLoadInfo info;
      info.GroupID = group_id;
      info.MsgID = st.Text(0);
      info.FailFile = st.Text(1);
      info.Content = Trim(st.Text(2));
      info.IsSend = st.Text(3);
      info.FailMobiles = ToIntDef(Trim(st.Text(4)), 0);
      info.SendURL = st.Text(5);
      list.push_back(std::move(info));
    }
  } catch (const std::exception& e) {
    LogDbError(sql, e);
  }
}

int TSMSDataLog::GetGroupFailCount(std::string_view group_id) {
  std::vector<std::string> sum =
      Column(db_, "select sum(FailMobiles) as FailCount from v_SMS_SendNew where GroupID = ?", {group_id});
  // A group with no rows, or a sum that is not a number, gives 0 through ToIntDef's default.
  return sum.empty() ? 0 : ToIntDef(sum.front(), 0);
}

std::string TSMSDataLog::GetGroupMsgZUr(std::string_view group_id) {
  return JoinComma(Column(db_, "select MsgID from v_SMS_SendNew where GroupID = ?", {group_id}));
}

// Rows with an empty FailFile are left out of the comma list.
std::string TSMSDataLog::GetFailFiles(std::string_view group_id) {
  std::vector<std::string> files;
  for (std::string& f : Column(db_, "select FailFile from v_SMS_SendNew where GroupID = ?", {group_id})) {
    if (!f.empty()) files.push_back(std::move(f));
  }
  return JoinComma(files);
}

// Only message ids with failed numbers get a path; ids that cannot name a file are skipped rather
// than thrown on.
std::vector<std::string> TSMSDataLog::ListFailFilePaths(std::string_view group_id) {
  std::vector<std::string> paths;
  for (const std::string& id :
       Column(db_, "select MsgID from v_SMS_SendNew where GroupID = ? and FailMobiles > 0", {group_id})) {
    if (IsSafePathSegment(id)) paths.push_back(FailFilePath(id));
  }
  return paths;
}

std::string TSMSDataLog::GetSendURL(std::string_view group_id) {
  std::vector<std::string> urls = Column(db_, "select SendURL from v_SMS_SendNew where GroupID = ?", {group_id});
  // The group's first row decides; an empty string means no row was found.
  return urls.empty() ? std::string() : urls.front();
}

bool TSMSDataLog::HasUncertainTasks(std::string_view group_id) {
  return !Column(db_, "select MsgID from v_SMS_SendNew where GroupID = ? and IsSend = 3", {group_id}).empty();
}

// kind "New" looks up a group in v_SMS_SendNew; any other kind looks up a record by ID in
// v_SMS_Send.
std::string TSMSDataLog::GetScheduleDate(std::string_view id, std::string_view kind) {
  std::vector<std::string> dates =
      kind == "New" ? Column(db_, "select SchTime as SchDate from v_SMS_SendNew where GroupID = ?", {id})
                    : Column(db_, "select ScheduleDate as SchDate from v_SMS_Send where ID = ?", {id});
  return dates.empty() ? std::string() : dates.front();
}

// Returns the journal holding the record's lock, or null with refusal set: the busy text when
// another holder has it, otherwise the journal's problem. The deleter removes a journal that
// stayed empty before freeing it, so releasing the last reference ends the lock.
std::shared_ptr<TSentJournal> TakeSendRecord(const std::string& send_list, std::string_view record_id,
                                             std::string& refusal) {
  // Taking the record makes its journal; one that got no step is not left
  // behind for the next start to fold.
  std::shared_ptr<TSentJournal> journal(new TSentJournal(send_list, std::string(record_id)),
                                        [](TSentJournal* j) {
                                          j->RemoveIfEmpty();
                                          delete j;
                                        });
  if (journal->Lock()) return journal;
  refusal = journal->Busy() ? std::string(kRecordBusyText) : "发送记录无法打开（" + journal->Problem() + "）";
  return nullptr;
}

// Fills content, and for GroupSend or CustSend records the numbers still to send, one per line and
// trimmed: the unsent ones, plus the uncertain ones when take asks for them. Other record types
// return true with only content filled. Both outputs start empty and are left empty on any false
// return. When take is given, its Journal keeps the record locked after the return.
bool TSMSDataLog::GetSendRecord(std::int64_t record_id, std::string& numbers, std::string& content,
                                TResendTake* take) {
  numbers.clear();
  content.clear();
  constexpr std::string_view sql = "select * from v_sms_send where id = ?";
  try {
    db::Statement st = db_.Prepare(sql);
    st.Bind(1, record_id);
    if (!st.Step()) return false;
    std::string found_content = ToUTF8IfNeeded(st.Text("Content"));
    std::string type = st.Text("sms_type");
    std::string phone_file = st.Text("phone_file");
    // A second row for the same id also returns false, before content is set.
    if (st.Step()) return false;  // only a record that is one of a kind
    content = std::move(found_content);
    if (type == "GroupSend" || type == "CustSend") {
      const std::string path = TUserFiles(user_dir_).SendListPath(phone_file);
      // A record without a usable send list returns true with empty numbers and no lock taken.
      if (path.empty()) return true;
      // Taken before its numbers are read: a send of the record that runs
      // meanwhile would make them stale.
      if (take) {
        take->Journal = TakeSendRecord(path, std::to_string(record_id), take->Refusal);
        if (!take->Journal) {
          content.clear();
          return false;
        }
      }
      std::optional<TRecordNumbers> record = ReadRecordNumbers(path);
      if (!record) return true;
      std::vector<std::string> resend = std::move(record->NotSent);
      if (take && take->WithUncertain) {
        for (TUncertainNumbers& run : record->Uncertain) {
          for (std::string& n : run.Numbers) resend.push_back(std::move(n));
        }
      }
      numbers = std::string(Trim(JoinLines(resend)));
    }
    return true;
  } catch (const std::exception& e) {
    LogDbError(sql, e);
    numbers.clear();
    content.clear();
    return false;
  }
}

namespace {

// Whether the file holds uncertain numbers, or a journal beside it may:
// most records have neither, and are not read whole for nothing.
bool MayHoldUncertain(const std::string& send_list) {
  // A journal beside the file may still hold uncertain numbers, so its presence alone answers yes
  // without reading the list.
  std::error_code ec;
  if (fs::exists(SentJournalPath(send_list), ec)) return true;
  std::string text;
  return platform::ReadWholeFile(send_list, text) == platform::FileRead::kOk &&
         text.find("[UncertainNo]") != std::string::npos;
}

}  // namespace

// Lists records with failed numbers sent between the two days inclusive, ordered by ID, that still
// hold uncertain runs with message ids. All rows are read before any file is opened, and a stop
// request returns only what was found so far. A query error returns an empty list.
std::vector<TUncertainRecord> TSMSDataLog::GetUncertainRecords(const TLocalTime& begin, const TLocalTime& end,
                                                               std::stop_token stop) {
  std::vector<TUncertainRecord> out;
  constexpr std::string_view sql =
      "select ID, phone_file from v_SMS_Send where cnt_Fail > 0 and date(SendTime) >= ? and date(SendTime) <= ?"
      " order by ID";
  std::vector<std::pair<std::string, std::string>> rows;
  try {
    db::Statement st = db_.Prepare(sql);
    st.BindAll({DayText(begin), DayText(end)});
    while (st.Step()) rows.emplace_back(st.Text(0), st.Text(1));
  } catch (const std::exception& e) {
    LogDbError(sql, e);
    return out;
  }
  const TUserFiles files(user_dir_);
  for (const auto& [id, phone_file] : rows) {
    if (stop.stop_requested()) break;
    const std::string path = files.SendListPath(phone_file);
    if (path.empty() || !MayHoldUncertain(path)) continue;
    const std::optional<TRecordNumbers> record = ReadRecordNumbers(path);
    if (!record) continue;
    TUncertainRecord found{id, path, {}};
    for (const TUncertainNumbers& run : record->Uncertain) {
      if (!run.MsgID.empty()) found.MsgIDs.push_back(run.MsgID);
    }
    if (!found.MsgIDs.empty()) out.push_back(std::move(found));
  }
  return out;
}

// Settles the uncertain runs of one record from the posted counts per message id and returns how
// many runs changed. A record whose lock is held elsewhere, or whose file cannot be read, returns
// 0. A run without a tally is judged as if it had none counted.
int TSMSDataLog::SettleUncertainRecord(const TUncertainRecord& record,
                                       const std::unordered_map<std::string, long long>& posted) {
  // Under the record's lock: a send of it would write the same file.
  std::string refusal;
  const std::shared_ptr<TSentJournal> held = TakeSendRecord(record.SendList, record.ID, refusal);
  if (!held) return 0;
  // Read again: what the record holds now is what is settled.
  const std::optional<TRecordNumbers> numbers = ReadRecordNumbers(record.SendList);
  if (!numbers) return 0;
  int settled = 0;
  for (const TUncertainNumbers& run : numbers->Uncertain) {
    // Only a run that was asked for: the reply's silence says nothing of another.
    if (std::find(record.MsgIDs.begin(), record.MsgIDs.end(), run.MsgID) == record.MsgIDs.end()) continue;
    const auto reply = posted.find(run.MsgID);
    const auto tally = std::find_if(numbers->Tallies.begin(), numbers->Tallies.end(),
                                    [&](const TRunTally& t) { return t.MsgID == run.MsgID; });
    const TRunVerdict verdict =
        JudgeRun(reply != posted.end(), reply != posted.end() ? reply->second : 0,
                 tally != numbers->Tallies.end() ? *tally : TRunTally{run.MsgID, 0, 0},
                 static_cast<long long>(run.Numbers.size()));
    // An unknown verdict leaves the run uncertain for a later query.
    if (verdict == TRunVerdict::kUnknown) continue;
    if (!SettleUncertainRun(record.SendList, run.MsgID, verdict)) {
      WriteErrorLog(std::string(kLogHeading) + "无法把状态查询的结果写入 " + record.SendList);
      continue;
    }
    ++settled;
  }
  // Counts are written back only when some run changed; a failed write is logged and the settled
  // count is still returned.
  if (settled > 0) {
    if (const std::optional<TSendListCounts> counts = CountSendList(record.SendList)) {
      try {
        WriteRecordCounts(db_, record.ID, *counts);
      } catch (const std::exception& e) {
        LogDbError("update v_SMS_Send", e);
      }
    }
  }
  return settled;
}

// Marks a record as resent with the numbers in resent. If any uncertain number is not among them,
// only those numbers are filed as sent and the counts recomputed from the file. Otherwise every
// failed number moves into success and SendResult becomes 2.
bool TSMSDataLog::MarkResent(std::int64_t record_id, std::string_view resent) {
  // A record whose uncertain numbers the user kept out of the resend stays
  // in the list with them: what went on to the new job counts as done in
  // the record, the uncertain ones stay uncertain.
  const std::vector<std::string> phone_files =
      Column(db_, "select phone_file from v_SMS_Send where ID = ? and sms_type in ('GroupSend', 'CustSend')",
             {record_id});
  const std::string path = phone_files.empty() ? std::string() : TUserFiles(user_dir_).SendListPath(phone_files.front());
  if (!path.empty()) {
    const std::optional<TRecordNumbers> record = ReadRecordNumbers(path);
    std::unordered_set<std::string_view> going;
    ForEachLine(resent, [&](std::string_view n) {
      n = Trim(n);
      if (!n.empty()) going.insert(n);
    });
    bool kept = false;
    // An unreadable record has no runs, so kept stays false and the flat update below is used.
    for (const TUncertainNumbers& run : record ? record->Uncertain : std::vector<TUncertainNumbers>{}) {
      for (const std::string& n : run.Numbers) kept = kept || !going.contains(n);
    }
    if (kept) {
      TJournalRead states;
      for (std::string_view n : going) states.Sent.emplace_back(n);
      if (!FileNumberStates(path, states)) return false;
      const std::optional<TSendListCounts> counts = CountSendList(path);
      if (!counts) return false;
      try {
        WriteRecordCounts(db_, std::to_string(record_id), *counts);
        return true;
      } catch (const std::exception& e) {
        LogDbError("update v_SMS_Send", e);
        return false;
      }
    }
  }
  return ExecSQL(
      "Update v_SMS_Send set cnt_success = cnt_success + cnt_fail, cnt_fail = 0, SendResult = 2 where ID = ?",
      {record_id});
}

// Returns the trimmed name of the first customer with this number, or an empty string.
std::string TSMSDataLog::GetCustomerName(std::string_view number) {
  std::vector<std::string> names =
      Column(db_, "select Cust_Name from t_Phonelist where PhoneNum = ? limit 1", {number});
  return names.empty() ? std::string() : std::string(Trim(names.front()));
}

// Packets hold 100000 numbers each: packet_index picks the start and count the length, both
// clamped to the list. Example: 100001 numbers, index 1, count 100000 gives numbers 100000 to
// 100001, a single line. A negative count gives an empty file. Every number ends with CR LF, and
// the exact size is reserved first.
void TSMSDataLog::WriteTaskFile(std::string_view packet_id, long long count, long long packet_index,
                                const std::vector<std::string>& numbers, bool market) {
  const auto total = static_cast<long long>(numbers.size());
  const long long first = std::min(total, packet_index * 100000);
  const long long last = std::min(total, first + std::max(0LL, count));
  std::string text;
  std::size_t bytes = 0;
  for (long long i = first; i < last; ++i) bytes += numbers[i].size() + 2;
  text.reserve(bytes);
  for (long long i = first; i < last; ++i) {
    text += numbers[i];
    text += "\r\n";
  }
  WriteTaskFile(packet_id, text, market);
}

void TSMSDataLog::WriteTaskFile(std::string_view packet_id, std::string_view lines, bool market) {
  const std::string path = TaskFilePath(packet_id);
  MakeSmsDir();
  // A marketing packet is stored as the Base64 of its lines plus CR LF; empty lines are written
  // empty even for marketing.
  if (market && !lines.empty()) {
    WriteFileOrThrow(path, EncodeBase64(lines) + "\r\n");
  } else {
    WriteFileOrThrow(path, lines);
  }
}

void TSMSDataLog::MakeSmsDir() const {
  std::string error;
  // A folder that cannot be made throws with the platform's message, and nothing is written.
  if (!platform::MakePrivateFolder(SmsDir(), &error)) throw std::runtime_error(error);
}

void TSMSDataLog::WriteFailFile(std::string_view msg_id, std::string_view text) {
  const std::string path = FailFilePath(msg_id);
  MakeSmsDir();
  WriteFileOrThrow(path, text);
}

// Plain packets are returned as they are; a marketing file that is not Base64 throws.
std::string TaskFileNumbers(const std::string& file_text, bool market) {
  if (!market) return file_text;
  std::string plain;
  if (!Base64Decode(file_text, plain)) throw std::runtime_error("marketing task file is not Base64");
  return plain;
}

// Copies one packet's numbers to the failed-number file of each message id of that packet. A
// missing task file does nothing; a read failure throws. The copy counts as marketing when any of
// its rows is of the marketing type.
void TSMSDataLog::CopyTaskFileToFailFiles(std::string_view task_file) {
  const std::string path = TaskFilePath(task_file);
  std::string text;
  std::string error;
  switch (ReadWholeFile(path, text, &error)) {
    case FileRead::kMissing: return;
    case FileRead::kFailed: throw std::runtime_error("cannot read " + path + ": " + error);
    case FileRead::kOk: break;
  }
  std::vector<std::string> ids;
  bool market = false;
  {
    db::Statement st = db_.Prepare("select MsgID, sms_Type from v_SMS_SendNew where TaskFile = ?");
    st.Bind(1, task_file);
    while (st.Step()) {
      ids.push_back(st.Text(0));
      market = market || st.Text(1) == kSmsTypeMarket;
    }
  }
  // Without rows there is no message id to name a file, so nothing is written.
  if (ids.empty()) return;
  // The resend reads these files as numbers, so a marketing packet's are
  // stored decoded.
  const std::string numbers = TaskFileNumbers(text, market);
  for (const std::string& id : ids) {
    const std::string target = FailFilePath(id);
    // A copy that differs from its packet's numbers was cut short (or
    // damaged) and counts as missing; a whole one is left as it is.
    std::string existing;
    if (ReadWholeFile(target, existing) == FileRead::kOk && existing == numbers) continue;
    WriteFileOrThrow(target, numbers);
  }
}

// Only packets refused outright (IsSend 2) get their failed-number files rebuilt; task file names
// that cannot name a file are skipped.
void TSMSDataLog::RestoreFailFiles(std::string_view msg_id) {
  std::vector<std::string> task_files =
      Column(db_, "select TaskFile from v_SMS_SendNew where MsgID = ? and IsSend = 2", {msg_id});
  for (const std::string& task_file : task_files) {
    if (IsSafePathSegment(task_file)) CopyTaskFileToFailFiles(task_file);
  }
}

}  // namespace quillon
