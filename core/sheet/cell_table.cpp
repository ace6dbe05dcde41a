/*
 * Copies each cell text, followed by a NUL, into large char blocks and keeps one flat list of
 * views over them plus each row's running cell count, so a row is the span between two counts.
 * Store appends to the current block and opens a new one when the rest is too small; copies re-add
 * every row instead of sharing blocks.
 */
#include "core/sheet/cell_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillon {
namespace {

// Big enough that a million short cells take a few dozen allocations.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

}  // namespace

TCellTable::TCellTable(std::initializer_list<std::initializer_list<std::string_view>> rows) {
  for (const auto& row : rows) AddRow(std::span<const std::string_view>(row.begin(), row.size()));
}

TCellTable::TCellTable(const TCellTable& other) {
  // Re-adds every row so the texts land in this table's own blocks, packed afresh; the views of
  // `other` point into its blocks.
  for (std::size_t r = 0; r < other.RowCount(); ++r) AddRow(other.Row(r));
}

TCellTable& TCellTable::operator=(const TCellTable& other) {
  // Copies first and then move-assigns, so a copy that throws leaves this table as it was.
  if (this != &other) *this = TCellTable(other);
  return *this;
}

// The views point into the blocks, which move with their owners; the
// moved-from table must not go on filling a block it no longer owns.
TCellTable::TCellTable(TCellTable&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      free_(std::exchange(other.free_, nullptr)),
      left_(std::exchange(other.left_, 0)),
      cells_(std::move(other.cells_)),
      row_ends_(std::move(other.row_ends_)) {
  other.blocks_.clear();
  other.cells_.clear();
  other.row_ends_.clear();
}

TCellTable& TCellTable::operator=(TCellTable&& other) noexcept {
  if (this != &other) {
    blocks_ = std::move(other.blocks_);
    free_ = std::exchange(other.free_, nullptr);
    left_ = std::exchange(other.left_, 0);
    cells_ = std::move(other.cells_);
    row_ends_ = std::move(other.row_ends_);
    other.blocks_.clear();
    other.cells_.clear();
    other.row_ends_.clear();
  }
  return *this;
}

std::string_view TCellTable::Store(std::string_view text) {
  // An empty text takes no block space; the literal still ends in a NUL, so data() works as a C
  // string.
  if (text.empty()) return std::string_view("", 0);
  // Each text needs its size plus one for the NUL: with 3 bytes left, "abc" needs 4 and opens a
  // new block, and the old block's tail stays unused.
  if (left_ < text.size() + 1) {
    const std::size_t size = std::max(kBlockSize, text.size() + 1);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
  }
  char* at = free_;
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = '\0';
  free_ += text.size() + 1;
  left_ -= text.size() + 1;
  return {at, text.size()};
}

void TCellTable::Reserve(std::size_t rows, std::size_t cells) {
  row_ends_.reserve(rows);
  cells_.reserve(cells);
}

void TCellTable::AddRow(std::span<const std::string_view> cells) {
  for (const std::string_view cell : cells) cells_.push_back(Store(cell));
  // The running cell count closes the row; an empty row repeats the previous count.
  row_ends_.push_back(cells_.size());
}

std::size_t TCellTable::ColumnCount() const {
  std::size_t columns = 0;
  for (std::size_t r = 0; r < RowCount(); ++r) columns = std::max(columns, Row(r).size());
  return columns;
}

bool TCellTable::operator==(const TCellTable& other) const {
  // Equal row ends mean equal cell counts, so the other range is as long; cells compare by text,
  // not by where they are stored.
  return row_ends_ == other.row_ends_ && std::equal(cells_.begin(), cells_.end(), other.cells_.begin());
}

}  // namespace quillon
