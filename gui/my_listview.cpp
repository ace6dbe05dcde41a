/*
 * Shows a source model's flat rows sorted by a clicked column without blocking the window:
 * TMyListview turns header clicks through TListSortState into sort requests to TListSortProxy,
 * which maps shown rows to source rows. A sort reads the column's texts on the window thread in
 * time slices, hands a copy to a Worker thread that stable-sorts the row numbers by ListSortKey,
 * and gets the new order back through the dispatcher. Each new request bumps generation_, so reads
 * and results of an older sort are dropped. Source inserts, removals and text changes are mapped
 * onto the current order, keeping rows_ and at_ inverse, and start a fresh sort when the order no
 * longer holds.
 */
#include "gui/my_listview.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QStyleOptionHeader>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "gui/qt_dispatcher.h"

namespace quillon {

// An unsorted column becomes 1 (ascending) and a sorted one flips sign, so clicks on one column
// give 1, -1, 1; every other column goes back to 0. A column out of range returns 0 and changes
// nothing.
int TListSortState::Click(int column) {
  if (column < 0 || column >= ColumnCount()) return 0;
  int& clicked = tags_[static_cast<size_t>(column)];
  clicked = clicked == 0 ? 1 : -clicked;
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (static_cast<int>(i) != column) tags_[i] = 0;
  }
  return clicked;
}

int TListSortState::Tag(int column) const {
  if (column < 0 || column >= ColumnCount()) return 0;
  return tags_[static_cast<size_t>(column)];
}

// resize keeps the tags already there and sets new columns to 0, so growing keeps the sorted
// column; a negative count empties the state.
void TListSortState::SetColumnCount(int columns) { tags_.resize(static_cast<size_t>(columns > 0 ? columns : 0), 0); }

namespace {

// The code point at `i`, which moves past it; a lone surrogate stands for
// itself.
char32_t NextCodePoint(QStringView s, qsizetype& i) {
  const char16_t unit = s[i++].unicode();
  // A surrogate pair becomes one code point, so U+20000 compares as 0x20000, above U+FF21, rather
  // than by its smaller first UTF-16 unit.
  if (QChar::isHighSurrogate(unit) && i < s.size() && QChar::isLowSurrogate(s[i].unicode())) {
    return QChar::surrogateToUcs4(unit, s[i++].unicode());
  }
  return unit;
}

// Only a to z fold, each 32 down to its capital, so "abc" ties "ABC" and "_" (0x5F) sorts after
// every letter; accented and full-width letters keep their case.
constexpr char32_t FoldAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; }

// The window thread reads the rows' texts for a sort at most this long at a
// time before it lets the window's events in.
constexpr qint64 kReadSliceMs = 8;

// Thrown inside the worker's sort when a newer sort has been asked for.
struct Superseded {};

}  // namespace

std::u32string ListSortKey(QStringView text) {
  std::u32string key;
  // The text's length is an upper bound on the key's, since a surrogate pair gives one code point.
  key.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size();) key.push_back(FoldAsciiLetter(NextCodePoint(text, i)));
  return key;
}

int CompareListText(QStringView a, QStringView b) {
  const int c = ListSortKey(a).compare(ListSortKey(b));
  // Reduces u32string::compare's result to -1, 0 or 1.
  return (c > 0) - (c < 0);
}

// What the worker sorts: the rows in the order they show, and the texts
// of the sorted column by source row.
struct TListSortProxy::Job {
  // Matched against the worker's wanted_ while sorting and against the proxy's generation_ on
  // landing; an older one's work is thrown away.
  quint64 Generation = 0;
  // Source row numbers in the order they show now; the sort permutes them.
  std::vector<int> Rows;
  // Indexed by source row number, not by position in Rows.
  std::vector<QString> Keys;
  bool Descending = false;
};

// The thread that sorts, one job at a time; a newer job drops the one under
// way. Results reach the proxy on the window thread through the dispatcher,
// which drops those still queued when the proxy goes.
class TListSortProxy::Worker {
 public:
  explicit Worker(TListSortProxy* proxy) : proxy_(proxy) {}

  void Run(Job job) {
    {
      std::lock_guard lock(mutex_);
      wanted_ = job.Generation;
      pending_ = std::move(job);
    }
    ready_.notify_one();
  }

  // Any job but that of `generation` is dropped.
  void Want(quint64 generation) { wanted_ = generation; }

 private:
  // The wait returns false only when a stop is requested, which ends the thread; a superseded sort
  // posts nothing and the loop takes the next job.
  void Loop(const std::stop_token& stop) {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        if (!ready_.wait(lock, stop, [&] { return pending_.has_value(); })) return;
        job = std::move(*pending_);
        pending_.reset();
      }
      try {
        Sort(job, stop);
      } catch (const Superseded&) {
        continue;
      }
      // The rows move into the posted call, which runs on the window thread; Land checks the
      // generation again, since a newer request can come after this post.
      dispatcher_.Post([proxy = proxy_, generation = job.Generation, rows = std::move(job.Rows)]() mutable {
        proxy->Land(generation, std::move(rows));
      });
    }
  }

  // A stable sort of the rows by their keys: rows with equal keys keep the
  // order they came in, in both directions.
  void Sort(Job& job, const std::stop_token& stop) {
    // go_on checks only every 1024 steps, during both key building and comparisons, so stopping
    // costs little per step but still comes within a short time of a newer request.
    unsigned steps = 0;
    const auto go_on = [&] {
      if ((++steps & 1023) == 0 && (stop.stop_requested() || wanted_ != job.Generation)) throw Superseded();
    };
    std::vector<std::u32string> keys;
    keys.reserve(job.Keys.size());
    for (const QString& text : job.Keys) {
      keys.push_back(ListSortKey(text));
      go_on();
    }
    // The texts are no longer needed once converted to keys, so their memory is released before
    // the sort.
    job.Keys = {};
    const auto key = [&](int row) -> const std::u32string& { return keys[static_cast<size_t>(row)]; };
    if (job.Descending) {
      // Descending swaps the operands rather than reversing the result, so rows with equal keys
      // keep their incoming order: "bob" before "BOB" stays so in both directions.
      std::stable_sort(job.Rows.begin(), job.Rows.end(), [&](int a, int b) {
        go_on();
        return key(b) < key(a);
      });
    } else {
      std::stable_sort(job.Rows.begin(), job.Rows.end(), [&](int a, int b) {
        go_on();
        return key(a) < key(b);
      });
    }
  }

  TListSortProxy* proxy_;
  QtDispatcher dispatcher_;
  // Atomic because Want writes it from the window thread while the worker reads it without the
  // lock.
  std::atomic<quint64> wanted_{0};
  std::mutex mutex_;
  std::condition_variable_any ready_;
  // At most one job waits; guarded by mutex_ and signalled through ready_.
  std::optional<Job> pending_;
  std::jthread thread_{[this](std::stop_token stop) { Loop(stop); }};  // last: stopped and joined first
};

TListSortProxy::TListSortProxy(QObject* parent) : QAbstractProxyModel(parent) {}

TListSortProxy::~TListSortProxy() = default;

void TListSortProxy::setSourceModel(QAbstractItemModel* source) {
  // The whole switch runs inside one reset so views see a single change; the old source's
  // connections go first so none of its signals reach the new state.
  beginResetModel();
  for (const QMetaObject::Connection& c : connections_) disconnect(c);
  connections_.clear();
  QAbstractProxyModel::setSourceModel(source);
  Forget();
  if (source) {
    // The list is flat: the changes under a parent are none of its rows'.
    const auto rows = [this](void (TListSortProxy::*handle)(int, int)) {
      return [this, handle](const QModelIndex& parent, int first, int last) {
        // Only rows at the top level are the list's rows; changes under a child parent are
        // ignored.
        if (!parent.isValid()) (this->*handle)(first, last);
      };
    };
    connections_ = {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); }),
        connect(source, &QAbstractItemModel::modelReset, this, [this] { SourceReset(); }),
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, rows(&TListSortProxy::SourceAboutToInsert)),
        connect(source, &QAbstractItemModel::rowsInserted, this, rows(&TListSortProxy::SourceInserted)),
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, rows(&TListSortProxy::SourceAboutToRemove)),
        connect(source, &QAbstractItemModel::rowsRemoved, this, rows(&TListSortProxy::SourceRemoved)),
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& top_left, const QModelIndex& bottom_right, const QList<int>& roles) {
                  SourceDataChanged(top_left, bottom_right, roles);
                }),
        connect(source, &QAbstractItemModel::headerDataChanged, this,
                [this](Qt::Orientation orientation, int first, int last) {
                  SourceHeaderChanged(orientation, first, last);
                }),
        connect(source, &QObject::destroyed, this, [this] {
          // A source destroyed without a reset would leave mappings pointing at it, so the list
          // resets and forgets them.
          beginResetModel();
          Forget();
          endResetModel();
        }),
    };
    // Rows or columns moved and layouts changed are rare in a report list:
    // the list takes them as a reset and sorts again.
    const auto begin = [this] { beginResetModel(); };
    const auto end = [this] { SourceReset(); };
    for (auto about : {&QAbstractItemModel::rowsAboutToBeMoved, &QAbstractItemModel::columnsAboutToBeMoved}) {
      connections_.push_back(connect(source, about, this, begin));
    }
    for (auto done : {&QAbstractItemModel::rowsMoved, &QAbstractItemModel::columnsMoved}) {
      connections_.push_back(connect(source, done, this, end));
    }
    for (auto about : {&QAbstractItemModel::columnsAboutToBeInserted, &QAbstractItemModel::columnsAboutToBeRemoved}) {
      connections_.push_back(connect(source, about, this, begin));
    }
    for (auto done : {&QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved}) {
      connections_.push_back(connect(source, done, this, end));
    }
    connections_.push_back(connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, begin));
    connections_.push_back(connect(source, &QAbstractItemModel::layoutChanged, this, end));
  }
  endResetModel();
  // A column still chosen sorts the new source, queued after the reset has ended.
  if (column_ >= 0) Restart();
}

void TListSortProxy::sort(int column, Qt::SortOrder order) {
  // Any column below -1 is taken as -1, meaning no sort: the rows go back to source order.
  column_ = std::max(column, -1);
  order_ = order;
  if (column_ >= 0) {
    Restart();
    return;
  }
  Drop();
  if (!sorted_) return;
  // Applying the identity order first moves persistent indexes, such as the current row, to their
  // source rows before the mapping turns direct.
  std::vector<int> own(rows_.size());
  std::iota(own.begin(), own.end(), 0);
  Apply(std::move(own));
  sorted_ = false;
  rows_.clear();
  at_.clear();
}

QModelIndex TListSortProxy::mapToSource(const QModelIndex& proxy) const {
  // A row past the end, or an index of another model, maps to an invalid index.
  if (!proxy.isValid() || proxy.model() != this || !sourceModel() || proxy.row() >= rowCount()) return {};
  return sourceModel()->index(SourceRow(proxy.row()), proxy.column());
}

QModelIndex TListSortProxy::mapFromSource(const QModelIndex& source) const {
  if (!source.isValid() || source.model() != sourceModel() || source.parent().isValid()) return {};
  if (!sorted_) return index(source.row(), source.column());
  const auto row = static_cast<size_t>(source.row());
  // A source row with no shown row (-1) or beyond at_ has no proxy index.
  if (row >= at_.size() || at_[row] < 0) return {};
  return createIndex(at_[row], source.column());
}

QModelIndex TListSortProxy::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return {};
  return createIndex(row, column);
}

QModelIndex TListSortProxy::parent(const QModelIndex&) const { return {}; }

int TListSortProxy::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return sorted_ ? static_cast<int>(rows_.size()) : SourceRows();
}

int TListSortProxy::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

bool TListSortProxy::hasChildren(const QModelIndex& parent) const { return !parent.isValid() && rowCount() > 0; }

QVariant TListSortProxy::headerData(int section, Qt::Orientation orientation, int role) const {
  if (!sourceModel()) return {};
  // The columns are the source's; a row's header is its source row's.
  if (orientation == Qt::Vertical) {
    if (section < 0 || section >= rowCount()) return {};
    // A row's header is looked up by the source row it shows.
    section = SourceRow(section);
  }
  return sourceModel()->headerData(section, orientation, role);
}

int TListSortProxy::SourceRows() const { return sourceModel() ? sourceModel()->rowCount() : 0; }

// at_ is the inverse of rows_: with rows_ {2, 0, 1}, at_ becomes {1, 2, 0}; a source row not shown
// stays -1.
void TListSortProxy::Reindex() {
  at_.assign(static_cast<size_t>(SourceRows()), -1);
  for (size_t i = 0; i < rows_.size(); ++i) {
    const auto row = static_cast<size_t>(rows_[i]);
    if (row < at_.size()) at_[row] = static_cast<int>(i);
  }
}

void TListSortProxy::Drop() {
  // Bumping the generation makes queued Read calls and results not yet landed stale; Want makes
  // the worker abandon a sort under way.
  ++generation_;
  if (worker_) worker_->Want(generation_);
  phase_ = Phase::Idle;
}

void TListSortProxy::Forget() {
  Drop();
  sorted_ = false;
  rows_.clear();
  at_.clear();
  keys_.clear();
}

// Texts already read for the same column are kept, so the next Read resumes where the earlier one
// stopped instead of reading every row again.
void TListSortProxy::Restart() {
  Drop();
  if (keys_column_ != column_) {
    keys_.clear();
    keys_column_ = column_;
  }
  phase_ = Phase::Reading;
  // Read runs later from the event loop, so a caller inside a source signal handler finishes
  // first.
  QMetaObject::invokeMethod(this, [this, generation = generation_] { Read(generation); }, Qt::QueuedConnection);
}

void TListSortProxy::Read(quint64 generation) {
  // A Read queued for an older request stops here.
  if (generation != generation_) return;
  QElapsedTimer clock;
  clock.start();
  const auto rows = static_cast<size_t>(SourceRows());
  // Reading resumes at keys_.size(); the clock is checked only every 256 rows and only while rows
  // remain, and after 8 ms the rest is queued so the window's events get in between slices.
  while (keys_.size() < rows) {
    keys_.push_back(sourceModel()->index(static_cast<int>(keys_.size()), column_).data(Qt::DisplayRole).toString());
    if (keys_.size() % 256 == 0 && keys_.size() < rows && clock.elapsed() >= kReadSliceMs) {
      QMetaObject::invokeMethod(this, [this, generation] { Read(generation); }, Qt::QueuedConnection);
      return;
    }
  }
  // Drops any texts beyond the current row count, so keys_ and the job's rows match.
  keys_.resize(rows);
  // The job gets a copy of keys_, so the window thread keeps its texts for a later sort of the
  // same column.
  Job job{generation, {}, keys_, order_ == Qt::DescendingOrder};
  // Starting from the shown order lets the stable sort keep the previous sort's order among ties.
  if (sorted_) {
    job.Rows = rows_;
  } else {
    job.Rows.resize(rows);
    std::iota(job.Rows.begin(), job.Rows.end(), 0);
  }
  phase_ = Phase::Sorting;
  if (!worker_) worker_ = std::make_unique<Worker>(this);
  worker_->Run(std::move(job));
}

void TListSortProxy::Land(quint64 generation, std::vector<int> order) {
  // A result of an older request is ignored.
  if (generation != generation_) return;
  phase_ = Phase::Idle;
  // Rows that came while the worker sorted show at the end, in the order
  // they came; a further sort places them.
  const size_t sorted = order.size();
  // Rows appended while the worker sorted sit past the sorted count: with 300000 sorted and 1000
  // added, they follow in shown order, and the Restart below sorts all 301000.
  for (int row = static_cast<int>(sorted); row < rowCount(); ++row) order.push_back(SourceRow(row));
  const bool came = order.size() > sorted;
  Apply(std::move(order));
  if (came) Restart();
}

void TListSortProxy::Apply(std::vector<int> order) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Each persistent index's source row is noted before rows_ changes, then found at its new shown
  // row through the rebuilt at_, so the current row follows its data.
  const QModelIndexList from = persistentIndexList();
  std::vector<int> source_rows;
  source_rows.reserve(static_cast<size_t>(from.size()));
  for (const QModelIndex& index : from) source_rows.push_back(SourceRow(index.row()));
  rows_ = std::move(order);
  sorted_ = true;
  Reindex();
  QModelIndexList to;
  to.reserve(from.size());
  for (qsizetype i = 0; i < from.size(); ++i) {
    to.push_back(createIndex(at_[static_cast<size_t>(source_rows[static_cast<size_t>(i)])], from[i].column()));
  }
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TListSortProxy::SourceReset() {
  // The sorted state is cleared before endResetModel so views query the unsorted counts after the
  // reset.
  Forget();
  endResetModel();
  if (column_ >= 0) Restart();
}

void TListSortProxy::SourceAboutToInsert(int first, int last) {
  // Sorted, new rows show at the end until the sort that places them.
  const int at = sorted_ ? static_cast<int>(rows_.size()) : first;
  beginInsertRows({}, at, at + last - first);
}

void TListSortProxy::SourceInserted(int first, int last) {
  const int count = last - first + 1;
  // True only when the new rows end the source; rows inserted earlier shift the source numbers of
  // those after them.
  const bool appended = first + count == SourceRows();
  if (sorted_) {
    if (!appended) {
      // One row inserted at 1: rows_ {1, 3, 0, 2} becomes {2, 4, 0, 3}, then 1 is pushed.
      for (int& row : rows_) row += row >= first ? count : 0;
    }
    for (int row = first; row <= last; ++row) rows_.push_back(row);
    Reindex();
  }
  // Texts from `first` on now belong to other rows, so they are dropped and read again.
  if (keys_.size() > static_cast<size_t>(first)) keys_.resize(static_cast<size_t>(first));
  endInsertRows();
  if (column_ < 0 || phase_ == Phase::Reading) return;  // the reading goes on over them
  if (phase_ == Phase::Sorting && appended) return;     // the landing sorts again
  // Rows inserted in the middle, or into a list at rest, need a fresh sort.
  Restart();
}

void TListSortProxy::SourceAboutToRemove(int first, int last) {
  // Unsorted, shown rows equal source rows, so the removal passes straight through.
  if (!sorted_) {
    beginRemoveRows({}, first, last);
    return;
  }
  // The shown rows of the removed ones, taken out run by run from the end.
  std::vector<int> gone;
  for (int row = first; row <= last; ++row) gone.push_back(at_[static_cast<size_t>(row)]);
  std::sort(gone.begin(), gone.end(), std::greater<>());
  for (size_t i = 0; i < gone.size();) {
    size_t j = i + 1;
    while (j < gone.size() && gone[j] == gone[j - 1] - 1) ++j;
    const int low = gone[j - 1], high = gone[i];
    beginRemoveRows({}, low, high);
    rows_.erase(rows_.begin() + low, rows_.begin() + high + 1);
    Reindex();
    endRemoveRows();
    i = j;
  }
}

void TListSortProxy::SourceRemoved(int first, int last) {
  const int count = last - first + 1;
  if (sorted_) {
    // Source numbers after the removed range drop by the count; the sorted removal already ended
    // in SourceAboutToRemove.
    for (int& row : rows_) row -= row > last ? count : 0;
    Reindex();
  } else {
    endRemoveRows();
  }
  const auto begin = static_cast<size_t>(first);
  // Only the texts already read are erased, clipped to keys_'s size.
  if (keys_.size() > begin) keys_.erase(keys_.begin() + first, keys_.begin() + std::min(keys_.size(), begin + count));
  // The rows the worker sorts are not those of the list any more.
  if (phase_ == Phase::Sorting) Restart();
}

void TListSortProxy::SourceDataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                       const QList<int>& roles) {
  // Invalid ranges and changes under a child parent are ignored.
  if (!top_left.isValid() || !bottom_right.isValid() || top_left.parent().isValid()) return;
  int low = top_left.row(), high = bottom_right.row();
  // Sorted, the changed source rows may show scattered, so one dataChanged spans the lowest to the
  // highest shown row among them, unless every row changed.
  if (sorted_ && !(low == 0 && high == rowCount() - 1)) {
    int first = INT_MAX, last = -1;
    for (int row = low; row <= high; ++row) {
      const int at = at_[static_cast<size_t>(row)];
      first = std::min(first, at);
      last = std::max(last, at);
    }
    low = first;
    high = last;
  }
  // high stays -1 only when no changed row has a shown row.
  if (high >= 0) emit dataChanged(index(low, top_left.column()), index(high, bottom_right.column()), roles);

  // Only display texts in the column whose texts are kept change the order; the kept texts are cut
  // at the first changed row to be read again.
  const bool texts = roles.isEmpty() || roles.contains(Qt::DisplayRole);
  const auto within = [&](int column) { return top_left.column() <= column && column <= bottom_right.column(); };
  if (!texts || !within(keys_column_)) return;
  if (keys_.size() > static_cast<size_t>(top_left.row())) keys_.resize(static_cast<size_t>(top_left.row()));
  if (column_ >= 0 && column_ == keys_column_ && phase_ != Phase::Reading) Restart();
}

void TListSortProxy::SourceHeaderChanged(Qt::Orientation orientation, int first, int last) {
  if (orientation == Qt::Horizontal) {
    emit headerDataChanged(orientation, first, last);
  } else if (rowCount() > 0) {
    emit headerDataChanged(orientation, 0, rowCount() - 1);
  }
}

namespace {

// The list's arrow points up over a column sorted ascending and down over
// one sorted descending. Qt's header hands the style an ascending sort as
// SortDown, which the styles draw pointing down: the header swaps the two.
class TListHeader : public QHeaderView {
 public:
  explicit TListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logical_index) const override {
    QHeaderView::initStyleOptionForIndex(option, logical_index);
    if (option->sortIndicator == QStyleOptionHeader::SortDown) {
      option->sortIndicator = QStyleOptionHeader::SortUp;
    } else if (option->sortIndicator == QStyleOptionHeader::SortUp) {
      option->sortIndicator = QStyleOptionHeader::SortDown;
    }
  }
};

}  // namespace

// The tree's header settings are copied before setHeader replaces it.
TMyListview::TMyListview(QWidget* parent) : QTreeView(parent), proxy_(new TListSortProxy(this)) {
  // The tree's own header, with its settings, gives way to the list's.
  QHeaderView* tree_header = header();
  auto* list_header = new TListHeader(this);
  list_header->setSectionsMovable(tree_header->sectionsMovable());
  list_header->setStretchLastSection(tree_header->stretchLastSection());
  list_header->setDefaultAlignment(tree_header->defaultAlignment());
  setHeader(list_header);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  // With the tree's own sorting off, only ClickColumn asks the proxy to sort.
  setSortingEnabled(false);  // the header click below decides
  QTreeView::setModel(proxy_);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(false);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int section) { ClickColumn(section); });
  // A scroll asked for during a sort waits until the layout changes with no sort running; the
  // persistent index has then followed its row to its new place.
  connect(proxy_, &QAbstractItemModel::layoutChanged, this, [this] {
    if (proxy_->Sorting() || !scroll_after_sort_.isValid()) return;
    const QModelIndex index = scroll_after_sort_;
    scroll_after_sort_ = QPersistentModelIndex();
    QTreeView::scrollTo(index, scroll_hint_);
  });
}

void TMyListview::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // The scroll happens now; during a sort the index is also kept, since the row may move when the
  // sort lands: in the test, row 95 ends as row 4.
  QTreeView::scrollTo(index, hint);
  if (!proxy_->Sorting()) return;
  scroll_after_sort_ = index;
  scroll_hint_ = hint;
}

void TMyListview::SetSourceModel(QAbstractItemModel* model) {
  proxy_->setSourceModel(model);
  // Any sort under way is dropped, and the state is renewed for the new column count, so no column
  // stays marked as sorted.
  proxy_->sort(-1);  // the new rows in their own order until a click
  state_ = TListSortState(model ? model->columnCount() : 0);
  header()->setSortIndicatorShown(false);
}

void TMyListview::ClickColumn(int column) {
  // The source's column count can change after SetSourceModel; resizing keeps the sorted column's
  // tag.
  if (SourceModel() && state_.ColumnCount() != SourceModel()->columnCount()) {
    state_.SetColumnCount(SourceModel()->columnCount());
  }
  const int tag = state_.Click(column);
  // A tag of 0 means the column was out of range, so nothing changes.
  if (tag == 0) return;
  const Qt::SortOrder order = tag > 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
  // The indicator moves at the click, before the rows have been sorted.
  header()->setSortIndicator(column, order);
  header()->setSortIndicatorShown(true);
  proxy_->sort(column, order);
}

}  // namespace quillon
