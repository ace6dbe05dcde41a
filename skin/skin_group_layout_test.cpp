/*
 * Unit tests for the button-group layout helpers, run on plain inputs with no widgets. They cover
 * scrolling an overflowing row and back, alignment and growth across a row, a column with its
 * scroll buttons, the no-kind and no-button cases, alignment checks against the kind, and list
 * order from order indexes.
 */
#include "skin/skin_group_layout.h"

#include <gtest/gtest.h>

namespace quillon::skin {
namespace {

// Indexes of the buttons that received a rectangle, which are the shown ones.
std::vector<int> Shown(const TGroupLayout& layout) {
  std::vector<int> shown;
  for (std::size_t i = 0; i < layout.Buttons.size(); ++i) {
    if (layout.Buttons[i]) shown.push_back(static_cast<int>(i));
  }
  return shown;
}

// A row 36 high with 32-square buttons; Align and the scroll button size keep their defaults.
TGroupLayoutInput Row(int width, int count) {
  TGroupLayoutInput in;
  in.Kind = bpHorizontal;
  in.Width = width;
  in.Height = 36;
  in.ButtonWidth = 32;
  in.ButtonHeight = 32;
  in.Count = count;
  return in;
}

TEST(ButtonGroupLayout, RowScrollsWhenButtonsDoNotFit) {
  // 120 wide with three 32-wide buttons: 1 + 3 * 33 = 100 is more than 90.
  TGroupLayoutInput in = Row(120, 3);
  TGroupLayout layout = LayOutButtonGroup(in);
  ASSERT_TRUE(layout.LaidOut);
  EXPECT_EQ(Shown(layout), (std::vector<int>{0, 1}));
  // A top of 2 is (36 - 32) / 2, so the default alignment centres.
  EXPECT_EQ(*layout.Buttons[0], (TRect{0, 2, 32, 34}));
  EXPECT_EQ(*layout.Buttons[1], (TRect{33, 2, 65, 34}));
  EXPECT_EQ(layout.Shown, (TShownRange{0, 1}));
  EXPECT_TRUE(layout.ScrollShown);
  // The scroll buttons' left is 120 - 13 - 1 = 106.
  EXPECT_EQ(layout.Up, (TRect{106, 1, 119, 14}));
  EXPECT_EQ(layout.Down, (TRect{106, 15, 119, 28}));

  // "DownBtn": buttons two and three.
  in.Shown = ScrollDown(layout.Shown, in.Count);
  layout = LayOutButtonGroup(in);
  EXPECT_EQ(Shown(layout), (std::vector<int>{1, 2}));
  // The first shown button starts at the left edge even when scrolled.
  EXPECT_EQ(*layout.Buttons[1], (TRect{0, 2, 32, 34}));
  EXPECT_EQ(*layout.Buttons[2], (TRect{33, 2, 65, 34}));
  EXPECT_TRUE(layout.ScrollShown);  // one lies before the first shown
  // Further down does nothing once the last button shows; up goes back.
  EXPECT_EQ(ScrollDown(layout.Shown, in.Count), layout.Shown);
  in.Shown = ScrollUp(layout.Shown);
  EXPECT_EQ(Shown(LayOutButtonGroup(in)), (std::vector<int>{0, 1}));
  EXPECT_EQ(ScrollUp(TShownRange{0, 1}), (TShownRange{0, 1}));

  // Wide enough for all: the range resets and the scroll buttons hide.
  in.Width = 131;  // 100 <= 101
  // With room 101 the buttons end at 32, 65 and 98, and the next would end at 131, so Last is 2.
  layout = LayOutButtonGroup(in);
  EXPECT_EQ(Shown(layout), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(layout.Shown, (TShownRange{0, 2}));
  EXPECT_FALSE(layout.ScrollShown);
}

TEST(ButtonGroupLayout, RowAlignmentAndGrowth) {
  struct Case {
    TKZButtonAlign align;
    int height;
    int top;
    int group_height;
  };
  // Bottom gives a top of 50 - 32 = 18 and centre gives 18 / 2 = 9; a 20-high group grows to 32
  // and centres at 0.
  const Case cases[] = {
      {bpTop, 50, 0, 50},
      {bpBottom, 50, 18, 50},
      {bpCenter, 50, 9, 50},
      {bpCenter, 20, 0, 32},  // a group lower than its buttons grows
  };
  for (const Case& c : cases) {
    TGroupLayoutInput in = Row(300, 2);
    in.Align = c.align;
    in.Height = c.height;
    const TGroupLayout layout = LayOutButtonGroup(in);
    EXPECT_EQ(layout.Height, c.group_height) << c.align;
    EXPECT_EQ(layout.Buttons[0]->Top, c.top) << c.align;
  }
}

TEST(ButtonGroupLayout, ColumnScrollsWithItsButtonsAtTheBottomRight) {
  TGroupLayoutInput in;
  in.Kind = bpVertical;
  in.Align = bpRight;
  in.Width = 20;  // grows to the buttons' width
  in.Height = 100;
  in.ButtonWidth = 24;
  in.ButtonHeight = 24;
  in.Count = 4;
  // Room is 100 - 30 = 70. Right-aligned in a group grown to 24, the buttons start at x 0.
  const TGroupLayout layout = LayOutButtonGroup(in);
  EXPECT_EQ(layout.Width, 24);
  // 70 < 25 + 24? no; 70 < 50 + 24: stop after the second.
  EXPECT_EQ(Shown(layout), (std::vector<int>{0, 1}));
  EXPECT_EQ(*layout.Buttons[1], (TRect{0, 25, 24, 49}));
  EXPECT_TRUE(layout.ScrollShown);
  // Left is 24 - 13 - 2 = 9, the up button's top is 100 - 26 - 5 = 69, and the down button's top
  // is 69 + 15 = 84.
  EXPECT_EQ(layout.Up, (TRect{9, 69, 22, 82}));
  EXPECT_EQ(layout.Down, (TRect{9, 84, 22, 97}));

  in.Align = bpLeft;
  in.Width = 60;
  EXPECT_EQ(LayOutButtonGroup(in).Buttons[0]->Left, 0);
  in.Align = bpCenter;
  // (60 - 24) / 2 = 18.
  EXPECT_EQ(LayOutButtonGroup(in).Buttons[0]->Left, 18);
}

TEST(ButtonGroupLayout, NoKindOrNoButtonsLaysNothingOut) {
  TGroupLayoutInput in = Row(120, 3);
  in.Kind = bpNone;  // as constructed, and as a stored form that never set it
  TGroupLayout layout = LayOutButtonGroup(in);
  EXPECT_FALSE(layout.LaidOut);
  // Empty because nothing is assigned before the early return.
  EXPECT_TRUE(layout.Buttons.empty());
  EXPECT_FALSE(layout.ScrollShown);
  in = Row(120, 0);
  EXPECT_FALSE(LayOutButtonGroup(in).LaidOut);
}

TEST(ButtonGroupLayout, AlignmentAgainstKind) {
  struct Case {
    TButtonsPanelKind kind;
    TKZButtonAlign align;
    bool fits;
  };
  const Case cases[] = {
      {bpHorizontal, bpTop, true},   {bpHorizontal, bpBottom, true}, {bpHorizontal, bpCenter, true},
      {bpHorizontal, bpLeft, false}, {bpHorizontal, bpRight, false}, {bpVertical, bpLeft, true},
      {bpVertical, bpRight, true},   {bpVertical, bpTop, false},     {bpVertical, bpBottom, false},
      {bpNone, bpCenter, true},      {bpNone, bpTop, false},
  };
  // bpNone falls into the vertical branch, so only top and bottom fail.
  for (const Case& c : cases) EXPECT_EQ(AlignFitsKind(c.kind, c.align), c.fits) << c.kind << " " << c.align;

  const std::pair<TKZButtonAlign, TKZButtonAlign> mapped[] = {
      {bpTop, bpLeft}, {bpBottom, bpRight}, {bpLeft, bpCenter}, {bpRight, bpCenter}, {bpCenter, bpCenter}};
  for (const auto& [from, to] : mapped) EXPECT_EQ(AlignForNewKind(from), to) << from;
}

TEST(ButtonGroupLayout, ListOrderFollowsOrderIndexes) {
  struct Case {
    std::vector<int> order_indexes;
    std::vector<int> listed;
  };
  // For {3, 1, 2}, child 1 has the lowest index, then child 2, then child 0.
  const Case cases[] = {
      {{3, 1, 2}, {1, 2, 0}},
      {{0, 1, 2}, {0, 1, 2}},
      // Equal indexes go before the ones already listed with that index.
      {{0, 0, 0}, {2, 1, 0}},
      {{1, 0, 1}, {1, 2, 0}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ButtonListOrder(c.order_indexes), c.listed);
}

}  // namespace
}  // namespace quillon::skin
