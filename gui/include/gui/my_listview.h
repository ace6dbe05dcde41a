// The report list that sorts itself when a column header is clicked: the
// first click on a column sorts it ascending, each further click turns the
// order round, and a click on another column leaves the first unsorted.
// The header's sort indicator shows the sorted column and its direction at
// once; the rows follow when a worker has sorted them, so that a list of a
// hundred thousand customers never holds the window.
#pragma once

#include <QAbstractProxyModel>
#include <QString>
#include <QTreeView>

#include <memory>
#include <string>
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
// every other character by its code point. ListSortKey gives a text's key
// in that order (its code points, ASCII letters as capitals): two texts
// compare as their keys do. CompareListText is negative, 0 or positive.
std::u32string ListSortKey(QStringView text);
int CompareListText(QStringView a, QStringView b);

// The rows of a flat source model, sorted by the display texts of one
// column in CompareListText's order; rows with equal texts keep the order
// they showed in before the sort.
//
// The window thread only reads each row's text once per sort, a slice at a
// time between the window's events; a worker sorts, and the rows take the
// new order in one layout change. A newer sort wins over one still under
// way. Rows the source adds while sorted show at the end until the next
// sort, which starts at once, places them; removed rows leave the order as
// it is; a change of the sorted column's texts sorts again. Any other
// change of the source's layout (moved rows or columns, a layout change)
// resets the list to the source's order and sorts again.
class TListSortProxy : public QAbstractProxyModel {
 public:
  explicit TListSortProxy(QObject* parent = nullptr);
  ~TListSortProxy() override;

  void setSourceModel(QAbstractItemModel* source) override;
  // Sorts by `column`; -1 shows the rows in the source's order again.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  // A sort was asked for (by sort() or by a change of the source) and has
  // not reached the rows yet.
  bool Sorting() const { return phase_ != Phase::Idle; }

  QModelIndex mapToSource(const QModelIndex& proxy) const override;
  QModelIndex mapFromSource(const QModelIndex& source) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  enum class Phase { Idle, Reading, Sorting };
  struct Job;
  class Worker;

  int SourceRows() const;
  int SourceRow(int proxy_row) const { return sorted_ ? rows_[static_cast<size_t>(proxy_row)] : proxy_row; }
  void Reindex();
  // Drops a sort under way.
  void Drop();
  // Drops the order and what was read for it: the rows show in the
  // source's order.
  void Forget();
  // Starts a sort of every row by the column and order asked for, dropping
  // one under way.
  void Restart();
  void Read(quint64 generation);
  void Land(quint64 generation, std::vector<int> order);
  void Apply(std::vector<int> order);

  void SourceReset();
  void SourceAboutToInsert(int first, int last);
  void SourceInserted(int first, int last);
  void SourceAboutToRemove(int first, int last);
  void SourceRemoved(int first, int last);
  void SourceDataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right, const QList<int>& roles);
  void SourceHeaderChanged(Qt::Orientation orientation, int first, int last);

  int column_ = -1;
  Qt::SortOrder order_ = Qt::AscendingOrder;
  // The rows in their shown order (proxy row -> source row) and back, while
  // sorted_; without it the rows show in the source's order.
  bool sorted_ = false;
  std::vector<int> rows_;
  std::vector<int> at_;
  // The texts of keys_column_ of the source rows from 0 on, as far as
  // read: kept between sorts, so that a sort after rows came reads only
  // theirs.
  std::vector<QString> keys_;
  int keys_column_ = -1;
  Phase phase_ = Phase::Idle;
  quint64 generation_ = 0;  // each sort's number: a sort's result lands only while it is the latest
  std::vector<QMetaObject::Connection> connections_;
  std::unique_ptr<Worker> worker_;  // made with the first sort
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
  // A header click's sort has not reached the rows yet.
  bool Sorting() const { return proxy_->Sorting(); }

  // What a click on the header of `column` does.
  void ClickColumn(int column);

  // A row scrolled to while a sort runs is scrolled to again where the
  // sort puts it.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 private:
  TListSortProxy* proxy_;
  TListSortState state_;
  QPersistentModelIndex scroll_after_sort_;
  ScrollHint scroll_hint_ = EnsureVisible;
};

}  // namespace quillon
