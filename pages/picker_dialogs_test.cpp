// The number filter, the customer picker and the number notice on the
// offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>

#include "core/db/data_module.h"
#include "gui/my_listview.h"
#include "modal_helper.h"
#include "pages/black_info_dialog.h"
#include "pages/kz_sms_filter_dialog.h"
#include "pages/sms_cust_select_dialog.h"
#include "platform/temp_dir.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::ModalAs;
using testing::WithModal;

// ------------------------------------------------------------ number filter

TEST(TfrmKZSmsFilter, PanelsFollowTheCheckBoxes) {
  TfrmKZSmsFilter dialog;
  dialog.show();
  struct Case {
    bool order, include, except;
  };
  for (const Case c : {Case{true, false, false}, Case{true, true, false}, Case{false, false, true},
                       Case{false, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.order << c.include << c.except);
    dialog.chkOrder->setChecked(c.order);
    dialog.chkInclude->setChecked(c.include);
    dialog.chkExcept->setChecked(c.except);
    EXPECT_EQ(dialog.pnlInclude1->isVisible(), c.order);
    EXPECT_EQ(dialog.pnlExcept1->isVisible(), c.order);
    EXPECT_EQ(dialog.pnlInclude2->isVisible(), !c.order);
    EXPECT_EQ(dialog.pnlExcept2->isVisible(), !c.order);
    QWidget* include = c.order ? dialog.pnlInclude1 : dialog.pnlInclude2;
    QWidget* except = c.order ? dialog.pnlExcept1 : dialog.pnlExcept2;
    EXPECT_EQ(include->isEnabled(), c.include);
    EXPECT_EQ(except->isEnabled(), c.except);
  }
}

TEST(TfrmKZSmsFilter, ARefusedConditionWarnsAndKeepsTheDialogOpen) {
  TfrmKZSmsFilter dialog;
  std::vector<QString> warnings;
  dialog.Warn = [&](const QString& text) { warnings.push_back(text); };
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  dialog.chkInclude->setChecked(true);
  dialog.edtInclude[2]->setText("x");
  QTest::mouseClick(dialog.btnFilter, Qt::LeftButton);
  EXPECT_EQ(warnings, std::vector<QString>{"包含号码不合法!"});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.edtInclude[2]->hasFocus());

  // Unticked conditions are not checked; the whole strings become "0".
  dialog.chkInclude->setChecked(false);
  dialog.chkOrder->setChecked(false);
  dialog.edtExceptAll->setText("");
  QTest::mouseClick(dialog.btnFilter, Qt::LeftButton);
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.edtExceptAll->text(), "0");
  EXPECT_EQ(ExcludePattern(dialog.Form()), "0");
}

TEST(TfrmKZSmsFilter, Screenshot) {
  TfrmKZSmsFilter dialog;
  dialog.chkInclude->setChecked(true);
  dialog.resize(dialog.sizeHint());
  testing::SaveAndCheckScreenshot(dialog, testing::ScreenshotDir() / "number-filter-dialog.png");
}

// ---------------------------------------------------------- customer picker

class CustSelectDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.ExtractDbTemplate());
    ASSERT_TRUE(data_.OpenDatabase(data_.ASQLite3DB(), TDataM::kUserDbName, false));
    auto& db = data_.ASQLite3DB();
    db.Execute("delete from t_PhoneList");
    for (const auto& [name, number] : std::vector<std::pair<std::string, std::string>>{
             {"张三", "13800000001"}, {"李四", "13800000002"}, {"王五", "13800000003"}})
      db.Execute("insert into t_PhoneList (GroupID, Cust_Name, PhoneNum) values (2, ?, ?)", {name, number});
  }

  TCustQuery Query() const {
    return {"select ID, GroupID, Cust_Name, PhoneNum, Cust_addr, Cust_Tel, Cust_Comp, Cust_Birth, Cust_EMail, "
            "Cust_Certi_ID from t_PhoneList where GroupID = ? order by ID",
            {2}};
  }

  // `count` more customers in the queried group.
  void AddCustomers(int count) {
    auto& db = data_.ASQLite3DB();
    db::Transaction tx(db);
    auto insert = db.Prepare("insert into t_PhoneList (GroupID, Cust_Name, PhoneNum) values (2, ?, ?)");
    for (int i = 0; i < count; ++i) {
      insert.BindAll({"客户" + std::to_string(i), std::to_string(13000000000LL + i)});
      insert.Execute();
    }
    tx.Commit();
  }
  // Shown, its rows all in.
  static void ShowLoaded(TfrmSmsCustSelect& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading(); }, 10000));
  }
  // A press on the state cell of the row that the view shows at `row`.
  static void PressState(TfrmSmsCustSelect& dialog, int row) {
    const QRect cell = dialog.lstView->visualRect(dialog.lstView->model()->index(row, 0));
    QTest::mousePress(dialog.lstView->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(dialog.lstView->viewport(), Qt::LeftButton, {}, cell.center());
  }

  platform::TempDir home_{"quillon-picker"};
  TDataM data_{home_.path().string() + "/user/", home_.path().string() + "/"};
};

TEST_F(CustSelectDialog, AClickOnTheStateCellTogglesTheTick) {
  TfrmSmsCustSelect dialog(data_, Query(), "老客户");
  ShowLoaded(dialog);
  EXPECT_EQ(dialog.windowTitle(), "当前分组：老客户");
  EXPECT_EQ(dialog.pnlCount->text(), " 记录数：3条。");
  PressState(dialog, 1);
  EXPECT_TRUE(dialog.Rows().Ticked(1));
  EXPECT_EQ(dialog.lstView->model()->index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
  EXPECT_EQ(dialog.pnlCount->text(), " 记录数：3条，已选择1条。");
  // A press on the name leaves the tick alone.
  const QRect name = dialog.lstView->visualRect(dialog.lstView->model()->index(1, 1));
  QTest::mouseClick(dialog.lstView->viewport(), Qt::LeftButton, {}, name.center());
  EXPECT_TRUE(dialog.Rows().Ticked(1));
  PressState(dialog, 1);
  EXPECT_FALSE(dialog.Rows().Ticked(1));
}

TEST_F(CustSelectDialog, TheMenuAndTheCheckBoxSetEveryTick) {
  TfrmSmsCustSelect dialog(data_, Query(), "老客户");
  ShowLoaded(dialog);
  auto action = [&](const char* name) { return dialog.popImport->findChild<QAction*>(name); };
  ASSERT_NE(action("popSelect"), nullptr);
  action("popSelect")->trigger();
  EXPECT_EQ(dialog.Rows().TickedCount(), 3);
  action("popUnSelect")->trigger();
  EXPECT_EQ(dialog.Rows().TickedCount(), 0);
  dialog.ToggleRow(0);
  action("popReverse")->trigger();
  EXPECT_EQ(dialog.pnlCount->text(), " 记录数：3条，已选择2条。");
  QTest::mouseClick(dialog.chkSelect, Qt::LeftButton);  // ticks the box: all
  EXPECT_EQ(dialog.Rows().TickedCount(), 3);
  QTest::mouseClick(dialog.chkSelect, Qt::LeftButton);
  EXPECT_EQ(dialog.Rows().TickedCount(), 0);
}

TEST_F(CustSelectDialog, OkAndCancel) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "确定" : "取消");
    TfrmSmsCustSelect dialog(data_, Query(), "老客户");
    const int result = WithModal(
        [&](QWidget* modal) {
          auto* picker = ModalAs<TfrmSmsCustSelect>(modal);
          if (!picker) return;
          ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->Loading(); }, 10000));
          PressState(*picker, 2);
          QTest::mouseClick(ok ? picker->btnCustSend : picker->btnCustTimeSend, Qt::LeftButton);
        },
        [&] { return dialog.exec(); });
    EXPECT_EQ(result, ok ? QDialog::Accepted : QDialog::Rejected);
    const std::vector<TSMSSelectData> selected = dialog.Selected();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].PhoneNum, "13800000003");
    EXPECT_EQ(dialog.Rows().Count(), 0) << "handed over, not copied";
    EXPECT_EQ(dialog.lstView->model()->rowCount(), 0);
  }
  TfrmSmsCustSelect untouched(data_, Query(), "老客户");
  ShowLoaded(untouched);
  EXPECT_TRUE(untouched.Selected().empty());
}

// A large group is read on a worker: the window is shown before any row is
// in, the rows come in several chunks, and "确定" waits for the last. The
// commands on the whole list given meanwhile stand for the rows still to
// come.
TEST_F(CustSelectDialog, ALargeGroupComesInChunksAfterTheWindowShows) {
  constexpr int kCustomers = 20000;
  AddCustomers(kCustomers);
  const int total = kCustomers + 3;
  struct Case {
    const char* what;
    std::function<void(TfrmSmsCustSelect&)> meanwhile;
    int ticked;
  };
  const Case cases[] = {
      {"nothing", [](TfrmSmsCustSelect&) {}, 0},
      {"选择全部", [](TfrmSmsCustSelect& d) { d.SelectAll(); }, total},
      {"选择全部, then 反向选择", [](TfrmSmsCustSelect& d) { d.SelectAll(); d.Invert(); }, 0},
      {"反向选择", [](TfrmSmsCustSelect& d) { d.Invert(); }, total},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TfrmSmsCustSelect dialog(data_, Query(), "老客户");
    QSignalSpy chunks(dialog.lstView->SourceModel(), &QAbstractItemModel::rowsInserted);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "当前分组：老客户");
    EXPECT_TRUE(dialog.Loading());
    EXPECT_LT(dialog.Rows().Count(), total);
    EXPECT_FALSE(dialog.btnCustSend->isEnabled());
    c.meanwhile(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading(); }, 20000));
    EXPECT_EQ(dialog.Rows().Count(), total);
    EXPECT_GT(chunks.count(), 1);
    EXPECT_EQ(dialog.Rows().TickedCount(), c.ticked);
    EXPECT_TRUE(dialog.btnCustSend->isEnabled());
    EXPECT_EQ(dialog.pnlCount->text().toStdString(), dialog.Rows().CounterText());
    EXPECT_EQ(static_cast<int>(dialog.Selected().size()), c.ticked);
  }
}

// Closing the picker while its query runs neither waits for the query nor
// lets a chunk reach a dialog that is gone.
TEST_F(CustSelectDialog, ClosingWhileTheRowsComeDropsTheRest) {
  AddCustomers(20000);
  auto dialog = std::make_unique<TfrmSmsCustSelect>(data_, Query(), "老客户");
  dialog->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->Rows().Count() > 0; }, 10000));
  EXPECT_TRUE(dialog->Loading());
  dialog.reset();
  QTest::qWait(50);  // a chunk that was on its way would arrive now
}

// The rows as the picker's list shows them: "姓名 号码" each.
QStringList Shown(const TfrmSmsCustSelect& dialog) {
  QStringList rows;
  const QAbstractItemModel* model = dialog.lstView->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    rows << model->index(r, 1).data().toString() + " " + model->index(r, 2).data().toString();
  }
  return rows;
}

// A mouse click on the list's header over `column`, as a user gives it.
void ClickHeader(TfrmSmsCustSelect& dialog, int column) {
  QHeaderView* header = dialog.lstView->header();
  const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

void WaitSorted(const TfrmSmsCustSelect& dialog) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.lstView->Sorting(); }, 20000));
}

// A click on "姓名" sorts the customers by name, a second turns the order
// round; customers of the same name keep the order they showed in. Clicks
// that come before the sort of the one before has reached the rows end in
// the order of the last.
TEST_F(CustSelectDialog, HeaderClicksSortTheCustomersByName) {
  auto& db = data_.ASQLite3DB();
  db.Execute("insert into t_PhoneList (GroupID, Cust_Name, PhoneNum) values (2, '李四', '13800000004')");
  db.Execute("insert into t_PhoneList (GroupID, Cust_Name, PhoneNum) values (2, 'amy', '13800000005')");
  db.Execute("insert into t_PhoneList (GroupID, Cust_Name, PhoneNum) values (2, 'Bob', '13800000006')");
  // By name: ASCII letters without regard to case, then by code point
  // (张 U+5F20, 李 U+674E, 王 U+738B); the two 李四 in the query's order.
  const QStringList by_name = {"amy 13800000005", "Bob 13800000006", "张三 13800000001",
                               "李四 13800000002", "李四 13800000004", "王五 13800000003"};
  const QStringList reversed = {"王五 13800000003", "李四 13800000002", "李四 13800000004",
                                "张三 13800000001", "Bob 13800000006", "amy 13800000005"};
  const QStringList as_read = {"张三 13800000001", "李四 13800000002", "王五 13800000003",
                               "李四 13800000004", "amy 13800000005", "Bob 13800000006"};
  struct Case {
    const char* name;
    std::vector<int> clicks;
    bool wait_between;  // else the clicks come before any sort landed
    QStringList rows;
    Qt::SortOrder indicator;
  };
  const Case cases[] = {
      {"one click", {1}, true, by_name, Qt::AscendingOrder},
      {"two clicks", {1, 1}, true, reversed, Qt::DescendingOrder},
      {"three clicks", {1, 1, 1}, true, by_name, Qt::AscendingOrder},
      {"two quick clicks", {1, 1}, false, reversed, Qt::DescendingOrder},
      {"three quick clicks", {1, 1, 1}, false, by_name, Qt::AscendingOrder},
      // The state column shows no text: every row ties and keeps its place.
      {"the state column", {0}, true, as_read, Qt::AscendingOrder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmSmsCustSelect dialog(data_, Query(), "老客户");
    ShowLoaded(dialog);
    ASSERT_EQ(Shown(dialog), as_read);
    for (int column : c.clicks) {
      ClickHeader(dialog, column);
      if (c.wait_between) WaitSorted(dialog);
    }
    WaitSorted(dialog);
    EXPECT_EQ(Shown(dialog), c.rows);
    EXPECT_EQ(dialog.lstView->header()->sortIndicatorSection(), c.clicks.back());
    EXPECT_EQ(dialog.lstView->header()->sortIndicatorOrder(), c.indicator);
  }
}

// After a sort, a press on a row's state cell ticks the customer it shows,
// and "确定" returns that customer.
TEST_F(CustSelectDialog, ASortedRowTicksItsOwnCustomer) {
  TfrmSmsCustSelect dialog(data_, Query(), "老客户");
  ShowLoaded(dialog);
  ClickHeader(dialog, 1);
  WaitSorted(dialog);
  ASSERT_EQ(Shown(dialog).first(), "张三 13800000001");
  ClickHeader(dialog, 1);
  WaitSorted(dialog);
  ASSERT_EQ(Shown(dialog).first(), "王五 13800000003");
  PressState(dialog, 0);
  EXPECT_EQ(dialog.lstView->model()->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
  EXPECT_EQ(dialog.pnlCount->text(), " 记录数：3条，已选择1条。");
  testing::SaveAndCheckScreenshot(dialog, testing::ScreenshotDir() / "customer-picker-sorted.png");
  const std::vector<TSMSSelectData> selected = dialog.Selected();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].PhoneNum, "13800000003");
}

// A picker whose query found nobody: a click sorts nothing and shows its
// direction.
TEST_F(CustSelectDialog, AClickOnAnEmptyListShowsItsDirection) {
  TfrmSmsCustSelect dialog(data_, {Query().Sql, {99}}, "空分组");
  ShowLoaded(dialog);
  for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    ClickHeader(dialog, 1);
    WaitSorted(dialog);
    EXPECT_EQ(dialog.lstView->model()->rowCount(), 0);
    EXPECT_EQ(dialog.lstView->header()->sortIndicatorOrder(), order);
  }
  EXPECT_EQ(dialog.pnlCount->text(), " 记录数：0条。");
}

// A click while a large group's rows still come: once the last chunk is in,
// every row shows by name.
TEST_F(CustSelectDialog, AClickWhileTheRowsComeSortsThemAll) {
  constexpr int kCustomers = 20000;
  AddCustomers(kCustomers);
  TfrmSmsCustSelect dialog(data_, Query(), "老客户");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Rows().Count() > 0; }, 10000));
  ASSERT_TRUE(dialog.Loading());
  ClickHeader(dialog, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading() && !dialog.lstView->Sorting(); }, 20000));
  const QStringList shown = Shown(dialog);
  ASSERT_EQ(shown.size(), kCustomers + 3);
  // The names hold no ASCII letter: the list's order is their code points'.
  QStringList want = shown;
  std::stable_sort(want.begin(), want.end(), [](const QString& a, const QString& b) {
    return a.section(' ', 0, 0).toStdU32String() < b.section(' ', 0, 0).toStdU32String();
  });
  EXPECT_EQ(shown, want);
}

TEST_F(CustSelectDialog, Screenshot) {
  TfrmSmsCustSelect dialog(data_, Query(), "老客户");
  ShowLoaded(dialog);
  dialog.ToggleRow(0);
  dialog.ToggleRow(2);
  testing::SaveAndCheckScreenshot(dialog, testing::ScreenshotDir() / "customer-picker.png");
}

// ------------------------------------------------------------ number notice

TEST(TfrmBlackInfo, ListsTheNumbersAndAnswersFilterOrNot) {
  struct Case {
    const char* name;
    const char* button;  // "btnOK", "btnClose", "btnBarClose"
    bool filter;
  };
  for (const Case c : {Case{"过滤", "btnOK", true}, Case{"关闭", "btnClose", false},
                       Case{"title-bar close", "btnBarClose", false}}) {
    SCOPED_TRACE(c.name);
    QString heading, lines;
    const bool answer = WithModal(
        [&](QWidget* modal) {
          auto* notice = ModalAs<TfrmBlackInfo>(modal);
          if (!notice) return;
          heading = notice->Label2->text();
          lines = notice->MemoLog->toPlainText();
          EXPECT_TRUE(notice->MemoLog->isReadOnly());
          EXPECT_TRUE(notice->windowFlags() & Qt::FramelessWindowHint);
          QPushButton* button = std::string(c.button) == "btnOK"      ? notice->btnOK
                                : std::string(c.button) == "btnClose" ? notice->btnClose
                                                                      : notice->btnBarClose;
          QTest::mouseClick(button, Qt::LeftButton);
        },
        [] { return ShowBlackListNumbers("13900000001,13900000002,13900000003"); });
    EXPECT_EQ(answer, c.filter);
    EXPECT_EQ(heading, "您的发送列表中含有以下黑名单号码： (3个)");
    EXPECT_EQ(lines, "13900000001\n13900000002\n13900000003");
  }
}

TEST(TfrmBlackInfo, TheTwoVariants) {
  QString title, heading;
  bool link_shown = true;
  WithModal(
      [&](QWidget* modal) {
        auto* notice = ModalAs<TfrmBlackInfo>(modal);
        if (!notice) return;
        title = notice->Label13->text();
        heading = notice->Label2->text();
        link_shown = notice->Label1->isVisibleTo(notice);
        notice->reject();
      },
      [] { return ShowInvalidNumbers("1380000,abc"); });
  EXPECT_EQ(title, "Quillon-号码列表");
  EXPECT_EQ(heading, "您的发送列表中含有以下不合法号码： (2个)");
  EXPECT_FALSE(link_shown);

  TfrmBlackInfo black("Quillon-黑名单", "h", "1", true);
  EXPECT_TRUE(black.Label1->isVisibleTo(&black));
}

TEST(TfrmBlackInfo, TheSaveLinkWritesTheNumbers) {
  platform::TempDir dir{"quillon-notice"};
  const QString path = QString::fromStdString((dir.path() / "黑名单号码.txt").string());
  TfrmBlackInfo notice("Quillon-黑名单", "您的发送列表中含有以下黑名单号码：", " 13900000001,13900000002 ", true);
  int asked = 0;
  notice.ChooseFile = [&](QWidget*) {
    ++asked;
    return path;
  };
  emit notice.Label1->linkActivated("save");
  EXPECT_EQ(asked, 1);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "13900000001\r\n13900000002\r\n");

  // Nothing listed: nothing asked.
  TfrmBlackInfo empty("Quillon-黑名单", "h", "", true);
  empty.ChooseFile = notice.ChooseFile;
  empty.SaveNumbers();
  EXPECT_EQ(asked, 1);
}

TEST(TfrmBlackInfo, Screenshot) {
  TfrmBlackInfo notice("Quillon-黑名单", "您的发送列表中含有以下黑名单号码：",
                       "13900000001,13900000002,13900000003", true);
  testing::SaveAndCheckScreenshot(notice, testing::ScreenshotDir() / "blacklist-notice.png");
}

}  // namespace
}  // namespace quillon
