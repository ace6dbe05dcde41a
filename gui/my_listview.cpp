#include "gui/my_listview.h"

#include <QHeaderView>

namespace quillon {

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

void TListSortState::SetColumnCount(int columns) { tags_.resize(static_cast<size_t>(columns > 0 ? columns : 0), 0); }

namespace {

// The code point at `i`, which moves past it; a lone surrogate stands for
// itself.
char32_t NextCodePoint(QStringView s, qsizetype& i) {
  const char16_t unit = s[i++].unicode();
  if (QChar::isHighSurrogate(unit) && i < s.size() && QChar::isLowSurrogate(s[i].unicode())) {
    return QChar::surrogateToUcs4(unit, s[i++].unicode());
  }
  return unit;
}

constexpr char32_t FoldAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; }

}  // namespace

int CompareListText(QStringView a, QStringView b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = FoldAsciiLetter(NextCodePoint(a, i));
    const char32_t y = FoldAsciiLetter(NextCodePoint(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool TListSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  return CompareListText(left.data(sortRole()).toString(), right.data(sortRole()).toString()) < 0;
}

TMyListview::TMyListview(QWidget* parent) : QTreeView(parent), proxy_(new TListSortProxy(this)) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSortingEnabled(false);  // the header click below decides
  QTreeView::setModel(proxy_);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(false);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int section) { ClickColumn(section); });
}

void TMyListview::SetSourceModel(QAbstractItemModel* model) {
  proxy_->setSourceModel(model);
  proxy_->sort(-1);  // the new rows in their own order until a click
  state_ = TListSortState(model ? model->columnCount() : 0);
  header()->setSortIndicatorShown(false);
}

void TMyListview::ClickColumn(int column) {
  if (SourceModel() && state_.ColumnCount() != SourceModel()->columnCount()) {
    state_.SetColumnCount(SourceModel()->columnCount());
  }
  const int tag = state_.Click(column);
  if (tag == 0) return;
  const Qt::SortOrder order = tag > 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
  header()->setSortIndicator(column, order);
  header()->setSortIndicatorShown(true);
  proxy_->sort(column, order);
}

}  // namespace quillon
