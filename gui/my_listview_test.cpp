#include "gui/my_listview.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QSet>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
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
    EXPECT_EQ(Sign(ListSortKey(a).compare(ListSortKey(b))), c.sign) << "the key orders as the texts do";
  }
}

// Rows made of numbers, so that a list can be long and cheap: column 0
// "客户<n>", column 1 a number that falls as n grows. It counts the texts
// read and notes a read from another thread than its own.
class MadeRows : public QAbstractTableModel {
 public:
  explicit MadeRows(int rows) {
    for (int n = 0; n < rows; ++n) ns_.push_back(n);
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(ns_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    ++reads;
    if (index.row() == rowCount() - 1) ++last_row_reads;
    if (QThread::currentThread() != thread()) read_elsewhere = true;
    const int n = ns_[static_cast<size_t>(index.row())];
    return index.column() == 0 ? QStringLiteral("客户") + QString::number(n) : QString::number(1000000 - n);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("姓名") : QStringLiteral("号码");
  }

  // `count` rows at `row`, numbered from `n` on.
  void Insert(int row, int count, int n) {
    beginInsertRows({}, row, row + count - 1);
    for (int i = 0; i < count; ++i) ns_.insert(ns_.begin() + row + i, n + i);
    endInsertRows();
  }
  void Remove(int row, int count) {
    beginRemoveRows({}, row, row + count - 1);
    ns_.erase(ns_.begin() + row, ns_.begin() + row + count);
    endRemoveRows();
  }
  void Renumber(int row, int n) {
    ns_[static_cast<size_t>(row)] = n;
    emit dataChanged(index(row, 0), index(row, 1));
  }

  mutable std::atomic<int> reads{0};
  mutable std::atomic<int> last_row_reads{0};
  mutable std::atomic<bool> read_elsewhere{false};

 private:
  std::vector<int> ns_;
};

// A list of (name, id) rows; the ids say which row shows where.
class MyListviewTest : public ::testing::Test {
 protected:
  void Fill(const std::vector<std::pair<std::string, std::string>>& rows) {
    model_.clear();
    model_.setHorizontalHeaderLabels({"名称", "号码"});
    for (const auto& [name, id] : rows) Add(name, id);
  }

  void Add(const std::string& name, const std::string& id) {
    model_.appendRow({new QStandardItem(QString::fromStdString(name)), new QStandardItem(QString::fromStdString(id))});
  }

  void Show() {
    list_.SetSourceModel(&model_);
    list_.resize(320, 200);
    list_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));
  }

  // A mouse click on the header of `column`, as a user gives it; the rows
  // take the order once the window has served the worker's answer.
  void ClickHeader(int column) {
    QHeaderView* header = list_.header();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }

  // Until the last sort asked for has reached the rows.
  void WaitSorted() { ASSERT_TRUE(QTest::qWaitFor([&] { return !list_.Sorting(); }, 20000)); }

  // Until the last row's text has been read for the sort that a click on
  // the list over `rows` began: the worker then sorts them.
  static void WaitTillTheWorkerSorts(const MadeRows& rows) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.last_row_reads > 0; }, 20000));
  }

  // Which way the header's sort arrow points as it is drawn: 1 up, -1
  // down, 0 none. Drawn turned round too, the arrow's band is where the two
  // pictures differ; an arrow that points up is darker than the one turned
  // round in the lower half of that band, lighter in the upper half.
  int ArrowDirection() {
    QHeaderView* header = list_.header();
    const int column = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    const QImage drawn = header->grab().toImage();
    header->setSortIndicator(column, order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    const QImage turned = header->grab().toImage();
    header->setSortIndicator(column, order);
    int top = INT_MAX, bottom = -1;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        if (drawn.pixel(x, y) == turned.pixel(x, y)) continue;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    long long upper = 0, lower = 0;  // how much darker the arrow drawn is
    for (int y = top; y <= bottom; ++y) {
      if (2 * y == top + bottom) continue;
      long long& half = 2 * y < top + bottom ? upper : lower;
      for (int x = 0; x < drawn.width(); ++x) half += qGray(turned.pixel(x, y)) - qGray(drawn.pixel(x, y));
    }
    return lower > upper ? 1 : lower < upper ? -1 : 0;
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
  Fill({{"bob", "3"}, {"Alice", "1"}, {"张三", "2"}, {"carl", "4"}});
  Show();
  EXPECT_EQ(Column(0), QStringList({"bob", "Alice", "张三", "carl"})) << "unsorted before a click";
  EXPECT_FALSE(list_.header()->isSortIndicatorShown());

  ClickHeader(0);
  EXPECT_TRUE(list_.header()->isSortIndicatorShown()) << "the indicator moves at the click";
  EXPECT_EQ(list_.header()->sortIndicatorSection(), 0);
  EXPECT_EQ(list_.header()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(ArrowDirection(), 1) << "the arrow points up over an ascending sort";
  WaitSorted();
  EXPECT_EQ(Column(0), QStringList({"Alice", "bob", "carl", "张三"}));
  testing::SaveAndCheckScreenshot(list_, testing::ScreenshotDir() / "sortable-list-ascending.png");

  ClickHeader(0);
  EXPECT_EQ(list_.header()->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(ArrowDirection(), -1) << "and down over a descending one";
  WaitSorted();
  EXPECT_EQ(Column(0), QStringList({"张三", "carl", "bob", "Alice"}));

  ClickHeader(1);
  WaitSorted();
  EXPECT_EQ(Column(1), QStringList({"1", "2", "3", "4"}));
  EXPECT_EQ(list_.header()->sortIndicatorSection(), 1);
  EXPECT_EQ(list_.header()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(list_.SortState().Tag(0), 0);
  EXPECT_EQ(model_.item(0, 0)->text(), "bob") << "the model keeps its own order";

  testing::SaveAndCheckScreenshot(list_, testing::ScreenshotDir() / "sortable-list.png");
}

// Rows with equal texts keep the order they showed in, whichever the
// direction: a sort by one column keeps the order of the sort before it
// among its ties.
TEST_F(MyListviewTest, TiesKeepTheOrderTheyShowedIn) {
  struct Case {
    const char* name;
    std::vector<int> clicks;
    QStringList ids;
  };
  const Case cases[] = {
      {"ascending", {0}, {"b", "d", "a", "c"}},
      {"descending after ascending", {0, 0}, {"a", "c", "b", "d"}},
      {"a sort of the ids, then of the names", {1, 0}, {"b", "d", "a", "c"}},
      {"a sort of the ids turned round, then of the names", {1, 1, 0}, {"d", "b", "c", "a"}},
      {"an empty list", {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "bob" and "BOB" are equal, as are the two "李四".
    if (c.ids.isEmpty()) {
      Fill({});
    } else {
      Fill({{"李四", "a"}, {"bob", "b"}, {"李四", "c"}, {"BOB", "d"}});
    }
    Show();
    for (int column : c.clicks) {
      ClickHeader(column);
      WaitSorted();
    }
    EXPECT_EQ(Column(1), c.ids);
    EXPECT_EQ(list_.header()->sortIndicatorSection(), c.clicks.back());
  }
}

// A page that lists its rows anew under a sorted list and scrolls to the
// row it shows: the rows come at the end until the sort places them, and
// the row is in view once it has.
TEST_F(MyListviewTest, ARowScrolledToWhileTheSortRunsIsInViewAfterIt) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < 100; ++i) rows.emplace_back("名" + std::to_string(100 + i), std::to_string(i));
  Fill(rows);
  Show();
  ClickHeader(0);
  ClickHeader(0);
  WaitSorted();
  ASSERT_EQ(Column(0).first(), "名199");
  model_.removeRows(0, model_.rowCount());
  for (const auto& [name, id] : rows) Add(name, id);
  const QModelIndex shown = list_.SortProxy()->mapFromSource(model_.index(95, 0));
  ASSERT_EQ(shown.row(), 95) << "the new rows wait at the end";
  list_.setCurrentIndex(shown);
  list_.scrollTo(shown);
  WaitSorted();
  ASSERT_EQ(list_.currentIndex().row(), 4);
  EXPECT_TRUE(list_.viewport()->rect().contains(list_.visualRect(list_.currentIndex())));
}

// The texts are in the list's order: each not after the next, or not
// before it when `descending`.
bool InListOrder(const QStringList& texts, bool descending) {
  for (qsizetype i = 1; i < texts.size(); ++i) {
    const int c = CompareListText(texts[i - 1], texts[i]);
    if (descending ? c < 0 : c > 0) return false;
  }
  return true;
}

// Clicks that come before the sort of the one before has reached the rows:
// the rows end in the order of the last click, whether the earlier sort was
// still reading the rows or the worker was sorting them.
TEST_F(MyListviewTest, TheLastOfQuickClicksDecidesTheOrder) {
  constexpr int kRows = 300000;  // enough that the worker takes a while
  struct Case {
    const char* name;
    bool while_the_worker_sorts;  // else at once
    std::vector<int> clicks;
  };
  const Case cases[] = {
      {"name, name at once", false, {0, 0}},
      {"name, number at once", false, {0, 1}},
      {"name, name while the worker sorts", true, {0, 0}},
      {"name, number while the worker sorts", true, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MadeRows rows(kRows);
    list_.SetSourceModel(&rows);
    list_.show();
    ClickHeader(c.clicks[0]);
    if (c.while_the_worker_sorts) WaitTillTheWorkerSorts(rows);
    ASSERT_TRUE(list_.Sorting()) << "the second click comes while the first sort runs";
    ClickHeader(c.clicks[1]);
    WaitSorted();
    const bool descending = c.clicks[0] == c.clicks[1];
    const QStringList shown = Column(c.clicks[1]);
    ASSERT_EQ(shown.size(), kRows);
    EXPECT_TRUE(InListOrder(shown, descending));
    EXPECT_EQ(list_.header()->sortIndicatorOrder(), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    EXPECT_FALSE(rows.read_elsewhere) << "only the window thread reads the model";
    list_.SetSourceModel(nullptr);
  }
}

// A sort reads each row's text once on the window thread, however many
// comparisons the sort makes; the worker never reads the model.
TEST_F(MyListviewTest, ASortReadsEachRowOnce) {
  constexpr int kRows = 20000;
  MadeRows rows(kRows);
  list_.SetSourceModel(&rows);
  list_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));
  QTest::qWait(20);
  const int before = rows.reads;
  ClickHeader(0);
  WaitSorted();
  QTest::qWait(20);  // the sorted rows painted
  // Each row once, and the rows on screen painted again.
  EXPECT_LT(rows.reads - before, kRows + 1000);
  EXPECT_FALSE(rows.read_elsewhere);
  EXPECT_TRUE(InListOrder(Column(0), false));
  list_.SetSourceModel(nullptr);
}

// The source changes while the list is sorted, or while its sort runs: the
// rows end sorted, the row that was current stays current.
TEST_F(MyListviewTest, RowsThatChangeWhileSortedFindTheirPlace) {
  struct Case {
    const char* name;
    bool during_the_sort;  // the change comes right after the click, else after the sort landed
    std::function<void(QStandardItemModel&)> change;
    QStringList names;  // shown after the change and the sorts it brings
  };
  const auto add = [](QStandardItemModel& m, int at, const char* name) {
    m.insertRow(at, {new QStandardItem(QString::fromUtf8(name)), new QStandardItem("new")});
  };
  const Case cases[] = {
      {"rows added at the end", false, [&](auto& m) { add(m, 4, "aaron"); add(m, 5, "zed"); },
       {"aaron", "Alice", "bob", "carl", "zed", "张三"}},
      {"rows added at the end while the sort runs", true, [&](auto& m) { add(m, 4, "aaron"); add(m, 5, "zed"); },
       {"aaron", "Alice", "bob", "carl", "zed", "张三"}},
      {"a row added in the middle", false, [&](auto& m) { add(m, 1, "dan"); },
       {"Alice", "bob", "carl", "dan", "张三"}},
      {"a row added in the middle while the sort runs", true, [&](auto& m) { add(m, 1, "dan"); },
       {"Alice", "bob", "carl", "dan", "张三"}},
      {"rows removed", false, [](auto& m) { m.removeRows(0, 2); }, {"carl", "张三"}},
      {"rows removed while the sort runs", true, [](auto& m) { m.removeRows(0, 2); }, {"carl", "张三"}},
      {"a name changed", false, [](auto& m) { m.item(2)->setText("aaron"); }, {"aaron", "Alice", "bob", "carl"}},
      {"a name changed while the sort runs", true, [](auto& m) { m.item(2)->setText("aaron"); },
       {"aaron", "Alice", "bob", "carl"}},
      {"every row removed", false, [](auto& m) { m.removeRows(0, m.rowCount()); }, {}},
      {"the rows set anew", false, [&](auto& m) {
         m.setRowCount(0);
         add(m, 0, "zed");
         add(m, 1, "Alice");
       },
       {"Alice", "zed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill({{"bob", "3"}, {"Alice", "1"}, {"张三", "2"}, {"carl", "4"}});
    Show();
    ClickHeader(0);
    if (!c.during_the_sort) WaitSorted();
    // "carl", current, stays current wherever it moves.
    const QModelIndex carl = list_.SortProxy()->mapFromSource(model_.index(3, 0));
    list_.setCurrentIndex(carl);
    c.change(model_);
    WaitSorted();
    EXPECT_EQ(Column(0), c.names);
    if (c.names.contains("carl")) {
      EXPECT_EQ(list_.currentIndex().data().toString(), "carl");
    }
  }
}

// The source changes while the worker sorts its rows: the result of that
// sort lands with the change in place, and the rows end sorted, none lost.
TEST_F(MyListviewTest, RowsThatChangeWhileTheWorkerSortsEndSorted) {
  constexpr int kRows = 300000;
  struct Case {
    const char* name;
    std::function<void(MadeRows&)> change;
    int rows;
  };
  // The new numbers are negative: "客户-5" sorts before "客户0", so a row
  // left where it came shows out of order.
  const Case cases[] = {
      {"rows added at the end", [](MadeRows& m) { m.Insert(kRows, 1000, -1000); }, kRows + 1000},
      {"rows added in the middle", [](MadeRows& m) { m.Insert(1000, 1000, -1000); }, kRows + 1000},
      {"rows removed", [](MadeRows& m) { m.Remove(0, 5000); }, kRows - 5000},
      {"a name changed", [](MadeRows& m) { m.Renumber(kRows - 1, -1); }, kRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MadeRows rows(kRows);
    list_.SetSourceModel(&rows);
    list_.show();
    ClickHeader(0);
    WaitTillTheWorkerSorts(rows);
    ASSERT_TRUE(list_.Sorting());
    c.change(rows);
    WaitSorted();
    const QStringList shown = Column(0);
    EXPECT_EQ(shown.size(), c.rows);
    EXPECT_TRUE(InListOrder(shown, false));
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), c.rows) << "every row shows once";
    list_.SetSourceModel(nullptr);
  }
}

}  // namespace
}  // namespace quillon
