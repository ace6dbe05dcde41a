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
#include "core/db/sent_journal.h"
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
// any other mode stores it unchanged. A write never removes what it cannot
// put back: a value the file cannot hold (a line break or NUL in it) gives
// false and leaves the file as it was. So do the other writers below that
// replace a section.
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

// A record's numbers by state (sent_journal.h: the file and the journal a
// send that died left), in SMSNo/DestNo's order, each once.
std::vector<std::string> GetUnsentNumbers(const std::string& path);
std::vector<std::string> GetUncertainNumbers(const std::string& path);
std::vector<std::string> GetSentNumbers(const std::string& path);
// "定时: ", "名称: ", "内容: " lines and an empty line per unsent or
// uncertain number.
std::string DescribeUnsentItems(const std::string& path);
std::string DescribeUncertainItems(const std::string& path);
// "定时: ", "号码: ", "内容: " lines and an empty line per sent number.
std::string DescribeSentItems(const std::string& path);

// Line breaks of a content as the send-list file stores them: CR LF as
// "(&)", a lone CR as "(&r)", a lone LF as "(&n)", and a "(&" of the text
// itself as "(&&". DecodeSendListText reverses it.
std::string EncodeSendListText(std::string_view text);
std::string DecodeSendListText(std::string_view stored);

// ----------------------------------------------------------------- MMS task lists

// An MMS send's task list holds its numbers in three sections, each under
// the key "Mobile", joined with ",": the provider took them, did not
// (refused, or the request never reached it), or may have (the request
// left and no answer came).
inline constexpr const char* kTaskListSent = "SendMobile";
inline constexpr const char* kTaskListFailed = "FailMobile";
inline constexpr const char* kTaskListUncertain = "UncertainMobile";

// Records an accepted batch: TaskID and SendID replaced, the numbers
// appended to SendMobile/Mobile (joined with ","), SchDate/Date replaced.
bool WriteTaskInfo(const std::string& path, std::string_view task_id, std::string_view send_id,
                   std::string_view schedule, const std::vector<std::string>& numbers);
// Appends the numbers of a refused batch to FailMobile/Mobile.
bool AppendFailNumbers(const std::string& path, const std::vector<std::string>& numbers);
// Appends the numbers of a batch that got no answer to UncertainMobile/Mobile,
// with the message's id in UncertainMobile/MsgID: the provider's status of
// that message tells whether they arrived.
bool AppendUncertainNumbers(const std::string& path, std::string_view msg_id,
                            const std::vector<std::string>& numbers);
// The numbers of one of the sections above, in order, blanks dropped; none
// when the file or the section is missing.
std::vector<std::string> ReadTaskListNumbers(const std::string& path, std::string_view section);

}  // namespace quillon
