/*
 * Checks the day notice and the low-balance popup against services that return a fixed today,
 * record every hand-off and point the user files at a temporary folder. ShowNoticeWindow and
 * ShowLowBalanceNotice are called as the application would call them. Assertions then read widget
 * members, window flags, the recorded hand-offs and the values written to the user configuration.
 * TearDown frees any notice that is still open, so each test starts with none.
 */
#include "app/account/sms_notice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

#include "app/account/sms_balance_notice.h"
#include "core/db/user_files.h"
#include "platform/temp_dir.h"
#include "qt_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using namespace std::chrono;

// Turns on all four sections. The next-week list is long enough that CutNames shortens it and ends
// it with "...".
TNoticeInfo FullNotice() {
  TNoticeInfo info;
  info.HasFestival = true;
  info.FestivalText = "元旦";
  info.HasBirthdaysToday = true;
  info.TodayNames = "张三,李四";
  info.TodayNumbers = "13800000001,13800000002";
  info.HasBirthdaysTomorrow = true;
  info.TomorrowNames = "王五";
  info.TomorrowNumbers = "13900000003";
  info.HasBirthdaysNextWeek = true;
  info.NextWeekNames = "赵六,钱七,孙八,周九,吴十,郑十一,王十二,冯十三,陈十四,褚十五,卫十六,蒋十七,沈十八,韩十九";
  info.NextWeekNumbers = "13700000004,13700000005";
  return info;
}

class NoticeTest : public ::testing::Test {
 protected:
  TNoticeServices Services() {
    TNoticeServices s;
    // The same directory string, with a trailing slash, is used by Config when it reads the values
    // back.
    s.UserDir = dir_.path().string() + "/";
    s.Today = [] { return year_month_day{year{2027}, month{1}, day{1}}; };
    s.HandOffToGroupSend = [this](const std::string& numbers, const std::string& content) {
      handoffs_.push_back({numbers, content});
    };
    return s;
  }
  // Reads the Notice key of the given section from the user configuration.
  std::string Config(const char* section) { return TUserFiles(dir_.path().string() + "/").ReadUserConfig(section, "Notice"); }
  void TearDown() override { FreeNoticeWindows(); }

  platform::TempDir dir_{"quillon-notice"};
  std::vector<std::pair<std::string, std::string>> handoffs_;
};

TEST_F(NoticeTest, TheDayNoticeSlidesInWithoutTakingTheFocus) {
  QWidget owner;
  owner.show();
  owner.activateWindow();
  QPointer<TfrmSMSNotice> notice = ShowNoticeWindow(&owner, FullNotice(), Services());
  ASSERT_TRUE(notice);
  const Qt::WindowFlags flags = notice->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(notice->windowType(), Qt::Tool);
  EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(notice->isVisible());
  EXPECT_NE(QApplication::activeWindow(), notice.data());
  // With every section shown, the layout gives a 320 by 320 window.
  EXPECT_EQ(notice->size(), QSize(320, 320));
  EXPECT_EQ(notice->lbNextWeekShow->text(), "下周生日榜: (01.04 - 01.10)");
  EXPECT_EQ(notice->lbNextWeekMan->text(), QString::fromStdString(CutNames(FullNotice().NextWeekNames)));
  EXPECT_TRUE(notice->lbNextWeekMan->text().endsWith("..."));
  EXPECT_TRUE(notice->Timer1->isActive());
  EXPECT_EQ(notice->Timer1->interval(), 10);
  // The offscreen screen has no task bar: the notice rises from below to
  // the bottom-right corner and stops there.
  const QRect screen = notice->screen()->geometry();
  // The notice starts below the bottom edge of the screen.
  EXPECT_GT(notice->y(), screen.bottom());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notice->Timer1->isActive(); }, 10000));
  // Once the timer stops, the bottom of the window sits less than six pixels above the screen's
  // bottom.
  EXPECT_LT(notice->geometry().bottom(), screen.bottom());
  EXPECT_GT(notice->geometry().bottom(), screen.bottom() - 6);
  testing::SaveAndCheckScreenshot(*notice, testing::ScreenshotDir() / "day-notice.png");

  // A new notice frees the one shown.
  QPointer<TfrmSMSNotice> second = ShowNoticeWindow(&owner, FullNotice(), Services());
  EXPECT_TRUE(notice.isNull());
  EXPECT_TRUE(second);
}

TEST_F(NoticeTest, EachLinkHandsOffAndCloses) {
  const std::string greeting = kBirthdayGreeting;
  struct Case {
    // A pointer to member lets one loop cover all four links.
    QLabel* TfrmSMSNotice::*Link;
    std::string Numbers, Content;
  };
  const std::vector<Case> cases = {
      {&TfrmSMSNotice::lbDaySend, "", "元旦快乐！"},
      {&TfrmSMSNotice::lbBirthSendDay, "13800000001,13800000002", greeting},
      {&TfrmSMSNotice::lbNextDaySend, "13900000003", greeting},
      {&TfrmSMSNotice::lbNextWeekSend, "13700000004,13700000005", greeting},
  };
  for (const Case& c : cases) {
    handoffs_.clear();
    QPointer<TfrmSMSNotice> notice = ShowNoticeWindow(nullptr, FullNotice(), Services());
    // Emitting the signal directly triggers the same lambda a click on the link would.
    emit (notice->*c.Link)->linkActivated("#");
    ASSERT_EQ(handoffs_.size(), 1u);
    EXPECT_EQ(handoffs_[0].first, c.Numbers);
    EXPECT_EQ(handoffs_[0].second, c.Content);
    // Delete-on-close frees the window later, so the test waits for the QPointer to become null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice.isNull(); }, 2000)) << "the notice closes";
  }
}

TEST_F(NoticeTest, ClosingWritesTodayOnlyWhenSilenced) {
  for (bool ticked : {true, false}) {
    QPointer<TfrmSMSNotice> notice = ShowNoticeWindow(nullptr, FullNotice(), Services());
    notice->chkTodayNotice->setChecked(ticked);
    // The ticked case closes with the button and the unticked case with the band's button; both
    // paths go through closeEvent.
    QTest::mouseClick(ticked ? notice->btnClose : static_cast<QAbstractButton*>(notice->btnBarClose),
                      Qt::LeftButton);
    EXPECT_EQ(Config("3GNotice"), ticked ? "2027-01-01" : "");
  }
}

TEST_F(NoticeTest, TheLowBalancePopupEndsWithCancelAndWritesItsDate) {
  struct Case {
    bool Ticked;
    bool BarButton;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.Ticked << c.BarButton);
    // The value is preset before each case, so every expectation shows it was overwritten.
    TUserFiles(dir_.path().string() + "/").WriteUserConfig("BalanceNotice", "Notice", "old");
    const int result = testing::WithModals({[&](QWidget* w) {
                                             // dynamic_cast confirms that the modal which opened
                                             // is the popup itself.
                                             auto* popup = dynamic_cast<TfrmSMSBalanceNotice*>(w);
                                             ASSERT_NE(popup, nullptr);
                                             EXPECT_EQ(popup->lbInfo->text(), "您的短信余额已不多，请及时充值");
                                             EXPECT_EQ(popup->windowTitle(), "Quillon-充值提醒");
                                             EXPECT_TRUE(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
                                             if (c.Ticked && !c.BarButton) {
                                               testing::SaveAndCheckScreenshot(
                                                   *popup, testing::ScreenshotDir() / "low-balance-notice.png");
                                             }
                                             popup->chkIsNotice->setChecked(c.Ticked);
                                             QTest::mouseClick(c.BarButton ? static_cast<QAbstractButton*>(popup->btnBarClose)
                                                                           : popup->btnClose,
                                                               Qt::LeftButton);
                                           }},
                                           [&] {
                                             return ShowLowBalanceNotice(nullptr, "您的短信余额已不多，请及时充值",
                                                                         Services());
                                           });
    // Every case, whichever button closes the popup, ends with Rejected.
    EXPECT_EQ(result, QDialog::Rejected);
    // The popup writes the date only when ticked, and an empty value otherwise.
    EXPECT_EQ(Config("BalanceNotice"), c.Ticked ? "2027-01-01" : "");
  }
}

}  // namespace
}  // namespace quillon
