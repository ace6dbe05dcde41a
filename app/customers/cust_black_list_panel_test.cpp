/*
 * Exercises the black-list panel widget against a test customer database, with its environment and
 * host callbacks recording requests, sends, reloads and stops into fixture fields. Tests drive the
 * widgets with QTest clicks, keys and drag events sent by hand, then play the answering side
 * themselves by calling the controller's Queried and Failed. WithModals presses a button on each
 * modal dialog and collects its text, so the messages can be compared. Each test covers one path:
 * the busy state, the add row, the hidden send controls, drag and drop, a screenshot, restoring a
 * backup, and refusal while the database is in use.
 */
#include "app/customers/cust_black_list_panel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "app/customers/customer_drag.h"
#include "customer_db_test_support.h"
#include "gui/qt_dispatcher.h"
#include "qt_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::PressFirst;
using testing::WithModals;

class CustBlackListPanelTest : public ::testing::Test {
 protected:
  // One group with id 1 and twelve named customers whose numbers come from Number(i), so a query
  // answered with those numbers can be named from the database.
  void SetUp() override {
    db_.Group(1, 0, "客户");
    static const char* const kNames[] = {"张三", "李四", "王五", "赵六", "钱七", "孙八",
                                         "周九", "吴十", "郑十一", "冯十二", "陈十三", "褚十四"};
    // The bound of 12 must match the length of kNames.
    for (int i = 0; i < 12; ++i) db_.Customer(1, kNames[i], Number(i));
  }

  // Eleven digits for every i from 0 to 8999, e.g. i=0 gives "1380000" + "1000" = "13800001000";
  // the 1000 offset keeps the tail at four digits.
  static std::string Number(int i) { return "1380000" + std::to_string(1000 + i); }

  // The callbacks capture this, so the panel must not outlive the fixture; Login reads module2_ at
  // each call, so a later change to module2_ changes what the next send sees.
  std::unique_ptr<TCustBlackListPanel> Panel() {
    TCustBlackListEnv env;
    env.Data = &db_.Data();
    env.WindowThread = &dispatcher_;
    env.Login = [this] {
      T3GInfo login;
      login.HasModule2 = module2_;
      return login;
    };
    // Each request is recorded as "operation:numbers", e.g. "query:" for a query, which carries no
    // numbers.
    env.StartRequest = [this](const std::string& numbers, const std::string& operation) {
      requests_ << QString::fromStdString(operation + ":" + numbers);
    };
    TCustBlackListHost host;
    host.SendToGroupPage = [this](const std::string& numbers) { sent_ << QString::fromStdString(numbers); };
    host.ShowRootAndReloadGroups = [this] { ++reloads_; };
    host.StopDatabaseWork = [this] { ++stops_; };
    host.DatabaseInUse = [this] { return in_use_; };
    auto panel = std::make_unique<TCustBlackListPanel>(std::move(env), std::move(host));
    panel->resize(300, 420);
    panel->show();
    // Waiting for exposure makes the later geometry, focus and screenshot checks see a laid-out
    // window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    return panel;
  }

  // A query answered with the numbers, names in.
  void Answer(TCustBlackListPanel& panel, const std::vector<std::string>& numbers) {
    panel.Query();
    panel.Controller().Queried(numbers);
    // The names are read after the answer comes in, so the wait for Busy to clear guarantees that
    // the list holds named entries before anything is asserted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.Controller().Busy(); }, 5000));
  }

  // Every customer name in id order, each followed by a comma, used as a fingerprint of the table
  // before and after a restore.
  std::string Rows() {
    std::string out;
    db::Statement st = db_.Db().Prepare("select Cust_name from t_PhoneList order by id");
    while (st.Step()) out += st.Text(0) + ",";
    return out;
  }

  testing::CustomerDb db_;
  QtDispatcher dispatcher_;
  QStringList requests_, sent_;
  // "Y" lets the hidden send button work; a test sets "N" to see the refusal.
  std::string module2_ = "Y";
  bool in_use_ = false;
  int reloads_ = 0, stops_ = 0;
};

// Queried alone must not re-enable the list, because the names still have to be read through the
// dispatcher. The third number has no customer, so only its number column is checked. Filtering by
// 王五 (Number(2), absent from the answer) shows 0, while 李 matches 李四 alone.
TEST_F(CustBlackListPanelTest, TheBusyStateHoldsTheListUntilTheNamesAreIn) {
  auto panel = Panel();
  EXPECT_EQ(panel->grpBlackList->title(), "企业黑名单(0)");
  QTest::mouseClick(panel->btnRefBlack, Qt::LeftButton);
  EXPECT_EQ(requests_, QStringList({"query:"}));
  auto all_off = [&] {
    return !panel->ListNum->isEnabled() && !panel->popRefBlack->isEnabled() && !panel->popAddBlack->isEnabled() &&
           !panel->popdelsel->isEnabled();
  };
  EXPECT_TRUE(all_off());
  EXPECT_EQ(panel->lblBlackInfo->text(), kBlackQuerying);
  panel->Controller().Queried({Number(0), Number(1), "13900000000"});
  EXPECT_TRUE(all_off()) << "the names are still being read";
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->ListNum->isEnabled(); }, 5000));
  EXPECT_TRUE(panel->popdelsel->isEnabled());
  EXPECT_EQ(panel->lblBlackInfo->text(), "");
  EXPECT_EQ(panel->grpBlackList->title(), "企业黑名单(3)");
  const QAbstractItemModel* model = panel->ListNum->model();
  EXPECT_EQ(model->index(1, 2).data().toString(), "李四");
  EXPECT_EQ(model->index(2, 1).data().toString(), "13900000000");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "号       码");

  panel->edtCsutFilter->setText("王五");
  EXPECT_EQ(panel->grpBlackList->title(), "企业黑名单(0)");
  panel->edtCsutFilter->setText("李");
  EXPECT_EQ(panel->grpBlackList->title(), "企业黑名单(1)");
}

// The button toggles the add row, which counts as open once its height reaches 24, while the menu
// item only opens it. Return in the entry starts an add. Failed ends that add so the controller is
// idle before the next attempt. A number that is too short raises one modal and leaves the typed
// text selected.
TEST_F(CustBlackListPanelTest, TheAddRowOpensAndClosesWithTheFocus) {
  auto panel = Panel();
  ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
  EXPECT_FALSE(panel->AddRowOpen());
  panel->edtAddBlack->setText("1390000");
  QTest::mouseClick(panel->btnAddBlack, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel->pnlAddBlack->height() == 24; }, 2000));
  EXPECT_TRUE(panel->edtAddBlack->hasFocus());
  EXPECT_EQ(panel->edtAddBlack->selectedText(), "1390000");
  QTest::mouseClick(panel->btnAddBlack, Qt::LeftButton);
  EXPECT_FALSE(panel->AddRowOpen());
  panel->popAddBlack->trigger();
  panel->popAddBlack->trigger();
  EXPECT_TRUE(panel->AddRowOpen()) << "the menu item only opens";
  EXPECT_EQ(panel->edtAddBlack->maxLength(), 11);

  // Enter in the entry adds; a bad number keeps the entry selected.
  panel->edtAddBlack->setText("13900000000");
  QTest::keyClick(panel->edtAddBlack, Qt::Key_Return);
  EXPECT_EQ(requests_, QStringList({"add:13900000000"}));
  panel->Controller().Failed();
  panel->edtAddBlack->setText("12");
  QStringList seen;
  WithModals({PressFirst}, [&] { QTest::keyClick(panel->edtAddBlack, Qt::Key_Return); return true; }, &seen);
  EXPECT_EQ(seen, QStringList({kBlackInvalidNumber}));
  EXPECT_EQ(panel->edtAddBlack->selectedText(), "12");
}

// Each listed object name must exist and be hidden. The filter "13800001" matches all three
// answered numbers, so one send joins them with CRLF. With module2_ at "N", the send shows the
// no-right message and sent_ stays at one entry.
TEST_F(CustBlackListPanelTest, TheHiddenControlsExistAndSendAsTold) {
  auto panel = Panel();
  for (const char* name : {"btnsendsms", "btnPersonSend", "btnUp", "btnDown", "pnlDownload", "lbRestore"}) {
    auto* w = panel->findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_FALSE(w->isVisible()) << name;
  }
  Answer(*panel, {Number(0), Number(1), Number(2)});
  panel->edtCsutFilter->setText("13800001");
  panel->btnsendsms->click();
  EXPECT_EQ(sent_, QStringList({QString::fromStdString(Number(0) + "\r\n" + Number(1) + "\r\n" + Number(2))}));
  module2_ = "N";
  QStringList seen;
  WithModals({PressFirst}, [&] { panel->btnsendsms->click(); return true; }, &seen);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_TRUE(seen[0].startsWith("对不起，您暂时无权使用此功能！")) << seen[0].toStdString();
  EXPECT_EQ(sent_.size(), 1);
}

// The helper reports false when the drag-enter event is not accepted, and then no drop is sent.
// Two rows, a foreign MIME format and a row with a missing field are all refused. A single
// well-formed row is accepted and starts an add of its number.
TEST_F(CustBlackListPanelTest, ACustomerRowDroppedOnTheListIsAdded) {
  auto panel = Panel();
  Answer(*panel, {Number(0)});
  auto drop = [&](const QByteArray& format, const std::string& payload) {
    QMimeData mime;
    mime.setData(format, QByteArray::fromStdString(payload));
    QWidget* target = panel->ListNum->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return true;
  };
  const std::vector<TCustomerDragRow> two = {{5, 1, "13900000005"}, {6, 1, "13900000006"}};
  EXPECT_FALSE(drop(kCustomerRowsMime, WriteCustomerRows(two)));
  EXPECT_FALSE(drop("application/x-quillon-group-node", "1"));
  EXPECT_FALSE(drop(kCustomerRowsMime, "quillon-customer-rows 1\n5\t1"));
  EXPECT_TRUE(drop(kCustomerRowsMime, WriteCustomerRows({two[0]})));
  EXPECT_EQ(requests_.back(), "add:13900000005");
}

// A filter of "1380000" matches all twelve answered numbers, so the caption shows 12. The test
// waits for the add row to reach its open height and checks that the first column is 4 pixels wide
// before the image is compared.
TEST_F(CustBlackListPanelTest, AScreenshotWithNamedEntriesTheAddRowAndAFilter) {
  auto panel = Panel();
  std::vector<std::string> numbers;
  for (int i = 0; i < 12; ++i) numbers.push_back(Number(i));
  Answer(*panel, numbers);
  panel->ToggleAddRow();
  panel->edtAddBlack->setText("13912345678");
  panel->edtCsutFilter->setText("1380000");
  EXPECT_EQ(panel->grpBlackList->title(), "企业黑名单(12)");
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->pnlAddBlack->height() == 24; }, 2000));
  EXPECT_EQ(panel->ListNum->columnWidth(0), 4);
  EXPECT_GE(panel->edtCsutFilter->mapTo(panel.get(), QPoint()).y(), panel->pnlAddBlack->mapTo(panel.get(), QPoint()).y() + 24)
      << "the filter row lies below the add row";
  testing::SaveAndCheckScreenshot(*panel, testing::ScreenshotDir() / "blacklist-panel.png");
}

// Rows past id 2 are deleted after the backup. Restore then asks for confirmation, reports success
// and brings back every name, calling StopDatabaseWork and ShowRootAndReloadGroups once each. Next
// the backup is replaced by a non-database file and then by a directory; each restore reports
// failure and leaves the trimmed rows. With no backup at all, the missing-backup message appears.
TEST_F(CustBlackListPanelTest, ARestoreBringsBackTheLocalBackupOrKeepsTheDatabase) {
  auto panel = Panel();
  ASSERT_TRUE(BackupCustomerDb(db_.Data()));
  const std::string saved = Rows();
  db_.Db().Execute("delete from t_PhoneList where id > 2");
  QStringList seen;
  WithModals({PressFirst, PressFirst}, [&] { panel->Restore(); return true; }, &seen);
  EXPECT_EQ(seen, QStringList({kRestoreConfirm, kRestoreDone}));
  EXPECT_EQ(Rows(), saved);
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(reloads_, 1);

  db_.Db().Execute("delete from t_PhoneList where id > 2");
  const std::string trimmed = Rows();
  const fs::path backup = db_.Data().UserDir() + kCustomerBackupName;
  const std::function<void()> spoil[] = {
      [&] { std::ofstream(backup, std::ios::binary | std::ios::trunc) << "no database"; },
      [&] {
        fs::remove(backup);
        fs::create_directory(backup);
      },
  };
  for (const auto& make : spoil) {
    make();
    seen.clear();
    WithModals({PressFirst, PressFirst}, [&] { panel->Restore(); return true; }, &seen);
    EXPECT_EQ(seen, QStringList({kRestoreConfirm, kRestoreFailed}));
    EXPECT_EQ(Rows(), trimmed);
  }
  // remove_all is needed because the last spoiler left a directory at the backup path.
  fs::remove_all(backup);
  seen.clear();
  WithModals({PressFirst, PressFirst}, [&] { panel->Restore(); return true; }, &seen);
  EXPECT_EQ(seen, QStringList({kRestoreConfirm, kRestoreMissing}));
}

// While DatabaseInUse returns true, both Download and Restore show only the busy message, and the
// database work is never stopped.
TEST_F(CustBlackListPanelTest, NoDownloadOrRestoreWhileTheDatabaseIsInUse) {
  auto panel = Panel();
  in_use_ = true;
  QStringList seen;
  WithModals({PressFirst, PressFirst}, [&] {
    panel->Download();
    panel->Restore();
    return true;
  }, &seen);
  EXPECT_EQ(seen, QStringList({kExchangeBusy, kExchangeBusy}));
  EXPECT_EQ(stops_, 0);
}

}  // namespace
}  // namespace quillon
