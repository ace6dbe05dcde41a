// How a skinned button group lines up its buttons: a row or a column of
// equal buttons with one pixel between them and 30 pixels kept free for the
// two small scroll buttons, which show when buttons lie outside the shown
// range. Kept apart from the widgets so that the rules can be checked alone.
#pragma once

#include <optional>
#include <vector>

#include "skin/skin_types.h"

namespace quillon::skin {

enum TButtonsPanelKind : int { bpNone, bpHorizontal, bpVertical };
enum TKZButtonAlign : int { bpTop, bpBottom, bpLeft, bpRight, bpCenter };

// The place of the first shown and the last shown button.
struct TShownRange {
  int First = 0;
  int Last = 256;
  friend bool operator==(const TShownRange&, const TShownRange&) = default;
};

struct TGroupLayoutInput {
  TButtonsPanelKind Kind = bpNone;
  TKZButtonAlign Align = bpCenter;
  int Width = 0;
  int Height = 0;
  int ButtonWidth = 16;
  int ButtonHeight = 16;
  int Count = 0;  // buttons listed
  TShownRange Shown;
  // The scroll buttons' size.
  int ScrollWidth = 13;
  int ScrollHeight = 13;
};

struct TGroupLayout {
  bool LaidOut = false;  // false: kind none, or no buttons; nothing moves
  int Width = 0;         // the group's size after growing to fit one button
  int Height = 0;
  std::vector<std::optional<TRect>> Buttons;  // per listed button; none = hidden
  bool ScrollShown = false;
  TRect Up;
  TRect Down;
  TShownRange Shown;
};

// The layout after a size change: when every button fits, the shown range
// first becomes all of them.
TGroupLayout LayOutButtonGroup(const TGroupLayoutInput& input);

// The shown range after a click on "DownBtn" (one further, unless the last
// button already shows) or on "UpBtn" (one back, unless at the first).
TShownRange ScrollDown(const TShownRange& shown, int count);
TShownRange ScrollUp(const TShownRange& shown);

// Whether the alignment fits the kind: rows take no left or right, columns
// (and a group of no kind) no top or bottom.
bool AlignFitsKind(TButtonsPanelKind kind, TKZButtonAlign align);
// The alignment a group takes when its kind changes.
TKZButtonAlign AlignForNewKind(TKZButtonAlign align);

// The listing order of buttons with these order indexes (in child order):
// each is put after the last listed one whose index is lower than its own.
std::vector<int> ButtonListOrder(const std::vector<int>& order_indexes);

}  // namespace quillon::skin
