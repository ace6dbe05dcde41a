// The main window's balance line against the provider simulator: Timer1
// (shortened) asks for the balance after the login and every balance
// message shows the simulator's text; a low balance pops its notice once
// per run; the status timer asks the service about unsettled tasks.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/program_pages.h"
#include "core/config/app_context.h"
#include "core/db/data_module.h"
#include "core/send/send_env.h"
#include "core/send/send_log.h"
#include "core/send/send_mgr.h"
#include "core/send/send_status.h"
#include "core/services/local_time.h"
#include "e2e_support.h"
#include "gui/line_list_edit.h"
#include "pages/sms_send_page.h"
#include "platform/file_io.h"
#include "qt_test_support.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class MainTimersE2eTest : public testing::ProviderFixture {
 protected:
  // The send engine's objects post to the dispatcher: they end first.
  ~MainTimersE2eTest() override { context_.EndServices(); }

  std::unique_ptr<TfrmQuillon> LoggedIn(TMainTimerIntervals intervals = {50ms, 60s, 60s}) {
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
    options.Intervals = intervals;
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

// Closing the window ends a balance query under way: its answer, however
// late, starts no timer and no update check of the closed window.
TEST_F(MainTimersE2eTest, ClosingTheWindowStopsTheBalanceQuery) {
  sim_.SetRule("GetUserBalanceEx", 0, sim::TReplyRule::Wait(2s));
  auto w = LoggedIn();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->lbBalanceInfo->text() == QString::fromUtf8(kBalanceAsking); }, 10000));
  QTest::qWait(300);  // the request on its way to the held reply
  QStringList seen;
  testing::WithModals({testing::PressFirst}, [&] { return w->close(); }, &seen);
  EXPECT_EQ(seen, QStringList{"您确认退出Quillon?"});
  ASSERT_FALSE(w->isVisible());
  QTest::qWait(2500);  // past the held reply
  EXPECT_EQ(balance_messages_, 0);
  EXPECT_FALSE(w->TimerNotify->isActive());
  EXPECT_FALSE(w->TimerSMSStatus->isActive());
}

TEST_F(MainTimersE2eTest, ALowBalanceCallsItsNoticeOncePerRun) {
  sim::TSimAccount account = *sim_.Account("demo");
  for (sim::TSimModule& m : account.Modules) m.Balance = 5;
  sim_.SetAccount(account);
  auto w = LoggedIn();
  int notices = 0;
  w->SetNoticeHooks({.ShowAssistant = {}, .ShowLowBalanceNotice = [&](QWidget*, const std::string&) { ++notices; },
                     .ShowDayNotice = {}, .CloseNotices = {}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return balance_messages_ == 1; }, 10000));
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(w->lbBalanceInfo->text().contains("余额已不多")) << w->lbBalanceInfo->text().toStdString();
  w->RefreshBalance();
  ASSERT_TRUE(QTest::qWaitFor([&] { return balance_messages_ == 2; }, 10000));
  EXPECT_EQ(CallsOf("GetUserBalanceEx"), 2);
  EXPECT_EQ(notices, 1);
}

// The status timer follows up the send log: with a task the service has
// not settled, every tick sends one status query (action 620); with none,
// or while a send runs, the ticks send nothing.
TEST_F(MainTimersE2eTest, TheStatusTimerQueriesOncePerTickWhileATaskIsUnsettled) {
  auto& manager = context_.Emplace<TSendTaskThreadMgr>(dispatcher_);
  auto& status = context_.Emplace<TSMSSendStatus>(MakeSendEnv(context_), manager);
  // Ticks far enough apart that a query on the loopback ends before the next.
  auto w = LoggedIn({50ms, 60s, 700ms});
  ASSERT_TRUE(QTest::qWaitFor([&] { return balance_messages_ == 1; }, 10000));
  ASSERT_TRUE(w->TimerSMSStatus->isActive());
  int ticks = 0;
  QObject::connect(w->TimerSMSStatus, &QTimer::timeout, w.get(), [&] { ++ticks; });
  auto queries_over = [&](int n) {
    const int start = ticks;
    const int before = CallsOf("DoAction", 620);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= start + n && !status.QueryRunning(); }, 20000));
    return CallsOf("DoAction", 620) - before;
  };

  EXPECT_EQ(queries_over(2), 0) << "nothing is unsettled";

  {
    db::Connection db = w->DataModule()->OpenWorkerConnection();
    TSMSDataLog log(db, MakeSendEnv(context_).UserDir());
    TSMSSaveData task;
    task.MsgID = task.TaskFile = "m-unsettled";
    task.TaskID = "t";
    task.GroupID = "g";
    task.Content = "周末全场八折";
    task.SendTime = FormatDateTime(LocalNow());
    task.SmsType = kSmsTypeGroup;
    task.SendMobiles = task.UndealtMobiles = 5;
    task.IsSend = kIsSendSubmitted;
    ASSERT_TRUE(log.InsertTask(task));
  }
  const int start = ticks;
  const int sent = queries_over(3);
  EXPECT_EQ(sent, ticks - start);
  EXPECT_GE(sent, 3);

  status.SetSending(true);
  EXPECT_EQ(queries_over(2), 0) << "a send runs";
  status.SetSending(false);
  EXPECT_GE(queries_over(1), 1);
}

// The add-in hands over numbers while the provider is still checking a
// send, and the user types into the page: what goes out is exactly what was
// checked, and the hand-off lands once the send is done.
TEST_F(MainTimersE2eTest, AHandOffDuringTheSendChecksLandsAfterTheSend) {
  context_.Emplace<TSendTaskThreadMgr>(dispatcher_);
  auto w = LoggedIn();
  auto* page = dynamic_cast<TfrmSmsSend*>(w->findChild<QWidget*>("frmSmsSend"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->PCSMSContent->isEnabled() && w->NavigationEnabled(); }, 10000));
  page->MemoSendList->setPlainText("13800000002\n13800000001");
  page->MemoInput->setPlainText("周末八折");
  page->cboMark->setEditText("华彩");
  sim_.SetRule("DoAction", 300, sim::TReplyRule::Wait(1500ms));
  const auto file = fs::path(testing::Folder(program_)) / kHandOffFileName;
  ASSERT_TRUE(platform::WriteFileBytes(file, "13900000001,13900000002"));

  auto packets = [this] {
    std::vector<sim::TReceivedCall> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation == "DoActionEx" && call.ActionCode == 100) out.push_back(call);
    }
    return out;
  };
  QStringList seen;
  testing::WithModals({testing::PressFirst}, [&] {
    QTest::mouseClick(page->btnSend, Qt::LeftButton);
    QTest::qWait(100);  // the content check is held by now
    QTest::keyClicks(page->MemoInput, " extra");
    QTest::keyClicks(page->MemoSendList, "13800000009");
    w->HandleMessage(kMsgExcelHandOff, 0, 0);
    EXPECT_EQ(page->MemoInput->toPlainText(), "周末八折");
    EXPECT_TRUE(fs::exists(file)) << "the hand-off waits with its file";
    return QTest::qWaitFor([&] { return !packets().empty() && w->NavigationEnabled(); }, 20000);
  }, &seen);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_TRUE(seen[0].startsWith("一共提交2个号码，没有重复号码。")) << seen[0].toStdString();

  const auto sent = packets();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].PacketNumbers, "13800000001\r\n13800000002");
  EXPECT_NE(sent[0].PacketHeader.find("周末八折[华彩]"), std::string::npos);
  EXPECT_EQ(sent[0].PacketHeader.find("extra"), std::string::npos);
  // The hand-off lands on the page the send left behind.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(file); }, 5000));
  EXPECT_EQ(page->MemoSendList->toPlainText(), "13900000001\n13900000002");
  EXPECT_EQ(page->MemoInput->toPlainText(), "");  // the add-in hands no text over
}

}  // namespace
}  // namespace quillon
