// A send's journal, and the counts of its record.
//
// A send under way keeps, beside its send-list file, a journal of its steps
// (SentJournalPath): each step's numbers are appended before the step is
// submitted, so that they count as sent whenever the process dies before
// their answer is in the send-list file (a kill, a crash), and a resend
// never sends them again. The first line names the record: "#", its
// v_SMS_Send id, a TAB and the send-list file's name. A step is "+" and its
// numbers joined with ";", or "-" and the same text when the provider
// answered that it refused that step whole. Every reader of the sent
// numbers (user_files.h) counts the journal's too. The send moves them into
// SuccNo/DestNo now and then, empties the journal and removes it at its
// end, so that only a send that died leaves one.
//
// The journal is read as the record's numbers (those of SMSNo/DestNo) that
// it names, and the doubt goes to "sent": the provider may hold a step
// whose line is damaged, and a number sent twice cannot be taken back.
// - A "+" line counts its numbers as sent; so does a line whose first byte
//   is neither "+", "-" nor "#".
// - A "-" line takes back the "+" line right above it only when both are
//   whole and equal; any other "-" line takes nothing back.
// - A number of a line that bytes below 32 damaged (a CR of CR LF line
//   ends, a NUL) names the record's numbers it reads as once those bytes
//   are dropped, or once each stands for any one byte; a line without its
//   line end (cut short) names, with its last number, every number of the
//   record that begins with it.
// - A number the record does not hold counts for nothing.
// - A journal whose first line names another record counts for nothing;
//   the lines under a later "#" line that names another record neither.
//   One without such a line (an older build's) is the record's.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/sqlite.h"

namespace quillon {

std::string SentJournalPath(const std::string& send_list);

// The numbers of an SMSNo/DestNo or SuccNo/DestNo value: split at ";" and
// at every byte up to the blank.
std::vector<std::string> SplitRecordNumbers(std::string_view text);

// What a journal's text tells about its record.
struct TJournalRead {
  // The record's numbers it counts as sent, each once, in the journal's order.
  std::vector<std::string> Sent;
  // Its first line names another record (another send-list file, or
  // another id than `record_id` when one is given).
  bool Foreign = false;
};
// `record_numbers` are the numbers of SMSNo/DestNo; `list_name` is the
// send-list file's name (without folder).
TJournalRead ReadJournalText(std::string_view text, const std::vector<std::string>& record_numbers,
                             std::string_view list_name, std::string_view record_id = {});
// The same for the journal beside `send_list`; nothing when there is none.
TJournalRead ReadSentJournal(const std::string& send_list, const std::vector<std::string>& record_numbers,
                             std::string_view record_id = {});

// A record's numbers as its files count them: those of SMSNo/DestNo that
// SuccNo/DestNo or the journal hold are sent, the rest are not (what a
// resend offers).
struct TSendListCounts {
  long long Sent = 0;
  long long Unsent = 0;
  bool operator==(const TSendListCounts&) const = default;
};
// nullopt when the file is missing or has no SMSNo/DestNo.
std::optional<TSendListCounts> CountSendList(const std::string& send_list);
// Sets the v_SMS_Send row's cnt_Success and cnt_Fail to the counts.
void WriteRecordCounts(db::Connection& db, std::string_view record_id, const TSendListCounts& counts);

// The writer of one send's journal. One thread at a time.
class TSentJournal {
 public:
  TSentJournal(std::string send_list, std::string record_id);
  ~TSentJournal();
  TSentJournal(const TSentJournal&) = delete;
  TSentJournal& operator=(const TSentJournal&) = delete;

  // Opens the journal, creating it, and holds it until the object goes, so
  // that a fold elsewhere (the history, the program's start) leaves it
  // alone meanwhile. What a send that died left in it goes into
  // SuccNo/DestNo first; the numbers that could not be written there come
  // back in `unfiled`, and their lines stay. A journal that names another
  // record is moved aside (".refused") and this send starts a new one.
  // False when the journal cannot be opened or written; Error() says why.
  bool Open(std::vector<std::string>& unfiled);
  // One write each: before a step is submitted, and when the provider
  // answered that it refused the step whole. False when it could not be
  // written whole; then the journal is as it was. Opens it when needed.
  bool Submitting(std::string_view numbers);
  bool Refused(std::string_view numbers);
  // Empties the journal once what it holds is in SuccNo/DestNo.
  bool Clear();
  // Removes the journal when it holds no step; false when it does.
  bool RemoveIfEmpty();
  // Puts what was written on disk.
  bool Sync();
  // The errno of the last failure, and what it means for the user
  // ("磁盘已满", ...).
  int Error() const { return error_; }
  std::string Problem() const;

 private:
  bool Append(char kind, std::string_view numbers);
  bool WriteWhole(std::string_view text);
  bool Fail();

  std::string list_;
  std::string path_;
  std::string record_id_;
  int fd_ = -1;
  long long size_ = 0;  // bytes in the file: only this object writes it
  bool dirty_ = false;  // holds steps
  int error_ = 0;
};

enum class TFoldOutcome {
  kNothing,  // no journal
  kFolded,   // its numbers are in SuccNo/DestNo, the row counts them, and it is gone
  kBusy,     // a send holds it: the send folds it itself
  kRefused,  // it names another record: moved aside, nothing counted
  kFailed,   // the file or the row could not be written: it stays
};
struct TFoldResult {
  TFoldOutcome Outcome = TFoldOutcome::kNothing;
  // The record's counts after the fold (kFolded, with SMSNo/DestNo).
  std::optional<TSendListCounts> Counts;
};
// Opens a record: the journal a send that died left beside `send_list`
// goes into SuccNo/DestNo, the v_SMS_Send row `record_id` (given a
// connection and an id) takes the counts of the files, and the journal
// goes, in that order, so that a process that dies on the way leaves the
// journal for the next fold. Without its send-list file the journal goes
// with nothing to fold into. Problems go to Error.Log.
TFoldResult FoldSentJournal(const std::string& send_list, std::string_view record_id = {},
                            db::Connection* db = nullptr);

// The program's start: every journal left in the user folder's "sms" folder
// goes into its record (the v_SMS_Send row whose Phone_file names its
// send-list file). Returns how many were folded; ends early on a stop.
int FoldLeftJournals(db::Connection& db, const std::string& user_dir, std::stop_token stop = {});

}  // namespace quillon
