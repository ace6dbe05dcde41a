// The day notice's filling and its slide beside the task bar, and the
// "Config.ini" value that silences a notice for the day: pure functions
// over an injected date, so that the windows only apply them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/account/day_notice.h"

namespace quillon {

// What the notice windows use of the main window and the user folder.
struct TNoticeServices {
  std::string UserDir;  // where "Config.ini" lies, ending with "/"
  std::function<std::chrono::year_month_day()> Today;
  // The group-send page with the numbers ("," separated) and the content.
  std::function<void(const std::string& numbers, const std::string& content)> HandOffToGroupSend;
};

// The greeting that the birthday links hand to the group-send page.
inline constexpr const char* kBirthdayGreeting =
    "在你生日的这一天，将快乐的音符，作为礼物送给你，愿您拥有365个美丽的日子，衷心地祝福你－－生日快乐！";

// The content the festival link hands over: "<festival>快乐！".
std::string FestivalGreeting(std::string_view festival);

// A names text as a label shows it: whole while its SMS length is under 50,
// else its first 30 bytes as GBK counts them (a Chinese character two),
// never cut inside a character, and "...".
std::string CutNames(std::string_view names);

// The filled day notice: its size, which panels show, where they sit and
// what they say. Panels of the birthday lists are 70 high; their tops are
// within the lists' area below the festival panel.
struct TDayNoticeLayout {
  int Width = 320;
  int Height = 320;
  bool ShowDay = false, ShowToday = false, ShowTomorrow = false, ShowNextWeek = false;
  int TodayTop = 2, TomorrowTop = 2, NextWeekTop = 2;
  std::string DayText;                                    // lbDay
  std::string TodayLabel, TomorrowLabel, NextWeekLabel;   // lbDayShow, lbNextDayShow, lbNextWeekShow
  std::string TodayNames, TomorrowNames, NextWeekNames;   // cut
};
inline constexpr int kNoticePanelHeight = 70;
TDayNoticeLayout LayoutDayNotice(const TNoticeInfo& info, std::chrono::year_month_day today);

// "yyyy-mm-dd" of `today` when the box "今日不再提醒" is ticked, else empty.
std::string SilencedValue(bool ticked, std::chrono::year_month_day today);

// ----------------------------------------------------------------- the slide

struct TNoticeRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // inclusive, as QRect
  bool operator==(const TNoticeRect&) const = default;
};
struct TNoticePoint {
  int X = 0, Y = 0;
  bool operator==(const TNoticePoint&) const = default;
};

enum class TTaskBarSide { kLeft, kTop, kRight, kBottom };

struct TTaskBar {
  TTaskBarSide Side = TTaskBarSide::kBottom;
  TNoticeRect Rect;  // where the bar lies; a bottom bar of no height without one
};
// The bar on the side where the screen's free area is inset from the whole
// screen; the bottom (with no height) when it is not inset.
TTaskBar FindTaskBar(TNoticeRect screen, TNoticeRect available);

struct TSlide {
  TNoticePoint Start;  // off the screen, beside the bar
  int StepX = 0, StepY = 0;  // 2 pixels toward the screen per tick
};
TSlide PlanSlide(TNoticeRect screen, const TTaskBar& bar, int width, int height);
// The window at `pos` has passed the bar's edge: the slide stops.
bool SlideArrived(const TTaskBar& bar, TNoticePoint pos, int width, int height);

}  // namespace quillon
