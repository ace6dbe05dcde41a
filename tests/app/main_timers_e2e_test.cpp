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

#include "app/account/sms_notice.h"
#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/program_pages.h"
#include "core/account/day_notice.h"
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

  // The group-send page of the window, once it takes input, with two
  // numbers, a text and a signature.
  TfrmSmsSend* FilledGroupSendPage(TfrmQuillon& w) {
    auto* page = dynamic_cast<TfrmSmsSend*>(w.findChild<QWidget*>("frmSmsSend"));
    EXPECT_NE(page, nullptr);
    if (!page) return nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->PCSMSContent->isEnabled() && w.NavigationEnabled(); }, 10000));
    page->MemoSendList->setPlainText("13800000002\n13800000001");
    page->MemoInput->setPlainText("周末八折");
    page->cboMark->setEditText("华彩");
    return page;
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim_.Holds("GetUserBalanceEx", 0); }, 10000));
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

// Every hand-off to the group-send page (the add-in's, the day notice's
// link, the command line's at the first balance message) waits while a send
// is checked or its job runs, and lands on the page the send left behind;
// with no send it lands at once. The send submits what its checks read.
TEST_F(MainTimersE2eTest, EveryHandOffWaitsForTheSendAndThenLands) {
  enum class Source { kAddIn, kNotice, kCommandLine };
  struct Moment {
    const char* what;
    const char* operation;  // the call held while the hand-off comes; none: no send
    int action;
  };
  const Moment moments[] = {
      {"idle", nullptr, 0},
      {"during the checks", "DoAction", 300},
      {"during the job", "DoActionEx", 100},
  };
  const std::pair<Source, const char*> sources[] = {
      {Source::kAddIn, "the add-in"}, {Source::kNotice, "the day notice"}, {Source::kCommandLine, "the command line"}};
  context_.Emplace<TSendTaskThreadMgr>(dispatcher_);
  const auto file = fs::path(testing::Folder(program_)) / kHandOffFileName;
  auto packets = [this] {
    std::vector<sim::TReceivedCall> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation == "DoActionEx" && call.ActionCode == 100) out.push_back(call);
    }
    return out;
  };
  for (const Moment& m : moments) {
    for (const auto& [source, source_name] : sources) {
      SCOPED_TRACE(std::string(source_name) + ", " + m.what);
      sim_.ClearRules();
      sim_.ClearCalls();
      context_.ExcelHandOffMode().Set({});
      // No balance worker: the test says when the first balance message comes.
      auto w = DemoWindow(program_, locks_, [](TfrmQuillon::Options& o) {
        o.Intervals = {50ms, 60s, 60s};
        o.Services.StartUpdateCheck = {};
        o.Services.StopUpdateCheck = {};
      });
      TfrmSmsSend* page = FilledGroupSendPage(*w);
      ASSERT_NE(page, nullptr);
      QStringList seen;
      testing::WithModals(m.operation ? std::deque<std::function<void(QWidget*)>>{testing::PressFirst}
                                      : std::deque<std::function<void(QWidget*)>>{}, [&] {
        if (m.operation) {
          sim::TReplyRule held = sim::TReplyRule::Wait(1500ms);
          held.Times = 1;
          sim_.SetRule(m.operation, m.action, held);
          QTest::mouseClick(page->btnSend, Qt::LeftButton);
          if (m.action == 100) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return context_.flags().GroupSendRunning.load(); }, 10000));
          }
          EXPECT_TRUE(QTest::qWaitFor([&] { return sim_.Holds(m.operation, m.action); }, 10000));
          // What the user types meanwhile goes nowhere: the send carries
          // what its checks read.
          QTest::keyClicks(page->MemoInput, " extra");
          QTest::keyClicks(page->MemoSendList, "13800000009");
        }
        switch (source) {
          case Source::kAddIn:
            EXPECT_TRUE(platform::WriteFileBytes(file, "13900000001,13900000002"));
            w->HandleMessage(kMsgExcelHandOff, 0, 0);
            break;
          case Source::kNotice: {
            TNoticeInfo info;
            info.HasBirthdaysToday = true;
            info.TodayNames = "孙八,周九";
            info.TodayNumbers = "13900000001,13900000002";
            QPointer<TfrmSMSNotice> notice = ShowNoticeWindow(w.get(), info, ProgramNoticeServices(*w, context_));
            emit notice->lbBirthSendDay->linkActivated("#");
            break;
          }
          case Source::kCommandLine:
            EXPECT_TRUE(platform::WriteFileBytes(file, "13900000001,13900000002"));
            context_.ExcelHandOffMode().Set(kHandOffModeSend);
            w->Timers().OnBalance(TUserBalance{});
            break;
        }
        if (!m.operation) return true;
        if (source != Source::kNotice) {
          EXPECT_TRUE(fs::exists(file)) << "the hand-off waits with its file";
        }
        // Nothing lands in the send under way.
        EXPECT_FALSE(page->MemoSendList->toPlainText().contains("139")) << page->MemoSendList->toPlainText().toStdString();
        EXPECT_EQ(page->MemoInput->toPlainText(), "周末八折");
        return QTest::qWaitFor([&] { return !packets().empty() && w->NavigationEnabled(); }, 20000);
      }, &seen);
      if (m.operation) {
        ASSERT_EQ(seen.size(), 1);
        EXPECT_TRUE(seen[0].startsWith("一共提交2个号码，没有重复号码。")) << seen[0].toStdString();
        const auto sent = packets();
        ASSERT_EQ(sent.size(), 1u) << seen.join("\n").toStdString();
        EXPECT_EQ(sent[0].PacketNumbers, "13800000001\r\n13800000002");
        EXPECT_NE(sent[0].PacketHeader.find("周末八折[华彩]"), std::string::npos);
        EXPECT_EQ(sent[0].PacketHeader.find("extra"), std::string::npos);
      }
      // The hand-off lands on the page as the send left it.
      EXPECT_TRUE(QTest::qWaitFor([&] { return page->MemoSendList->toPlainText() == "13900000001\n13900000002"; },
                                  5000))
          << page->MemoSendList->toPlainText().toStdString();
      EXPECT_EQ(page->MemoInput->toPlainText().toStdString(), source == Source::kNotice ? kBirthdayGreeting : "");
      EXPECT_FALSE(fs::exists(file));
      EXPECT_FALSE(w->Timers().HandOffWaiting());
    }
  }
}

}  // namespace
}  // namespace quillon
