// The main window's balance line against the provider simulator: Timer1
// (shortened) asks for the balance after the login and every balance
// message shows the simulator's text; a low balance pops its notice once
// per run.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/program_pages.h"
#include "e2e_support.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class MainTimersE2eTest : public testing::ProviderFixture {
 protected:
  std::unique_ptr<TfrmQuillon> LoggedIn() {
    std::string error;
    const std::string bin = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_TRUE(PrepareProgramFolder(testing::Folder(program_), sim_.Settings(), bin, &error)) << error;
    context_.LoginState().Update([](T3GInfo& l) { l.NoCommandLine = 1; });
    TfrmQuillon::Options options;
    options.ProgramDir = testing::Folder(program_);
    options.LockDir = locks_.path();
    options.Services = Services();
    // Each balance message starts the update check again: counted here.
    options.Services.StartUpdateCheck = [this] { ++balance_messages_; };
    options.Services.StopUpdateCheck = {};
    options.OnLoginShown = [](TfrmSMSLogin& d) {
      d.cboUserName->setCurrentText("demo");
      d.edtUserPwd->setText("demo123");
      QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    };
    options.AccountThreads = threads_.get();
    options.Intervals = {50ms, 60s, 60s};
    auto window = std::make_unique<TfrmQuillon>(context_, dispatcher_, std::move(options));
    RegisterProgramPages(*window, context_, dispatcher_);
    EXPECT_TRUE(window->StartUp());
    balance_messages_ = 0;  // the login dialog started the check too
    window->show();
    return window;
  }

  platform::TempDir program_, locks_;
  int balance_messages_ = 0;
};

TEST_F(MainTimersE2eTest, Timer1AsksForTheBalanceAndTheLineShowsIt) {
  auto w = LoggedIn();
  ASSERT_TRUE(QTest::qWaitFor([&] { return balance_messages_ == 1; }, 10000));
  EXPECT_EQ(CallsOf("GetUserBalanceEx"), 1);
  EXPECT_TRUE(w->lbBalanceInfo->text().startsWith("您的")) << w->lbBalanceInfo->text().toStdString();
  EXPECT_TRUE(w->lbBalanceInfo->text().contains("100")) << w->lbBalanceInfo->text().toStdString();
  EXPECT_FALSE(w->imgBalanceOK->isHidden());
  EXPECT_TRUE(w->imgBalance->isHidden());
  EXPECT_TRUE(w->TimerSMSStatus->isActive());
}

TEST_F(MainTimersE2eTest, ALowBalanceCallsItsNoticeOncePerRun) {
  sim::TSimAccount account = *sim_.Account("demo");
  for (sim::TSimModule& m : account.Modules) m.Balance = 5;
  sim_.SetAccount(account);
  auto w = LoggedIn();
  int notices = 0;
  w->SetNoticeHooks({.ShowAssistant = {}, .ShowLowBalanceNotice = [&](QWidget*, const std::string&) { ++notices; },
                     .ShowDayNotice = {}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return balance_messages_ == 1; }, 10000));
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(w->lbBalanceInfo->text().contains("余额已不多")) << w->lbBalanceInfo->text().toStdString();
  w->RefreshBalance();
  ASSERT_TRUE(QTest::qWaitFor([&] { return balance_messages_ == 2; }, 10000));
  EXPECT_EQ(CallsOf("GetUserBalanceEx"), 2);
  EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace quillon
