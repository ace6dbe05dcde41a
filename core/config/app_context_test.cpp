/*
 * Checks AppContext from construction to destruction: the add-in unregistration each constructor
 * performs, the error log it installs for WriteErrorLog, the masking of login passwords, the
 * reverse-order freeing of emplaced objects, the per-page customer-data flags and the
 * server-settings load. When Options.register_library is set, it receives the call that would
 * otherwise go to kz::OLERegister, so the tests can count calls without registering anything on
 * the system.
 */
#include "core/config/app_context.h"

#include <gtest/gtest.h>

#include "core/config/paths.h"
#include "test_support.h"

namespace quillon {
namespace {

using testing::ReadFile;
using testing::WriteFile;

TEST(AppContext, StartsWithDefaultsAndWithoutOptionalLibraries) {
  std::vector<std::pair<std::string, int>> calls;
  AppContext::Options options;
  // The constructor hands this callback the add-in path and mode 0 instead of calling
  // kz::OLERegister, so each call is recorded here.
  options.register_library = [&](const std::string& path, int mode) { calls.emplace_back(path, mode); };
  {
    AppContext ctx(options);
    EXPECT_EQ(ctx.ProgramDir(), ProgramDir());
    EXPECT_EQ(ctx.VersionFilePath(), ProgramDir() + "SM_Version.tag");
    EXPECT_FALSE(ctx.ResourceLibraryLoaded());
    T3GInfo login = ctx.LoginState().Snapshot();
    EXPECT_EQ(login.MMSMaxLength, 38);
    EXPECT_EQ(login.WapContentMax, 30);
    EXPECT_EQ(login.WapURLMax, 21);
    EXPECT_EQ(login.SMSService + login.MMSService + login.WapPushService, 0);
    EXPECT_TRUE(login.JID.empty());
    EXPECT_EQ(ctx.ServerSettings().Snapshot().CharLimit, "58");
    EXPECT_TRUE(ctx.StatusNames().Snapshot()->empty());
    EXPECT_EQ(ctx.ExcelHandOffMode().Snapshot(), "");
  }
  // The first context has already been destroyed; constructing a second one must unregister again,
  // which gives exactly two identical recorded calls.
  AppContext again(options);  // every start unregisters the add-in again
  const std::pair<std::string, int> expected{ProgramDir() + "libQuillonAddIn.so", 0};
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{expected, expected}));
}

TEST(AppContext, SurvivesABrokenResourceLibrary) {
  // A file with the library's name that is not a library: construction must still finish and
  // report the library as not loaded. The file is removed afterwards so that later tests see no
  // library at all.
  WriteFile(ProgramDir() + "libRESDLL.so", "not a library");
  {
    AppContext ctx;
    EXPECT_FALSE(ctx.ResourceLibraryLoaded());
  }
  std::filesystem::remove(ProgramDir() + "libRESDLL.so");
}

TEST(AppContext, OwnsTheLogThatWriteErrorLogUses) {
  const std::string path = ProgramDir() + "Error.Log";
  std::filesystem::remove(path);
  {
    AppContext ctx;
    EXPECT_EQ(ctx.Log().Path(), path);
    T3GInfo login;
    login.LoginName = "alice";
    login.Password = "pa55word";
    login.Module2Password = "m0dule-two";
    // SetLoginState adds Password, Module2Password, Module22Password and CustDataPassword to the
    // log's secrets before storing the login, so any later log line containing them is masked.
    ctx.SetLoginState(login);
    EXPECT_EQ(ctx.LoginState().Snapshot().LoginName, "alice");
    // WriteErrorLog writes to the log the constructor installed. The file is read only after the
    // scope ends, when the destructor has uninstalled it.
    WriteErrorLog("alice: password pa55word rejected, module m0dule-two", false);
  }
  EXPECT_EQ(ReadFile(path), "alice: password *** rejected, module ***\r\n");
}

TEST(AppContext, DestroysEngineObjectsInReverseOrderOfCreation) {
  std::vector<std::string> events;
  struct Probe {
    std::vector<std::string>* events;
    std::string name;
    ~Probe() { events->push_back("free " + name); }
  };
  struct DataLog : Probe {};
  struct TaskMgr : Probe {};
  struct SendStatus : Probe {};
  {
    AppContext ctx;
    ctx.Emplace<DataLog>(DataLog{{&events, "data log"}});
    ctx.Emplace<TaskMgr>(TaskMgr{{&events, "task manager"}});
    ctx.Emplace<SendStatus>(SendStatus{{&events, "send status"}});
    // Emplace takes the probes from temporaries whose destructors have already logged "free"
    // lines. Clearing the list keeps only the frees done by the context.
    events.clear();  // the moved-from temporaries
    ASSERT_NE(ctx.Find<TaskMgr>(), nullptr);
    EXPECT_EQ(ctx.Find<TaskMgr>()->name, "task manager");
    EXPECT_EQ(ctx.Find<int>(), nullptr);
  }
  // EndServices pops services from the back, so the object emplaced last is freed first.
  EXPECT_EQ(events, (std::vector<std::string>{"free send status", "free task manager", "free data log"}));
}

TEST(AppContext, CustomerDataChangedFlagsAreSetTogetherAndTakenOneByOne) {
  AppContext ctx;
  using P = AppContext::TreePage;
  // SetCustomerDataChanged stores the value in every page's flag, while Take exchanges a single
  // page's flag with false: kMms reads true once and then false, and the other pages stay true.
  ctx.SetCustomerDataChanged(true);
  EXPECT_TRUE(ctx.TakeCustomerDataChanged(P::kMms));
  EXPECT_FALSE(ctx.TakeCustomerDataChanged(P::kMms));
  EXPECT_TRUE(ctx.CustomerDataChanged(P::kAddressBook));
  EXPECT_TRUE(ctx.CustomerDataChanged(P::kGroupSend));
  ctx.SetCustomerDataChanged(false);
  EXPECT_FALSE(ctx.CustomerDataChanged(P::kBirthday));
}

TEST(AppContext, ServerSettingsLoadKeepsDefaultsWhenTheFileIsMissing) {
  AppContext ctx;
  ServerConfigResult r = ctx.LoadServerConfig();
  // The test program's folder holds no IMServerCfg.db. LoadServerConfig still writes its settings
  // snapshot back, and the test expects it to keep the default SMSWS.
  EXPECT_EQ(r.status, ServerConfigResult::Status::kUnreadable);
  EXPECT_NE(r.message.find("IMServerCfg.db"), std::string::npos);
  EXPECT_EQ(ctx.ServerSettings().Snapshot().SMSWS, TServerSettings().SMSWS);
}

}  // namespace
}  // namespace quillon
