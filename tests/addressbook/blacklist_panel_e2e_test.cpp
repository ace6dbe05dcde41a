// The address book's blacklist panel over the real blacklist client, and
// its exchange of the customer database, against the provider simulator.
#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>

#include "app/customers/cust_black_list_panel.h"
#include "core/config/app_context.h"
#include "core/send/blacklist.h"
#include "core/send/send_env.h"
#include "customer_db_test_support.h"
#include "gui/qt_dispatcher.h"
#include "qt_test_support.h"
#include "support/program_folder.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using sim::TReplyRule;
using testing::PressFirst;
using testing::WithModals;
using Numbers = std::vector<std::string>;

// Made at namespace scope so the scratch program folder exists before any test; the pointer itself
// is never read.
[[maybe_unused]] auto* const kProgramFolder = testing_support::UseScratchProgramFolder();

// Presses the first button of every message dialog that `call` opens and
// returns their texts; other modal windows (the busy dialog of a network
// call) are left to close by themselves.
template <class Call>
QStringList AnswerMessages(Call call) {
  QStringList seen;
  // A QPointer becomes null when its dialog is deleted, so a later dialog that reuses the same
  // address is still counted. While a dialog is open, its own event loop keeps this 1 ms timer
  // running.
  QPointer<QWidget> last;
  QTimer timer;
  timer.setInterval(1);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = dynamic_cast<TMessageDialog*>(QApplication::activeModalWidget());
    // A dialog that is still closing after the click is skipped, so its text is recorded and
    // pressed only once.
    if (!box || !box->isVisible() || box == last.data()) return;
    last = box;
    seen << box->MessageLabel()->text();
    QTest::mouseClick(box->Buttons().front(), Qt::LeftButton);
  });
  timer.start();
  call();
  return seen;
}

class BlackListPanelE2E : public ::testing::Test {
 protected:
  // The login identifies the demo account; JIDLocal and JID name the data directory that the
  // upload test checks. Number 13900000000 belongs to two customers, and the query test expects
  // the trimmed name of the earlier row.
  void SetUp() override {
    sim_.Start();
    login_.LoginName = "demo";
    login_.Password = "demo123";
    login_.PID = "P1001";
    login_.JIDLocal = "quillon.example";
    login_.JID = "U1001";
    login_.HasModule2 = "Y";
    context_.SetLoginState(login_);
    context_.ServerSettings().Set(sim_.Settings());
    context_.Emplace<TSMSBlackList>(MakeSendEnv(login_, sim_.Settings(), {1000ms, 3000ms}), dispatcher_);
    db_.Group(1, 0, "客户");
    db_.Customer(1, " 黑名单客户 ", "13900000000");
    db_.Customer(1, "张三", "13800000001");
    db_.Customer(1, "另一个", "13900000000");

    // As the program fills it.
    TCustBlackListEnv env = ProgramBlackListEnv(context_, db_.Data(), dispatcher_);
    ASSERT_NE(env.Client, nullptr);
    // The 5000ms receive time-out outlasts the 2000ms hold in the download test, so that download
    // completes instead of timing out.
    env.Exchange.Timeouts = TSoapTimeouts{3000ms, 5000ms};
    TCustBlackListHost host;
    // The reload count is checked after the download; DatabaseInUse answers false, so no exchange
    // is turned away as busy.
    host.ShowRootAndReloadGroups = [this] { ++reloads_; };
    host.DatabaseInUse = [] { return false; };
    panel_ = std::make_unique<TCustBlackListPanel>(std::move(env), std::move(host));
    panel_->resize(300, 400);
    // The panel must be shown and exposed before simulated clicks can reach its widgets.
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
  }

  // Runs the panel's request and waits until its answer is shown.
  void Await() { ASSERT_TRUE(QTest::qWaitFor([&] { return !panel_->Controller().Busy(); }, 10000)); }
  Numbers Named() {
    Numbers out;
    // Entries read as number=name in the list's order.
    for (const TCustAddInfo& e : panel_->Controller().Full().Items()) out.push_back(e.PhoneNum + "=" + e.CustName);
    return out;
  }
  std::string Customers() {
    std::string out;
    // Ordered by id, so equal strings mean the same rows in the same order.
    db::Statement st = db_.Db().Prepare("select Cust_name, PhoneNum from t_PhoneList order by id");
    while (st.Step()) out += st.Text(0) + ":" + st.Text(1) + ",";
    return out;
  }

  sim::ProviderSimulator sim_;
  QtDispatcher dispatcher_;
  T3GInfo login_;
  AppContext context_;
  testing::CustomerDb db_;
  std::unique_ptr<TCustBlackListPanel> panel_;
  int reloads_ = 0;
};

TEST_F(BlackListPanelE2E, AQueryListsTheAccountsNumbersWithTheirCustomers) {
  QTest::mouseClick(panel_->btnRefBlack, Qt::LeftButton);
  // The list is disabled while the request runs and comes back only with the answer.
  EXPECT_FALSE(panel_->ListNum->isEnabled());
  Await();
  EXPECT_EQ(Named(), Numbers({"13900000000=黑名单客户"}));
  EXPECT_TRUE(panel_->ListNum->isEnabled());
  EXPECT_EQ(panel_->lblBlackInfo->text(), "");
}

TEST_F(BlackListPanelE2E, AddAndDeleteChangeTheProvidersListAndThePanel) {
  panel_->Query();
  Await();
  panel_->ToggleAddRow();
  panel_->edtAddBlack->setText("13800000001");
  QTest::mouseClick(panel_->btnAddEdt, Qt::LeftButton);
  Await();
  // The provider keeps the list in order of addition, and the new number is named after its
  // customer.
  EXPECT_EQ(sim_.Blacklist("demo"), Numbers({"13900000000", "13800000001"}));
  EXPECT_EQ(Named(), Numbers({"13900000000=黑名单客户", "13800000001=张三"}));

  panel_->ListNum->selectRow(0);
  QStringList seen;
  // The delete confirmation is the only dialog, and pressing its first button goes ahead.
  WithModals({PressFirst}, [&] { panel_->popdelsel->trigger(); return true; }, &seen);
  EXPECT_EQ(seen, QStringList({kBlackDeleteConfirm}));
  Await();
  EXPECT_EQ(sim_.Blacklist("demo"), Numbers({"13800000001"}));
  EXPECT_EQ(Named(), Numbers({"13800000001=张三"}));
  EXPECT_EQ(panel_->grpBlackList->title(), "企业黑名单(1)");
}

TEST_F(BlackListPanelE2E, AFailedRequestKeepsTheListsAndEnablesTheListAgain) {
  panel_->Query();
  Await();
  // A refusal code and a dropped connection both show the failure text. The earlier list stays,
  // and the list and delete action are enabled again.
  for (TReplyRule rule : {TReplyRule::AnswerCode(200), TReplyRule::DropConnection()}) {
    sim_.SetRule(410, rule);
    panel_->Query();
    EXPECT_FALSE(panel_->ListNum->isEnabled());
    Await();
    EXPECT_EQ(panel_->lblBlackInfo->text(), kBlackFailed);
    EXPECT_EQ(Named(), Numbers({"13900000000=黑名单客户"}));
    EXPECT_TRUE(panel_->ListNum->isEnabled());
    EXPECT_TRUE(panel_->popdelsel->isEnabled());
  }
}

TEST_F(BlackListPanelE2E, AnUploadLeavesALocalBackupThatARestoreBringsBack) {
  const std::string saved = Customers();
  EXPECT_EQ(AnswerMessages([&] { panel_->Upload(); }), QStringList({kUploadConfirm, kUploadDone}));
  ASSERT_TRUE(sim_.DirectoryData("quillon.example", "U1001"));
  {
    db::Connection backup =
        db::Connection::Open(db_.Data().UserDir() + kCustomerBackupName, db::OpenMode::ReadOnly);
    db::Statement st = backup.Prepare("select count(*) from t_PhoneList");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int(0), 3);
  }
  // With the live table emptied, only the restore can bring the rows back.
  db_.Db().Execute("delete from t_PhoneList");
  EXPECT_EQ(AnswerMessages([&] { panel_->Restore(); }), QStringList({kRestoreConfirm, kRestoreDone}));
  EXPECT_EQ(Customers(), saved);
}

TEST_F(BlackListPanelE2E, TheWindowStaysAliveWhileADownloadWaits) {
  // The second message is the one that confirms the upload finished.
  ASSERT_EQ(AnswerMessages([&] { panel_->Upload(); }).value(1), kUploadDone);
  const std::string uploaded = Customers();
  // Removing a customer after the upload makes the download's effect visible: the uploaded rows
  // come back.
  db_.Db().Execute("delete from t_PhoneList where PhoneNum = '13800000001'");
  sim_.SetRule("GetCustUserData", 0, TReplyRule::Wait(2000ms));

  int ticks = 0;
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();
  const auto started = std::chrono::steady_clock::now();
  const QStringList seen = AnswerMessages([&] { panel_->Download(); });
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(seen, QStringList({kDownloadConfirm, kDownloadDone}));
  EXPECT_GE(took, 2000ms);
  // The 50 ms timer could tick about 40 times in the 2000 ms wait; at least 20 ticks shows the
  // event loop kept running.
  EXPECT_GE(ticks, 20) << "the window thread went on while the download waited";
  EXPECT_EQ(Customers(), uploaded);
  EXPECT_GE(reloads_, 1);
  // The download also marks the customer data as changed for the group-send page.
  EXPECT_TRUE(context_.TakeCustomerDataChanged(AppContext::TreePage::kGroupSend));
}

}  // namespace
}  // namespace quillon
