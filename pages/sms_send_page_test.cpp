// The group-send page's window on the offscreen platform, with fake
// services behind it.
#include "pages/sms_send_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <atomic>
#include <thread>

#include "core/send/send_common.h"
#include "core/send/send_mgr.h"
#include "core/ui/dispatcher.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// The fixture builds the page over fakes: login has the SMS service, settings give 70 characters
// per part and a signature of 0 to 8 characters.
class SmsSendPageTest : public ::testing::Test {
 protected:
  SmsSendPageTest() {
    login_.SMSService = 1;
    login_.HasModule2 = "Y";
    settings_.CharLimit = "70";
    settings_.MarkMin = 0;
    settings_.MarkMax = 8;
  }

  // The fakes read fixture fields through this, so schedule_ and hold_ping_ can change after Make;
  // choose_template_, however, is copied when Make runs and must be set before.
  std::unique_ptr<TfrmSmsSend> Make() {
    TSmsSendController::Services s;
    s.Login = [this] { return login_; };
    s.Settings = [this] { return settings_; };
    // Ping spins while hold_ping_ is true, keeping the page in its checking state for inspection;
    // the flag is atomic because the waiting happens off the test's thread.
    s.Ping = [this](std::stop_token) {
      while (hold_ping_) std::this_thread::sleep_for(1ms);
      return true;
    };
    s.CheckContent = [](std::stop_token, const std::string&) { return TContentCheck{true, "", ""}; };
    s.CheckBalance = [](std::stop_token, std::int64_t) { return TBalanceCheck{true, ""}; };
    s.NewJob = [this] { return std::make_unique<TSMSSendCommon>(MakeSendEnv(login_, settings_)); };
    // The job is kept rather than run; tests finish it by hand with DoFail, DoSucc or
    // OnFailReport.
    s.StartTask = [this](std::unique_ptr<TSMSSendMgr> job) {
      job_ = std::move(job);
      return true;
    };
    // Two marks, which is why cboMark ends up with count 2.
    s.LoadMarks = [] { return std::vector<std::string>{"华彩", "公司"}; };
    s.AddMark = [](const std::string&) { return true; };
    // Every message box text is recorded, and each box answers 1.
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    // navigation_ follows the page's requests: off during checks and while a job runs, back on
    // after a failure.
    s.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    s.RefreshBalance = [] {};
    s.SetGroupSendRunning = [](bool) {};
    s.SetHistoryChanged = [] {};
    s.ClearExcelHandOff = [] {};
    s.ChooseSchedule = [this] { return schedule_; };
    // An empty function here leaves the template button disabled, as the first test expects.
    s.ChooseTemplate = choose_template_;
    auto page = std::make_unique<TfrmSmsSend>(std::move(s), window_);
    page->resize(900, 560);
    return page;
  }
  // Runs the posted work on window_ until done holds; RunUntil returning false fails the test.
  void Drain(const std::function<bool()>& done) { ASSERT_TRUE(window_.RunUntil(done)); }

  QueueDispatcher window_;
  T3GInfo login_;
  TServerSettings settings_;
  std::atomic<bool> hold_ping_{false};
  std::unique_ptr<TSMSSendMgr> job_;
  std::vector<std::string> boxes_;
  std::optional<std::string> schedule_;  // what the schedule dialog gives
  std::function<std::optional<std::string>()> choose_template_;  // the template library
  bool navigation_ = true;
};

TEST_F(SmsSendPageTest, TheContentTabWaitsForTheSegmentLength) {
  auto page = Make();
  page->show();
  EXPECT_FALSE(page->PCSMSContent->isEnabled());
  EXPECT_TRUE(page->lbInfo->isVisible());
  page->ShowContentLimit();
  EXPECT_TRUE(page->PCSMSContent->isEnabled());
  EXPECT_FALSE(page->lbInfo->isVisible());
  EXPECT_EQ(page->PCSMSContent->tabText(0), " 短信内容(70字/条)");
  EXPECT_EQ(page->cboMark->count(), 2);
  // MarkMax 8 from the fixture becomes the signature edit's maxLength.
  EXPECT_EQ(page->cboMark->lineEdit()->maxLength(), 8);
  EXPECT_TRUE(page->btnSendByTime->isEnabled());
  EXPECT_FALSE(page->btnSMSDot->isEnabled());
  EXPECT_TRUE(page->chkAutoSame->isChecked());
  EXPECT_FALSE(page->MenuItem2->isVisible());
  EXPECT_FALSE(page->N2->isVisible());
}

TEST_F(SmsSendPageTest, TemplateButtonPutsTheChosenTextWithTheCaretAtItsEnd) {
  std::optional<std::string> chosen = "中秋快乐，阖家幸福！";
  choose_template_ = [&chosen] { return chosen; };
  auto page = Make();
  page->show();
  page->ShowContentLimit();
  EXPECT_TRUE(page->btnSMSDot->isEnabled());
  page->MemoInput->setPlainText("old");
  QTest::mouseClick(page->btnSMSDot, Qt::LeftButton);
  EXPECT_EQ(page->MemoInput->toPlainText(), "中秋快乐，阖家幸福！");
  // The caret sits after the chosen template's 10 characters, and the count line agrees.
  EXPECT_EQ(page->MemoInput->textCursor().position(), 10);
  EXPECT_EQ(page->lbCount->text(), "内容10字,分1条");
  // Closing the library without a choice leaves the content alone.
  chosen.reset();
  QTest::mouseClick(page->btnSMSDot, Qt::LeftButton);
  EXPECT_EQ(page->MemoInput->toPlainText(), "中秋快乐，阖家幸福！");
}

TEST_F(SmsSendPageTest, TypingUpdatesTheCountAndThePreview) {
  auto page = Make();
  page->show();
  page->ShowContentLimit();
  EXPECT_FALSE(page->lbCount->isVisible());
  QTest::keyClicks(page->MemoInput, "Hello");
  EXPECT_TRUE(page->lbCount->isVisible());
  // Five characters fit in one 70-character part, so the header and footer panel stays hidden.
  EXPECT_EQ(page->lbCount->text(), "内容5字,分1条");
  EXPECT_TRUE(page->MemoBrowse->toPlainText().contains("第1条预览"));
  EXPECT_FALSE(page->pnlHeadAndEnd->isVisible());
  QTest::keyClicks(page->MemoInput, QString(80, QChar('x')));
  // 85 characters exceed 70, so the content splits into two parts and the mark panel appears.
  EXPECT_EQ(page->lbCount->text(), "内容85字,分2条");
  EXPECT_TRUE(page->pnlHeadAndEnd->isVisible());
  EXPECT_TRUE(page->MemoBrowse->toPlainText().contains("(第2/2条)"));
  // Unticking the footer takes the mark out of the preview.
  page->chkFooter->setChecked(false);
  EXPECT_FALSE(page->MemoBrowse->toPlainText().contains("(第2/2条)"));
  page->cboMark->setEditText("公司");
  EXPECT_EQ(page->lbCount->text(), "内容85字,签名4字,分2条");
  // Ctrl+A selects all of the content.
  page->MemoInput->setFocus();
  QTest::keyClick(page->MemoInput, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(page->MemoInput->textCursor().selectedText().size(), 85);
  page->MemoInput->clear();
  // Emptying the content brings Pages back to 0, hiding both the count and the panel.
  EXPECT_FALSE(page->lbCount->isVisible());
  EXPECT_FALSE(page->pnlHeadAndEnd->isVisible());
}

// The count line appears when typing starts, and the waiting line goes
// when the segment length arrives: neither moves the signature row or the
// buttons, where a click aimed at them would land in the content instead.
TEST_F(SmsSendPageTest, NothingOnTheContentTabMovesWhileTyping) {
  auto page = Make();
  page->show();
  const auto places = [&] {
    return testing::PlacesIn(*page, {page->MemoInput, page->cboMark, page->btnSMSCheck, page->btnBrowse, page->btnSend});
  };
  const std::vector<std::string> waiting = places();
  page->ShowContentLimit();
  EXPECT_EQ(places(), waiting) << "when the segment length arrived";
  QTest::keyClicks(page->MemoInput, "Hello");
  ASSERT_TRUE(page->lbCount->isVisible());
  EXPECT_EQ(places(), waiting) << "when typing started";
  page->MemoInput->clear();
  EXPECT_EQ(places(), waiting) << "when the content was emptied";
}

// While the checks run the send buttons are off and the form takes no
// edits: what the user types then cannot reach the job unchecked.
TEST_F(SmsSendPageTest, TheFormIsHeldWhileTheChecksRun) {
  choose_template_ = [] { return std::optional<std::string>("模板"); };
  auto page = Make();
  page->show();
  page->ShowContentLimit();
  page->MemoSendList->setPlainText("13800000002\n13800000001\n13800000002");
  // The count includes the duplicate; it is removed only later, during the send.
  EXPECT_EQ(page->lbListCount->text(), "已选客户: 3");
  page->MemoInput->setPlainText("周末八折");
  page->cboMark->setEditText("华彩");
  // Holding the ping keeps the checks running, so the held state can be inspected.
  hold_ping_ = true;
  QTest::mouseClick(page->btnSend, Qt::LeftButton);
  EXPECT_FALSE(page->btnSend->isEnabled());
  EXPECT_FALSE(page->btnSMSCheck->isEnabled());
  EXPECT_EQ(page->lbTotalCount->text(), kCheckingText);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_FALSE(navigation_);
  // None of these edits may land while the checks run; the asserts below show each was refused.
  QTest::keyClicks(page->MemoInput, " extra");
  QTest::keyClicks(page->cboMark->lineEdit(), "x");
  QTest::keyClicks(page->MemoSendList, "13900000000");
  QTest::mouseClick(page->chkHeader, Qt::LeftButton);
  QTest::mouseClick(page->btnSMSDot, Qt::LeftButton);
  EXPECT_EQ(page->MemoInput->toPlainText(), "周末八折");
  EXPECT_EQ(page->cboMark->currentText(), "华彩");
  EXPECT_EQ(page->MemoSendList->toPlainText(), "13800000002\n13800000001\n13800000002");
  EXPECT_TRUE(page->chkHeader->isChecked());
  EXPECT_FALSE(page->Recipients->isEnabled());
  hold_ping_ = false;
  // Releasing the ping lets the checks finish and hand the job to StartTask.
  Drain([this] { return job_ != nullptr; });
  // The job carries the content as it stood before the refused edits.
  EXPECT_EQ(dynamic_cast<TSMSSendCommon&>(*job_).SendRecord().Content, "周末八折");
  EXPECT_TRUE(page->btnSend->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Navigation stays off while the handed-over job is still running.
  EXPECT_FALSE(navigation_);
  // Free again once the job is handed over.
  EXPECT_FALSE(page->MemoInput->isReadOnly());
  EXPECT_TRUE(page->cboMark->isEnabled());
  EXPECT_TRUE(page->btnSMSDot->isEnabled());
  EXPECT_TRUE(page->Recipients->isEnabled());
  // The list was de-duplicated on the way.
  EXPECT_EQ(page->MemoSendList->toPlainText(), "13800000001\n13800000002");
  EXPECT_EQ(page->lbTotalCount->text(), kSubmittingText);
  job_->DoFail("您的短信提交失败");
  EXPECT_EQ(page->lbTotalCount->text(), "您的短信提交失败");
  // A failure shows in red (255,0,0).
  EXPECT_TRUE(page->lbTotalCount->styleSheet().contains("255,0,0"));
  // A failure keeps the list for the next try.
  EXPECT_EQ(page->MemoSendList->toPlainText(), "13800000001\n13800000002");
  EXPECT_EQ(page->lbListCount->text(), "已选客户: 2");
  EXPECT_TRUE(navigation_);
}

TEST_F(SmsSendPageTest, ATimedSendShowsItsTime) {
  auto page = Make();
  page->show();
  page->ShowContentLimit();
  page->MemoSendList->setPlainText("13800000001");
  page->MemoInput->setPlainText("周末八折");
  schedule_ = "2099-01-02 03:04:05";
  hold_ping_ = true;
  QTest::mouseClick(page->btnSendByTime, Qt::LeftButton);
  // The chosen time shows at once, before the held checks finish.
  EXPECT_EQ(page->lbSCDate->text(), " 定时发送时间：2099-01-02 03:04:05");
  EXPECT_FALSE(page->btnSendByTime->isEnabled());
  hold_ping_ = false;
  Drain([this] { return job_ != nullptr; });
  EXPECT_TRUE(page->btnSendByTime->isEnabled());

  // Closing the dialog without a time clears what the last send showed.
  job_->DoFail("x");
  schedule_.reset();
  page->MemoSendList->setPlainText("13800000001");
  QTest::mouseClick(page->btnSendByTime, Qt::LeftButton);
  EXPECT_EQ(page->lbSCDate->text(), "");
}

// What the Excel hand-off and the address book give the page shows in it.
TEST_F(SmsSendPageTest, HandedOverNumbersAndContentShow) {
  auto page = Make();
  page->show();
  page->ShowContentLimit();
  // The handed-over text uses "\r\n"; the edit shows "\n", while the form keeps the original text.
  page->Controller().SetNumbers("13800000001\r\n13800000002");
  page->Controller().SetContent("周末八折");
  EXPECT_EQ(page->MemoSendList->toPlainText(), "13800000001\n13800000002");
  EXPECT_EQ(page->lbListCount->text(), "已选客户: 2");
  EXPECT_EQ(page->MemoInput->toPlainText(), "周末八折");
  EXPECT_EQ(page->lbCount->text(), "内容4字,分1条");
  EXPECT_EQ(page->Controller().Form().Numbers, "13800000001\r\n13800000002");
}

TEST_F(SmsSendPageTest, AnIllegalWordIsSelected) {
  auto page = Make();
  page->show();
  page->ShowContentLimit();
  page->MemoInput->setPlainText("周末赌博八折");
  page->Controller().Form().Mark.clear();
  // The word found by FindIllegalWord comes back selected in the content.
  page->FocusContent(FindIllegalWord("周末赌博八折", "赌博,发票"));
  EXPECT_EQ(page->MemoInput->textCursor().selectedText(), "赌博");
}

TEST_F(SmsSendPageTest, Screenshot) {
  auto page = Make();
  page->show();
  page->ShowContentLimit();
  page->MemoSendList->setPlainText("13800000001\n13800000002\n13800000003");
  page->cboMark->setEditText("华彩");
  std::string text = "尊敬的客户：本周末全场八折，会员另享九五折，欢迎到店选购。";
  while (QString::fromStdString(text).size() < 150) text += "活动时间为周六上午九点至周日晚上九点，详情请咨询门店。";
  page->MemoInput->setPlainText(QString::fromStdString(text));
  // The ping is not held, so the checks run straight through to StartTask.
  QTest::mouseClick(page->btnSend, Qt::LeftButton);
  Drain([this] { return job_ != nullptr; });
  job_->DoSucc({});
  EXPECT_EQ(page->lbTotalCount->text(), kSubmittedText);
  // A successful submit shows in green (0,128,0).
  EXPECT_TRUE(page->lbTotalCount->styleSheet().contains("0,128,0"));
  EXPECT_TRUE(page->lbCount->text().endsWith("分3条")) << page->lbCount->text().toStdString();
  EXPECT_TRUE(page->pnlHeadAndEnd->isVisible());
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "group-send-page.png");
}

// After a failed send the status line says, whole and in red, what was
// submitted, what stays in the list and what is uncertain.
TEST_F(SmsSendPageTest, AFailedSendScreenshot) {
  auto page = Make();
  page->show();
  page->ShowContentLimit();
  page->MemoSendList->setPlainText("13800000001\n13800000002\n13800000003");
  page->cboMark->setEditText("华彩");
  page->MemoInput->setPlainText("尊敬的客户：本周末全场八折，会员另享九五折，欢迎到店选购。");
  QTest::mouseClick(page->btnSend, Qt::LeftButton);
  Drain([this] { return job_ != nullptr; });
  TSendReport report;
  report.Message = std::string(kSendFailedText) + "：" + kSendNotLeftText;
  // Large counts make the status run over several lines; the label must word-wrap and show them
  // whole.
  report.SentNumbers = 100000;
  report.UncertainNumbers = 100000;
  report.NotSentNumbers = 1;
  report.NotSent = "13800000003";
  job_->OnFailReport(report);
  // The layout needs an event pass to make room before the texts are checked.
  QApplication::processEvents();  // the layout makes room for the lines
  EXPECT_EQ(page->lbTotalCount->text().toStdString(), SendFailureStatus(report));
  EXPECT_TRUE(page->lbTotalCount->styleSheet().contains("255,0,0"));
  // Only the number reported as not sent stays in the list for the next try.
  EXPECT_EQ(page->MemoSendList->toPlainText(), "13800000003");
  testing::ExpectTextsWhole(*page);
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "group-send-page-failed.png");
}

}  // namespace
}  // namespace quillon
