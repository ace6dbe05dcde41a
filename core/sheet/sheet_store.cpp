// How a loaded sheet is kept: rows as compact records in large blocks, a
// text that the file keeps once (a shared string) kept once, and the
// merged ranges indexed for lookups by cell.
//
// A row's record is a varint count of its cells, then per cell the gap to
// the previous cell's column and a tag: (length << 1) followed by the
// text, or (shared index << 1 | 1). A shared text is a varint length and
// the text.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <queue>

#include "platform/memory.h"
#include "sheet_internal.h"

namespace quillon {
namespace {

// Big enough that a million short rows take a few hundred allocations.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kFirstBlockSize = std::size_t{16} << 10;

std::size_t VarintSize(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

unsigned char* PutVarint(unsigned char* at, std::uint64_t v) {
  while (v >= 0x80) {
    *at++ = static_cast<unsigned char>(v | 0x80);
    v >>= 7;
  }
  *at++ = static_cast<unsigned char>(v);
  return at;
}

std::uint64_t TakeVarint(const unsigned char*& at) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char byte = *at++;
    v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return v;
  }
}

std::string_view SharedText(const unsigned char* record) {
  const std::uint64_t length = TakeVarint(record);
  return {reinterpret_cast<const char*>(record), static_cast<std::size_t>(length)};
}

// The merged ranges by row and column: a segment tree over the rows at
// which ranges start or end, each node listing (by first column) the
// ranges that span all of its rows. Ranges do not overlap, so a cell
// lies in at most one range of each node, found by a binary search, and
// a lookup visits one node per level.
class MergeIndex {
 public:
  void Build(const std::vector<TMergedRange>& merges) {
    for (const auto& m : merges) {
      starts_.push_back(m.FirstRow);
      starts_.push_back(m.LastRow + 1);
    }
    std::sort(starts_.begin(), starts_.end());
    starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
    if (starts_.size() < 2) return;
    leaves_ = 1;
    while (leaves_ < starts_.size() - 1) leaves_ <<= 1;
    // Counted first, then filled: one array of ids for every node.
    offsets_.assign(2 * leaves_ + 1, 0);
    const auto each_node = [&](const TMergedRange& m, auto&& use) {
      std::size_t l = LeafOf(m.FirstRow) + leaves_, r = LeafOf(m.LastRow + 1) + leaves_;
      for (; l < r; l >>= 1, r >>= 1) {
        if (l & 1) use(l++);
        if (r & 1) use(--r);
      }
    };
    for (const auto& m : merges) each_node(m, [&](std::size_t node) { ++offsets_[node + 1]; });
    for (std::size_t i = 1; i < offsets_.size(); ++i) offsets_[i] += offsets_[i - 1];
    ids_.resize(offsets_.back());
    std::vector<std::uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
    for (std::size_t i = 0; i < merges.size(); ++i)
      each_node(merges[i], [&](std::size_t node) { ids_[fill[node]++] = static_cast<std::uint32_t>(i); });
    for (std::size_t node = 1; node < 2 * leaves_; ++node) {
      std::sort(ids_.begin() + offsets_[node], ids_.begin() + offsets_[node + 1],
                [&](std::uint32_t a, std::uint32_t b) { return merges[a].FirstCol < merges[b].FirstCol; });
    }
  }

  const TMergedRange* Find(const std::vector<TMergedRange>& merges, std::size_t row, std::size_t col) const {
    if (leaves_ == 0 || row < starts_.front() || row >= starts_.back()) return nullptr;
    for (std::size_t node = LeafOf(row) + leaves_; node >= 1; node >>= 1) {
      const auto first = ids_.begin() + offsets_[node], last = ids_.begin() + offsets_[node + 1];
      if (first == last) continue;
      auto after = std::upper_bound(first, last, col,
                                    [&](std::size_t c, std::uint32_t id) { return c < merges[id].FirstCol; });
      if (after != first && merges[*(after - 1)].LastCol >= col) return &merges[*(after - 1)];
    }
    return nullptr;
  }

  std::size_t MemoryBytes() const {
    return starts_.capacity() * sizeof(std::size_t) + (offsets_.capacity() + ids_.capacity()) * sizeof(std::uint32_t);
  }

 private:
  // The elementary interval [starts_[i], starts_[i + 1]) that holds the row.
  std::size_t LeafOf(std::size_t row) const {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), row) - starts_.begin()) - 1;
  }

  std::vector<std::size_t> starts_;
  std::size_t leaves_ = 0;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint32_t> ids_;
};

// The ranges in file order without those that overlap a range kept
// before them (by first row, then file order): a sweep down the rows with
// the ranges that span the current row ordered by first column.
std::vector<TMergedRange> WithoutOverlaps(const std::vector<TMergedRange>& merges) {
  std::vector<std::size_t> order(merges.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return merges[a].FirstRow < merges[b].FirstRow; });
  std::vector<bool> kept(merges.size(), false);
  std::map<std::size_t, std::size_t> active;  // first column -> range
  using End = std::pair<std::size_t, std::size_t>;  // last row, range
  std::priority_queue<End, std::vector<End>, std::greater<>> ends;
  for (const std::size_t i : order) {
    const TMergedRange& m = merges[i];
    while (!ends.empty() && ends.top().first < m.FirstRow) {
      active.erase(merges[ends.top().second].FirstCol);
      ends.pop();
    }
    auto next = active.upper_bound(m.FirstCol);
    if (next != active.end() && next->first <= m.LastCol) continue;
    if (next != active.begin() && merges[std::prev(next)->second].LastCol >= m.FirstCol) continue;
    active.emplace(m.FirstCol, i);
    ends.emplace(m.LastRow, i);
    kept[i] = true;
  }
  std::vector<TMergedRange> out;
  for (std::size_t i = 0; i < merges.size(); ++i)
    if (kept[i]) out.push_back(merges[i]);
  return out;
}

}  // namespace

struct TSheet::Store {
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  std::size_t block_bytes = 0;
  unsigned char* free = nullptr;
  std::size_t left = 0;
  std::vector<const unsigned char*> shared;
  std::vector<const unsigned char*> rows;  // null: a row without cells
  std::size_t columns = 0;
  std::vector<TMergedRange> merges;
  MergeIndex merge_index;

  unsigned char* Allocate(std::size_t n) {
    if (left < n) {
      // From a small block up to kBlockSize, doubling: a sheet of a few
      // cells maps no megabyte, a large one soon fills whole blocks.
      const std::size_t next = block_bytes == 0 ? kFirstBlockSize : std::min(kBlockSize, block_bytes);
      const std::size_t size = std::max(next, n);
      blocks.push_back(std::make_unique_for_overwrite<unsigned char[]>(size));
      block_bytes += size;
      free = blocks.back().get();
      // Filled from end to end: its pages mapped at once cost less than a
      // fault each.
      platform::PrefaultForWriting(free, size);
      left = size;
    }
    unsigned char* at = free;
    free += n;
    left -= n;
    return at;
  }
};

// ---- Reading

TSheet::TRowCells::iterator& TSheet::TRowCells::iterator::operator++() {
  if (--left_ == 0) return *this;
  const std::uint64_t gap = TakeVarint(next_);
  const std::uint64_t tag = TakeVarint(next_);
  cell_.Col += 1 + gap;
  if (tag & 1) {
    cell_.Text = SharedText(store_->shared[tag >> 1]);
  } else {
    cell_.Text = {reinterpret_cast<const char*>(next_), static_cast<std::size_t>(tag >> 1)};
    next_ += tag >> 1;
  }
  return *this;
}

TSheet::TRowCells::iterator TSheet::TRowCells::begin() const {
  iterator it;
  if (!record_) return it;
  const unsigned char* at = record_;
  const std::uint64_t count = TakeVarint(at);
  if (count == 0) return it;
  it.store_ = store_;
  it.next_ = at;
  it.left_ = count + 1;
  // The first step reads the first cell; its gap counts from column 0.
  it.cell_.Col = static_cast<std::size_t>(-1);
  ++it;
  return it;
}

TSheet::TSheet() : store_(std::make_unique<Store>()) {}

TSheet::TSheet(const SheetRows& rows, std::vector<TMergedRange> merges) : TSheet() {
  sheet::TSheetBuilder builder("", TSheetLimits{});
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) builder.Put(r, c, rows[r][c]);
  for (const auto& m : merges) builder.AddMerge(m);
  *this = builder.Finish();
}

TSheet::TSheet(TSheet&&) noexcept = default;
TSheet& TSheet::operator=(TSheet&&) noexcept = default;
TSheet::~TSheet() = default;

std::size_t TSheet::RowCount() const { return store_ ? store_->rows.size() : 0; }

std::size_t TSheet::ColumnCount() const { return store_ ? store_->columns : 0; }

TSheet::TRowCells TSheet::Cells(std::size_t row) const {
  TRowCells cells;
  if (row < RowCount()) {
    cells.store_ = store_.get();
    cells.record_ = store_->rows[row];
  }
  return cells;
}

std::string_view TSheet::Cell(std::size_t row, std::size_t col) const {
  for (const TCellRef& cell : Cells(row)) {
    if (cell.Col == col) return cell.Text;
    if (cell.Col > col) break;
  }
  return {};
}

SheetRow TSheet::Row(std::size_t row) const {
  SheetRow out;
  for (const TCellRef& cell : Cells(row)) {
    out.resize(cell.Col + 1);
    out[cell.Col] = cell.Text;
  }
  return out;
}

SheetRows TSheet::Rows() const {
  SheetRows out(RowCount());
  for (std::size_t r = 0; r < out.size(); ++r) out[r] = Row(r);
  return out;
}

const std::vector<TMergedRange>& TSheet::Merges() const {
  static const std::vector<TMergedRange> kNone;
  return store_ ? store_->merges : kNone;
}

const TMergedRange* TSheet::MergeAt(std::size_t row, std::size_t col) const {
  return store_ ? store_->merge_index.Find(store_->merges, row, col) : nullptr;
}

std::size_t TSheet::MemoryBytes() const {
  if (!store_) return 0;
  return sizeof(Store) + store_->block_bytes + store_->blocks.capacity() * sizeof(store_->blocks[0]) +
         (store_->shared.capacity() + store_->rows.capacity()) * sizeof(const unsigned char*) +
         store_->merges.capacity() * sizeof(TMergedRange) + store_->merge_index.MemoryBytes();
}

namespace sheet {

// ---- Building

TSheetBuilder::TSheetBuilder(std::string path, const TSheetLimits& limits)
    : path_(std::move(path)), limits_(limits), store_(std::make_unique<TSheet::Store>()) {
  limits_.MaxRows = std::min(limits_.MaxRows, kMaxRows);
  limits_.MaxColumns = std::min(limits_.MaxColumns, kMaxColumns);
}

TSheetBuilder::~TSheetBuilder() = default;

void TSheetBuilder::Charge(std::size_t cells, std::size_t bytes) {
  cells_ += cells;
  if (cells_ > limits_.MaxCells) FailTooLarge(path_, "超过" + std::to_string(limits_.MaxCells) + "个单元格");
  text_bytes_ += bytes;
  if (text_bytes_ > limits_.MaxTextBytes)
    FailTooLarge(path_, "文字超过" + std::to_string(limits_.MaxTextBytes >> 20) + "MB");
}

void TSheetBuilder::CheckCellText(std::string_view text) const {
  if (text.size() > limits_.MaxCellBytes) FailTooLarge(path_, CellTextLimitText(limits_.MaxCellBytes));
}

void TSheetBuilder::StartCell(std::size_t row, std::size_t col) {
  if (row >= limits_.MaxRows) FailTooLarge(path_, "超过" + std::to_string(limits_.MaxRows) + "行");
  if (col >= limits_.MaxColumns) FailTooLarge(path_, "超过" + std::to_string(limits_.MaxColumns) + "列");
  if (row != row_) {
    Flush();
    row_ = row;
  }
}

void TSheetBuilder::AddShared(std::string_view text) {
  CheckCellText(text);
  if (store_->shared.size() >= limits_.MaxCells)
    FailTooLarge(path_, "超过" + std::to_string(limits_.MaxCells) + "个共享字符串");
  Charge(0, text.size());
  unsigned char* at = store_->Allocate(VarintSize(text.size()) + text.size());
  store_->shared.push_back(at);
  at = PutVarint(at, text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
}

std::size_t TSheetBuilder::SharedCount() const { return store_->shared.size(); }

void TSheetBuilder::Put(std::size_t row, std::size_t col, std::string_view text) {
  if (text.empty()) return;
  CheckCellText(text);
  StartCell(row, col);
  Charge(1, text.size());
  pending_.push_back({col, static_cast<std::uint64_t>(text.size()) << 1, scratch_.size()});
  scratch_.append(text);
}

void TSheetBuilder::PutShared(std::size_t row, std::size_t col, std::size_t index) {
  if (SharedText(store_->shared.at(index)).empty()) return;
  StartCell(row, col);
  // The text is held once, charged when it was added.
  Charge(1, 0);
  pending_.push_back({col, static_cast<std::uint64_t>(index) << 1 | 1, 0});
}

void TSheetBuilder::AddMerge(const TMergedRange& range) {
  if (range.FirstRow > range.LastRow || range.FirstCol > range.LastCol || range.LastRow >= limits_.MaxRows ||
      range.LastCol >= limits_.MaxColumns)
    return;
  if (merges_.size() >= limits_.MaxMerges)
    FailTooLarge(path_, "超过" + std::to_string(limits_.MaxMerges) + "个合并单元格");
  merges_.push_back(range);
}

void TSheetBuilder::Flush() {
  if (pending_.empty()) return;
  auto& rows = store_->rows;
  if (row_ < rows.size() && rows[row_]) {
    // The row came before (a file that lists it twice): its cells go
    // first, so that the later ones win, and count again as copied.
    std::vector<Pending> earlier;
    std::string texts;
    const unsigned char* at = rows[row_];
    const std::uint64_t count = TakeVarint(at);
    std::size_t col = static_cast<std::size_t>(-1);
    for (std::uint64_t i = 0; i < count; ++i) {
      col += 1 + TakeVarint(at);
      const std::uint64_t tag = TakeVarint(at);
      if (tag & 1) {
        earlier.push_back({col, tag, 0});
      } else {
        const std::size_t length = tag >> 1;
        Charge(1, length);
        earlier.push_back({col, tag, scratch_.size() + texts.size()});
        texts.append(reinterpret_cast<const char*>(at), length);
        at += length;
      }
    }
    scratch_ += texts;
    pending_.insert(pending_.begin(), earlier.begin(), earlier.end());
  }
  // Cells come in column order from every writer met so far; otherwise
  // they are put in order, and the last text of a cell wins.
  const auto by_col = [](const Pending& a, const Pending& b) { return a.col < b.col; };
  if (!std::is_sorted(pending_.begin(), pending_.end(), by_col))
    std::stable_sort(pending_.begin(), pending_.end(), by_col);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (kept > 0 && pending_[kept - 1].col == pending_[i].col) --kept;
    pending_[kept++] = pending_[i];
  }
  pending_.resize(kept);

  std::size_t size = VarintSize(pending_.size());
  std::size_t prev = static_cast<std::size_t>(-1);
  for (const Pending& p : pending_) {
    size += VarintSize(p.col - prev - 1) + VarintSize(p.tag) + ((p.tag & 1) ? 0 : p.tag >> 1);
    prev = p.col;
  }
  unsigned char* record = store_->Allocate(size);
  unsigned char* at = PutVarint(record, pending_.size());
  prev = static_cast<std::size_t>(-1);
  for (const Pending& p : pending_) {
    at = PutVarint(at, p.col - prev - 1);
    at = PutVarint(at, p.tag);
    if (!(p.tag & 1)) {
      std::memcpy(at, scratch_.data() + p.text_at, p.tag >> 1);
      at += p.tag >> 1;
    }
    prev = p.col;
  }
  if (rows.size() <= row_) rows.resize(row_ + 1, nullptr);
  rows[row_] = record;
  store_->columns = std::max(store_->columns, prev + 1);
  pending_.clear();
  scratch_.clear();
}

TSheet TSheetBuilder::Finish() {
  Flush();
  store_->rows.shrink_to_fit();
  store_->merges = WithoutOverlaps(merges_);
  std::vector<TMergedRange>().swap(merges_);
  store_->merge_index.Build(store_->merges);
  TSheet sheet;
  sheet.store_ = std::move(store_);
  store_ = std::make_unique<TSheet::Store>();
  return sheet;
}

}  // namespace sheet
}  // namespace quillon
