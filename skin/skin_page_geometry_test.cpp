/*
 * Tests for the tab-strip geometry helpers. Each test builds a TTabStrip through Strip, computes
 * page areas, item rectangles, paint rectangles, outline points or scroller counts from it, and
 * compares them with fixed numbers for each of the four tab positions. The helpers feed one
 * another: ItemRects supplies TabPaintRect, whose result goes with DisplayRect into OutlinePoints,
 * and ItemRects also supplies CountTabsOutside.
 */
#include "skin/skin_page_geometry.h"

#include <gtest/gtest.h>

namespace quillon::skin {
namespace {

// Builds a 200 by 100 strip with 20-high items. Widths gives the tab lengths in strip order, and
// first_shown is the index of the first tab in view, so earlier tabs lie to the left of the strip.
TTabStrip Strip(TTabPosition position, std::vector<int> widths, int first_shown = 0) {
  TTabStrip strip;
  strip.Width = 200;
  strip.Height = 100;
  strip.Position = position;
  strip.ItemHeight = 20;
  strip.Widths = std::move(widths);
  strip.FirstShown = first_shown;
  return strip;
}

TEST(PageGeometry, AdjustmentsOfPageAreaAndItems) {
  struct Case {
    TTabPosition position;
    TRect native_display, display;
    TRect native_item, item, item_multi_line;
  };
  // Each row pairs native rectangles with adjusted ones. For tpTop the page area moves from {4,
  // 26, 196, 96} to {1, 21, 199, 99}, and the single tab moves from {2, 2, 54, 22} to {0, 0, 52,
  // 20}. A multi-line item keeps the native left edge of 2.
  const Case cases[] = {
      {tpTop, {4, 26, 196, 96}, {1, 21, 199, 99}, {2, 2, 54, 22}, {0, 0, 52, 20}, {2, 0, 54, 20}},
      {tpBottom, {4, 4, 196, 74}, {1, 1, 199, 77}, {2, 78, 54, 98}, {0, 80, 52, 100}, {2, 80, 54, 100}},
      {tpLeft, {26, 4, 196, 96}, {23, 2, 199, 99}, {2, 2, 22, 54}, {0, 2, 20, 54}, {0, 2, 20, 54}},
      {tpRight, {4, 4, 174, 96}, {1, 1, 177, 99}, {178, 2, 198, 54}, {180, 2, 200, 54}, {180, 2, 200, 54}},
  };
  for (const Case& c : cases) {
    // TabLength(0, 40) is 52, so every case lays out one tab 52 long.
    const TTabStrip strip = Strip(c.position, {TabLength(0, 40)});
    EXPECT_EQ(NativeDisplayRect(strip), c.native_display) << c.position;
    EXPECT_EQ(DisplayRect(strip), c.display) << c.position;
    ASSERT_EQ(NativeItemRects(strip).size(), 1u);
    EXPECT_EQ(NativeItemRects(strip)[0], c.native_item) << c.position;
    EXPECT_EQ(ItemRects(strip, false)[0], c.item) << c.position;
    EXPECT_EQ(ItemRects(strip, true)[0], c.item_multi_line) << c.position;
    // Button-style items keep the desktop's places.
    TTabStrip buttons = strip;
    buttons.Style = tsButtons;
    EXPECT_EQ(ItemRects(buttons, false)[0], NativeItemRects(buttons)[0]) << c.position;
  }
  // Without a visible tab the page area fills the outline.
  EXPECT_EQ(DisplayRect(Strip(tpTop, {})), (TRect{1, 1, 199, 99}));
  // A fixed tab width wins over the caption.
  EXPECT_EQ(TabLength(70, 40), 70);
  // With no fixed width, a caption of 40 gives a tab of 52, the length that the single tab in each
  // case above has.
  EXPECT_EQ(TabLength(0, 40), 52);
}

TEST(PageGeometry, OutlineRunsAroundTheSelectedTabAndThePage) {
  const TRect client{0, 0, 200, 100};
  struct Case {
    TTabPosition position;
    std::array<QPoint, 8> points;
  };
  // Eight points trace the outline. For tpTop they start at the tab's left edge, climb to y 0,
  // cross to x 52, drop to the page's top at y 21, then run round the page to the right, down,
  // left and back up to its left edge.
  const Case cases[] = {
      {tpTop,
       {QPoint(1, 21), QPoint(1, 0), QPoint(52, 0), QPoint(52, 21), QPoint(199, 21), QPoint(199, 99), QPoint(0, 99),
        QPoint(0, 21)}},
      {tpBottom,
       {QPoint(1, 99), QPoint(1, 79), QPoint(0, 79), QPoint(0, 0), QPoint(199, 0), QPoint(199, 79), QPoint(52, 79),
        QPoint(52, 99)}},
      {tpLeft,
       {QPoint(1, 2), QPoint(19, 2), QPoint(19, 0), QPoint(199, 0), QPoint(199, 99), QPoint(19, 99), QPoint(19, 54),
        QPoint(1, 54)}},
      {tpRight,
       {QPoint(177, 2), QPoint(199, 2), QPoint(199, 54), QPoint(177, 54), QPoint(177, 99), QPoint(0, 99), QPoint(0, 0),
        QPoint(177, 0)}},
  };
  for (const Case& c : cases) {
    const TTabStrip strip = Strip(c.position, {TabLength(0, 40)});
    // The tab is painted as the first item of a single line, so it loses its left pixel and
    // reaches one row into the page: {1, 0, 52, 21} for tpTop.
    const TRect tab = TabPaintRect(ItemRects(strip, false)[0], 0, c.position, false);
    EXPECT_EQ(OutlinePoints(tab, DisplayRect(strip), client, c.position), c.points) << c.position;
  }
}

TEST(PageGeometry, PaintRectsAndStrip) {
  // Only the first item of a single line loses its left pixel.
  EXPECT_EQ(TabPaintRect({0, 0, 52, 20}, 0, tpTop, false), (TRect{1, 0, 52, 21}));
  EXPECT_EQ(TabPaintRect({52, 0, 104, 20}, 1, tpTop, false), (TRect{52, 0, 104, 21}));
  EXPECT_EQ(TabPaintRect({0, 0, 52, 20}, 0, tpTop, true), (TRect{0, 0, 52, 21}));
  // A painted tab grows one pixel toward the page. A bottom tab's Top goes from 80 to 79, a right
  // tab's Left from 180 to 179, and a top tab's Bottom from 20 to 21.
  EXPECT_EQ(TabPaintRect({0, 80, 52, 100}, 1, tpBottom, false), (TRect{0, 79, 52, 100}));
  EXPECT_EQ(TabPaintRect({180, 2, 200, 54}, 1, tpRight, false), (TRect{179, 2, 200, 54}));

  const TRect display{1, 21, 199, 99};
  // The strip is the band between the page area and the control's edge on the tab side. The page
  // starts at y 21 and ends at y 99, so a top strip is {0, 0, 200, 21} and a bottom one is {0, 99,
  // 200, 100}.
  EXPECT_EQ(TabStripRect(display, tpTop, 200, 100), (TRect{0, 0, 200, 21}));
  EXPECT_EQ(TabStripRect(display, tpBottom, 200, 100), (TRect{0, 99, 200, 100}));
  EXPECT_EQ(TabStripRect(display, tpLeft, 200, 100), (TRect{0, 0, 1, 100}));
  EXPECT_EQ(TabStripRect(display, tpRight, 200, 100), (TRect{199, 0, 200, 100}));
}

TEST(PageGeometry, ScrollerCountsTabsThatDoNotFit) {
  // Five 52-long tabs on a 150-wide strip, two scrolled out to the left:
  // their right edges are -52, 0, 52, 104 and 156.
  TTabStrip strip = Strip(tpTop, std::vector<int>(5, 52), 2);
  strip.Width = 150;
  const std::vector<TRect> items = ItemRects(strip, false);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[1].Right, 0);
  EXPECT_EQ(items[4].Right, 156);
  struct Case {
    int scroller_width;
    TScrollerCounts counts;
  };
  // Without a scroller the room is 147, beside a 40-wide one 107.
  for (const Case& c : {Case{0, {3, 2}}, Case{40, {3, 2}}}) {
    // Both rooms give the same counts: the right edge 104 fits in 147 and in 107, and 156 fits in
    // neither. ScrolledOut 2 matches the two tabs whose right edge is at or before 0.
    const TScrollerCounts counts = CountTabsOutside(items, strip.Width, c.scroller_width);
    EXPECT_EQ(counts.Hidden, c.counts.Hidden) << c.scroller_width;
    EXPECT_EQ(counts.ScrolledOut, c.counts.ScrolledOut) << c.scroller_width;
  }
  strip.FirstShown = 0;
  strip.Width = 400;
  // With none scrolled, the five tabs end at 52, 104, 156, 208 and 260, all inside 400, so nothing
  // is counted.
  const TScrollerCounts all_fit = CountTabsOutside(ItemRects(strip, false), strip.Width, 0);
  EXPECT_EQ(all_fit.Hidden, 0);
  EXPECT_EQ(all_fit.ScrolledOut, 0);
}

}  // namespace
}  // namespace quillon::skin
