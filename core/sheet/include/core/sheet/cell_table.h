// Cell texts row by row, kept in a few large blocks: a selection of a
// million cells must not cost a million strings. Rows may be ragged.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace quillon {

class TCellTable {
 public:
  TCellTable() = default;
  TCellTable(std::initializer_list<std::initializer_list<std::string_view>> rows);
  // The texts of `rows` (vectors of strings or of views).
  template <typename Rows>
    requires requires(const Rows& r) { std::string_view(*std::begin(*std::begin(r))); }
  TCellTable(const Rows& rows) {  // NOLINT(google-explicit-constructor): tables are filled from rows
    for (const auto& row : rows) {
      std::vector<std::string_view> cells(std::begin(row), std::end(row));
      AddRow(cells);
    }
  }
  TCellTable(const TCellTable& other);
  TCellTable& operator=(const TCellTable& other);
  TCellTable(TCellTable&& other) noexcept;
  TCellTable& operator=(TCellTable&& other) noexcept;
  ~TCellTable() = default;

  // Room for this many rows and cells in all, so that a large table does
  // not grow by copying.
  void Reserve(std::size_t rows, std::size_t cells);
  // Appends a row, copying its texts.
  void AddRow(std::span<const std::string_view> cells);

  std::size_t RowCount() const { return row_ends_.size(); }
  // The row's cells. Each text is followed by a NUL in memory, so that
  // data() can be handed on as a C string. Valid as long as the table.
  std::span<const std::string_view> Row(std::size_t r) const {
    const std::size_t begin = r == 0 ? 0 : row_ends_[r - 1];
    return {cells_.data() + begin, row_ends_[r] - begin};
  }
  // The number of columns: the length of the longest row.
  std::size_t ColumnCount() const;

  bool operator==(const TCellTable& other) const;

 private:
  std::string_view Store(std::string_view text);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
  std::vector<std::string_view> cells_;
  std::vector<std::size_t> row_ends_;
};

}  // namespace quillon
