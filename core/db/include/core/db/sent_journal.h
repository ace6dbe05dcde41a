// A send's record: what became of each of its numbers, and the journal a
// send keeps of its steps while it runs.
//
// Every number of a record is in one of three states (TNumberState): sent
// (the provider answered that it took it), not sent (it never left, or the
// provider refused it) and uncertain (it left and no answer came, or the
// record is damaged where it names it). Nothing is ever guessed into
// "sent" or "not sent": a resend offers what was not sent, and asks before
// it sends an uncertain number again; the provider's status query settles
// uncertain numbers where its answer tells.
//
// The record of a personalised, birthday or list send is its send-list
// file: SMSNo/DestNo holds every number, SuccNo/DestNo the sent ones, and
// the section UncertainNo one key per run (the run's MsgID, "0" when it is
// not known) with that run's uncertain numbers; the rest are not sent.
//
// A send under way keeps, beside the send-list file, a journal of its steps
// (SentJournalPath), so that a process that dies leaves every step it began
// on record. Each line is whole or damaged: a kind byte, a text, a TAB, the
// CRC-32 of kind and text as 8 lower-case hex digits, and LF.
// - "#": the record's v_SMS_Send id, TAB, the send-list file's name, TAB,
//   the run's MsgID. The first line names the record; a later one starts
//   another run of the same record.
// - "+": a step's numbers (joined with ";"), written before it is
//   submitted: alone, they are uncertain.
// - "=": the provider took them: sent.
// - "-": they never left, or the provider refused them: not sent.
// The last whole line that names a number decides, except that sent stays
// sent. A damaged line (its CRC, its line end or its kind wrong, cut short)
// makes every number it may name uncertain unless a whole line says sent:
// the numbers found in it split at ";" and at control bytes, a number with
// one byte changed, and, on a last line cut short, every number that begins
// with its last digits. A journal counts for nothing only when its first
// line is whole and names another record.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/sqlite.h"

namespace quillon {

enum class TNumberState { kSent, kNotSent, kUncertain };

std::string SentJournalPath(const std::string& send_list);

// The numbers of an SMSNo/DestNo or SuccNo/DestNo value: split at ";" and
// at every byte up to the blank.
std::vector<std::string> SplitRecordNumbers(std::string_view text);

// Uncertain numbers of one run: the provider's status query may tell for
// them by the run's MsgID (empty when it is not known).
struct TUncertainNumbers {
  std::string MsgID;
  std::vector<std::string> Numbers;
  bool operator==(const TUncertainNumbers&) const = default;
};

// What one run had taken: the numbers the provider answered for, and the
// pages of its longest step (0 when not known). The provider's status query
// counts a run's message by its MsgID; these let its count tell.
struct TRunTally {
  std::string MsgID;
  long long Taken = 0;
  int Pages = 0;
  bool operator==(const TRunTally&) const = default;
};

// What a journal's text tells about its record's numbers, each number in
// one list only, in the journal's order.
struct TJournalRead {
  std::vector<std::string> Sent;
  std::vector<std::string> NotSent;
  std::vector<TUncertainNumbers> Uncertain;
  // The numbers each run had taken, of the runs that have uncertain ones.
  std::vector<TRunTally> Tallies;
  // Its first line names another record (another send-list file, or
  // another id than `record_id` when one is given).
  bool Foreign = false;
};
// `record_numbers` are the numbers of SMSNo/DestNo; `list_name` is the
// send-list file's name (without folder).
TJournalRead ReadJournalText(std::string_view text, const std::vector<std::string>& record_numbers,
                             std::string_view list_name, std::string_view record_id = {});

// A journal line as the writer makes it (kind, text, TAB, CRC, LF).
std::string JournalLine(char kind, std::string_view text);

// A record's numbers by state, its files and journal read together.
struct TRecordNumbers {
  std::vector<std::string> Sent;    // SMSNo/DestNo's order
  std::vector<std::string> NotSent; // SMSNo/DestNo's order
  std::vector<TUncertainNumbers> Uncertain;
  std::vector<TRunTally> Tallies;   // of the runs in Uncertain
  long long UncertainCount() const;
};
// nullopt when the file is missing or has no SMSNo/DestNo.
std::optional<TRecordNumbers> ReadRecordNumbers(const std::string& send_list);

// A record's counts as its files and journal give them.
struct TSendListCounts {
  long long Sent = 0;
  long long Unsent = 0;
  long long Uncertain = 0;
  bool operator==(const TSendListCounts&) const = default;
};
// nullopt when the file is missing or has no SMSNo/DestNo.
std::optional<TSendListCounts> CountSendList(const std::string& send_list);
// Sets the v_SMS_Send row's counts: cnt_Success the sent numbers,
// cnt_Fail those not known to be sent (not sent and uncertain), which the
// history's resend offers; the details tell the two apart.
void WriteRecordCounts(db::Connection& db, std::string_view record_id, const TSendListCounts& counts);

// Puts states into the send-list file in one write: `states.Sent` joins
// SuccNo, `states.Uncertain` goes under its run in UncertainNo (section
// RunTaken adds up `states.Tallies`), and `states.NotSent` leaves
// UncertainNo; a number sent before stays sent. False, with the file as it
// was, when it cannot be written; true with nothing written when there is
// no file.
bool FileNumberStates(const std::string& send_list, const TJournalRead& states);

// What the provider's status query tells of a run's uncertain numbers.
enum class TRunVerdict {
  kTaken,     // they are sent
  kNotTaken,  // they are not sent
  kUnknown,   // they stay uncertain: the user decides
};
// `known`: the reply names the run's MsgID, with `post_num` numbers. A
// message it does not know took nothing; a run that had taken nothing else
// is known for its uncertain numbers; and where every step of the run was
// one page, the count tells whether they are among the numbers it holds.
TRunVerdict JudgeRun(bool known, long long post_num, const TRunTally& tally, long long uncertain);
// Files the verdict on a run's uncertain numbers. False when the file cannot
// be written; a run with none, or kUnknown, leaves it as it is.
bool SettleUncertainRun(const std::string& send_list, std::string_view msg_id, TRunVerdict verdict);

// The writer of one send's journal, which also holds the record: while it
// is locked no other send of the same record runs, in this process or
// another, and no fold touches its journal. One thread at a time.
class TSentJournal {
 public:
  TSentJournal(std::string send_list, std::string record_id);
  ~TSentJournal();
  TSentJournal(const TSentJournal&) = delete;
  TSentJournal& operator=(const TSentJournal&) = delete;

  // Takes the record without waiting: false when another send holds it
  // (Busy()) or the journal cannot be opened (Problem() says why). What a
  // send that died left in the journal goes into the send-list file first;
  // the lines stay when the file cannot be written, so they still count.
  // A journal that names another record is moved aside (".refused", or a
  // free name beside it) and this send starts a new one; when it cannot be
  // moved the record is not taken.
  bool Lock();
  bool Locked() const { return fd_ >= 0; }
  bool Busy() const { return busy_; }
  // Starts a run: its head line, with the run's MsgID. Locks when needed.
  bool BeginRun(std::string_view msg_id);
  // One write each, the line whole in the file or not there: before a step
  // is submitted (Submitting), and once its outcome is known. False when
  // it could not be written; then the journal is as it was.
  bool Submitting(std::string_view numbers);
  bool Taken(std::string_view numbers);
  bool NotSent(std::string_view numbers);
  // Empties the journal once what it holds is in the send-list file; the
  // run's head line stays.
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
  bool Append(char kind, std::string_view text);
  bool WriteWhole(std::string_view text);
  bool Fail();
  bool FoldLeftovers();

  std::string list_;
  std::string path_;
  std::string record_id_;
  std::string msg_id_;
  int fd_ = -1;
  long long size_ = 0;  // bytes in the file: only this object writes it
  bool dirty_ = false;  // holds steps
  bool busy_ = false;
  int error_ = 0;
};

// "该记录正在发送中": another send holds the record.
inline constexpr const char* kRecordBusyText = "该记录正在发送中";

enum class TFoldOutcome {
  kNothing,  // no journal
  kFolded,   // its numbers are in the send-list file, the row counts them, and it is gone
  kBusy,     // a send holds it: the send folds it itself
  kRefused,  // it names another record: moved aside, nothing counted
  kFailed,   // the file or the row could not be written: it stays
  kStopped,  // the stop came first: it stays for the next fold
};
struct TFoldResult {
  TFoldOutcome Outcome = TFoldOutcome::kNothing;
  // The record's counts after the fold (kFolded, with SMSNo/DestNo).
  std::optional<TSendListCounts> Counts;
};
// Opens a record: the journal a send that died left beside `send_list`
// goes into the send-list file, the v_SMS_Send row `record_id` (given a
// connection and an id) takes the counts of the files, and the journal
// goes, in that order, so that a process that dies on the way leaves the
// journal for the next fold. Without its send-list file the journal goes
// with nothing to fold into. Problems go to Error.Log. A stop request ends
// it before it writes anything.
TFoldResult FoldSentJournal(const std::string& send_list, std::string_view record_id = {},
                            db::Connection* db = nullptr, std::stop_token stop = {});

// The program's start: every journal left in the user folder's "sms" folder
// goes into its record (the v_SMS_Send row whose Phone_file names its
// send-list file). Returns how many were folded; ends early on a stop,
// leaving the rest for the next start.
int FoldLeftJournals(db::Connection& db, const std::string& user_dir, std::stop_token stop = {});

}  // namespace quillon
