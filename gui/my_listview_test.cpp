#include "gui/my_listview.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTest>

#include <string>
#include <vector>

#include "screenshot_check.h"

namespace quillon {
namespace {

TEST(ListSortStateTest, ClicksSortTurnRoundAndClearTheOtherColumn) {
  struct Case {
    const char* name;
    std::vector<int> clicks;
    std::vector<int> tags;  // of the three columns after the last click
  };
  const Case cases[] = {
      {"one click sorts ascending", {1}, {0, 1, 0}},
      {"a second click turns it round", {1, 1}, {0, -1, 0}},
      {"a third click sorts ascending again", {1, 1, 1}, {0, 1, 0}},
      {"another column clears the first", {0, 0, 2}, {0, 0, 1}},
      {"back to a cleared column starts ascending", {0, 0, 2, 0}, {1, 0, 0}},
      {"a column out of range changes nothing", {2, 3, -1}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TListSortState state(3);
    for (int column : c.clicks) state.Click(column);
    std::vector<int> tags;
    for (int column = 0; column < 3; ++column) tags.push_back(state.Tag(column));
    EXPECT_EQ(tags, c.tags);
  }
}

TEST(ListSortStateTest, GrowingKeepsTheSortedColumn) {
  TListSortState state(2);
  state.Click(1);
  state.SetColumnCount(4);
  EXPECT_EQ(state.Tag(1), 1);
  EXPECT_EQ(state.Click(3), 1);
  EXPECT_EQ(state.Tag(1), 0);
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareListTextTest, AsciiLettersFoldedOtherCharactersByCodePoint) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"abc", "ABC", 0},
      {"Zhang", "zhang", 0},
      {"abc", "abd", -1},
      {"ab", "ABC", -1},  // a prefix sorts first
      {"", "a", -1},
      // Letters fold to capitals, so "_" (0x5F) sorts after every letter.
      {"_x", "zx", 1},
      // Chinese by code point: 张 U+5F20, 李 U+674E, 王 U+738B.
      {"张三", "李四", -1},
      {"王五", "李四", 1},
      {"李四", "李四", 0},
      // Only ASCII letters fold: Latin-1 and full-width letters keep case.
      {"é", "É", 1},
      {"ａ", "Ａ", 1},
      // A character beyond the BMP (U+20000) sorts after U+FF21 by code
      // point, though its first UTF-16 unit is smaller.
      {"\xF0\xA0\x80\x80", "Ａ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
    EXPECT_EQ(Sign(CompareListText(a, b)), c.sign);
    EXPECT_EQ(Sign(CompareListText(b, a)), -c.sign);
  }
}

class MyListviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_.setHorizontalHeaderLabels({"名称", "号码"});
    const char* rows[][2] = {{"bob", "3"}, {"Alice", "1"}, {"张三", "2"}, {"carl", "4"}};
    for (const auto& r : rows) {
      model_.appendRow({new QStandardItem(QString::fromUtf8(r[0])), new QStandardItem(QString::fromUtf8(r[1]))});
    }
    list_.SetSourceModel(&model_);
    list_.resize(320, 200);
    list_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));
  }

  // A mouse click on the header of `column`, as a user gives it.
  void ClickHeader(int column) {
    QHeaderView* header = list_.header();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }

  QStringList Column(int column) const {
    QStringList texts;
    for (int r = 0; r < list_.model()->rowCount(); ++r) texts << list_.model()->index(r, column).data().toString();
    return texts;
  }

  QStandardItemModel model_;
  TMyListview list_;
};

TEST_F(MyListviewTest, HeaderClicksSortTheRowsAndMoveTheIndicator) {
  EXPECT_EQ(Column(0), QStringList({"bob", "Alice", "张三", "carl"})) << "unsorted before a click";
  EXPECT_FALSE(list_.header()->isSortIndicatorShown());

  ClickHeader(0);
  EXPECT_EQ(Column(0), QStringList({"Alice", "bob", "carl", "张三"}));
  EXPECT_TRUE(list_.header()->isSortIndicatorShown());
  EXPECT_EQ(list_.header()->sortIndicatorSection(), 0);
  EXPECT_EQ(list_.header()->sortIndicatorOrder(), Qt::AscendingOrder);

  ClickHeader(0);
  EXPECT_EQ(Column(0), QStringList({"张三", "carl", "bob", "Alice"}));
  EXPECT_EQ(list_.header()->sortIndicatorOrder(), Qt::DescendingOrder);

  ClickHeader(1);
  EXPECT_EQ(Column(1), QStringList({"1", "2", "3", "4"}));
  EXPECT_EQ(list_.header()->sortIndicatorSection(), 1);
  EXPECT_EQ(list_.header()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(list_.SortState().Tag(0), 0);
  EXPECT_EQ(model_.item(0, 0)->text(), "bob") << "the model keeps its own order";

  testing::SaveAndCheckScreenshot(list_, testing::ScreenshotDir() / "sortable-list.png");
}

}  // namespace
}  // namespace quillon
