// The report list that sorts itself when a column header is clicked: the
// first click on a column sorts it ascending, each further click turns the
// order round, and a click on another column leaves the first unsorted.
// The header's sort indicator shows the sorted column and its direction.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QTreeView>

#include <vector>

namespace quillon {

// The sort state of a list's columns: 0 unsorted, 1 ascending, -1
// descending. At most one column is sorted at a time.
class TListSortState {
 public:
  explicit TListSortState(int columns = 0) : tags_(static_cast<size_t>(columns > 0 ? columns : 0), 0) {}

  // A click on the header of `column`: that column becomes ascending when
  // it was unsorted and turns round otherwise; every other column becomes
  // unsorted. Returns the column's new state (0 for a column out of range,
  // which changes nothing).
  int Click(int column);
  int Tag(int column) const;
  int ColumnCount() const { return static_cast<int>(tags_.size()); }
  // Keeps the states of the columns that stay.
  void SetColumnCount(int columns);

 private:
  std::vector<int> tags_;
};

// The list's text order: ASCII letters compare without regard to case,
// every other character by its code point. Negative, 0 or positive.
int CompareListText(QStringView a, QStringView b);

// Sorts the rows of its source by the display texts of the sort column in
// CompareListText's order.
class TListSortProxy : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class TMyListview : public QTreeView {
 public:
  explicit TMyListview(QWidget* parent = nullptr);

  // The rows to show; the list sorts them through its own proxy, so the
  // model itself keeps its order. Not owned.
  void SetSourceModel(QAbstractItemModel* model);
  QAbstractItemModel* SourceModel() const { return proxy_->sourceModel(); }
  TListSortProxy* SortProxy() const { return proxy_; }
  const TListSortState& SortState() const { return state_; }

  // What a click on the header of `column` does.
  void ClickColumn(int column);

 private:
  TListSortProxy* proxy_;
  TListSortState state_;
};

}  // namespace quillon
