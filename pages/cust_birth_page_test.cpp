// The birthday page's window on the offscreen platform, over a small
// customer database with the provider faked.
#include "pages/cust_birth_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextCursor>
#include <QToolTip>

#include "core/ui/dispatcher.h"
#include "qt_test_support.h"
#include "screenshot_check.h"
#include "send_test_support.h"

namespace quillon {
namespace {

// Three customers whose birthday is today (25 December) and one whose
// birthday is in May.
class CustBirthPageTest : public ::testing::Test {
 protected:
  CustBirthPageTest() : db_(folder_.Open()) {
    db_.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (1, 0, '老客户')");
    for (auto [name, number, birth] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"张三", "13800000001", "1980-12-25"},
             {"李四", "13800000002", "1975-12-25"},
             {"王五", "13800000003", "1990-12-25"},
             {"赵六", "13800000004", "1980-05-06"}}) {
      db_.Execute("insert into t_PhoneList (GroupID, Cust_name, PhoneNum, Cust_Birth, Cust_Comp) values (1, ?, ?, ?, ?)",
                  {name, number, birth, "华彩商贸"});
    }
  }

  std::unique_ptr<TFrmSMSCustBirth> Make() {
    TCustBirthController::Services s;
    s.Login = [] {
      T3GInfo login;
      login.SMSService = 1;
      return login;
    };
    s.Settings = [] { return TServerSettings{}; };
    s.Clock = [] { return TLocalTime{2026, 12, 25, 9, 0, 0}; };
    s.Db = [this] { return &db_; };
    s.OpenWorkerDb = [this] { return folder_.Open(); };
    s.CheckBlacklist = [](std::stop_token, const std::vector<std::string>&) { return TBlacklistCheck{true, "", ""}; };
    s.CheckContent = [](std::stop_token, const std::string&) { return TContentCheck{true, "", ""}; };
    s.LoadMarks = [] { return std::vector<std::string>{"华彩"}; };
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    auto page = std::make_unique<TFrmSMSCustBirth>(std::move(s), window_);
    page->resize(1000, 620);
    Settle(*page);
    return page;
  }
  // Until the search under way has shown its rows.
  void Settle(TFrmSMSCustBirth& page) {
    ASSERT_TRUE(window_.RunUntil([&] { return !page.Controller().Checking(); }));
  }

  testing::UserFolder folder_;
  db::Connection db_;
  QueueDispatcher window_;
  std::vector<std::string> boxes_;
};

TEST_F(CustBirthPageTest, InsertsALabelAtTheCaret) {
  auto page = Make();
  page->MemoInput->setPlainText("祝生日快乐");
  QTextCursor cursor = page->MemoInput->textCursor();
  cursor.setPosition(1);
  page->MemoInput->setTextCursor(cursor);
  page->cboInsertLabel->setCurrentIndex(1);
  emit page->cboInsertLabel->activated(1);
  EXPECT_EQ(page->MemoInput->toPlainText(), "祝{客户名称}生日快乐");
  EXPECT_EQ(page->cboInsertLabel->currentIndex(), 0);
  EXPECT_EQ(page->MemoInput->textCursor().position(), page->MemoInput->toPlainText().size());

  // A selection is replaced.
  cursor.setPosition(0);
  cursor.setPosition(1, QTextCursor::KeepAnchor);
  page->MemoInput->setTextCursor(cursor);
  emit page->cboInsertLabel->activated(8);
  EXPECT_EQ(page->MemoInput->toPlainText(), "{生日日期}{客户名称}生日快乐");
  EXPECT_EQ(page->Controller().Content(), "{生日日期}{客户名称}生日快乐");
}

TEST_F(CustBirthPageTest, CountsTheTickedCustomers) {
  auto page = Make();
  page->show();
  ASSERT_EQ(page->GridModel->rowCount(), 3);
  EXPECT_EQ(page->GridModel->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "所在分组");
  EXPECT_TRUE(page->cxGrid->isColumnHidden(6));
  EXPECT_EQ(page->lbSelectInfo->text(), "");
  QTest::mouseClick(page->chkSelectALL, Qt::LeftButton);
  EXPECT_EQ(page->lbSelectInfo->text(), "已选择：3");
  EXPECT_EQ(page->GridModel->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  page->GridModel->setData(page->GridModel->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_EQ(page->lbSelectInfo->text(), "已选择：2");
  QTest::mouseClick(page->chkSelectALL, Qt::LeftButton);
  EXPECT_EQ(page->lbSelectInfo->text(), "");
  EXPECT_EQ(page->Controller().TickedCount(), 0);

  // A new search (today to 180 days on: the May birthday too) unticks
  // "全选 / 全不选"; the current row stays on its customer.
  QTest::mouseClick(page->chkSelectALL, Qt::LeftButton);
  page->cxGrid->setCurrentIndex(page->GridModel->index(2, 1));
  QTest::mouseClick(page->btnQuery, Qt::LeftButton);
  Settle(*page);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(page->chkSelectALL->isChecked());
  EXPECT_EQ(page->GridModel->rowCount(), 4);
  EXPECT_EQ(page->lbSelectInfo->text(), "");
  EXPECT_EQ(page->cxGrid->currentIndex().row(), 2);
}

TEST_F(CustBirthPageTest, PreviewTabShowsTheGreetings) {
  auto page = Make();
  page->show();
  EXPECT_EQ(page->DateBegin->date(), QDate(2026, 12, 25));
  EXPECT_EQ(page->DateEnd->date(), QDate(2027, 6, 23));
  EXPECT_EQ(page->cboCustGrp->itemText(0), kBirthAllGroups);
  EXPECT_FALSE(page->pnlReplace->isVisible());
  QTest::mouseClick(page->chkSelectALL, Qt::LeftButton);
  page->MemoInput->setPlainText("{客户名称}，祝您生日快乐，{公司名称}全体同仁敬上");
  page->cboMark->setEditText("华彩");
  QTest::mouseClick(page->btnBrowse, Qt::LeftButton);
  ASSERT_TRUE(window_.RunUntil([&] { return !page->Controller().Checking(); }));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(page->PCBottom->tabText(0), "内容预览(3)");
  EXPECT_EQ(page->PCBottom->currentWidget(), page->PCBrowser);
  ASSERT_EQ(page->PreviewModel->rowCount(), 3);
  EXPECT_EQ(page->PreviewModel->index(0, 2).data().toString(), "张三，祝您生日快乐，华彩商贸全体同仁敬上[华彩]");
  QApplication::processEvents();
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "birthday-page-preview.png");

  QTest::mouseClick(page->btnViewClear, Qt::LeftButton);
  EXPECT_EQ(page->PCBottom->tabText(0), "内容预览");
  EXPECT_EQ(page->PreviewModel->rowCount(), 0);
}

// A name or greeting longer than its cell ends in "…" there, in the
// result grid and in the preview; resting the mouse on it shows it whole.
// A number is never cut off and has no tooltip.
TEST_F(CustBirthPageTest, CutOffNamesAndGreetingsReadWholeInTheirTooltips) {
  db_.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (2, 0, '华东区重点合作伙伴客户')");
  db_.Execute("insert into t_PhoneList (GroupID, Cust_name, PhoneNum, Cust_Birth, Cust_Comp) values (2, ?, ?, ?, ?)",
              {"欧阳司马长风", "13800000005", "1985-12-25", "华彩商贸集团股份有限公司上海浦东第二分公司"});
  auto page = Make();
  page->show();
  int row = -1;
  for (int r = 0; r < page->GridModel->rowCount(); ++r) {
    if (page->GridModel->index(r, 3).data().toString() == "13800000005") row = r;
  }
  ASSERT_GE(row, 0);
  page->GridModel->setData(page->GridModel->index(row, 0), Qt::Checked, Qt::CheckStateRole);
  page->MemoInput->setPlainText("亲爱的{客户名称}，在这特别的日子里，{公司名称}全体同仁祝您生日快乐，万事如意，"
                                "身体健康，阖家幸福！\n回复TD退订");
  QTest::mouseClick(page->btnBrowse, Qt::LeftButton);
  ASSERT_TRUE(window_.RunUntil([&] { return !page->Controller().Checking(); }));
  ASSERT_EQ(page->PreviewModel->rowCount(), 1) << (boxes_.empty() ? "" : boxes_.back());
  QApplication::processEvents();

  for (int column : {1, 2, 5}) {
    SCOPED_TRACE(column);
    testing::ExpectWholeInTooltip(*page->cxGrid, page->GridModel->index(row, column));
  }
  for (int column : {1, 2}) {
    SCOPED_TRACE(column);
    testing::ExpectWholeInTooltip(*page->lvView, page->PreviewModel->index(0, column));
  }
  EXPECT_FALSE(page->GridModel->index(row, 3).data(Qt::ToolTipRole).isValid()) << "a number is never cut off";
  EXPECT_FALSE(page->PreviewModel->index(0, 0).data(Qt::ToolTipRole).isValid());

  QWidget* shown = testing::RestOn(*page->lvView, page->PreviewModel->index(0, 2));
  ASSERT_NE(shown, nullptr);
  testing::SaveAndCheckScreenshot(*shown, testing::ScreenshotDir() / "birthday-page-preview-tooltip.png");
  QToolTip::hideText();
}

// From the first check of a preview (or a send) until it stands, the page
// takes no change: every control that changes what the checks read is off,
// the ticks greyed, the greeting read-only, and an edit that reaches a
// widget anyway is put back; then all of it is the user's again.
TEST_F(CustBirthPageTest, TakesNoChangeWhileItsChecksRun) {
  auto page = Make();
  page->show();
  QTest::mouseClick(page->chkSelectALL, Qt::LeftButton);
  page->MemoInput->setPlainText("{客户名称}生日快乐");
  page->cboMark->setEditText("华彩");
  // The blacklist check's answer waits in the window's queue.
  QTest::mouseClick(page->btnBrowse, Qt::LeftButton);
  ASSERT_TRUE(page->Controller().FormLocked());
  const std::vector<QWidget*> held = {page->DateBegin, page->DateEnd,      page->cboCustGrp,     page->btnQuery,
                                      page->chkFilter, page->chkSelectALL, page->btnClear,       page->cboInsertLabel,
                                      page->cboMark,   page->btnBlackCheck, page->btnBrowse,     page->btnSend,
                                      page->btnSendByTime, page->btnViewClear, page->btnReplace, page->edtReplace};
  for (QWidget* w : held) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(page->MemoInput->isReadOnly());
  const QModelIndex tick = page->GridModel->index(0, 0);
  EXPECT_FALSE(page->GridModel->flags(tick) & Qt::ItemIsEnabled);
  QApplication::processEvents();
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "birthday-page-held.png");

  EXPECT_FALSE(page->GridModel->setData(tick, Qt::Unchecked, Qt::CheckStateRole));
  page->MemoInput->setPlainText("新年好");
  page->cboMark->setEditText("别家");
  page->chkFilter->setChecked(true);
  QApplication::processEvents();
  EXPECT_EQ(page->MemoInput->toPlainText(), "{客户名称}生日快乐");
  EXPECT_EQ(page->cboMark->currentText(), "华彩");
  EXPECT_FALSE(page->chkFilter->isChecked());
  EXPECT_EQ(page->GridModel->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

  ASSERT_TRUE(window_.RunUntil([&] { return !page->Controller().Checking(); }));
  EXPECT_FALSE(page->Controller().FormLocked());
  EXPECT_EQ(page->PreviewModel->rowCount(), 3);
  EXPECT_EQ(page->PreviewModel->index(0, 2).data().toString(), "张三生日快乐[华彩]");
  for (QWidget* w : held) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_FALSE(page->MemoInput->isReadOnly());
  EXPECT_TRUE(page->GridModel->flags(tick) & Qt::ItemIsEnabled);
}

// At the page's smallest size every title and caption has its room: the
// company names lie beside the grid's scroll bar (a long result shows it),
// not behind it, and the send buttons' captions are not squeezed.
TEST_F(CustBirthPageTest, TextsHaveTheirRoomAtTheSmallestSize) {
  auto page = Make();
  page->cxGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  page->resize(page->minimumSizeHint());
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  QApplication::processEvents();

  const QHeaderView* header = page->cxGrid->horizontalHeader();
  const int company = 5;
  ASSERT_EQ(page->GridModel->headerData(company, Qt::Horizontal, Qt::DisplayRole).toString(), "公司名称");
  EXPECT_LE(header->sectionViewportPosition(company) + header->sectionSize(company),
            page->cxGrid->viewport()->width());
  EXPECT_GE(header->sectionSize(company), header->sectionSizeHint(company));
  // A caption has at least a character's room on either side.
  for (QPushButton* button : {page->btnBrowse, page->btnSend, page->btnSendByTime}) {
    SCOPED_TRACE(button->text().toStdString());
    const QFontMetrics metrics = button->fontMetrics();
    EXPECT_GE(button->width() - metrics.horizontalAdvance(button->text()), 2 * metrics.horizontalAdvance(QChar(0x4E00)));
  }
  EXPECT_LE(page->minimumSizeHint().width(), 960) << "wider than the main window's page area";
}

}  // namespace
}  // namespace quillon
