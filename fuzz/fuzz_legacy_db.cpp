// The database of an older installation, merged the way the import window
// merges it into a user database as the start of the program leaves it.
// Whatever the file holds: a failed import leaves the user database as it
// was, and a completed one puts no customer into a group that does not
// exist.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/imports/legacy_import.h"
#include "core/db/data_module.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {

// A user database with one group and one customer, made once.
const std::string& UserTemplate() {
  static const std::string bytes = [] {
    const std::string dir = fuzz::ScratchDir() + "/template/";
    {
      TDataM data(dir, fuzz::ScratchDir() + "/home/");
      data.ExtractDbTemplate();
      data.OpenDatabase(data.ASQLite3DB(), TDataM::kUserDbName, false);
      data.CheckCreateTables();
      data.UpgradeSendTables();
      data.ASQLite3DB().Execute("insert into t_PhoneListGroup values (7, 0, '客户', '0')");
      data.ASQLite3DB().Execute("insert into t_PhoneList (id, GroupID, PhoneNum) values (3, 7, '13900000000')");
      data.ASQLite3DB().ExecScript("PRAGMA journal_mode=DELETE");
    }
    std::ifstream in(dir + TDataM::kUserDbName, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  return bytes;
}

std::string Count(db::Connection& db, const char* sql) {
  db::Statement st = db.Prepare(sql);
  return st.Step() ? st.Text(0) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& user_bytes = UserTemplate();
  fuzz::WriteScratchFile("old.db", fuzz::AsText(data, size));
  const std::string user_path = fuzz::WriteScratchFile("user.db", user_bytes);

  db::Connection old_db;
  if (ConnectLegacyDb(old_db, "old.db", fuzz::ScratchDir())) {
    db::Connection user_db = db::Connection::Open(user_path, db::OpenMode::ReadWrite);
    const char* counts =
        "select (select count(*) from t_PhoneListGroup) || ',' || (select count(*) from t_PhoneList)"
        " || ',' || (select count(*) from v_SMS_Send)";
    const std::string before = Count(user_db, counts);
    TLegacyImportJob job;
    job.OldDb = &old_db;
    job.UserDb = &user_db;
    const TLegacyImportResult result = RunLegacyImport(job);
    if (result.Ok) {
      FUZZ_CHECK(Count(user_db, "select count(*) from t_PhoneList where GroupID is not null and GroupID not in"
                                " (select ID from t_PhoneListGroup)") == "0");
    } else {
      FUZZ_CHECK(Count(user_db, counts) == before);
    }
  }
  fuzz::DropErrorLog();
  return 0;
}
