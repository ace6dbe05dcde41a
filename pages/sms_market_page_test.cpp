// The marketing page's window on the offscreen platform, with fake
// services behind it.
#include "pages/sms_market_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/send/send_common.h"
#include "core/send/send_mgr.h"
#include "core/ui/dispatcher.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

constexpr const char* kFetched =
    "13912345601\r\n13912345602\r\n13912345603\r\n13912345604\r\n13912345605\r\n13912345606";

// Fixture that builds the page on fake services. The fakes write into the fixture's fields (job_,
// boxes_, navigation_) so each test can check what the page asked for.
class SmsMarketPageTest : public ::testing::Test {
 protected:
  // Login and Settings hand these values back on every call. CharLimit "70" is the page size that
  // TwoPageText goes past.
  SmsMarketPageTest() {
    login_.SMSService = 1;
    login_.HasModule2 = "Y";
    settings_.CharLimit = "70";
    settings_.MarkMin = 0;
  }
  // Every fake captures this, so the fixture must outlive the page it returns. Each test keeps the
  // page as a local, which is destroyed first.
  std::unique_ptr<TfrmSMSMarket> Make() {
    TfrmSMSMarket::Services s;
    TSmsSendController::Services& send = s.Market.Send;
    send.Login = [this] { return login_; };
    send.Settings = [this] { return settings_; };
    // Spins while hold_check_ is set and no stop is requested. This holds the page in its checking
    // state until the test clears the flag, and still lets the page cancel the check.
    send.CheckContent = [this](std::stop_token stop, const std::string&) {
      while (hold_check_ && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return TContentCheck{true, "", ""};
    };
    send.CheckBalance = [](std::stop_token, std::int64_t) { return TBalanceCheck{true, ""}; };
    send.NewJob = [this] { return std::make_unique<TSMSSendCommon>(MakeSendEnv(login_, settings_)); };
    // The job is kept, not run, so a test can finish it later with DoSucc and watch the page
    // return to idle.
    send.StartTask = [this](std::unique_ptr<TSMSSendMgr> job) {
      job_ = std::move(job);
      return true;
    };
    send.LoadMarks = [] { return std::vector<std::string>{"华彩"}; };
    send.AddMark = [](const std::string&) { return true; };
    // Records each message and answers 1. The last recorded text is printed when no job arrives.
    send.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    send.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    send.RefreshBalance = [] {};
    send.SetGroupSendRunning = [](bool) {};
    send.SetHistoryChanged = [] {};
    // The fake query returns kFetched whatever the query holds, so any search fills the list with
    // those six numbers.
    s.Market.SelectNumbers = [](const TMarketQuery&) { return std::optional<std::string>(kFetched); };
    s.Provinces = [] { return std::vector<std::string>{"广东", "西藏"}; };
    // Only the first province has cities, so choosing the second one checks that an empty list
    // leaves just the placeholder entry.
    s.Cities = [](const std::string& province) {
      return province == "广东" ? std::vector<std::string>{"广州", "深圳"} : std::vector<std::string>{};
    };
    return std::make_unique<TfrmSMSMarket>(std::move(s), window_);
  }
  static QStringList Items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }
  // 19 copies of a six-character phrase make 114 characters. That is over the CharLimit of 70 set
  // above, so the content needs a second page.
  static std::string TwoPageText() {
    std::string text;
    for (int i = 0; i < 19; ++i) text += "周末全场八折";
    return text;
  }

  T3GInfo login_;
  TServerSettings settings_;
  QueueDispatcher window_;
  std::unique_ptr<TSMSSendMgr> job_;
  std::vector<std::string> boxes_;
  bool navigation_ = true;
  std::atomic<bool> hold_check_{false};  // the content check waits while set
};

// Index 0 of each combo is its placeholder. Choosing a province rebuilds the city list and moves
// the city back to its placeholder at index 0.
TEST_F(SmsMarketPageTest, ProvinceFillsTheCities) {
  auto page = Make();
  EXPECT_EQ(Items(page->cboProvince), (QStringList{"--省份--", "广东", "西藏"}));
  EXPECT_EQ(Items(page->cboCity), QStringList{"--城市--"});
  page->cboProvince->setCurrentIndex(1);
  EXPECT_EQ(Items(page->cboCity), (QStringList{"--城市--", "广州", "深圳"}));
  EXPECT_EQ(page->cboCity->currentIndex(), 0);
  page->cboProvince->setCurrentIndex(2);  // no cities in the table
  EXPECT_EQ(Items(page->cboCity), QStringList{"--城市--"});
  page->cboProvince->setCurrentIndex(0);
  EXPECT_EQ(Items(page->cboCity), QStringList{"--城市--"});
  // The trade is typed while no chooser is there.
  EXPECT_FALSE(page->lbSelectTrade->isVisibleTo(page.get()));
}

// Return in the conditions edit runs the query. The page then shows 6 rows, each masked to the
// first five digits, four stars and the last two.
TEST_F(SmsMarketPageTest, NumbersAreShownMaskedOnly) {
  auto page = Make();
  page->show();
  page->edtConditions->setText(QStringLiteral("餐饮"));
  QTest::keyClick(page->edtConditions, Qt::Key_Return);
  EXPECT_EQ(page->Controller().RecipientCount(), 6);
  EXPECT_EQ(page->lbTotal->text(), QStringLiteral("已选客户: 6"));
  const QAbstractItemModel* model = page->ListNum->model();
  ASSERT_EQ(model->rowCount(), 6);
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("13912****01"));
  // No widget text and no model data shows a fetched number in full.
  const QStringList fetched = QString::fromUtf8(kFetched).split(QStringLiteral("\r\n"));
  // Each fetched number is checked against every row in four model roles and against every label,
  // line edit and plain text edit on the page.
  for (const QString& number : fetched) {
    for (int r = 0; r < model->rowCount(); ++r) {
      for (int role : {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole, Qt::UserRole}) {
        EXPECT_FALSE(model->index(r, 0).data(role).toString().contains(number));
      }
    }
    for (const QLabel* l : page->findChildren<QLabel*>()) EXPECT_FALSE(l->text().contains(number));
    for (const QLineEdit* e : page->findChildren<QLineEdit*>()) EXPECT_FALSE(e->text().contains(number));
    for (const QPlainTextEdit* e : page->findChildren<QPlainTextEdit*>()) {
      EXPECT_FALSE(e->toPlainText().contains(number));
    }
  }
}

// Walks one send from first typing, through the blocked checks and the started job, to a reported
// success.
TEST_F(SmsMarketPageTest, PreviewPanelAndSendButtonWhileSubmitted) {
  auto page = Make();
  page->show();
  page->MemoInput->setPlainText(QStringLiteral("周末全场八折"));
  EXPECT_FALSE(page->pnlHeadAndEnd->isVisible());
  EXPECT_EQ(page->lbCount->text(), QStringLiteral("内容6字,分1条"));
  page->MemoInput->setPlainText(QString::fromStdString(TwoPageText()));
  EXPECT_TRUE(page->pnlHeadAndEnd->isVisible());

  page->edtConditions->setText(QStringLiteral("餐饮"));
  page->btnQuery->click();
  const int chosen = page->ListNum->model()->rowCount();
  // Set before the click so the content check blocks, leaving the page in its checking state while
  // the next lines inspect it.
  hold_check_ = true;
  page->btnSend->click();
  // While the checks run neither the search nor the list tools nor the
  // content take anything.
  EXPECT_FALSE(page->PCCondition->isEnabled());
  EXPECT_FALSE(page->PCRecipients->isEnabled());
  EXPECT_TRUE(page->MemoInput->isReadOnly());
  // Clearing is ignored while submitted: the row count taken before the send must not change.
  QTest::mouseClick(page->btnClear, Qt::LeftButton);
  EXPECT_EQ(page->ListNum->model()->rowCount(), chosen);
  hold_check_ = false;
  // Pumps the queued dispatcher until StartTask has kept the job. On timeout it prints the last
  // message box, which usually says why the send stopped.
  ASSERT_TRUE(window_.RunUntil([&] { return job_ != nullptr; })) << (boxes_.empty() ? "" : boxes_.back());
  EXPECT_FALSE(page->btnSend->isEnabled());
  // While the job runs, the send button is disabled and also restyled grey.
  EXPECT_TRUE(page->btnSend->styleSheet().contains("128,128,128"));
  EXPECT_FALSE(navigation_);
  // The page stays usable while the navigation is locked.
  page->edtConditions->setText(QStringLiteral("酒店"));
  EXPECT_TRUE(page->MemoInput->isEnabled() && page->btnQuery->isEnabled() && page->PCCondition->isEnabled());
  // Reports success with no details. The page should re-enable sending, empty the list and show
  // kSubmittedText in green.
  job_->DoSucc({});
  EXPECT_TRUE(page->btnSend->isEnabled());
  EXPECT_EQ(page->lbTotalCount->text(), QString::fromUtf8(kSubmittedText));
  EXPECT_TRUE(page->lbTotalCount->styleSheet().contains("0,128,0"));
  EXPECT_EQ(page->ListNum->model()->rowCount(), 0);
}

// The count line appears at the first key and goes with the content: the
// send buttons stay where the mouse aims at them (a click aimed at "立即发送"
// once landed on "内容预览"), and so does everything else on the tab.
TEST_F(SmsMarketPageTest, NothingOnTheContentTabMovesWhileTyping) {
  // A fixed size keeps the widget geometry comparable between snapshots.
  auto page = Make();
  page->resize(1000, 620);
  page->show();
  // Snapshot of where the content-tab widgets sit. The snapshot taken before typing is the
  // reference that every step must match.
  const auto places = [&] {
    return testing::PlacesIn(*page, {page->MemoInput, page->cboMark, page->btnSMSCheck, page->btnBrowse, page->btnSend});
  };
  const std::vector<std::string> empty = places();
  const struct {
    const char* when;
    std::function<void()> act;
    bool count_shown;
  } steps[] = {
      {"the first key", [&] { QTest::keyClicks(page->MemoInput, "Z"); }, true},
      {"a signature", [&] { page->cboMark->setEditText(QStringLiteral("华彩")); }, true},
      {"a second page", [&] { page->MemoInput->setPlainText(QString::fromStdString(TwoPageText())); }, true},
      {"the content emptied", [&] { page->MemoInput->clear(); }, false},
  };
  // Steps run in order and build on each other. Only the last one, which clears the content, hides
  // the count line again.
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(page->lbCount->isVisible(), step.count_shown) << step.when;
    EXPECT_EQ(places(), empty) << "after " << step.when;
  }
}

// Fills the page the way a user would, with a query, a signature and two pages of text, then
// compares a rendering against the stored image.
TEST_F(SmsMarketPageTest, Screenshot) {
  auto page = Make();
  page->resize(1000, 620);
  page->show();
  page->btnQuery->setFocus();
  page->edtConditions->setText(QStringLiteral("餐饮"));
  page->btnQuery->click();
  page->cboMark->setEditText(QStringLiteral("华彩"));
  page->MemoInput->setPlainText(QString::fromStdString(TwoPageText()));
  EXPECT_EQ(page->lbTotal->text(), QStringLiteral("已选客户: 6"));
  // Lay out what changed since the window was shown, as the event loop would.
  QApplication::processEvents();
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "sms-market-page.png");
}

}  // namespace
}  // namespace quillon
