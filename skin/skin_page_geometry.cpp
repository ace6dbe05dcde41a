/*
 * Computes page-control layout from a TTabStrip description: each tab's rectangle, the page area,
 * the tab band, the outline around the selected tab and how many tabs lie outside the view. The
 * Native functions give a native tab control's layout, and the Adjust functions move it to the
 * skinned layout. DisplayRect and ItemRects chain the two steps. TRect keeps exclusive right and
 * bottom edges.
 */
#include "skin/skin_page_geometry.h"

namespace quillon::skin {

namespace {

// How far a tab of the desktop's control sits in from the control's edges
// (a selected tab grows into it), and the room between buttons.
constexpr int kSelectedOffset = 2;
constexpr int kButtonSpacing = 3;
// From the tab row to the page area: the selected tab's growth, the page
// frame and the page area's own padding, 2 pixels each.
constexpr int kRowToPage = 6;
constexpr int kPagePadding = 4;

}  // namespace

// Lays tabs end to end along the strip's edge, each Widths[i] long and ItemHeight deep. Tabs
// before FirstShown push the row back by their lengths plus spacing, so scrolled-out tabs get
// negative coordinates. Example with tabs on top and width 52: the first tab is {2,2,54,22}. With
// FirstShown 2 the scroll is 104, so the first tab starts at -102.
std::vector<TRect> NativeItemRects(const TTabStrip& strip) {
  std::vector<TRect> items;
  // Button styles sit flush with the edge and have 3-pixel gaps; tabs sit 2 pixels in with no gap.
  const bool buttons = strip.Style != tsTabs;
  const int offset = buttons ? 0 : kSelectedOffset;
  const int spacing = buttons ? kButtonSpacing : 0;
  const int h = strip.ItemHeight;
  int scroll = 0;
  // The bound on Widths lets a FirstShown past the count scroll every tab out.
  for (int i = 0; i < strip.FirstShown && i < static_cast<int>(strip.Widths.size()); ++i) {
    scroll += strip.Widths[static_cast<std::size_t>(i)] + spacing;
  }
  int along = offset - scroll;
  for (const int length : strip.Widths) {
    TRect r;
    switch (strip.Position) {
      case tpTop: r = {along, offset, along + length, offset + h}; break;
      case tpBottom: r = {along, strip.Height - offset - h, along + length, strip.Height - offset}; break;
      case tpLeft: r = {offset, along, offset + h, along + length}; break;
      case tpRight: r = {strip.Width - offset - h, along, strip.Width - offset, along + length}; break;
    }
    items.push_back(r);
    along += length + spacing;
  }
  return items;
}

TRect NativeDisplayRect(const TTabStrip& strip) {
  const int w = strip.Width;
  const int hh = strip.Height;
  // Tabs take ItemHeight plus 2 beyond the padding, 22 for height 20; with no tabs nothing is
  // taken.
  const int row = strip.Widths.empty() ? 0 : strip.ItemHeight + kRowToPage - kPagePadding;
  TRect r{kPagePadding, kPagePadding, w - kPagePadding, hh - kPagePadding};
  switch (strip.Position) {
    case tpTop: r.Top += row; break;
    case tpBottom: r.Bottom -= row; break;
    case tpLeft: r.Left += row; break;
    case tpRight: r.Right -= row; break;
  }
  return r;
}

// Widens the native page area out to a 1-pixel frame on the sides away from the tabs. Example, top
// with height 20: native top 26 becomes 21, giving {1,21,w-1,h-1}.
TRect AdjustDisplayRect(const TRect& native, TTabPosition position, int width, int height) {
  TRect r = native;
  switch (position) {
    case tpTop:
      r = {1, native.Top - 5, width - 1, height - 1};
      break;
    case tpBottom:
      r = {1, 1, width - 1, native.Bottom + 3};
      break;
    case tpLeft:
      r = {native.Left - 3, native.Top - 2, width - 1, height - 1};
      break;
    case tpRight:
      r = {native.Left - 3, native.Top - 3, native.Right + 3, height - 1};
      break;
  }
  return r;
}

// Button styles pass through unchanged. Tabs move 2 pixels toward the control edge, and for a
// single top or bottom row also 2 pixels left, so {2,2,54,22} becomes {0,0,52,20}.
TRect AdjustItemRect(const TRect& native, TTabPosition position, TTabStyle style, bool multi_line) {
  if (style != tsTabs) return native;
  TRect r = native;
  switch (position) {
    case tpTop:
      if (!multi_line) {
        r.Left -= 2;
        r.Right -= 2;
      }
      r.Top -= 2;
      r.Bottom -= 2;
      break;
    case tpBottom:
      if (!multi_line) {
        r.Left -= 2;
        r.Right -= 2;
      }
      r.Top += 2;
      r.Bottom += 2;
      break;
    case tpLeft:
      r.Left -= 2;
      r.Right -= 2;
      break;
    case tpRight:
      r.Left += 2;
      r.Right += 2;
      break;
  }
  return r;
}

TRect DisplayRect(const TTabStrip& strip) {
  // With no tabs the page area is the client inside a 1-pixel frame.
  if (strip.Widths.empty()) return {1, 1, strip.Width - 1, strip.Height - 1};
  return AdjustDisplayRect(NativeDisplayRect(strip), strip.Position, strip.Width, strip.Height);
}

std::vector<TRect> ItemRects(const TTabStrip& strip, bool multi_line) {
  std::vector<TRect> items = NativeItemRects(strip);
  for (TRect& r : items) r = AdjustItemRect(r, strip.Position, strip.Style, multi_line);
  return items;
}

// The first tab of a single row moves right one pixel. Each tab grows one pixel toward the page so
// it covers the frame line beneath it.
TRect TabPaintRect(const TRect& item, int visible_index, TTabPosition position, bool multi_line) {
  TRect r = item;
  if (visible_index == 0 && !multi_line) r.Left += 1;
  switch (position) {
    case tpTop: r.Bottom += 1; break;
    case tpBottom: r.Top -= 1; break;
    case tpLeft: r.Right -= 1; break;
    case tpRight: r.Left -= 1; break;
  }
  return r;
}

// The band from the control edge to the page area on the tab side, spanning the control's full
// length.
TRect TabStripRect(const TRect& display, TTabPosition position, int width, int height) {
  switch (position) {
    case tpTop: return {0, 0, width, display.Top};
    case tpBottom: return {0, display.Bottom, width, height};
    case tpLeft: return {0, 0, display.Left, height};
    case tpRight: return {display.Right, 0, width, height};
  }
  return {};
}

// Returns eight corners of a closed outline joining the selected tab t, the page area d and the
// control rectangle c. The order of the points traces the path around the shape. Bottom and right
// tabs use Bottom-1 or Right-1 so the tab's far edge stays inside the tab.
std::array<QPoint, 8> OutlinePoints(const TRect& t, const TRect& d, const TRect& c, TTabPosition position) {
  switch (position) {
    case tpTop:
      return {QPoint(t.Left, t.Bottom), QPoint(t.Left, t.Top), QPoint(t.Right, t.Top), QPoint(t.Right, t.Bottom),
              QPoint(d.Right, t.Bottom), QPoint(d.Right, d.Bottom), QPoint(c.Left, d.Bottom),
              QPoint(c.Left, t.Bottom)};
    case tpBottom:
      return {QPoint(t.Left, t.Bottom - 1), QPoint(t.Left, t.Top), QPoint(c.Left, t.Top), QPoint(c.Left, c.Top),
              QPoint(d.Right, c.Top), QPoint(d.Right, t.Top), QPoint(t.Right, t.Top), QPoint(t.Right, t.Bottom - 1)};
    case tpLeft:
      return {QPoint(t.Left, t.Top), QPoint(t.Right, t.Top), QPoint(t.Right, c.Top), QPoint(d.Right, c.Top),
              QPoint(d.Right, d.Bottom), QPoint(t.Right, d.Bottom), QPoint(t.Right, t.Bottom),
              QPoint(t.Left, t.Bottom)};
    case tpRight:
      return {QPoint(d.Right, t.Top), QPoint(t.Right - 1, t.Top), QPoint(t.Right - 1, t.Bottom),
              QPoint(d.Right, t.Bottom), QPoint(d.Right, d.Bottom), QPoint(c.Left, d.Bottom), QPoint(c.Left, c.Top),
              QPoint(d.Right, c.Top)};
  }
  return {};
}

// Room is the width less the scroller and 3 pixels. ScrolledOut counts tabs ending at or before 0;
// Hidden counts those plus tabs ending past the room. Example: width 150 with a 40-pixel scroller
// leaves 107, so rights 52, 104, 156, 208 and 260 give 3 hidden.
TScrollerCounts CountTabsOutside(const std::vector<TRect>& items, int width, int scroller_width) {
  TScrollerCounts counts;
  const int room = width - scroller_width - 3;
  for (const TRect& r : items) {
    if (r.Right <= 0) ++counts.ScrolledOut;
    if (r.Right <= 0 || r.Right > room) ++counts.Hidden;
  }
  return counts;
}

}  // namespace quillon::skin
