/*
 * Table-driven checks of the notice layout functions. They cover the window height and panel tops
 * for each mix of shown lists, how long name lists are cut, and the date labels across month, year
 * and leap-year ends. They also cover the silenced value and the slide of the window in from each
 * task-bar side on a 1920x1080 screen.
 */
#include "app/account/notice_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillon {
namespace {

using namespace std::chrono;

// Builds a calendar date without checking that it is valid.
year_month_day Day(int y, unsigned m, unsigned d) { return year_month_day{year{y}, month{m}, day{d}}; }

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(DayNoticeLayoutTest, HeightPanelsAndTopsFollowTheLists) {
  struct Case {
    bool Festival, Today, Tomorrow, NextWeek;
    int Height;
    // nullopt leaves a top unchecked; the table uses it where that list is hidden.
    std::optional<int> TomorrowTop, NextWeekTop;  // checked when shown
  };
  // Heights are 266 without a festival or 320 with one, minus 70 for each hidden list, e.g. 320 -
  // 3 × 70 = 110.
  const std::vector<Case> cases = {
      {false, false, true, false, 126, 2, {}},
      {false, true, true, true, 266, 70, 138},
      {false, true, false, true, 196, {}, 70},
      {false, false, true, true, 196, 2, 70},
      {false, false, false, true, 126, {}, 2},
      {false, true, true, false, 196, 70, {}},
      {false, true, false, false, 126, {}, {}},
      {false, false, false, false, 56, {}, {}},
      {true, true, true, true, 320, 70, 138},
      {true, false, false, false, 110, {}, {}},
      {true, false, true, false, 180, 2, {}},
      {true, true, false, true, 250, {}, 70},
  };
  for (const Case& c : cases) {
    // The four flags print as digits, such as 0110, so a failing row can be found.
    SCOPED_TRACE(::testing::Message() << c.Festival << c.Today << c.Tomorrow << c.NextWeek);
    TNoticeInfo info;
    info.HasFestival = c.Festival;
    info.FestivalText = c.Festival ? "元旦" : "";
    info.HasBirthdaysToday = c.Today;
    info.TodayNames = c.Today ? "张三" : "";
    info.HasBirthdaysTomorrow = c.Tomorrow;
    info.TomorrowNames = c.Tomorrow ? "李四" : "";
    info.HasBirthdaysNextWeek = c.NextWeek;
    info.NextWeekNames = c.NextWeek ? "王五" : "";
    const TDayNoticeLayout l = LayoutDayNotice(info, Day(2027, 1, 1));
    EXPECT_EQ(l.Width, 320);
    EXPECT_EQ(l.Height, c.Height);
    EXPECT_EQ(l.ShowDay, c.Festival);
    EXPECT_EQ(l.ShowToday, c.Today);
    EXPECT_EQ(l.ShowTomorrow, c.Tomorrow);
    EXPECT_EQ(l.ShowNextWeek, c.NextWeek);
    if (c.Today) {
      EXPECT_EQ(l.TodayTop, 2);
    }
    if (c.TomorrowTop) {
      EXPECT_EQ(l.TomorrowTop, *c.TomorrowTop);
    }
    if (c.NextWeekTop) {
      EXPECT_EQ(l.NextWeekTop, *c.NextWeekTop);
    }
    EXPECT_EQ(l.TomorrowNames, c.Tomorrow ? "李四" : "");
    EXPECT_EQ(l.DayText, c.Festival ? "元旦" : "");
  }
}

TEST(DayNoticeLayoutTest, NamesAreCutAtACharacterBoundary) {
  struct Case {
    const char* Name;
    std::string Names, Shown;
  };
  // Chinese characters count two bytes each toward the 30-byte cut and ASCII characters one each,
  // so "Tom," uses 4 bytes and leaves 26, enough for 13 characters.
  const std::vector<Case> cases = {
      {"60 Chinese characters", Repeat("张", 60), Repeat("张", 15) + "..."},
      {"mixed with ASCII", "Tom," + Repeat("张", 50), "Tom," + Repeat("张", 13) + "..."},
      {"the 30th byte inside a character", "a" + Repeat("张", 60), "a" + Repeat("张", 14) + "..."},
      {"under the limit", Repeat("张", 49), Repeat("张", 49)},
      {"at the limit", Repeat("李", 50), Repeat("李", 15) + "..."},
      {"ASCII under the limit", Repeat("ab,", 16), Repeat("ab,", 16)},
      {"characters GBK lacks count one", Repeat("😀", 60), Repeat("😀", 30) + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(CutNames(c.Names), c.Shown) << c.Name;
}

TEST(DayNoticeLayoutTest, LabelsAcrossMonthAndYearEnds) {
  struct Case {
    year_month_day Today;
    const char* TodayLabel;
    const char* TomorrowLabel;
    const char* NextWeekLabel;
  };
  // Each next-week label runs Monday to Sunday of the following week: on a Sunday that week starts
  // the next day, and on a Monday it starts a week later.
  const std::vector<Case> cases = {
      {Day(2026, 12, 31), "今日生日榜:(12.31)", "明日生日榜:(01.01)", "下周生日榜: (01.04 - 01.10)"},
      {Day(2026, 2, 28), "今日生日榜:(02.28)", "明日生日榜:(03.01)", "下周生日榜: (03.02 - 03.08)"},
      {Day(2026, 12, 24), "今日生日榜:(12.24)", "明日生日榜:(12.25)", "下周生日榜: (12.28 - 01.03)"},
      {Day(2026, 12, 20), "今日生日榜:(12.20)", "明日生日榜:(12.21)", "下周生日榜: (12.21 - 12.27)"},  // a Sunday
      {Day(2028, 2, 28), "今日生日榜:(02.28)", "明日生日榜:(02.29)", "下周生日榜: (03.06 - 03.12)"},
  };
  for (const Case& c : cases) {
    // An empty TNoticeInfo is enough here, since only the labels are checked.
    const TDayNoticeLayout l = LayoutDayNotice({}, c.Today);
    EXPECT_EQ(l.TodayLabel, c.TodayLabel);
    EXPECT_EQ(l.TomorrowLabel, c.TomorrowLabel);
    EXPECT_EQ(l.NextWeekLabel, c.NextWeekLabel);
  }
}

TEST(DayNoticeLayoutTest, TheSilencedValueIsTodayWhenTicked) {
  EXPECT_EQ(SilencedValue(true, Day(2027, 1, 5)), "2027-01-05");
  EXPECT_EQ(SilencedValue(false, Day(2027, 1, 5)), "");
  EXPECT_EQ(FestivalGreeting("元旦"), "元旦快乐！");
}

// A 1920x1080 screen with a 40-pixel bar on each side in turn: the window
// starts wholly off the screen and stops on the first tick that takes it
// past the bar's edge.
TEST(NoticeSlideTest, StartsOffScreenAndStopsPastTheBar) {
  // Edges are inclusive, so 1919 and 1079 are the last pixels.
  const TNoticeRect screen{0, 0, 1919, 1079};
  const int w = 320, h = 266;
  struct Case {
    const char* Name;
    TNoticeRect Available;
    TTaskBarSide Side;
    TNoticePoint Start;
    TNoticePoint End;
  };
  // The ends follow from the 2-pixel steps: a right bar whose available area ends at 1879 stops
  // the window at X 1558, the first step where X + 320 < 1880.
  const std::vector<Case> cases = {
      {"left", {40, 0, 1919, 1079}, TTaskBarSide::kLeft, {-322, 812}, {40, 812}},
      {"right", {0, 0, 1879, 1079}, TTaskBarSide::kRight, {2242, 812}, {1558, 812}},
      {"top", {0, 40, 1919, 1079}, TTaskBarSide::kTop, {1598, -268}, {1598, 40}},
      {"bottom", {0, 0, 1919, 1039}, TTaskBarSide::kBottom, {1598, 1080}, {1598, 772}},
      {"no bar", {0, 0, 1919, 1079}, TTaskBarSide::kBottom, {1598, 1080}, {1598, 812}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTaskBar bar = FindTaskBar(screen, c.Available);
    EXPECT_EQ(bar.Side, c.Side);
    const TSlide slide = PlanSlide(screen, bar, w, h);
    EXPECT_EQ(slide.Start, c.Start);
    // A window is off the screen when it shares no pixel with the inclusive screen rectangle on at
    // least one axis.
    const bool off = slide.Start.X + w <= screen.Left || slide.Start.X > screen.Right ||
                     slide.Start.Y + h <= screen.Top || slide.Start.Y > screen.Bottom;
    EXPECT_TRUE(off);
    EXPECT_EQ(std::abs(slide.StepX) + std::abs(slide.StepY), 2);
    TNoticePoint pos = slide.Start, before = pos;
    int ticks = 0;
    // The cap ends the loop if a slide never arrives; pos then fails the End check.
    while (!SlideArrived(bar, pos, w, h) && ticks < 10000) {
      before = pos;
      pos = {pos.X + slide.StepX, pos.Y + slide.StepY};
      ++ticks;
    }
    EXPECT_EQ(pos, c.End);
    // before is the last position that had not arrived; if the start had already arrived, before
    // equals pos and this check fails.
    EXPECT_FALSE(SlideArrived(bar, before, w, h));
  }
}

}  // namespace
}  // namespace quillon
