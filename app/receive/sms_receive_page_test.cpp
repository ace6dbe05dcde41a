/*
 * Tests the receive page widget against a scratch database: each test builds a shown page whose
 * services point at that database, drives it by choosing tree nodes, firing menu actions or
 * clicking buttons, and checks grids, count labels, menu states and the tree afterwards. Grid
 * loads run in chunks and finish later, so every check that reads rows first waits with qWaitFor
 * until the model stops loading. Modal dialogs are answered through WithModals with callbacks that
 * get the modal widget while it is open, and Press builds such a callback for notice boxes.
 */
#include "app/receive/sms_receive_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/config/strings.h"
#include "gui/input_box.h"
#include "gui/qt_dispatcher.h"
#include "platform/temp_dir.h"
#include "qt_test_support.h"
#include "receive_db_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::WithModals;

// Presses the button of a notice box that plays `role`.
std::function<void(QWidget*)> Press(QMessageBox::ButtonRole role, QStringList* texts = nullptr) {
  // The callback records the box text when a list is given, clicks the first button whose role
  // matches, and fails the test when the modal widget is not a notice box or no button plays that
  // role.
  return [role, texts](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // An assertion inside this void lambda only leaves the lambda, so the failure is recorded and
    // the surrounding WithModals call carries on.
    ASSERT_NE(box, nullptr) << "another window is modal";
    if (texts) *texts << box->text();
    for (QAbstractButton* b : box->buttons()) {
      // Returning here skips the FAIL below; when several buttons share the role, the first one
      // listed wins.
      if (box->buttonRole(b) == role) return QTest::mouseClick(b, Qt::LeftButton);
    }
    FAIL() << "no such button";
  };
}

// The page over a scratch user database: 收件箱 (1) > 客户 (2) > 重要 (3),
// 系统 (4) read-only, 发件箱 (5) over sms_send, 其他 (6) over another table.
class SmsReceivePageTest : public ::testing::Test {
 protected:
  // The second argument is the parent id, 0 for a top-level box; the fourth names the table
  // holding the box's messages and the fifth its read-only flag. Tests address boxes by these
  // fixed ids.
  void SetUp() override {
    db_.Box(1, 0, "收件箱");
    db_.Box(2, 1, "客户");
    db_.Box(3, 2, "重要");
    db_.Box(4, 0, "系统", kReceiveTable, "True");
    db_.Box(5, 0, "发件箱", kSendTable);
    db_.Box(6, 0, "其他", "t_other");
  }

  // The Db service returns the fixture's connection on each call, the second argument opens a
  // separate worker connection from the same data, and the dispatcher is shared from the fixture.
  // Showing the page lets the tests use item rectangles and visibility checks.
  std::unique_ptr<TfrmSmsReceive> MakePage(std::string program_folder = {}) {
    TSmsReceive::Services s;
    s.Db = [this] { return &db_.Db(); };
    s.ProgramFolder = std::move(program_folder);
    auto page = std::make_unique<TfrmSmsReceive>(
        std::move(s), [this] { return db_.Data().OpenWorkerConnection(); }, dispatcher_);
    page->show();
    return page;
  }

  // Setting the current item is what starts the grid switch and load in these tests, as a click
  // would; a missing box records a failure and the caller goes on.
  static void Choose(TfrmSmsReceive& page, std::int64_t box) {
    QTreeWidgetItem* item = page.FindBox(box);
    ASSERT_NE(item, nullptr) << "box " << box << " is not shown";
    page.TVRecv->setCurrentItem(item);
  }
  // Polls for up to 20 seconds while processing events; false means the model was still loading at
  // the deadline.
  static bool Loaded(TQueryRowsModel* model) {
    return QTest::qWaitFor([model] { return !model->IsLoading(); }, 20000);
  }

  testing::ReceiveDb db_;
  // Declared after db_ and owned by the fixture, so it outlives every page a test makes.
  QtDispatcher dispatcher_;
};

TEST_F(SmsReceivePageTest, ABoxsMessagesArriveInChunksAndTheCountLineShowsThem) {
  // 3000 rows are enough for the model to deliver more than one rowsInserted signal; the 2 rows of
  // box 1 must not show up in box 3's grid.
  db_.Received(3, 3000);
  db_.Received(1, 2);
  db_.Sent(5, "13900000001", "周末促销");
  auto page = MakePage();
  // Created before the box is chosen so that every chunk is counted.
  QSignalSpy chunks(page->RecvModel, &QAbstractItemModel::rowsInserted);

  Choose(*page, 3);
  ASSERT_TRUE(Loaded(page->RecvModel));
  EXPECT_GT(chunks.count(), 1) << "the rows came in one piece";
  EXPECT_EQ(page->pnlGrids->currentWidget(), page->pnlRecv);
  EXPECT_EQ(page->GridRecv->model()->rowCount(), 3000);
  EXPECT_EQ(page->lblRecvCount->text(), "3000");
  const QStringList captions{"发信人", "接收时间", "消息内容", "发信人名称", "归属地", "号码类型"};
  ASSERT_EQ(page->RecvModel->columnCount(), captions.size());
  for (int c = 0; c < captions.size(); ++c) {
    EXPECT_EQ(page->RecvModel->headerData(c, Qt::Horizontal).toString(), captions[c]);
  }
  // The sender is the number Received stores when no number is given; the next test passes one to
  // tell boxes apart.
  EXPECT_EQ(page->RecvModel->index(0, 0).data().toString(), "13800000000");

  Choose(*page, 5);
  ASSERT_TRUE(Loaded(page->SendModel));
  EXPECT_EQ(page->pnlGrids->currentWidget(), page->pnlSend);
  // The send grid has 11 columns; its column 9 caption ends in a space that is part of the
  // expected text.
  EXPECT_EQ(page->SendModel->columnCount(), 11);
  EXPECT_EQ(page->SendModel->headerData(9, Qt::Horizontal).toString(), "结果描述 ");
  EXPECT_EQ(page->SendModel->index(0, 2).data().toString(), "周末促销");
  EXPECT_EQ(page->lblSendCount->text(), "1");
  // Switching to the send grid empties the receive model.
  EXPECT_EQ(page->RecvModel->rowCount(), 0) << "the other grid lets its rows go";

  // Box 6 holds another table, so neither grid is shown and the send model is emptied too.
  Choose(*page, 6);
  EXPECT_EQ(page->pnlGrids->currentWidget(), page->pnlNoGrid) << "a box of another table shows no grid";
  EXPECT_EQ(page->SendModel->rowCount(), 0);
}

TEST_F(SmsReceivePageTest, ChoosingAnotherBoxWhileALoadRunsShowsOnlyTheSecondBox) {
  // 60000 rows keep the first load running long enough to switch boxes midway; box 1's five rows
  // carry a different number.
  db_.Received(3, 60000);
  db_.Received(1, 5, 13700000000LL);
  auto page = MakePage();
  QSignalSpy loaded(page->RecvModel, &TQueryRowsModel::loaded);

  Choose(*page, 3);
  // Waits for the first chunk, then asserts the load is still running, so the switch below really
  // happens during a load.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->RecvModel->rowCount() > 0; }, 20000));
  ASSERT_TRUE(page->RecvModel->IsLoading()) << "the first box loaded before the second was chosen";
  Choose(*page, 1);
  ASSERT_TRUE(Loaded(page->RecvModel));
  QTest::qWait(100);  // anything the first load still had on its way
  ASSERT_EQ(page->RecvModel->rowCount(), 5);
  // Text reads a cell by column name; every remaining row must belong to box 1.
  for (int row = 0; row < 5; ++row) EXPECT_EQ(page->RecvModel->Text(row, "box_id"), "1");
  EXPECT_EQ(page->lblRecvCount->text(), "5");
  // A single loaded signal carrying 5 shows that the interrupted load for box 3 never emitted.
  ASSERT_EQ(loaded.count(), 1) << "the first load never reported";
  EXPECT_EQ(loaded.at(0).at(0).toInt(), 5);

  // And a send box while a received box loads: its load stops.
  Choose(*page, 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->RecvModel->rowCount() > 0; }, 20000));
  Choose(*page, 5);
  // Choosing a send box stops the receive load before the choice returns, not later.
  EXPECT_FALSE(page->RecvModel->IsLoading());
  QTest::qWait(100);
  EXPECT_EQ(page->RecvModel->rowCount(), 0);
}

TEST_F(SmsReceivePageTest, ThePopUpMenuFollowsTheNodeUnderTheMouse) {
  auto page = MakePage();
  page->TVRecv->expandAll();
  struct Case {
    const char* what;
    QTreeWidgetItem* item;
    bool add, del, save;
  };
  // Refresh is enabled everywhere; the root offers nothing else, and a read-only box allows add
  // and save but not delete.
  const Case cases[] = {
      {"the root", page->TVRecv->topLevelItem(0), false, false, false},
      {"a read-only box", page->FindBox(4), true, false, true},
      {"a writable box", page->FindBox(3), true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.item, nullptr);
    const QPoint at = page->TVRecv->visualItemRect(c.item).center();
    // Emitting the signal at the item's centre drives the same handler a right click would,
    // including choosing the node under that point.
    emit page->TVRecv->customContextMenuRequested(at);
    // The test waits up to 5 seconds for the menu to become visible before reading the action
    // states.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->popInfoMgr->isVisible(); }, 5000));
    EXPECT_EQ(page->TVRecv->currentItem(), c.item) << "the right click chose the node";
    EXPECT_EQ(page->nAdd->isEnabled(), c.add);
    EXPECT_EQ(page->nDel->isEnabled(), c.del);
    EXPECT_EQ(page->nSave->isEnabled(), c.save);
    EXPECT_TRUE(page->nRefresh->isEnabled());
    // The menu is closed before the next case so its visibility check starts again from hidden.
    page->popInfoMgr->close();
  }
}

TEST_F(SmsReceivePageTest, AddingAndDeletingABoxThroughTheirDialogs) {
  db_.Received(2, 3);
  db_.Received(3, 2);
  auto page = MakePage();

  QString title, prompt;
  // The form is filled and confirmed; the apostrophe in the name must come through unchanged to
  // the tree.
  WithModals({[&](QWidget* w) {
               auto* form = dynamic_cast<TfrmSmsInputForm*>(w);
               ASSERT_NE(form, nullptr);
               title = form->windowTitle();
               prompt = form->lbTitle->text();
               form->edtInput->setText("新'箱");
               QTest::mouseClick(form->btnOK, Qt::LeftButton);
             }},
             [&] { page->nAdd->trigger(); return 0; });
  EXPECT_EQ(title, "增加");
  EXPECT_EQ(prompt, "输入类别名称：");
  QTreeWidgetItem* added = page->TVRecv->currentItem();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->text(0), "新'箱") << "the new box is shown and chosen";
  // With no box chosen beforehand, the new box is placed under the root item, which is expanded to
  // show it.
  EXPECT_EQ(added->parent(), page->TVRecv->topLevelItem(0));
  EXPECT_TRUE(page->TVRecv->topLevelItem(0)->isExpanded());

  // No keeps the box; Yes takes it with the box below it and their messages.
  Choose(*page, 2);
  QStringList asked;
  // No leaves the box in place; the question quotes the box name once.
  WithModals({Press(QMessageBox::NoRole, &asked)}, [&] { page->nDel->trigger(); return 0; });
  EXPECT_EQ(asked, QStringList{"确定要删除'客户'吗？"});
  EXPECT_NE(page->FindBox(2), nullptr);
  // Yes removes box 2, its child box 3 and all five messages stored in the two boxes, while box 1
  // stays.
  WithModals({Press(QMessageBox::YesRole)}, [&] { page->nDel->trigger(); return 0; });
  EXPECT_EQ(page->FindBox(2), nullptr);
  EXPECT_EQ(page->FindBox(3), nullptr);
  EXPECT_NE(page->FindBox(1), nullptr);
  EXPECT_EQ(db_.Count("sms_receive"), 0);
  // After the delete the selection falls back to the root item.
  EXPECT_EQ(page->TVRecv->currentItem(), page->TVRecv->topLevelItem(0));
}

TEST_F(SmsReceivePageTest, TheLotteryButtonStartsTheProgramOrShowsWhyItCannot) {
  platform::TempDir program("quillon-lottery");
  const std::filesystem::path marker = program.path() / "started";
  // The folder is passed with a trailing separator; the expected notice names the program file
  // directly inside it.
  auto page = MakePage(program.path().string() + "/");

  QStringList notices;
  // With no program present the click shows exactly one notice, which is accepted.
  WithModals({Press(QMessageBox::AcceptRole, &notices)},
             [&] { QTest::mouseClick(page->btnLottery, Qt::LeftButton); return 0; });
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].toStdString(), FillPercentS(kLotteryMissingFormat, {(program.path() / "Lottery").string()}));

  {
    // A shell script that touches the marker, made executable by the chmod below, lets the second
    // click prove the program really ran.
    std::ofstream script(program.path() / "Lottery");
    script << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  }
  ::chmod((program.path() / "Lottery").c_str(), 0700);
  QTest::mouseClick(page->btnLottery, Qt::LeftButton);
  // The marker may appear after the click returns, so the test polls for it for up to 10 seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, 10000));
}

TEST_F(SmsReceivePageTest, Screenshot) {
  db_.Received(3, 12);
  auto page = MakePage();
  // A fixed size keeps the screenshot comparable between runs.
  page->resize(820, 480);
  page->TVRecv->expandAll();
  Choose(*page, 3);
  ASSERT_TRUE(Loaded(page->RecvModel));
  // Pending layout and paint events are handled before texts and pixels are checked.
  QApplication::processEvents();
  testing::ExpectTextsWhole(*page->pnlToolBtn);
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "receive-box.png");
}

}  // namespace
}  // namespace quillon
