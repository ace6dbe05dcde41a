#include "core/db/data_module.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "core/config/paths.h"
#include "core/config/strings.h"
#include "core/db/customer_table.h"
#include "core/db/table_list.h"
#include "core/db/user_files.h"
#include "platform/file_io.h"
#include "platform/path_confine.h"
#include "platform/private_file.h"

extern "C" const unsigned char quillon_template_db[];
extern "C" const unsigned long quillon_template_db_size;
extern "C" const unsigned char quillon_table_list[];
extern "C" const unsigned long quillon_table_list_size;

namespace quillon {
namespace fs = std::filesystem;

namespace {

// Makes a rename in the folder durable.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}


// The send tables' statements keep the CR LF breaks and two-blank indent of
// the ones older versions created, so that sqlite_master reads the same.
constexpr const char* kSendColumns =
    "  ID integer PRIMARY KEY,\r\n  phone_file varchar,\r\n  content blob,\r\n  Mark varchar,\r\n"
    "  cnt_success integer,\r\n  cnt_Fail integer,\r\n  SendTime VarChar,\r\n  Readed VarChar,\r\n"
    "  sms_type VarChar,\r\n  url varchar,\r\n  sendResult VarChar,\r\n  Operator varchar,\r\n"
    "  Remark varchar,\r\n  ScheduleDate varchar,\r\n  mmoHead blob,\r\n  mmoName blob,\r\n  mmoEnd blob\r\n";

const std::vector<TTableDef>& SendTables() {
  static const std::vector<TTableDef> tables = {
      {0, "v_SMS_Send", std::string("CREATE TABLE v_SMS_Send (\r\n") + kSendColumns + ");"},
      {0, "v_SMS_SendNew",
       "CREATE TABLE v_SMS_SendNew (\r\n  MsgID varchar PRIMARY KEY,\r\n  TaskID varchar,\r\n"
       "  TaskFile varchar,\r\n  GroupID varchar,\r\n  Content blob,\r\n  SendURL blob,\r\n"
       "  SendTime varchar,\r\n  SchTime varchar,\r\n  sms_type varchar,\r\n  SendMobiles integer,\r\n"
       "  SuccMobiles integer,\r\n  FailMobiles integer,\r\n  UndealtMobiles integer,\r\n"
       "  SendAgainMobiles integer,\r\n  IsSend integer,\r\n  FailFile varchar\r\n);"},
      {0, "v_SMS_Temp", std::string("CREATE TABLE v_SMS_Temp (\r\n") + kSendColumns + ");"},
  };
  return tables;
}

// Brings a database's copies of the known tables up to their statements:
// a missing table is created; an older copy gets the plain columns it lacks,
// so that statements naming them work (key columns cannot be added and stay
// as they are). This runs at every login on the way to the main window, and
// working out a statement's columns means parsing it: only tables whose
// stored statement differs from ours are worked out, in a database in
// memory. SQLite keeps the text a table was created with and rewrites it at
// every added or renamed column, so a table whose text is ours has our
// columns.
class TTableUpgrade {
 public:
  explicit TTableUpgrade(db::Connection& db) : db_(db) {
    db::Statement st = db_.Prepare("SELECT lower(name), sql FROM sqlite_master WHERE type='table'");
    while (st.Step()) stored_.emplace(st.Text(0), st.Text(1));
  }

  void Bring(const TTableDef& table) {
    auto it = stored_.find(Lower(table.Name));
    if (it == stored_.end()) {
      db_.ExecScript(table.Create);
    } else if (it->second + ";" != table.Create) {
      AddMissingColumns(table);
    }
  }

 private:
  void AddMissingColumns(const TTableDef& table) {
    if (!listed_.IsOpen()) listed_ = db::Connection::Open(":memory:", db::OpenMode::ReadWriteCreate);
    listed_.ExecScript(table.Create);
    const std::vector<std::string> present = db_.ColumnNames(table.Name);
    db::Statement st = listed_.Prepare("SELECT name, type, pk FROM pragma_table_info(?)");
    st.Bind(1, table.Name);
    while (st.Step()) {
      const std::string name = st.Text(0);
      const bool has = std::any_of(present.begin(), present.end(),
                                   [&](const std::string& p) { return EqualsIgnoringAsciiCase(p, name); });
      if (!has && st.Int(2) == 0) AddColumnIfMissing(db_, table.Name, name, st.Text(1));
    }
  }

  db::Connection& db_;
  std::map<std::string, std::string> stored_;  // lower-case name -> stored statement
  db::Connection listed_;                      // our statements, run where nothing is kept
};

std::string Placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

std::vector<std::string> TrimmedColumn(db::Connection& db, std::string_view sql, const db::Values& values) {
  std::vector<std::string> out;
  try {
    db::Statement st = db.Prepare(sql);
    st.BindAll(values);
    while (st.Step()) {
      std::string v(Trim(st.Text(0)));
      if (!v.empty()) out.push_back(std::move(v));
    }
  } catch (const db::Error&) {
  }
  return out;
}

DbResult OpenConnection(db::Connection& connection, const std::string& path, bool read_only) {
  if (connection.IsOpen()) return {};
  try {
    connection = db::Connection::Open(path, read_only ? db::OpenMode::ReadOnly : db::OpenMode::ReadWriteCreate);
    return {};
  } catch (const db::Error& e) {
    return DbResult::Fail(e.what());
  }
}

}  // namespace

const std::vector<TTableDef>& TableList() {
  static const std::vector<TTableDef> list =
      ParseTableList(std::string_view(reinterpret_cast<const char*>(quillon_table_list), quillon_table_list_size));
  return list;
}

std::string_view TemplateDatabase() {
  return std::string_view(reinterpret_cast<const char*>(quillon_template_db), quillon_template_db_size);
}

TDataM::TDataM(std::string user_dir, std::string program_dir)
    : user_dir_(std::move(user_dir)), program_dir_(std::move(program_dir)) {
  if (!user_dir_.empty() && user_dir_.back() != '/') user_dir_ += '/';
  if (!program_dir_.empty() && program_dir_.back() != '/') program_dir_ += '/';
}

TDataM::TDataM(const T3GInfo& login) : TDataM(login.UserDir, ProgramDir()) {}

std::string TDataM::SmsDir() const { return user_dir_ + "sms/"; }

bool TDataM::OpenDatabase(db::Connection& connection, std::string_view file_name, bool in_program_folder) {
  std::string name(file_name);
  if (fs::path(name).extension().empty()) name += ".db";
  return OpenConnection(connection, (in_program_folder ? program_dir_ : user_dir_) + name, in_program_folder).ok;
}

bool TDataM::ExtractDbTemplate() {
  fs::path target = fs::path(user_dir_) / kUserDbName;
  // The user folder holds the user's customers and send records: it is his
  // alone, also when an earlier version made it after the umask.
  platform::MakePrivateFolder(user_dir_);
  std::error_code ec;
  if (fs::exists(target, ec)) return false;
  // The log files of a database deleted after a crash would be replayed over
  // the template; they belong to a file that no longer exists.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    fs::path stale = target;
    stale += suffix;
    fs::remove(stale, ec);
  }
  // Written beside the target and renamed, so a half-written database never
  // takes the place of the template.
  return platform::WriteFileAtomically(target, TemplateDatabase(), nullptr, platform::kPrivateFileMode);
}

DbResult TDataM::CheckCreateTables() {
  try {
    db::Transaction t(user_db_);
    TTableUpgrade upgrade(user_db_);
    for (const TTableDef& table : TableList()) upgrade.Bring(table);
    t.Commit();
    return {};
  } catch (const db::Error& e) {
    return DbResult::Fail(e.what());
  }
}

DbResult TDataM::UpgradeSendTables() {
  try {
    db::Transaction t(user_db_);
    TTableUpgrade upgrade(user_db_);
    for (const TTableDef& table : SendTables()) upgrade.Bring(table);
    // Unread records of the old send table move on to the pending table.
    // Values are copied as SQLite holds them, texts byte for byte.
    user_db_.Execute(
        "INSERT INTO v_SMS_Temp(id, Phone_file, Content, Mark,cnt_Success, cnt_Fail, SendTime, Readed, Sms_Type,"
        " URL, SendResult,operator, Remark, ScheduleDate, mmohead, mmoName, mmoEnd)"
        " SELECT id, Phone_file, Content, Mark,cnt_Success, cnt_Fail, SendTime, Readed, Sms_Type,"
        " URL, SendResult,operator, Remark, ScheduleDate, mmohead, mmoName, mmoEnd"
        " FROM v_SMS_Send s WHERE Readed = 0 and SendTime > ?"
        " AND NOT EXISTS (SELECT 1 FROM v_Sms_Temp t WHERE t.id = s.id)",
        {"2008-08-04 17:00:00"});
    try {
      AddColumnIfMissing(user_db_, "v_SMS_SendNew", "AgainStatus", "Boolean default 'False'");
    } catch (const db::Error&) {
      // An older database whose table cannot take the column still works
      // for everything but resends.
    }
    t.Commit();
    return {};
  } catch (const db::Error& e) {
    return DbResult::Fail(e.what());
  }
}

DbResult TDataM::StartDatabases() {
  DbResult first;
  auto note = [&first](const DbResult& r) {
    if (!r && first) first = r;
  };
  ExtractDbTemplate();
  note(OpenConnection(user_db_, user_dir_ + kUserDbName, false));
  note(OpenConnection(sect_db_, program_dir_ + kSectDbName, true));
  note(CheckCreateTables());
  note(UpgradeSendTables());
  note(OpenConnection(model_db_, program_dir_ + kModelDbName, true));
  return first;
}

DbResult TDataM::ReplaceUserDatabase(const std::string& checked_file) {
  const fs::path target = fs::path(user_dir_) / kUserDbName;
  user_db_.Close();
  // A log left beside the old file would be replayed over the new one.
  std::error_code ec;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    fs::path stale = target;
    stale += suffix;
    fs::remove(stale, ec);
  }
  fs::rename(checked_file, target, ec);
  DbResult result;
  if (ec) {
    result = DbResult::Fail("cannot put " + checked_file + " in the place of " + target.string() + ": " +
                            ec.message());
  } else {
    SyncFolder(user_dir_);
  }
  if (!OpenDatabase(user_db_, kUserDbName, false) && result) {
    result = DbResult::Fail("cannot open " + target.string());
  }
  return result;
}

db::Connection TDataM::OpenWorkerConnection() const {
  return db::Connection::Open(user_dir_ + kUserDbName, db::OpenMode::ReadWrite);
}

DbResult TDataM::ExecSQL(std::string_view sql, const db::Values& values) {
  try {
    user_db_.Execute(sql, values);
    return {};
  } catch (const db::Error& e) {
    return DbResult::Fail(e.what());
  }
}

std::optional<db::Statement> TDataM::OpenSQL(std::string_view sql, const db::Values& values, std::string* error) {
  try {
    db::Statement st = user_db_.Prepare(sql);
    st.BindAll(values);
    return st;
  } catch (const db::Error& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

bool TDataM::RunSQL(std::string_view sql, const db::Values& values) { return ExecSQL(sql, values).ok; }

std::string TDataM::GetSQLValue(std::string_view sql, const db::Values& values) {
  try {
    db::Statement st = user_db_.Prepare(sql);
    st.BindAll(values);
    if (!st.Step()) return {};
    std::string value = st.Text(0);
    if (st.Step()) return {};
    return value;
  } catch (const db::Error&) {
    return {};
  }
}

int TDataM::GetSQLRecordCount(std::string_view sql, const db::Values& values) {
  return CountSQLRows(user_db_, sql, values);
}

std::vector<std::string> TDataM::QueryPhoneNumbers(std::string_view sql, const db::Values& values) {
  std::vector<std::string> out;
  try {
    db::Statement st = user_db_.Prepare(sql);
    st.BindAll(values);
    int column = -1;
    while (st.Step()) {
      if (column < 0) column = st.ColumnIndex("PhoneNum");
      if (column < 0) break;
      out.push_back(st.Text(column));
    }
  } catch (const db::Error&) {
  }
  return out;
}

bool TDataM::RemoveSendFile(const std::string& phone_file) const {
  // The same file that reading the record takes for its number list.
  const std::string path = TUserFiles(user_dir_).SendListPath(phone_file);
  if (path.empty()) return false;
  std::error_code ec;
  const fs::path file = fs::absolute(path, ec);
  if (ec) return false;
  const fs::path sms = fs::absolute(fs::path(user_dir_) / "sms", ec);
  if (ec || !platform::IsConfinedTo(file, sms)) return false;
  const fs::path real = fs::canonical(file, ec);
  if (ec || !fs::is_regular_file(real, ec)) return false;
  // With it the journal a send that died left beside it.
  fs::remove(SentJournalPath(real.string()), ec);
  return fs::remove(real, ec);
}

bool TDataM::DeleteSendRecord(std::int64_t id, const std::string& phone_file) {
  try {
    user_db_.Execute("delete from v_sms_send where id = ?", {id});
  } catch (const db::Error&) {
    return false;
  }
  RemoveSendFile(phone_file);
  return true;
}

DbResult TDataM::DeleteSendRecords(const TSendRecordFilter& filter) {
  if (filter.SmsTypes.empty() && filter.IDs.empty()) return DbResult::Fail("no send records chosen");
  // Only the count of placeholders depends on the filter; every value is bound.
  std::string where;
  db::Values values;
  if (!filter.SmsTypes.empty()) {
    where += "sms_type IN (" + Placeholders(filter.SmsTypes.size()) + ")";
    for (const auto& t : filter.SmsTypes) values.emplace_back(t);
  }
  if (!filter.IDs.empty()) {
    if (!where.empty()) where += " AND ";
    where += "ID IN (" + Placeholders(filter.IDs.size()) + ")";
    for (auto id : filter.IDs) values.emplace_back(id);
  }
  std::vector<std::string> files;
  try {
    db::Transaction t(user_db_);
    db::Statement st = user_db_.Prepare("select phone_file from v_sms_send where " + where);
    st.BindAll(values);
    while (st.Step()) files.push_back(st.Text(0));
    user_db_.Execute("delete from v_sms_send where " + where, values);
    t.Commit();
  } catch (const db::Error& e) {
    return DbResult::Fail(e.what());
  }
  for (const auto& f : files) RemoveSendFile(f);
  return {};
}

std::vector<std::string> TDataM::ListMessageGroups() {
  return TrimmedColumn(model_db_,
                       "select distinct grp from Messages where(grp <> ?)and(grp <> ?)and(grp <> ?)order by grp desc",
                       {"", "方言经典", "幽默搞笑"});
}

std::vector<std::string> TDataM::GetProvinceList() {
  return TrimmedColumn(sect_db_, "SELECT distinct Province FROM T_City order by Province", {});
}

std::vector<std::string> TDataM::GetCityList(std::string_view province) {
  return TrimmedColumn(sect_db_, "SELECT distinct City FROM T_City where Province = ? order by City", {province});
}

bool AddColumnIfMissing(db::Connection& connection, std::string_view table, std::string_view column,
                        std::string_view type_text) {
  if (!connection.TableExists(table)) return false;
  for (const auto& name : connection.ColumnNames(table)) {
    if (EqualsIgnoringAsciiCase(name, column)) return false;
  }
  // The type text comes from the program, never from data; refuse anything
  // that could end the statement or open a comment.
  if (type_text.find_first_of(";\"") != std::string_view::npos || type_text.find("--") != std::string_view::npos ||
      type_text.find("/*") != std::string_view::npos) {
    throw db::Error(21 /* SQLITE_MISUSE */, "unusable column type: " + std::string(type_text));
  }
  connection.ExecScript("ALTER TABLE " + db::QuoteIdentifier(table) + " ADD " + db::QuoteIdentifier(column) + " " +
                        std::string(type_text));
  return true;
}

}  // namespace quillon
