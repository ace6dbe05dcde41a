// The program's databases and the small statement routines every page uses.
//
// "quillon.db" (the user's customers, groups, card labels, templates and
// send records) lies in the user folder and is written from the template
// built into the program when it is missing; "data.db" (number segments and
// cities) and "smstemplate.db" (the fixed template library) are installed in
// the program folder and opened read-only.
//
// A TDataM and its connections belong to the window thread. A worker thread
// calls OpenWorkerConnection() and keeps that connection to itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/login_state.h"
#include "core/db/sqlite.h"

namespace quillon {

// The outcome of a routine that reports failure to its caller instead of
// showing it: `error` holds the database's message.
struct DbResult {
  bool ok = true;
  std::string error;

  explicit operator bool() const { return ok; }
  static DbResult Fail(std::string error) { return {false, std::move(error)}; }
};

// Which send records DeleteSendRecords removes: a row goes when its sms_type
// is one of `SmsTypes` (when given) and its ID is one of `IDs` (when given).
// A filter with neither deletes nothing.
struct TSendRecordFilter {
  std::vector<std::string> SmsTypes;
  std::vector<std::int64_t> IDs;
};

class TDataM {
 public:
  static constexpr const char* kUserDbName = "quillon.db";
  static constexpr const char* kSectDbName = "data.db";
  static constexpr const char* kModelDbName = "smstemplate.db";

  // `user_dir` is the user folder (T3GInfo::UserDir), `program_dir` the
  // program folder; both end with "/".
  TDataM(std::string user_dir, std::string program_dir);
  // The logged-in user's folder (T3GInfo::UserDir) and ProgramDir().
  explicit TDataM(const T3GInfo& login);

  const std::string& UserDir() const { return user_dir_; }
  const std::string& ProgramFolder() const { return program_dir_; }

  // The three connections: the user database, the number segments, the
  // template library.
  db::Connection& ASQLite3DB() { return user_db_; }
  db::Connection& ASQLite3DBSect() { return sect_db_; }
  db::Connection& ASQLite3DBModel() { return model_db_; }

  // Connects `connection` unless it already is: to `file_name` (".db"
  // added when it has no extension) in the program folder (read-only) or in
  // the user folder (read-write, created when missing). Returns whether it
  // is connected; an error leaves it closed and gives false.
  bool OpenDatabase(db::Connection& connection, std::string_view file_name, bool in_program_folder);

  // Writes the built-in template database to the user folder when
  // "quillon.db" is missing there, readable by its owner alone. The folder
  // is made the user's alone (0700), whether it was there or not. False
  // when the file existed or could not be written.
  bool ExtractDbTemplate();

  // Creates every table of the built-in table list that the user database
  // lacks, and adds plain columns that an older database lacks. Runs in one
  // transaction; an error rolls it back and is returned.
  DbResult CheckCreateTables();

  // Creates the send tables (v_SMS_Send, v_SMS_SendNew, v_SMS_Temp) when
  // missing (adds the plain columns an older copy lacks), copies the unread send records after 2008-08-04 17:00:00 into
  // v_SMS_Temp (records already there are left alone; texts are kept byte for
  // byte), and adds v_SMS_SendNew.AgainStatus when missing.
  DbResult UpgradeSendTables();

  // The start-up sequence: extract the template, open "quillon.db" and
  // "data.db", check the tables, upgrade the send tables, open
  // "smstemplate.db". Every step runs even when an earlier one failed; the
  // result carries the first error.
  DbResult StartDatabases();

  // Puts `checked_file` (a database the caller has checked, in the user
  // folder, synced) in the place of "quillon.db": closes ASQLite3DB(),
  // removes the log files left beside "quillon.db", renames the file over
  // it and opens ASQLite3DB() on it. When the rename fails, "quillon.db"
  // is opened again as it was and the error is returned. Workers' own
  // connections must be closed first: their log would be lost.
  DbResult ReplaceUserDatabase(const std::string& checked_file);

  // A new connection to the user database for a worker thread.
  db::Connection OpenWorkerConnection() const;

  // --- Statement routines on the user database. `sql` is fixed text with
  // "?" placeholders; `values` are bound in order.

  DbResult ExecSQL(std::string_view sql, const db::Values& values = {});
  // The statement, prepared and bound, ready for the caller to step through;
  // nullopt (and `error` set) when it fails to prepare.
  std::optional<db::Statement> OpenSQL(std::string_view sql, const db::Values& values = {},
                                       std::string* error = nullptr);
  bool RunSQL(std::string_view sql, const db::Values& values = {});
  // The first column when the statement returns exactly one row, else empty
  // text (errors too).
  std::string GetSQLValue(std::string_view sql, const db::Values& values = {});
  // Rows the statement returns. Errors throw db::Error.
  int GetSQLRecordCount(std::string_view sql, const db::Values& values = {});
  // The PhoneNum column of every row.
  std::vector<std::string> QueryPhoneNumbers(std::string_view sql, const db::Values& values = {});

  // Deletes the send record and its number file: the file that
  // TUserFiles::SendListPath names for `phone_file`, as reading the record
  // does (a link that leads out of the "sms" folder is left alone).
  bool DeleteSendRecord(std::int64_t id, const std::string& phone_file);
  // Deletes the matching send records in one transaction, and their number
  // files as DeleteSendRecord does.
  DbResult DeleteSendRecords(const TSendRecordFilter& filter);

  // Groups of the fixed template library, newest-sorting first, without the
  // empty group and the two groups the library does not offer.
  std::vector<std::string> ListMessageGroups();
  // Provinces, and the cities of one province, of "data.db".
  std::vector<std::string> GetProvinceList();
  std::vector<std::string> GetCityList(std::string_view province);

  // The user's "sms" folder, where send records keep their number files.
  std::string SmsDir() const;

 private:
  bool RemoveSendFile(const std::string& phone_file) const;

  std::string user_dir_;
  std::string program_dir_;
  db::Connection user_db_;
  db::Connection sect_db_;
  db::Connection model_db_;
};

// Adds `column` with the type text to `table` when the table exists and
// lacks the column; true when it added it.
bool AddColumnIfMissing(db::Connection& connection, std::string_view table, std::string_view column,
                        std::string_view type_text);

// The bytes of the template database built into the program.
std::string_view TemplateDatabase();

}  // namespace quillon
