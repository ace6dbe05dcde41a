/*
 * Exercises the SMS history page against a mixed fixture database. Each test builds the page
 * through Page(), which wires the controller's services to the fixture's folder, a fixed clock,
 * its status names and a message box that only records its text. The test then shows the page and
 * waits until both the rows model and the controller are idle. After that it drives the grid,
 * filter bar, detail column and the lock and reload calls, and checks labels, button states, drawn
 * colours and the details memo. The fixture owns the page and resets it first, because the page
 * refers to the fixture's dispatcher and status names.
 */
#include "app/history/sms_history_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <memory>

#include "core/config/status_names.h"
#include "gui/line_list_edit.h"
#include "gui/qt_dispatcher.h"
#include "gui/query_rows_model.h"
#include "core/db/sent_journal.h"
#include "history_fixture.h"
#include "screenshot_check.h"
#include "send_test_support.h"
#include "scratch_home.h"

namespace quillon {
namespace {

// Shared setup: one user folder with the mixed fixture written into both its database and its
// files, plus the page built from it.
class HistoryPageTest : public ::testing::Test {
 protected:
  HistoryPageTest() {
    // Fills the status-name list that reaches the page through Services::StatusNames with two
    // codes.
    names_.Replace({{"1", "发送失败"}, {"2", "等待发送"}});
    // db_ is already open here, because member initializers run before the constructor body.
    testing::WriteMixedFixture(db_, folder_.dir());
  }
  // Destroys the page before the names, dispatcher and folder that its controller points into.
  ~HistoryPageTest() override { page_.reset(); }

  // Each call builds a fresh page and replaces any earlier one. OpenWorkerDb opens a new
  // connection on each call, the clock is pinned so date text is stable, and the message box
  // always answers 1 after recording the text in messages_.
  TfrmSMSHistory& Page() {
    TSMSHistoryController::Services s;
    s.OpenWorkerDb = [this] { return folder_.Open(); };
    s.UserDir = folder_.dir();
    s.Clock = [] { return testing::FixtureNow(); };
    s.StatusNames = &names_;
    s.MsgBox = [this](const std::string& text, int, int) {
      messages_.push_back(text);
      return 1;
    };
    page_ = std::make_unique<TfrmSMSHistory>(std::move(s), dispatcher_);
    // A fixed size keeps the cell rectangles used for clicks, pixel reads and screenshots the same
    // from run to run.
    page_->resize(980, 620);
    // The page must be shown so that its viewport can be grabbed and clicked.
    page_->show();
    return *page_;
  }
  // Shows the page and waits for its list and the current row's details.
  bool ShowAndWait(TfrmSMSHistory& page, bool changed = false) {
    page.ShowPage(changed);
    return Idle(page);
  }
  // Both flags must be clear: the rows model finished its query and the controller finished
  // loading details. This returns false after 10 s, so callers ASSERT on it.
  bool Idle(TfrmSMSHistory& page) {
    return QTest::qWaitFor([&] { return !page.Rows().IsLoading() && !page.Controller().Busy(); }, 10000);
  }
  // Linear search on the "ID" column. It returns -1 when no row has that ID, which then yields an
  // invalid model index.
  int RowOf(TfrmSMSHistory& page, const std::string& id) {
    for (int r = 0; r < page.Rows().RowCount(); ++r) {
      if (page.Rows().Text(r, "ID") == id) return r;
    }
    return -1;
  }
  // Clicks the centre of the cell on the grid's viewport, where the view receives mouse events.
  void Click(TfrmSMSHistory& page, int row, int column) {
    const QRect cell = page.GridSMSLogDB->visualRect(page.Rows().index(row, column));
    QTest::mouseClick(page.GridSMSLogDB->viewport(), Qt::LeftButton, {}, cell.center());
  }

  testing::UserFolder folder_;
  // Relies on folder_ being declared first, so the folder exists when it is opened.
  db::Connection db_ = folder_.Open();
  TStatusNameList names_;
  QtDispatcher dispatcher_;
  std::vector<std::string> messages_;
  std::unique_ptr<TfrmSMSHistory> page_;
};

TEST_F(HistoryPageTest, TheListItsFooterAndTheFirstRowsDetails) {
  TfrmSMSHistory& page = Page();
  ASSERT_TRUE(ShowAndWait(page));
  // The fixture holds 7 records, and their failure counts add up to the 5 shown in the footer.
  ASSERT_EQ(page.Rows().RowCount(), 7);
  EXPECT_EQ(page.lbFooter->text(), QStringLiteral("共 7 条记录    失败个数合计：5"));
  EXPECT_EQ(page.CurrentRow(), 0);
  EXPECT_EQ(page.lbTime->text(), QStringLiteral("(2024-05-15 09:45:00)"));
  EXPECT_EQ(page.MemoLog->lineText(0), QStringLiteral("[发送内容]"));
  EXPECT_TRUE(page.lbSendTotal->text().isEmpty());
  const QStringList captions = {"发送类型", "短信内容", "发送时间", "发送个数", "成功个数", "失败个数", "未处理", "详细"};
  for (int c = 0; c < captions.size(); ++c) EXPECT_EQ(page.Rows().headerData(c, Qt::Horizontal).toString(), captions[c]);

  // A marketing group: details shown, no resend, no export.
  EXPECT_TRUE(page.btnDetails->isVisibleTo(&page));
  EXPECT_FALSE(page.btnSendAgain->isEnabled());
  EXPECT_FALSE(page.btnExport->isEnabled());
  // An older group send with a failure.
  page.GridSMSLogDB->setCurrentIndex(page.Rows().index(RowOf(page, "1"), 0));
  ASSERT_TRUE(Idle(page));
  EXPECT_TRUE(page.btnSendAgain->isEnabled());
  EXPECT_TRUE(page.btnExport->isEnabled());
  EXPECT_FALSE(page.btnDetails->isVisibleTo(&page));
  EXPECT_EQ(page.MemoLog->lineText(page.MemoLog->lineCount() - 2), QStringLiteral("13800000002"));
}

TEST_F(HistoryPageTest, FailureRowsAreDrawnInTheFailureStyle) {
  TfrmSMSHistory& page = Page();
  ASSERT_TRUE(ShowAndWait(page));
  // Removes the selection and the current cell, so that the highlight does not cover the
  // background colour being sampled.
  page.GridSMSLogDB->clearSelection();
  page.GridSMSLogDB->setCurrentIndex({});
  const QImage image = page.GridSMSLogDB->viewport()->grab().toImage();
  const auto colour_of = [&](const std::string& id) {
    const QRect cell = page.GridSMSLogDB->visualRect(page.Rows().index(RowOf(page, id), 3));
    // Samples 2 px inside the left edge of the cell, at mid-height, to stay clear of the drawn
    // text.
    return image.pixelColor(cell.left() + 2, cell.center().y());
  };
  EXPECT_EQ(colour_of("G-MKT"), QColor(0xFF, 0xFF, 0x80));
  EXPECT_EQ(colour_of("1"), QColor(0xFF, 0xFF, 0x80));
  EXPECT_NE(colour_of("G-WAP"), QColor(0xFF, 0xFF, 0x80));
  // This row is marked through its foreground colour rather than the background; row "2" carries
  // no foreground role at all.
  EXPECT_EQ(page.Rows().index(RowOf(page, "G-GRP"), 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0, 0));
  EXPECT_FALSE(page.Rows().index(RowOf(page, "2"), 0).data(Qt::ForegroundRole).isValid());
}

TEST_F(HistoryPageTest, TheDetailButtonsMenuForAGroupAndTheMessageForOthers) {
  TfrmSMSHistory& page = Page();
  ASSERT_TRUE(ShowAndWait(page));
  // Group rows open the popDetail menu from the detail column, and the click also makes that row
  // current.
  Click(page, RowOf(page, "G-GRP"), TfrmSMSHistory::kDetailColumn);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.popDetail->isVisible(); }, 3000));
  EXPECT_EQ(page.CurrentRow(), RowOf(page, "G-GRP"));
  page.popDetail->close();
  EXPECT_TRUE(messages_.empty());

  // Row "2" is not a group row, so the click goes through MsgBox instead of the menu.
  Click(page, RowOf(page, "2"), TfrmSMSHistory::kDetailColumn);
  EXPECT_EQ(messages_, std::vector<std::string>{"彩信发送，个性化发送、数据营销和生日短信请您查看本地详细信息！"});
  EXPECT_FALSE(page.popDetail->isVisible());
}

TEST_F(HistoryPageTest, TheProgressBarShowsOnlyWhileWorkRuns) {
  TfrmSMSHistory& page = Page();
  // A negative position leaves the bar at 0, and a visible bar is 18 px high.
  page.ShowHistoryProgress(-5, 10, true);
  EXPECT_EQ(page.ProBarSend->height(), 18);
  EXPECT_EQ(page.ProBarSend->value(), 0);
  page.ShowHistoryProgress(4, 10, true);
  EXPECT_EQ(page.ProBarSend->value(), 4);
  page.ShowHistoryProgress(4, 10, false);
  // Hiding works by collapsing the bar to zero height.
  EXPECT_EQ(page.ProBarSend->height(), 0);
}

TEST_F(HistoryPageTest, ShowingAgainReadsTheListOnlyAfterSends) {
  TfrmSMSHistory& page = Page();
  ASSERT_TRUE(ShowAndWait(page));
  page.GridSMSLogDB->setCurrentIndex(page.Rows().index(RowOf(page, "3"), 0));
  // This record is added behind the page's back, after the list was read.
  testing::InsertOld(db_, {9, "GroupSend", "刚发的", "2024-05-15 09:50:00", 1, 0});
  // ShowPage(false) keeps the list it already has, so the new record does not appear yet.
  ASSERT_TRUE(ShowAndWait(page));
  EXPECT_EQ(page.Rows().RowCount(), 7);
  // ShowPage(true) reads the list again and picks up the 8th record.
  ASSERT_TRUE(ShowAndWait(page, true));
  EXPECT_EQ(page.Rows().RowCount(), 8);
  // The row the user was on stays the current one.
  EXPECT_EQ(page.Rows().Text(page.CurrentRow(), "ID"), "3");
}

TEST_F(HistoryPageTest, TheFilterBarFindsByKindAndContent) {
  TfrmSMSHistory& page = Page();
  ASSERT_TRUE(ShowAndWait(page));
  EXPECT_FALSE(page.pnlDate->isVisibleTo(&page));
  // Time choice 3 shows the date panel, and choice 0 hides it again.
  page.cboTime->setCurrentIndex(3);
  EXPECT_TRUE(page.pnlDate->isVisibleTo(&page));
  page.cboTime->setCurrentIndex(0);
  page.cboType->setCurrentIndex(1);  // 短信发送
  QTest::mouseClick(page.btnFind, Qt::LeftButton);
  ASSERT_TRUE(Idle(page));
  EXPECT_EQ(page.Rows().RowCount(), 2);
  page.cboType->setCurrentIndex(0);
  page.edtContent->setText(QStringLiteral("满100"));
  // Return in the content box runs the same search as the Find button.
  QTest::keyClick(page.edtContent, Qt::Key_Return);
  ASSERT_TRUE(Idle(page));
  ASSERT_EQ(page.Rows().RowCount(), 1);
  EXPECT_EQ(page.Rows().Text(0, "ID"), "G-GRP");
  EXPECT_EQ(page.lbFooter->text(), QStringLiteral("共 1 条记录    失败个数合计：1"));
}

TEST_F(HistoryPageTest, AQueryThatFailsSaysSoInsteadOfAnEmptyList) {
  // Dropping the view makes the page's list query fail.
  db_.Execute("drop table v_SMS_SendNew");
  // The log is captured before the page exists, so the failure's entry lands in it.
  testing::ScopedErrorLog log(folder_.dir() + "Error.Log");
  TfrmSMSHistory& page = Page();
  ASSERT_TRUE(ShowAndWait(page));
  EXPECT_EQ(page.Rows().RowCount(), 0);
  EXPECT_TRUE(page.lbSendTotal->text().startsWith(QStringLiteral("历史日志查询失败："))) << page.lbSendTotal->text().toStdString();
  EXPECT_TRUE(page.lbSendTotal->text().contains(QStringLiteral("v_SMS_SendNew")));
  // The error is written both to the status label and to Error.Log in the user folder.
  EXPECT_NE(log.Text().find("v_SMS_SendNew"), std::string::npos);
}

// While a resend runs through the agent its tabs stay put and "重  发"
// stays grey, whatever row the user moves to.
TEST_F(HistoryPageTest, ALockedPageHoldsItsTabsAndTheResendButton) {
  TfrmSMSHistory& page = Page();
  ASSERT_TRUE(ShowAndWait(page));
  page.GridSMSLogDB->setCurrentIndex(page.Rows().index(RowOf(page, "1"), 0));
  ASSERT_TRUE(Idle(page));
  ASSERT_TRUE(page.btnSendAgain->isEnabled());
  // Locking disables the resend button and the tab bar but leaves the status memo usable.
  page.LockHistoryForSend(true);
  EXPECT_FALSE(page.btnSendAgain->isEnabled());
  EXPECT_FALSE(page.PCLog->tabBar()->isEnabled());
  EXPECT_TRUE(page.MemoStatus->isEnabled());
  // Changing rows while locked does not re-enable the resend button.
  page.GridSMSLogDB->setCurrentIndex(page.Rows().index(RowOf(page, "4"), 0));
  ASSERT_TRUE(Idle(page));
  EXPECT_FALSE(page.btnSendAgain->isEnabled());
  page.LockHistoryForSend(false);
  EXPECT_TRUE(page.btnSendAgain->isEnabled());
  EXPECT_TRUE(page.PCLog->tabBar()->isEnabled());
}

// The list read again after a resend keeps the resend's status line while
// its rows come back; the user's next row change clears it.
TEST_F(HistoryPageTest, AReloadAfterAResendKeepsItsStatusLine) {
  TfrmSMSHistory& page = Page();
  ASSERT_TRUE(ShowAndWait(page));
  // The status kind decides the label's colour; kSucc shows as the success colour checked below.
  page.ReloadHistory("您的短信已经提交成功", THistoryStatusKind::kSucc);
  ASSERT_TRUE(Idle(page));
  EXPECT_EQ(page.Rows().RowCount(), 7);
  EXPECT_EQ(page.lbTotalCount->text(), QStringLiteral("您的短信已经提交成功"));
  EXPECT_TRUE(page.lbTotalCount->styleSheet().contains("#008000"));
  // A row change the user makes clears the resend status line.
  page.GridSMSLogDB->setCurrentIndex(page.Rows().index(2, 0));
  EXPECT_TRUE(page.lbTotalCount->text().isEmpty());
}

// A send cut off by closing the program: its details say why it lists no
// number and cannot be resent.
TEST_F(HistoryPageTest, AnInterruptedSendExplainsItselfInTheDetails) {
  testing::InsertNew(db_, {"m-cut", "G-CUT", "GroupSend", "今晚八点开播", "2024-05-15 09:50:00", 1, 0, 1, 0, 3});
  TfrmSMSHistory& page = Page();
  ASSERT_TRUE(ShowAndWait(page));
  page.GridSMSLogDB->setCurrentIndex(page.Rows().index(RowOf(page, "G-CUT"), 0));
  ASSERT_TRUE(Idle(page));
  // The memo's plain text uses "\n", so the CRLF line ends in kInterruptedText are normalised
  // before searching for it.
  EXPECT_TRUE(page.MemoLog->toPlainText().contains(QString::fromUtf8(kInterruptedText).replace("\r\n", "\n")))
      << page.MemoLog->toPlainText().toStdString();
  EXPECT_FALSE(page.btnSendAgain->isEnabled());
  testing::SaveAndCheckScreenshot(page, testing::ScreenshotDir() / "sms-history-interrupted.png");
}

// A birthday send that died after it submitted its second greeting, before
// the answer, left that number in its journal without an outcome, and its
// row without counts: the record's details list it apart as uncertain, and
// its row counts it with the numbers not known to be sent.
TEST_F(HistoryPageTest, ARecordShowsWhatItsSendLeftInItsJournal) {
  // Makes record 4 look like a send that recorded no successes, with its two numbers both counted
  // as failures.
  db_.Execute("update v_SMS_Send set cnt_Success = 0, cnt_Fail = 2 where ID = 4");
  // The journal has a header line for record 4 and one '+' line for a number submitted without an
  // outcome.
  testing::WriteSmsFile(folder_.dir(), "birth1.lst.journal",
                        JournalLine('#', "4\tbirth1.lst\tb7e1") + JournalLine('+', "13800000052"));
  TfrmSMSHistory& page = Page();
  ASSERT_TRUE(ShowAndWait(page));
  page.GridSMSLogDB->setCurrentIndex(page.Rows().index(RowOf(page, "4"), 0));
  ASSERT_TRUE(Idle(page));
  // Loading the details also reads the list again with the record's journal counts, so a second
  // wait is needed.
  ASSERT_TRUE(Idle(page));  // the list read again with the record's counts
  const int row = RowOf(page, "4");
  ASSERT_GE(row, 0);
  EXPECT_EQ(page.Rows().Text(row, "SuccMobiles"), "1");
  EXPECT_EQ(page.Rows().Text(row, "FailMobiles"), "1");
  const QString details = page.MemoLog->toPlainText();
  EXPECT_TRUE(details.contains(QStringLiteral("[结果不确定] = 1 个\n定时: 2024-05-15\n名称: 王五")))
      << details.toStdString();
  EXPECT_TRUE(details.contains(QStringLiteral("[成功号码] = 1 个"))) << details.toStdString();
  EXPECT_FALSE(details.contains(QStringLiteral("[失败号码]"))) << details.toStdString();
  // The footer total stays 5, because the journal moves one of record 4's two failures into the
  // success count.
  EXPECT_EQ(page.lbFooter->text(), QStringLiteral("共 7 条记录    失败个数合计：5"));
  testing::SaveAndCheckScreenshot(page, testing::ScreenshotDir() / "sms-history-journal-folded.png");
}

// Captures the page with the older group send selected, so that its details and enabled buttons
// appear.
TEST_F(HistoryPageTest, Screenshot) {
  TfrmSMSHistory& page = Page();
  ASSERT_TRUE(ShowAndWait(page));
  page.GridSMSLogDB->setCurrentIndex(page.Rows().index(RowOf(page, "1"), 0));
  ASSERT_TRUE(Idle(page));
  testing::SaveAndCheckScreenshot(page, testing::ScreenshotDir() / "sms-history.png");
}

}  // namespace
}  // namespace quillon
