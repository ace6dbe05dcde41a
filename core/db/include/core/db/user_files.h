// The small ini files beside the databases: the login history shared with
// the Excel add-in ("Data/SMSOrel.ini"), the user's "Config.ini", the state
// names ("SMSStatus.ini"), the send-list files of personalised and birthday
// sends, and the ".lst" task lists of MMS sends; and the cipher that
// protects remembered passwords. Every file is UTF-8 and goes through
// TFastIniFile, one instance per call, so a routine may run on any thread as
// long as no other thread writes the same file at the same time.
//
// Texts with several lines (descriptions, numbers one per line) end each
// line with CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/server_settings.h"
#include "core/db/sqlite.h"

namespace quillon {

class TStatusNameList;

// ----------------------------------------------------------------- cipher

// The remembered-password cipher. Its key material is a setting
// (TServerSettings::PasswordCipherSeed and PasswordCipherFactor); only a
// build with the same values reads what another saved.
// key byte i = round(seed byte i * factor) (ties to even) mod 256.
std::string MakeCipherKey(std::string_view seed, double factor);
// The key that the settings' seed and factor make.
std::string MakeCipherKey(const TServerSettings& settings);
// Byte i gains (or loses) key byte (i + 1) mod key length, modulo 256. An
// empty key leaves the text as it is.
std::string EncipherText(std::string_view text, std::string_view key);
std::string DecipherText(std::string_view text, std::string_view key);

// ----------------------------------------------------------------- login history

// "[SMSLogin] Count=0, His=" (the file is created readable by its owner only).
bool InitHistoryIni(const std::string& path);

struct TLoginHistory {
  std::string LastLogin;            // His
  std::vector<std::string> Names;   // "1" .. Count, empty names included
};
// A missing file is created (with its folder) first.
TLoginHistory ReadHistory(const std::string& path);

// Rewrites His, Count and "1" .. N (an empty list stores Count 1 and the last
// login as "1"). Remembered passwords of every name stay as they were.
bool WriteHistory(const std::string& path, const std::string& last_login, const std::vector<std::string>& names);

// The enciphered password saved under the login name (bytes as enciphered;
// empty when none). A missing file is created first.
std::string ReadSavedPassword(const std::string& path, std::string_view login_name);
// Enciphers the password with `key` and stores it, as hex, under the login
// name. Nothing happens for an empty password; false when it could not be
// stored (also for the names "Count" and "His" and names of up to four
// digits, which the history's own keys use).
bool SaveLoginPassword(const std::string& path, std::string_view login_name, std::string_view password,
                       std::string_view key);
// Forgets the password saved under the login name.
bool DeleteSavedPassword(const std::string& path, std::string_view login_name);

// ----------------------------------------------------------------- generic ini access

// The value as stored (no comment stripping); empty when the file is missing.
std::string ReadIniString(const std::string& file, std::string_view section, std::string_view key);
// Creates the folder, erases the section and writes the one key. Mode "0":
// the value is taken as lines and stored as every line followed by ";";
// any other mode stores it unchanged.
bool WriteIniSection(const std::string& file, std::string_view section, std::string_view key, std::string_view mode,
                     std::string_view value);
bool WriteIniValue(const std::string& file, std::string_view section, std::string_view key, std::string_view value);
// Adds `items` to the ";"-separated list under the key, in a section of its
// own, trimmed: what ReadIniString and WriteIniSection (mode "1") do, with
// the file read and written once.
bool AppendIniList(const std::string& file, std::string_view section, std::string_view key, std::string_view items);
// Key "none" erases the whole section, any other key deletes that key.
bool EraseIniEntry(const std::string& file, std::string_view section, std::string_view key);

// ----------------------------------------------------------------- user folder files

// The files of one user folder (T3GInfo::UserDir, ending with "/").
class TUserFiles {
 public:
  explicit TUserFiles(std::string user_dir);

  std::string ConfigPath() const;  // "Config.ini"
  std::string StatusPath() const;  // "SMSStatus.ini"

  // Erases the section and writes the one key (the folder is created).
  bool WriteUserConfig(std::string_view section, std::string_view key, std::string_view value) const;
  // The value; "0" when the key or the file is missing.
  std::string ReadUserConfig(std::string_view section, std::string_view key) const;
  // The value with the default "1"; "0" when the file is missing.
  std::string ReadUserConfigFlag(std::string_view section, std::string_view key) const;

  // Saved message signatures, newest first; blank ones skipped.
  std::vector<std::string> LoadSMSMarks() const;
  // Puts the signature first unless the list holds it already (ASCII letter
  // case ignored). False for an empty signature or when writing fails.
  bool AddSMSMark(std::string_view signature) const;

  // When Config.ini exists and the user has customers, marks them for the
  // upload to the directory service (CheckSMS/UploadSms = "1").
  bool FlagCustomerUpload(db::Connection& user_db) const;

  // Rewrites "SMSStatus.ini" from the state names.
  bool SaveStatusNames(const TStatusNameList& names) const;

  // user folder + "sms/" + the name's file part (".lst" added when it has no
  // extension); empty when the name has no usable file part.
  std::string SendListPath(std::string_view name) const;

 private:
  std::string user_dir_;
};

// ----------------------------------------------------------------- send-list files

// One entry of a personalised or birthday send.
struct TSendListEntry {
  std::string Number;
  std::string Name;
  std::string Content;
  std::string Schedule;  // scheduled send time, empty when none
};

// Writes the entries (names, contents, schedules keyed by number, and
// SMSNo/DestNo); already-sent numbers (SuccNo) are kept. False without
// writing when there are no entries, and when the file cannot be written.
// Contents read back exactly as written (line breaks of every kind
// included) through ReadSendListEntry.
bool WriteSendListFile(const std::string& path, const std::vector<TSendListEntry>& entries);
// The stored name, content and schedule of one number.
TSendListEntry ReadSendListEntry(const std::string& path, std::string_view number);
// The same for each of `numbers`, in their order, reading the file once.
std::vector<TSendListEntry> ReadSendListEntries(const std::string& path, const std::vector<std::string>& numbers);

// SMSNo/DestNo minus the sent numbers (both split at ";" and blanks).
std::vector<std::string> GetUnsentNumbers(const std::string& path);
// The sent numbers, trimmed: SuccNo/DestNo, then those of the sent journal
// (below) that SuccNo does not hold yet.
std::vector<std::string> GetSentNumbers(const std::string& path);
// "定时: ", "名称: ", "内容: " lines and an empty line per unsent number.
std::string DescribeUnsentItems(const std::string& path);
// "定时: ", "号码: ", "内容: " lines and an empty line per sent number.
std::string DescribeSentItems(const std::string& path);

// Line breaks of a content as the send-list file stores them: CR LF as
// "(&)", a lone CR as "(&r)", a lone LF as "(&n)", and a "(&" of the text
// itself as "(&&". DecodeSendListText reverses it.
std::string EncodeSendListText(std::string_view text);
std::string DecodeSendListText(std::string_view stored);

// ----------------------------------------------------------------- sent journal

// A send under way keeps, beside its send-list file, a journal of its steps
// (SentJournalPath): each step's numbers are appended before the step is
// submitted, so that they count as sent whenever the process dies before
// their answer is in the send-list file (a kill, a crash), and a resend
// never sends them again. A line is "+" and the step's numbers joined with
// ";", or "-" and the same text when the provider refused that step whole;
// a line without its line end was cut short before its step was submitted
// and counts as not written. Every reader of the sent numbers above counts
// the journal's too. The send moves them into SuccNo/DestNo now and then,
// empties the journal and removes it at its end, so that only a send that
// died leaves one.
std::string SentJournalPath(const std::string& send_list);

// The numbers the journal counts as sent, in the order their steps were
// recorded; none when there is no journal.
std::vector<std::string> ReadSentJournal(const std::string& send_list);

// The writer of one send's journal; the file is opened at the first record
// and made readable by its owner only. One thread at a time.
class TSentJournal {
 public:
  explicit TSentJournal(std::string send_list);
  ~TSentJournal();
  TSentJournal(const TSentJournal&) = delete;
  TSentJournal& operator=(const TSentJournal&) = delete;

  // One write each: before a step is submitted, and when the provider
  // refused it whole. False when it could not be written.
  bool Submitting(std::string_view numbers);
  bool Refused(std::string_view numbers);
  // Empties the journal once what it holds is in SuccNo/DestNo.
  bool Clear();
  // Removes the journal when it is empty; false when it holds records.
  bool RemoveIfEmpty();
  // Puts what was written on disk.
  bool Sync();

 private:
  bool Append(char kind, std::string_view numbers);

  std::string path_;
  int fd_ = -1;
  bool dirty_ = false;  // holds records
};

// What a send that died left: the journal's numbers that SuccNo/DestNo does
// not hold yet are appended to it, and the journal goes. Returns those
// numbers joined with ";" (empty when there were none), or nullopt when the
// send-list file could not be written (the journal then stays).
std::optional<std::string> FoldSentJournal(const std::string& send_list);

// ----------------------------------------------------------------- MMS task lists

// Records an accepted batch: TaskID and SendID replaced, the numbers
// appended to SendMobile/Mobile (joined with ","), SchDate/Date replaced.
bool WriteTaskInfo(const std::string& path, std::string_view task_id, std::string_view send_id,
                   std::string_view schedule, const std::vector<std::string>& numbers);
// Appends the numbers of a refused batch to FailMobile/Mobile.
bool AppendFailNumbers(const std::string& path, const std::vector<std::string>& numbers);

}  // namespace quillon
