// The send history page in the main program's window after a login against
// the provider simulator: a group send made on the send page shows up in
// it; the timers' status query settles the send and the page reloads by
// itself; after the service reports numbers failed, "刷新" asks about every
// task of the period and the counts change; "查看明细" fetches the failed
// numbers and the details list them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "app/demo_home.h"
#include "app/history/sms_history_page.h"
#include "core/db/data_module.h"
#include "core/db/user_files.h"
#include "app/login_dialog.h"
#include "app/main_timers.h"
#include "app/main_window.h"
#include "app/module_table.h"
#include "app/program_pages.h"
#include "core/send/send_env.h"
#include "core/send/send_mgr.h"
#include "core/send/send_status.h"
#include "e2e_support.h"
#include "gui/line_list_edit.h"
#include "gui/query_rows_model.h"
#include "pages/sms_send_page.h"
#include "qt_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class HistoryWindowTest : public testing::ProviderFixture {
 protected:
  // The send engine's objects post to the dispatcher: they end first.
  ~HistoryWindowTest() override { context_.EndServices(); }

  std::unique_ptr<TfrmQuillon> LoggedIn() {
    return DemoWindow(program_, locks_, [this](TfrmQuillon::Options& options) {
      options.Services.StartUpdateCheck = {};
      options.Services.StopUpdateCheck = {};
      options.AccountThreads = threads_.get();
      // The status timer is driven by the test.
      options.Intervals = {50ms, 60s, 60s};
    });
  }

  int Calls(const std::string& operation, int action) const { return CallsOf(operation, action); }

  // A group send of `count` numbers from the send page, waited for until
  // the service has its packet and the send has ended.
  void GroupSend(TfrmQuillon& w, TfrmSmsSend& send, int count) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return send.PCSMSContent->isEnabled() && w.NavigationEnabled(); }, 10000));
    QStringList numbers;
    for (int i = 0; i < count; ++i) numbers << QString::number(13800000000LL + i);
    send.MemoSendList->setPlainText(numbers.join('\n'));
    send.MemoInput->setPlainText("周末全场八折");
    send.cboMark->setEditText("华彩");
    const int packets = Calls("DoActionEx", 100);
    QStringList seen;
    testing::WithModals({testing::PressFirst}, [&] {
      QTest::mouseClick(send.btnSend, Qt::LeftButton);
      return QTest::qWaitFor([&] { return Calls("DoActionEx", 100) == packets + 1 && w.NavigationEnabled(); },
                             20000);
    }, &seen);
    ASSERT_EQ(Calls("DoActionEx", 100), packets + 1) << seen.join("\n").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status_.Sending(); }, 10000));
  }

  // The history page, shown, with its list read.
  TfrmSMSHistory* HistoryPage(TfrmQuillon& w) {
    EXPECT_TRUE(w.SwitchModule(kModuleHistory));
    auto* page = dynamic_cast<TfrmSMSHistory*>(w.findChild<QWidget*>("frmSMSHistory"));
    EXPECT_NE(page, nullptr);
    if (page) {
      EXPECT_TRUE(Idle(*page));
    }
    return page;
  }
  bool Idle(TfrmSMSHistory& page) {
    return QTest::qWaitFor([&] { return !page.Rows().IsLoading() && !page.Controller().Busy(); }, 15000);
  }
  int RowOf(TfrmSMSHistory& page, const std::string& id) {
    for (int r = 0; r < page.Rows().RowCount(); ++r) {
      if (page.Rows().Text(r, "ID") == id) return r;
    }
    return -1;
  }

  platform::TempDir program_, locks_;
  TSendTaskThreadMgr& manager_ = context_.Emplace<TSendTaskThreadMgr>(dispatcher_);
  TSMSSendStatus& status_ = context_.Emplace<TSMSSendStatus>(MakeSendEnv(context_), manager_);
};

TEST_F(HistoryWindowTest, AGroupSendIsSettledRefreshedAndItsFailedNumbersFetched) {
  auto w = LoggedIn();
  auto* send = dynamic_cast<TfrmSmsSend*>(w->findChild<QWidget*>("frmSmsSend"));
  ASSERT_NE(send, nullptr);

  // A group send of ten numbers through the send page.
  ASSERT_NO_FATAL_FAILURE(GroupSend(*w, *send, 10));

  // The history lists it, not yet settled.
  ASSERT_TRUE(w->SwitchModule(kModuleHistory));
  auto* page = dynamic_cast<TfrmSMSHistory*>(w->findChild<QWidget*>("frmSMSHistory"));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  auto& rows = page->Rows();
  const auto idle = [&] { return !rows.IsLoading() && !page->Controller().Busy(); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && rows.RowCount() == 1; }, 10000));
  EXPECT_EQ(rows.Text(0, "Types"), "短信发送");
  EXPECT_EQ(rows.Text(0, "SendMobiles"), "10");
  EXPECT_EQ(rows.Text(0, "UndealtMobiles"), "10");
  const std::string group = rows.Text(0, "ID");

  // The timers' status query settles it, and the page shows that at once.
  ASSERT_TRUE(status_.HasUndealtTasks());
  const int queries = Calls("DoAction", 620);
  w->Timers().OnTimerSMSStatus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && rows.Text(0, "UndealtMobiles") == "0"; }, 15000));
  EXPECT_EQ(Calls("DoAction", 620), queries + 1);
  EXPECT_EQ(rows.Text(0, "SuccMobiles"), "10");
  EXPECT_EQ(rows.Text(0, "FailMobiles"), "0");
  EXPECT_FALSE(page->btnDetails->isHidden());

  // The service now reports three numbers failed. Nothing is unsettled, so
  // the timer asks nothing; "刷新" asks about every task of the period.
  const std::vector<std::string> failed = {"13800000002", "13800000005", "13800000007"};
  const std::string msg_id = sim_.Tasks().All().front().MsgID;
  for (const std::string& n : failed) ASSERT_TRUE(sim_.Tasks().SetOutcome(msg_id, n, sim::TSimOutcome::Failed));
  EXPECT_FALSE(status_.HasUndealtTasks());
  QTest::mouseClick(page->btnRefresh, Qt::LeftButton);
  EXPECT_FALSE(w->NavigationEnabled());
  EXPECT_FALSE(page->btnFind->isEnabled());
  EXPECT_FALSE(page->btnRefresh->isEnabled());
  EXPECT_EQ(page->lbSendTotal->text(), "正在刷新纪录，请稍候...");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && rows.Text(0, "FailMobiles") == "3"; }, 15000));
  EXPECT_EQ(Calls("DoAction", 620), queries + 2);
  EXPECT_EQ(rows.Text(0, "SuccMobiles"), "7");
  EXPECT_TRUE(w->NavigationEnabled());
  EXPECT_TRUE(page->btnFind->isEnabled());
  EXPECT_TRUE(page->btnRefresh->isEnabled());
  EXPECT_EQ(page->lbSendTotal->text(), "");
  EXPECT_FALSE(status_.QueryAll());
  EXPECT_FALSE(status_.Refreshing());
  EXPECT_EQ(page->lbFooter->text(), "共 1 条记录    失败个数合计：3");

  // "查看明细" fetches the group's failed-number file; the list comes back
  // on the group's row and its details list the failed numbers.
  ASSERT_EQ(page->CurrentRow(), 0);
  fs::remove(MakeSendEnv(context_).UserDir() + "sms/" + msg_id + ".fail");
  QTest::mouseClick(page->btnDetails, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return idle() && page->MemoLog->toPlainText().contains(QString::fromStdString(failed.back())); }, 15000));
  EXPECT_EQ(Calls("DoActionEx", 701), 1);
  EXPECT_EQ(rows.Text(page->CurrentRow(), "ID"), group);
  const QString details = page->MemoLog->toPlainText();
  EXPECT_TRUE(details.contains("[失败号码] = 3 个")) << details.toStdString();
  for (const std::string& n : failed) EXPECT_TRUE(details.contains(QString::fromStdString(n))) << n;
  EXPECT_FALSE(details.contains("13800000001"));
  EXPECT_TRUE(page->btnFind->isEnabled());
  EXPECT_TRUE(w->NavigationEnabled());
}

// Coming back to the page reads the list again only when a send was made
// meanwhile, and the send is then listed without "查找".
TEST_F(HistoryWindowTest, ASendMadeMeanwhileIsListedWhenThePageComesBack) {
  auto w = LoggedIn();
  auto* send = dynamic_cast<TfrmSmsSend*>(w->findChild<QWidget*>("frmSmsSend"));
  ASSERT_NE(send, nullptr);
  ASSERT_TRUE(w->SwitchModule(kModuleHistory));
  auto* page = dynamic_cast<TfrmSMSHistory*>(w->findChild<QWidget*>("frmSMSHistory"));
  ASSERT_NE(page, nullptr);
  auto& rows = page->Rows();
  QSignalSpy loads(&rows, &TQueryRowsModel::loading);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rows.IsLoading(); }, 10000));
  EXPECT_EQ(rows.RowCount(), 0);
  const int first = loads.count();

  ASSERT_TRUE(w->SwitchModule(kModuleGroupSend));
  ASSERT_TRUE(w->SwitchModule(kModuleHistory));
  EXPECT_EQ(loads.count(), first) << "nothing was sent";

  ASSERT_TRUE(w->SwitchModule(kModuleGroupSend));
  ASSERT_NO_FATAL_FAILURE(GroupSend(*w, *send, 3));
  EXPECT_TRUE(context_.flags().HistoryChanged.load());
  ASSERT_TRUE(w->SwitchModule(kModuleHistory));
  EXPECT_FALSE(context_.flags().HistoryChanged.load());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rows.IsLoading() && rows.RowCount() == 1; }, 10000));
  EXPECT_EQ(loads.count(), first + 1);
  EXPECT_EQ(rows.Text(0, "SendMobiles"), "3");
}

// "重  发" on a group whose numbers partly failed: the failed numbers are
// fetched, with the status timer kept away meanwhile, and exactly those go
// out again in the same group.
TEST_F(HistoryWindowTest, AGroupsFailedNumbersAreResentInTheSameGroup) {
  auto w = LoggedIn();
  auto* send = dynamic_cast<TfrmSmsSend*>(w->findChild<QWidget*>("frmSmsSend"));
  ASSERT_NE(send, nullptr);
  ASSERT_NO_FATAL_FAILURE(GroupSend(*w, *send, 10));
  const std::vector<std::string> failed = {"13800000002", "13800000005", "13800000007"};
  const std::string msg_id = sim_.Tasks().All().front().MsgID;
  for (const std::string& n : failed) ASSERT_TRUE(sim_.Tasks().SetOutcome(msg_id, n, sim::TSimOutcome::Failed));
  TfrmSMSHistory* page = HistoryPage(*w);
  ASSERT_NE(page, nullptr);
  w->Timers().OnTimerSMSStatus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(*page) && page->Rows().Text(0, "FailMobiles") == "3"; }, 15000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->btnSendAgain->isEnabled(); }, 5000));
  const std::string group = page->Rows().Text(0, "ID");

  // The failed-number fetch takes a while; a tick of the status timer then
  // asks nothing.
  sim_.SetRule("DoActionEx", 701, sim::TReplyRule::Wait(1500ms));
  const int queries = Calls("DoAction", 620);
  const int packets = Calls("DoActionEx", 100);
  QStringList seen;
  testing::WithModals({testing::PressFirst}, [&] {
    QTest::mouseClick(page->btnSendAgain, Qt::LeftButton);
    return QTest::qWaitFor([&] { return Calls("DoActionEx", 701) > 0; }, 10000);
  }, &seen);
  ASSERT_EQ(seen, QStringList{"一共提交3条短信，您确认对当前未成功的短信进行重新发送？"});
  EXPECT_FALSE(w->NavigationEnabled());
  EXPECT_EQ(page->lbTotalCount->text(), "正在重新提交失败的短信，请稍候...");
  EXPECT_TRUE(status_.Sending());
  w->Timers().OnTimerSMSStatus();
  EXPECT_EQ(Calls("DoAction", 620), queries);

  ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("DoActionEx", 100) == packets + 1 && w->NavigationEnabled(); }, 20000));
  const auto calls = sim_.Calls();
  const auto packet = std::find_if(calls.rbegin(), calls.rend(), [](const sim::TReceivedCall& c) {
    return c.Operation == "DoActionEx" && c.ActionCode == 100;
  });
  EXPECT_EQ(packet->PacketNumbers, "13800000002\r\n13800000005\r\n13800000007");
  ASSERT_TRUE(Idle(*page));
  EXPECT_EQ(page->lbTotalCount->text(), "您的短信已经提交成功");
  EXPECT_TRUE(page->lbTotalCount->styleSheet().contains("#008000"));
  EXPECT_EQ(Calls("DoAction", 620), queries);
  EXPECT_FALSE(status_.Sending());
  TDataM* data = w->DataModule();
  ASSERT_NE(data, nullptr);
  db::Connection db = data->OpenWorkerConnection();
  auto st = db.Prepare("select sum(SendAgainMobiles), count(*) from v_SMS_SendNew where GroupID = ? and SendAgainMobiles > 0");
  st.Bind(1, group);
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Int(0), 3);
  // The list was read again: the group's row counts the resent numbers as unsettled.
  EXPECT_EQ(page->Rows().Text(RowOf(*page, group), "UndealtMobiles"), "3");
  EXPECT_TRUE(page->btnFind->isEnabled());
}

// A personalised record goes out through the agent: meanwhile the page's
// tabs and "重  发" are held and the close query asks; the status tab logs
// the start and the end.
TEST_F(HistoryWindowTest, APersonalisedResendHoldsThePageAndLogsItsRun) {
  auto w = LoggedIn();
  TDataM* data = w->DataModule();
  ASSERT_NE(data, nullptr);
  {
    db::Connection db = data->OpenWorkerConnection();
    db.Execute(
        "insert into v_SMS_Send (ID, phone_file, content, Mark, cnt_success, cnt_Fail, SendTime, Readed, sms_type,"
        " SendResult) values (1, 'person1', '', '【百货】', 1, 2, datetime('now', 'localtime'), '1', 'CustPerson', '0')");
  }
  ASSERT_TRUE(WriteSendListFile(TUserFiles(data->UserDir()).SendListPath("person1"),
                                {{"13800000001", "甲", "甲您好", ""},
                                 {"13800000002", "乙", "乙您好，新品到店", ""},
                                 {"13800000003", "丙", "丙您好，会员日", ""}}));
  ASSERT_TRUE(WriteIniSection(TUserFiles(data->UserDir()).SendListPath("person1"), "SuccNo", "DestNo", "1",
                              "13800000001"));
  TfrmSMSHistory* page = HistoryPage(*w);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Rows().RowCount(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->btnSendAgain->isEnabled(); }, 5000));

  // Each submission waits, so that the run can be looked at.
  sim_.SetRule("DoAction", 100, sim::TReplyRule::Wait(1s));
  QStringList seen;
  testing::WithModals({testing::PressFirst}, [&] {
    QTest::mouseClick(page->btnSendAgain, Qt::LeftButton);
    return QTest::qWaitFor([&] { return page->Resend().Sending(); }, 10000);
  }, &seen);
  ASSERT_TRUE(page->Resend().Sending()) << seen.join("\n").toStdString();
  EXPECT_EQ(seen, QStringList{"一共提交2条短信，您确认对当前未成功的短信进行重新发送？"});
  EXPECT_TRUE(context_.flags().AgentSendRunning.load());
  EXPECT_FALSE(w->NavigationEnabled());
  EXPECT_FALSE(page->btnSendAgain->isEnabled());
  EXPECT_FALSE(page->PCLog->tabBar()->isEnabled());
  EXPECT_EQ(page->PCLog->currentIndex(), 1);
  EXPECT_EQ(page->lbTotalCount->text(), "短信重发中,请稍后...");
  EXPECT_EQ(page->ProBarSend->height(), 18);
  // A row change leaves "重  发" held.
  page->GridSMSLogDB->setCurrentIndex(page->Rows().index(0, 1));
  EXPECT_FALSE(page->btnSendAgain->isEnabled());

  seen.clear();
  testing::WithModals({testing::Escape}, [&] {
    w->close();
    return 0;
  }, &seen);
  EXPECT_EQ(seen, QStringList{"当前有短信正在发送中,您确认退出Quillon?"});
  EXPECT_TRUE(w->isVisible());

  sim_.ClearRules();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Resend().Sending() && Idle(*page); }, 20000));
  EXPECT_FALSE(context_.flags().AgentSendRunning.load());
  EXPECT_TRUE(w->NavigationEnabled());
  EXPECT_TRUE(page->PCLog->tabBar()->isEnabled());
  EXPECT_EQ(page->ProBarSend->height(), 0);
  const QStringList memo = page->MemoStatus->toPlainText().split('\n');
  ASSERT_GE(memo.size(), 12) << page->MemoStatus->toPlainText().toStdString();
  EXPECT_EQ(memo[0], "[任务开始日期]");
  EXPECT_EQ(memo[4], "短信开始发送,共2个");
  EXPECT_EQ(memo[7], "短信发送完毕");
  EXPECT_EQ(memo[10], "号码总数:2, 成功:2, 失败:0");
  // Every number is sent now: the record counts no failure.
  EXPECT_EQ(page->Rows().Text(0, "FailMobiles"), "0");
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "sms-history-resend.png");
}

}  // namespace
}  // namespace quillon
