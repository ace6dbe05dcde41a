// The geometry of the skinned page control: where a tab control of the
// desktop puts its items and its page area, and how the skinned control
// moves them so that its own outline fits around the selected tab. Kept
// apart from the widget so that the rules can be checked alone.
#pragma once

#include <QPoint>

#include <array>
#include <optional>
#include <vector>

#include "skin/skin_types.h"

namespace quillon::skin {

enum TTabPosition : int { tpTop, tpBottom, tpLeft, tpRight };
enum TTabStyle : int { tsTabs, tsButtons, tsFlatButtons };

// What a tab control of the desktop lays out, before the skinned control's
// adjustments. Items are tabs Widths[i] long along the strip (a fixed tab
// width, or the caption's width plus 6 pixels on each side) and ItemHeight
// across it, one after another from 2 pixels in, scrolled so that item
// FirstShown comes first; a selected tab grows by those 2 pixels, the page
// frame takes 2 more and the page area keeps 2 more to the frame.
struct TTabStrip {
  int Width = 0;  // the control's client size
  int Height = 0;
  TTabPosition Position = tpTop;
  TTabStyle Style = tsTabs;
  int ItemHeight = 20;
  std::vector<int> Widths;  // per visible tab, along the strip
  int FirstShown = 0;
};

// The padding a tab gets on each side of its caption.
inline constexpr int kTabPadding = 6;
// The length of a tab along the strip.
inline int TabLength(int fixed_width, int caption_width) {
  return fixed_width > 0 ? fixed_width : caption_width + 2 * kTabPadding;
}

// The desktop control's item rectangles and page area.
std::vector<TRect> NativeItemRects(const TTabStrip& strip);
TRect NativeDisplayRect(const TTabStrip& strip);

// The skinned control's answers: the page area and an item rectangle moved
// so that the outline runs along the page and around the tabs. Items move
// only for the tab style.
TRect AdjustDisplayRect(const TRect& native, TTabPosition position, int width, int height);
TRect AdjustItemRect(const TRect& native, TTabPosition position, TTabStyle style, bool multi_line);

// The skinned control's page area and item rectangles, adjusted. Without a
// visible tab the page area is the client rectangle less its outline.
TRect DisplayRect(const TTabStrip& strip);
std::vector<TRect> ItemRects(const TTabStrip& strip, bool multi_line);

// The rectangle a tab is painted in: the first item of a single line one
// pixel narrower on the left, and every tab one pixel longer toward the page
// (the bottom on top, the top at the bottom, the right on the left, the left
// on the right).
TRect TabPaintRect(const TRect& item, int visible_index, TTabPosition position, bool multi_line);

// The strip beside the page area, where the tab strip picture goes.
TRect TabStripRect(const TRect& display, TTabPosition position, int width, int height);

// The eight points of the outline around the selected tab (its paint
// rectangle) and the page area, leaving the side between them open. Without
// a visible tab the client rectangle is outlined instead.
std::array<QPoint, 8> OutlinePoints(const TRect& tab, const TRect& display, const TRect& client,
                                    TTabPosition position);

// How many visible tabs do not fit the strip (their right edge at or left of
// 0, or right of the room left beside the scroller), and how many of them
// are scrolled out to the left.
struct TScrollerCounts {
  int Hidden = 0;
  int ScrolledOut = 0;
};
TScrollerCounts CountTabsOutside(const std::vector<TRect>& items, int width, int scroller_width);

}  // namespace quillon::skin
