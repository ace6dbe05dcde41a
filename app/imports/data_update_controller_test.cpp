/*
 * Tests the legacy import controller with a FakeView that records every view call and a
 * QueueDispatcher that the tests pump until the controller stops running. The fixture builds
 * legacy installs in a temporary folder and a user home with its own database and sms folder. The
 * tests cover folder checks, a configured folder that is checked only at import, a second folder
 * after a failed import, and the report of send lists that could not be copied.
 */
#include "app/imports/data_update_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/ui/dispatcher.h"
#include "legacy_fixture.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::kAccount;
using testing::LegacyInstall;
using testing::Scalar;
using testing::UserHome;

// Keeps the last state, path and message, and appends progress as "position/maximum" strings.
// Confirm always returns `answer`, which defaults to true.
struct FakeView : T3GDataUpdateView {
  void ShowFolderState(const std::string& text, bool is_error) override {
    state = text;
    state_is_error = is_error;
  }
  void ShowPath(const std::string& p) override { path = p; }
  void SetImportEnabled(bool enabled) override { import_enabled = enabled; }
  void SetRunning(bool r) override { running = r; }
  void ShowProgress(int position, int maximum) override { progress.push_back(std::to_string(position) + "/" + std::to_string(maximum)); }
  void ShowMessage(const std::string& text) override { message = text; }
  bool Confirm(const std::string& question) override {
    questions.push_back(question);
    return answer;
  }
  void Alert(const std::string& text, bool) override { alerts.push_back(text); }
  void Finish() override { finished = true; }

  std::string state, path, message;
  bool state_is_error = false, import_enabled = false, running = false, finished = false, answer = true;
  std::vector<std::string> progress, questions, alerts;
};

class DataUpdateControllerTest : public ::testing::Test {
 protected:
  // Each worker the controller starts gets its own connection to the user home's database.
  T3GDataUpdateSetup Setup(const std::string& account = kAccount, const std::string& location = {}) {
    T3GDataUpdateSetup setup;
    setup.ProgramDir = home_.ProgramDir();
    setup.Account = account;
    setup.InstallLocation = location;
    setup.OpenUserDb = [this] { return home_.Data().OpenWorkerConnection(); };
    return setup;
  }
  // Runs the import button and waits for its outcome.
  void ImportAndWait(T3GDataUpdateController& c) {
    c.Import();
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return !c.Running(); }));
  }
  std::string Phones() {
    // Phone numbers in sorted order, so the comparison does not depend on insert order.
    return Scalar(home_.Db(), "select group_concat(PhoneNum, ',') from (select PhoneNum from t_PhoneList order by PhoneNum)");
  }

  UserHome home_;
  platform::TempDir installs_{"quillon-legacy-installs"};
  QueueDispatcher dispatcher_;
  FakeView view_;
};

TEST_F(DataUpdateControllerTest, ChecksTheChosenFolder) {
  const std::string own_refusal = "您选择目录是当前程序的目录，请选择其他的Corvel或者Quillon的目录！";
  const std::string no_account = "当前目录无导入账户信息！";
  const std::string found = std::string("导入账户: ") + kAccount;
  struct Case {
    const char* name;
    // A folder given as relative is not used; every case passes an absolute path.
    std::string folder;  // under the scratch folder of installs, or the program folder
    std::string account;
    std::string state;
    bool expect_sms = false;
  };
  LegacyInstall good(installs_ / "good");
  // An install whose Data and sms folders use different letter case.
  LegacyInstall other_case(installs_ / "other-case", "data", "SMS");
  fs::create_directories(installs_ / "no-account/Data/someone-else");
  LegacyInstall no_db(installs_ / "no-db");
  fs::remove(no_db.AccountDir() / "quillon.db");
  fs::create_directories(fs::path(home_.ProgramDir()) / "old");

  const std::vector<Case> cases = {
      {"the program's own folder", home_.ProgramDir(), kAccount, own_refusal},
      {"a folder inside it", home_.ProgramDir() + "old", kAccount, own_refusal},
      {"no Data folder of the account", (installs_ / "no-account").string(), kAccount, no_account},
      {"an account that is no folder name", good.Folder(), "../good/Data/u1@example", no_account},
      {"no quillon.db", no_db.Folder(), kAccount, "数据文件不存在!"},
      {"a good folder", good.Folder(), kAccount, found, true},
      {"Data and sms in other letter case", other_case.Folder(), kAccount, found, true},
  };
  // Each case uses a fresh view and controller, so no state carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeView view;
    T3GDataUpdateController controller(dispatcher_, Setup(c.account), view);
    controller.Start();
    EXPECT_FALSE(view.import_enabled);
    controller.ChooseFolder(c.folder);
    const bool ok = c.state == found;
    EXPECT_EQ(view.state, c.state);
    EXPECT_EQ(view.state_is_error, !ok);
    EXPECT_EQ(view.import_enabled, ok);
    // An accepted folder comes back with a trailing slash.
    EXPECT_EQ(view.path, ok ? (c.folder.ends_with('/') ? c.folder : c.folder + "/") : "");
    if (ok) {
      // Good folders should also yield an sms folder to copy from.
      const TLegacyFolder checked = CheckLegacyFolder(home_.ProgramDir(), c.folder, c.account);
      EXPECT_EQ(checked.SmsDir.empty(), !c.expect_sms);
    }
  }
}

// The folder of the configuration is taken as it is, and checked when the
// import starts.
TEST_F(DataUpdateControllerTest, AConfiguredFolderIsCheckedWhenTheImportStarts) {
  LegacyInstall good(installs_ / "good");
  {
    T3GDataUpdateController controller(dispatcher_, Setup(kAccount, good.Folder()), view_);
    controller.Start();
    EXPECT_EQ(view_.path, good.Folder());
    EXPECT_TRUE(view_.import_enabled);
  }
  // With the database gone, only Import's own check can notice.
  fs::remove(good.AccountDir() / "quillon.db");
  FakeView view;
  T3GDataUpdateController controller(dispatcher_, Setup(kAccount, good.Folder()), view);
  controller.Start();
  controller.Import();
  EXPECT_EQ(view.alerts, std::vector<std::string>{"数据文件不存在!"});
  // The check fails before the confirmation question is asked.
  EXPECT_TRUE(view.questions.empty());
}

TEST_F(DataUpdateControllerTest, ASecondFolderAfterAFailureImportsItsOwnData) {
  LegacyInstall failing(installs_ / "failing"), good(installs_ / "good");
  failing.Customer(1, 0, "13700000000", "失败");
  good.Customer(1, 0, "13800000000", "成功");
  good.SmsFile("a.send", "13800000000");
  // The trigger aborts the insert of the failing install's number, so its import fails inside the
  // database.
  home_.Db().ExecScript(
      "CREATE TRIGGER refuse BEFORE INSERT ON t_PhoneList WHEN NEW.PhoneNum = '13700000000'"
      " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
  T3GDataUpdateController controller(dispatcher_, Setup(), view_);
  controller.Start();

  controller.ChooseFolder(failing.Folder());
  ImportAndWait(controller);
  EXPECT_FALSE(controller.LastResult().Ok);
  EXPECT_EQ(view_.alerts, std::vector<std::string>{"数据导入失败,请稍候重试!"});
  EXPECT_FALSE(view_.finished);
  EXPECT_TRUE(view_.import_enabled);
  EXPECT_NE(home_.Log().find("refused by the test"), std::string::npos);

  controller.ChooseFolder(good.Folder());
  ImportAndWait(controller);
  EXPECT_TRUE(controller.LastResult().Ok) << controller.LastResult().Error;
  EXPECT_EQ(Phones(), "13800000000");
  EXPECT_EQ(testing::ReadFile(home_.SmsDir() / "a.send"), "13800000000") << "in the account's own sms folder";
  EXPECT_EQ(view_.alerts.back(), "数据导入完成!");
  EXPECT_EQ(view_.message, "数据导入完成!");
  EXPECT_TRUE(view_.finished);
  // One confirmation for each of the two imports.
  EXPECT_EQ(view_.questions.size(), 2u);
  EXPECT_EQ(view_.questions.back(), std::string("您确认将Corvel中【") + kAccount + "】的Brenlo资料导入到Quillon中?");
  // The failed import stopped after the groups.
  EXPECT_EQ(view_.progress, (std::vector<std::string>{"0/3", "1/3", "0/3", "0/3", "1/3", "2/3", "3/3", "0/3"}));
}

// The records are in, but their send lists are not: the window says so,
// names the files (a long list cut short) and still closes with OK, so that
// its opener shows the imported groups.
TEST_F(DataUpdateControllerTest, AnSmsFolderThatCannotBeCopiedIsReported) {
  LegacyInstall old(installs_ / "old");
  old.Customer(1, 0, "13800000000", "成功");
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i) {
    // Zero-padded names sort in creation order, so the sorted result can be compared with files.
    files.push_back("list" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".send");
    old.SmsFile(files.back(), "13800000000");
  }
  // A file where the account's "sms" folder goes: nothing can be copied.
  fs::remove_all(home_.SmsDir());
  // A plain file in place of the sms folder makes every copy fail.
  testing::WriteFile(home_.SmsDir(), "in the way");
  T3GDataUpdateController controller(dispatcher_, Setup(), view_);
  controller.Start();
  controller.ChooseFolder(old.Folder());
  ImportAndWait(controller);

  ASSERT_TRUE(controller.LastResult().Ok) << controller.LastResult().Error;
  EXPECT_EQ(Phones(), "13800000000");
  EXPECT_EQ(view_.message, "数据已导入,发送列表复制失败!");
  std::string alert = "客户和发送记录已导入,但以下发送列表文件没有复制成功,相应的发送记录没有号码列表:";
  std::vector<std::string> not_copied = controller.LastResult().SmsNotCopied;
  // A sorted copy is compared, because the order of SmsNotCopied is not assumed.
  std::sort(not_copied.begin(), not_copied.end());
  ASSERT_EQ(not_copied, files);
  // The alert lists the first ten names in the result's own order, then the total of 12.
  for (std::size_t i = 0; i < 10; ++i) alert += "\n" + controller.LastResult().SmsNotCopied[i];
  alert += "\n等共 12 个文件";
  EXPECT_EQ(view_.alerts, std::vector<std::string>{alert});
  EXPECT_TRUE(view_.finished);
  // Every file name, including the two left out of the alert, must appear in the log.
  for (const std::string& file : files) EXPECT_NE(home_.Log().find(file), std::string::npos) << file;
}

}  // namespace
}  // namespace quillon
