/*
 * Saves a header layout and restores it onto a fresh view of the same model, checking that
 * positions, hidden flags and widths come back. It then checks that a header with another column
 * count and a missing section each make the restore fail. A damaged entry must also fail and leave
 * the columns where they were.
 */
#include "gui/grid_layout.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

#include "core/config/fast_ini_file.h"
#include "platform/temp_dir.h"

namespace quillon {
namespace {

TEST(GridLayout, ColumnsComeBackAsStoredAndAStaleLayoutIsIgnored) {
  platform::TempDir dir;
  const std::string ini = (dir.path() / kGridLayoutFileName).string();
  QStandardItemModel model(2, 4);
  QTableView grid;
  grid.setModel(&model);
  QHeaderView& header = *grid.horizontalHeader();
  // Moving logical 3 to visual 0 shifts the other three right, so each visual index differs from
  // its logical one.
  header.moveSection(3, 0);  // logical 3 first
  header.resizeSection(1, 150);
  header.setSectionHidden(2, true);
  ASSERT_TRUE(SaveGridLayout(header, ini, "CustGrid"));

  QTableView fresh;
  fresh.setModel(&model);
  QHeaderView& restored = *fresh.horizontalHeader();
  ASSERT_TRUE(RestoreGridLayout(restored, ini, "CustGrid"));
  for (int logical = 0; logical < 4; ++logical) {
    EXPECT_EQ(restored.visualIndex(logical), header.visualIndex(logical)) << logical;
    EXPECT_EQ(restored.isSectionHidden(logical), header.isSectionHidden(logical)) << logical;
  }
  EXPECT_EQ(restored.sectionSize(1), 150);

  // Another grid section in the same file, a grid with another column
  // count, and a damaged entry change nothing.
  QStandardItemModel wider(2, 5);
  QTableView other;
  other.setModel(&wider);
  EXPECT_FALSE(RestoreGridLayout(*other.horizontalHeader(), ini, "CustGrid"));
  EXPECT_FALSE(RestoreGridLayout(*other.horizontalHeader(), ini, "NoSuchGrid"));
  // Col2 now has a position out of range and a width that is not a number. Parsing rejects it
  // before any column moves, so logical 3 stays at visual 3.
  TFastIniFile(ini).WriteString("CustGrid", "Col2", "9,x,1");
  QTableView damaged;
  damaged.setModel(&model);
  EXPECT_FALSE(RestoreGridLayout(*damaged.horizontalHeader(), ini, "CustGrid"));
  EXPECT_EQ(damaged.horizontalHeader()->visualIndex(3), 3);
}

}  // namespace
}  // namespace quillon
