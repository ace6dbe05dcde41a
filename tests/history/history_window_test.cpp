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
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "app/demo_home.h"
#include "app/history/sms_history_page.h"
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

}  // namespace
}  // namespace quillon
