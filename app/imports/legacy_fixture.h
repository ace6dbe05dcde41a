// Tests of the older installation's import: a program folder with the
// logged-in user's database, and older installations beside it, each made
// through the SQLite wrapper with a few groups, customers and send records
// and an "sms" folder with a few files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config/error_log.h"
#include "core/db/data_module.h"
#include "core/db/sqlite.h"
#include "platform/encoding.h"
#include "platform/temp_dir.h"

namespace quillon::testing {

inline constexpr const char* kAccount = "u1@example";

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string Gbk(const std::string& utf8) { return platform::Utf8ToGbk(utf8).value(); }

// The first column of the first row as text ("" when there is none).
inline std::string Scalar(db::Connection& db, const std::string& sql, const db::Values& values = {}) {
  auto st = db.Prepare(sql);
  st.BindAll(values);
  return st.Step() ? st.Text(0) : std::string();
}

// Every row of the tables an import writes, for before/after comparisons.
inline std::string DumpImportTables(db::Connection& db) {
  std::ostringstream out;
  for (const char* table : {"t_PhoneListGroup", "t_PhoneList", "v_SMS_Send"}) {
    auto rows = db.Prepare(std::string("select * from ") + table + " order by rowid");
    out << "[" << table << "]\n";
    while (rows.Step()) {
      for (int i = 0; i < rows.ColumnCount(); ++i) out << rows.Get(i).text() << "\t";
      out << "\n";
    }
  }
  return out.str();
}

// An older installation: <root>/Data/<account>/quillon.db and its "sms"
// folder. The tables carry the columns the older program wrote, one it had
// that the current tables lack (OldOnly) and one whose name holds a quote.
class LegacyInstall {
 public:
  explicit LegacyInstall(const std::filesystem::path& root, const std::string& data_name = "Data",
                         const std::string& sms_name = "sms")
      : root_(root), account_dir_(root / data_name / kAccount), sms_dir_(account_dir_ / sms_name) {
    std::filesystem::create_directories(sms_dir_);
    db_ = db::Connection::Open((account_dir_ / "quillon.db").string());
    // A plain rollback-journal file, as the older program left it.
    db_.ExecScript("PRAGMA journal_mode=DELETE");
    db_.ExecScript(
        "CREATE TABLE t_PhoneListGroup (ID INTEGER PRIMARY KEY, Parent_id int, group_Name Varchar, Oper varchar);"
        "CREATE TABLE t_PhoneList (GroupID int, PhoneNum varchar, id INTEGER PRIMARY KEY, Cust_name Varchar,"
        " Cust_birth datetime, Cust_remark blob, OldOnly varchar, \"note\"\"x\" varchar);"
        "CREATE TABLE v_SMS_Send (ID integer PRIMARY KEY, phone_file varchar, content blob, Mark varchar,"
        " SendTime VarChar, mmoHead blob);");
  }

  void Group(int id, int parent, const std::string& name) {
    db_.Execute("insert into t_PhoneListGroup values (?, ?, ?, '0')", {id, parent, name});
  }
  void Customer(int id, const db::Value& group, const std::string& phone, const db::Value& name,
                const db::Value& birth = nullptr, const db::Value& remark = nullptr, const db::Value& note = nullptr) {
    db_.Execute("insert into t_PhoneList values (?, ?, ?, ?, ?, ?, 'old only', ?)",
                {group, phone, id, name, birth, remark, note});
  }
  void SendRecord(int id, const std::string& file, const db::Value& content, const db::Value& head = nullptr) {
    db_.Execute("insert into v_SMS_Send values (?, ?, ?, 'mark', '2009-01-02 03:04:05', ?)",
                {id, file, content, head});
  }
  void SmsFile(const std::string& relative, const std::string& bytes) { WriteFile(sms_dir_ / relative, bytes); }

  db::Connection& Db() { return db_; }
  // The folder a user picks, ending in "/".
  std::string Folder() const { return root_.string() + "/"; }
  const std::filesystem::path& AccountDir() const { return account_dir_; }
  const std::filesystem::path& SmsDir() const { return sms_dir_; }

 private:
  std::filesystem::path root_, account_dir_, sms_dir_;
  db::Connection db_;
};

// A program folder with the logged-in user's database, as the start of the
// program leaves it, and an Error.Log of its own for the test.
class UserHome {
 public:
  UserHome() : data_(UserDir(), ProgramDir()), log_((dir_.path() / "Error.Log").string()) {
    EXPECT_TRUE(data_.ExtractDbTemplate());
    EXPECT_TRUE(data_.OpenDatabase(data_.ASQLite3DB(), TDataM::kUserDbName, false));
    EXPECT_TRUE(data_.CheckCreateTables().ok);
    EXPECT_TRUE(data_.UpgradeSendTables().ok);
    InstallErrorLog(&log_);
  }
  ~UserHome() { InstallErrorLog(nullptr); }
  UserHome(const UserHome&) = delete;
  UserHome& operator=(const UserHome&) = delete;

  std::string ProgramDir() const { return dir_.path().string() + "/"; }
  std::string UserDir() const { return ProgramDir() + "Data/" + kAccount + "/"; }
  std::filesystem::path SmsDir() const { return UserDir() + "sms"; }
  TDataM& Data() { return data_; }
  db::Connection& Db() { return data_.ASQLite3DB(); }
  std::string Log() const { return ReadFile(log_.Path()); }

 private:
  platform::TempDir dir_{"quillon-legacy-home"};
  TDataM data_;
  TErrorLog log_;
};

}  // namespace quillon::testing
