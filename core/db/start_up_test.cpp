// The start-up as the program runs it: QUILLON_HOME names the program
// folder, the login names the user folder. A program of its own, because
// the program folder is fixed at its first use in a process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "core/config/paths.h"
#include "core/db/data_module.h"
#include "db_test_util.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

TEST(StartUpTest, FreshHomeGetsUserDatabaseAndWorkersShareIt) {
  testing::TempDir home;
  for (const char* name : {TDataM::kSectDbName, TDataM::kModelDbName})
    fs::copy_file(testing::BinDir() + name, home / name);
  ASSERT_EQ(setenv("QUILLON_HOME", home.dir().c_str(), 1), 0);
  ASSERT_EQ(fs::canonical(ProgramDir()), fs::canonical(home.dir()));

  T3GInfo login;
  login.JID = "u1";
  login.UserDir = DataDir() + login.JID + "/";
  std::string dump;
  {
    TDataM dm(login);
    DbResult r = dm.StartDatabases();
    ASSERT_TRUE(r) << r.error;
    EXPECT_TRUE(fs::exists(home.dir() + "Data/u1/quillon.db"));
    EXPECT_EQ(dm.GetSQLValue("select count(*) from sqlite_master where type = 'table'"), "41");
    EXPECT_EQ(dm.GetSQLValue("select count(*) from t_content"), "143");
    EXPECT_FALSE(dm.ListMessageGroups().empty());
    EXPECT_FALSE(dm.GetProvinceList().empty());

    // A worker writes through its own connection while the window thread's
    // stays open.
    std::string worker_error;
    std::thread worker([&] {
      try {
        db::Connection own = dm.OpenWorkerConnection();
        own.Execute("insert into v_SMS_SendNew (MsgID, TaskID) values (?, ?)", {"m1", "t1"});
      } catch (const std::exception& e) {
        worker_error = e.what();
      }
    });
    worker.join();
    EXPECT_EQ(worker_error, "");
    EXPECT_EQ(dm.GetSQLValue("select TaskID from v_SMS_SendNew where MsgID = ?", {"m1"}), "t1");
    dump = testing::Dump(dm.ASQLite3DB());
  }
  TDataM again(login);
  ASSERT_TRUE(again.StartDatabases());
  EXPECT_EQ(again.ASQLite3DB().TotalChanges(), 0);
  EXPECT_EQ(testing::Dump(again.ASQLite3DB()), dump);
}

}  // namespace
}  // namespace quillon
