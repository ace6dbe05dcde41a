/*
 * Computes the layout of the daily birthday notice and the path it slides along from beside the
 * task bar, all as plain values with no widgets. LayoutDayNotice sizes the window by the lists
 * that are shown and shortens long name lists with CutNames. FindTaskBar locates the bar by
 * comparing the screen with its available area, PlanSlide picks a start point wholly off the
 * screen and a 2-pixel step, and SlideArrived tells the caller's timer when to stop. SilencedValue
 * produces the stored value for the checkbox that silences the notice for a day.
 */
#include "app/account/notice_layout.h"

#include <cstdio>

#include "core/config/sms_text.h"
#include "platform/encoding.h"

namespace quillon {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int kWholeNamesBelow = 50;  // SMS length
constexpr size_t kNamesCutBytes = 30;
constexpr int kHeightWithFestival = 320;
constexpr int kHeightWithoutFestival = 266;
constexpr int kSlideStep = 2;
constexpr int kOffScreenGap = 2;

}  // namespace

std::string FestivalGreeting(std::string_view festival) { return std::string(festival) + "快乐！"; }

std::string CutNames(std::string_view names) {
  // Strings under 50 stay whole; the tests keep 49 Chinese characters whole and cut 50.
  if (SMSTextLength(names) < kWholeNamesBelow) return std::string(names);
  size_t bytes = 0, pos = 0;
  while (pos < names.size()) {
    size_t next = pos;
    platform::NextUtf8(names, next);
    // A character GBK lacks counts one, as the "?" a GBK conversion puts in its place.
    const size_t width = static_cast<size_t>(SMSTextLength(names.substr(pos, next - pos), true));
    // Stops before the character that would pass 30 bytes, so a cut never splits a character.
    // Sixty two-byte characters keep 15; a leading "a" leaves room for only 14 (1 + 14 × 2 = 29,
    // and one more would make 31).
    if (bytes + width > kNamesCutBytes) break;
    bytes += width;
    pos = next;
  }
  return std::string(names.substr(0, pos)) + "...";
}

TDayNoticeLayout LayoutDayNotice(const TNoticeInfo& info, year_month_day today) {
  TDayNoticeLayout l;
  const TWeek week = NextWeekOf(today);
  l.TodayLabel = "今日生日榜:(" + MonthDay(today) + ")";
  l.TomorrowLabel = "明日生日榜:(" + MonthDay(year_month_day{sys_days{today} + days(1)}) + ")";
  l.NextWeekLabel = "下周生日榜: (" + MonthDay(week.Monday) + " - " + MonthDay(week.Sunday) + ")";

  l.ShowDay = info.HasFestival;
  // Each hidden list then takes one panel off the height: with no festival, the tests get 266 for
  // three lists and 56 for none, so a panel is 70.
  l.Height = info.HasFestival ? kHeightWithFestival : kHeightWithoutFestival;
  l.DayText = info.FestivalText;
  l.ShowToday = info.HasBirthdaysToday;
  l.ShowTomorrow = info.HasBirthdaysTomorrow;
  l.ShowNextWeek = info.HasBirthdaysNextWeek;
  for (bool shown : {l.ShowToday, l.ShowTomorrow, l.ShowNextWeek}) {
    if (!shown) l.Height -= kNoticePanelHeight;
  }
  if (l.ShowToday) l.TodayNames = CutNames(info.TodayNames);
  if (l.ShowTomorrow) l.TomorrowNames = CutNames(info.TomorrowNames);
  if (l.ShowNextWeek) l.NextWeekNames = CutNames(info.NextWeekNames);

  l.TodayTop = 2;
  // Panels stack from 2, and next week overlaps tomorrow's panel by 2 pixels, so with all three
  // shown the tops are 2, 70 and 138.
  l.TomorrowTop = l.ShowToday ? kNoticePanelHeight : 2;
  if (l.ShowTomorrow) l.NextWeekTop = l.TomorrowTop + kNoticePanelHeight - 2;
  else l.NextWeekTop = l.ShowToday ? kNoticePanelHeight : 2;
  return l;
}

std::string SilencedValue(bool ticked, year_month_day today) {
  if (!ticked) return {};
  char text[16];
  // A ten-character year-month-day text fits the 16-byte buffer.
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(today.year()),
                static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
  return text;
}

TTaskBar FindTaskBar(TNoticeRect s, TNoticeRect a) {
  // Rectangles are inclusive, so the bar runs from the screen edge to one pixel before the
  // available area; sides are tried left, top, right, bottom, and the first shrunk one wins.
  if (a.Left > s.Left) return {TTaskBarSide::kLeft, {s.Left, s.Top, a.Left - 1, s.Bottom}};
  if (a.Top > s.Top) return {TTaskBarSide::kTop, {s.Left, s.Top, s.Right, a.Top - 1}};
  if (a.Right < s.Right) return {TTaskBarSide::kRight, {a.Right + 1, s.Top, s.Right, s.Bottom}};
  if (a.Bottom < s.Bottom) return {TTaskBarSide::kBottom, {s.Left, a.Bottom + 1, s.Right, s.Bottom}};
  // No side is shrunk, so the result is an empty bottom bar whose Top is one past the screen's
  // bottom, and the slide stops once the window is fully on the screen.
  return {TTaskBarSide::kBottom, {s.Left, s.Bottom + 1, s.Right, s.Bottom}};
}

TSlide PlanSlide(TNoticeRect s, const TTaskBar& bar, int width, int height) {
  // One past the inclusive right and bottom edges.
  const int right_end = s.Right + 1, bottom_end = s.Bottom + 1;
  switch (bar.Side) {
    case TTaskBarSide::kLeft:
      // A left bar starts the window its width plus 2 left of the screen and 2 above the bottom; a
      // 320x266 window on a 1920x1080 screen starts at (-322, 812).
      return {{s.Left - width - kOffScreenGap, bottom_end - height - kOffScreenGap}, kSlideStep, 0};
    case TTaskBarSide::kRight:
      return {{right_end + width + kOffScreenGap, bottom_end - height - kOffScreenGap}, -kSlideStep, 0};
    case TTaskBarSide::kTop:
      return {{right_end - width - kOffScreenGap, s.Top - height - kOffScreenGap}, 0, kSlideStep};
    case TTaskBarSide::kBottom:
      break;
  }
  return {{right_end - width - kOffScreenGap, bottom_end}, 0, -kSlideStep};
}

bool SlideArrived(const TTaskBar& bar, TNoticePoint pos, int width, int height) {
  switch (bar.Side) {
    case TTaskBarSide::kLeft: return pos.X > bar.Rect.Right;
    case TTaskBarSide::kRight: return pos.X + width < bar.Rect.Left;
    case TTaskBarSide::kTop: return pos.Y > bar.Rect.Bottom;
    case TTaskBarSide::kBottom: break;
  }
  // A bottom bar stops the window once its lower edge rises above the bar's top: for a bar that
  // starts at 1040, a window starting at 1080 stops at Y 772.
  return pos.Y + height < bar.Rect.Top;
}

}  // namespace quillon
