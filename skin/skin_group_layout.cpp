/*
 * Pure layout math for a skinned button group. From the group size, button size, count, kind,
 * alignment and current shown range, LayOutButtonGroup returns one rectangle per button (empty for
 * buttons out of view), the group size after any growth, and the two scroll buttons' rectangles
 * when some buttons are hidden. ScrollDown and ScrollUp move the shown range by one button, and
 * the caller feeds the result back in as input. The other helpers check and remap alignment when
 * the kind changes and order buttons by their order indexes.
 */
#include "skin/skin_group_layout.h"

#include <algorithm>

namespace quillon::skin {

namespace {

// Room kept free at the row's end (or the column's) for the scroll buttons.
constexpr int kScrollReserve = 30;

// Each button takes its size plus a one-pixel gap, and one more pixel leads the run. All fit when
// that total is within the length less the scroll reserve. The sum is computed in long long so
// large counts cannot overflow. For example, 120 wide with three 32-wide buttons gives 1 + 3 * 33
// = 100 > 90, so they do not fit.
bool AllFit(const TGroupLayoutInput& in) {
  const long long gap_and_size = in.Kind == bpHorizontal ? in.ButtonWidth + 1LL : in.ButtonHeight + 1LL;
  const int room = (in.Kind == bpHorizontal ? in.Width : in.Height) - kScrollReserve;
  return 1 + in.Count * gap_and_size <= room;
}

}  // namespace

TGroupLayout LayOutButtonGroup(const TGroupLayoutInput& in) {
  TGroupLayout out;
  out.Width = in.Width;
  out.Height = in.Height;
  out.Shown = in.Shown;
  // With no kind or no buttons, the input size and range come back unchanged, LaidOut stays false
  // and Buttons stays empty.
  if (in.Kind == bpNone || in.Count <= 0) return out;
  out.LaidOut = true;
  // When everything fits, the range is reset to all buttons, whatever was scrolled before.
  if (AllFit(in)) out.Shown = {0, in.Count - 1};
  out.Buttons.assign(static_cast<std::size_t>(in.Count), std::nullopt);

  const bool row = in.Kind == bpHorizontal;
  if (row) {
    // The group grows across to fit a button but never shrinks.
    out.Height = std::max(out.Height, in.ButtonHeight);
  } else {
    out.Width = std::max(out.Width, in.ButtonWidth);
  }
  int across = 0;  // the row's top, or the column's left
  if (row) {
    // Any alignment other than the two edges centres. With height 50 and button 32, top gives 0,
    // bottom 18 and centre 9.
    across = in.Align == bpTop ? 0 : in.Align == bpBottom ? out.Height - in.ButtonHeight
                                                          : (out.Height - in.ButtonHeight) / 2;
  } else {
    across = in.Align == bpLeft ? 0 : in.Align == bpRight ? out.Width - in.ButtonWidth
                                                          : (out.Width - in.ButtonWidth) / 2;
  }
  const int room = (row ? out.Width : out.Height) - kScrollReserve;
  const int step = row ? in.ButtonWidth : in.ButtonHeight;
  int along = 0;
  // Buttons before Shown.First stay empty. Placing starts at 0 and steps size + 1, and once the
  // next button would end past room the current one becomes Shown.Last. With room 90 and step 32,
  // after button 0 along is 33 and 65 fits; after button 1 along is 66 and 98 does not, so Last is
  // 1.
  for (int i = 0; i < in.Count; ++i) {
    if (i < out.Shown.First) continue;
    out.Buttons[static_cast<std::size_t>(i)] =
        row ? TRect{along, across, along + in.ButtonWidth, across + in.ButtonHeight}
            : TRect{across, along, across + in.ButtonWidth, along + in.ButtonHeight};
    along += step + 1;
    if (room < along + step) {
      out.Shown.Last = i;
      break;
    }
  }
  // Clears buttons past Last. When the loop ended without stopping, Last is the one from the input
  // or from the all-fit reset.
  for (int i = out.Shown.Last + 1; i < in.Count; ++i) out.Buttons[static_cast<std::size_t>(i)] = std::nullopt;

  out.ScrollShown = out.Shown.Last < in.Count - 1 || out.Shown.First > 0;
  if (out.ScrollShown) {
    if (row) {
      // In a row, both scroll buttons sit one pixel in from the right edge, stacked from the top
      // with a one-pixel gap. A 120-wide group with 13-square scroll buttons gives {106, 1, 119,
      // 14} and {106, 15, 119, 28}.
      const int left = out.Width - in.ScrollWidth - 1;
      out.Up = {left, 1, left + in.ScrollWidth, 1 + in.ScrollHeight};
      out.Down = {left, in.ScrollHeight + 2, left + in.ScrollWidth, 2 * in.ScrollHeight + 2};
    } else {
      // In a column they sit two pixels in from the right and near the bottom, the pair and its
      // gaps taking 2 * height + 5. A 24 by 100 group gives up at (9, 69) and down at (9, 84).
      const int left = out.Width - in.ScrollWidth - 2;
      const int up_top = out.Height - in.ScrollHeight - in.ScrollHeight - 5;
      out.Up = {left, up_top, left + in.ScrollWidth, up_top + in.ScrollHeight};
      const int down_top = up_top + in.ScrollHeight + 2;
      out.Down = {left, down_top, left + in.ScrollWidth, down_top + in.ScrollHeight};
    }
  }
  return out;
}

// Moves the window one button on unless the last button already shows. Last is left for the next
// layout to recompute.
TShownRange ScrollDown(const TShownRange& shown, int count) {
  TShownRange next = shown;
  if (shown.Last != count - 1) ++next.First;
  return next;
}

TShownRange ScrollUp(const TShownRange& shown) {
  TShownRange next = shown;
  if (shown.First > 0) --next.First;
  return next;
}

// Any kind other than horizontal, bpNone included, rejects top and bottom.
bool AlignFitsKind(TButtonsPanelKind kind, TKZButtonAlign align) {
  if (kind == bpHorizontal) return align != bpLeft && align != bpRight;
  return align != bpTop && align != bpBottom;
}

TKZButtonAlign AlignForNewKind(TKZButtonAlign align) {
  switch (align) {
    case bpTop: return bpLeft;
    case bpBottom: return bpRight;
    default: return bpCenter;
  }
}

// Insertion by order index: each child goes right after the last listed child with a strictly
// smaller index, so it lands before those sharing its index. For {1, 0, 1}: child 0 is listed,
// child 1 goes before it, then child 2 goes after child 1, giving {1, 2, 0}. The cost is quadratic
// in the child count.
std::vector<int> ButtonListOrder(const std::vector<int>& order_indexes) {
  std::vector<int> listed;  // child positions, in listing order
  for (int child = 0; child < static_cast<int>(order_indexes.size()); ++child) {
    const int own = order_indexes[static_cast<std::size_t>(child)];
    std::size_t insert_at = 0;
    for (std::size_t k = 0; k < listed.size(); ++k) {
      if (order_indexes[static_cast<std::size_t>(listed[k])] < own) insert_at = k + 1;
    }
    listed.insert(listed.begin() + static_cast<std::ptrdiff_t>(insert_at), child);
  }
  return listed;
}

}  // namespace quillon::skin
