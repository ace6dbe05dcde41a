/*
 * Turns a sheet's first row into column picks of the form "number - title", preselects picks for
 * field names those titles contain, reads the picks back into a table of field name and column
 * number, and uses that table to read a data row's cells in field order. A cell inside a merged
 * range reads as the range's first cell. TMappedRowReader resolves each field's column once and
 * then walks a row's cells in column order. Separately, cells alone or a whole grid are tested for
 * text that passes as mobile numbers.
 */
#include "core/sheet/grid_import.h"

#include <algorithm>
#include <charconv>

#include "core/config/strings.h"

namespace quillon {
namespace {

// Strips spaces and tabs only, from both ends.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole text must be the number: "12 " or "" give nothing, as does a value beyond long long.
std::optional<long long> ParseInt(std::string_view s) {
  long long v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The title part of a pick item: what follows its first "-" and the blank
// after it.
std::string_view PickTitle(std::string_view pick) {
  // "3 - x" gives "x"; "3-" gives an empty title, its start clamped to the end.
  const auto dash = pick.find('-');
  if (dash == std::string_view::npos) return {};
  return pick.substr(std::min(pick.size(), dash + 2));
}

}  // namespace

std::string ColumnPickText(std::size_t column, std::string_view title) {
  return std::to_string(column) + " - " + std::string(title);
}

void FillColumnMapping(const TSheet& sheet, std::vector<std::string>& picks, TColumnMapping& mapping) {
  picks.clear();
  const std::size_t columns = sheet.ColumnCount();
  picks.reserve(columns);
  // One pick per column, blank titles included, so a pick's place matches its column.
  for (std::size_t c = 0; c < columns; ++c) picks.push_back(ColumnPickText(c, sheet.Cell(0, c)));
  // Columns are tried in order and a later match overwrites, so the right-most title holding a
  // field name wins; rows that no title holds keep their pick.
  for (const std::string& pick : picks) {
    const std::string_view title = PickTitle(pick);
    for (auto& row : mapping) {
      // An empty field name would be found in every title, so it is skipped.
      if (!row.FieldName.empty() && title.find(row.FieldName) != std::string_view::npos) row.Pick = pick;
    }
  }
}

bool ReadColumnMapping(const TColumnMapping& mapping, TColumnTable& table) {
  table.clear();
  for (const auto& row : mapping) {
    // A blank pick maps the field to column -1, meaning no column.
    if (TrimSpaces(row.Pick).empty()) {
      table.push_back({row.FieldName, "-1"});
      continue;
    }
    const std::string_view pick = row.Pick;
    // Only the text before the first dash is the number, so titles may hold dashes: "12 - a-b"
    // gives 12.
    const auto number = ParseInt(TrimSpaces(pick.substr(0, pick.find('-'))));
    if (!number || *number < 0) {
      // One bad pick empties the whole table, rows already read included.
      table.clear();
      return false;
    }
    table.push_back({row.FieldName, std::to_string(*number)});
  }
  return true;
}

bool ReadColumnTitles(const TSheet& sheet, TColumnTable& table) {
  table.clear();
  const std::size_t columns = sheet.ColumnCount();
  for (std::size_t c = 0; c < columns; ++c) table.push_back({std::string(sheet.Cell(0, c)), std::to_string(c)});
  return true;
}

int MappedColumnOf(const TColumnTable& table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.Name != name) continue;
    const auto number = ParseInt(entry.Column);
    // Only the first entry of a name counts, even when its column is no number; -1, unreadable
    // text or a value outside int all give -1.
    if (!number || *number < -1 || *number > INT32_MAX) return -1;
    return static_cast<int>(*number);
  }
  return -1;
}

std::string_view MergedCellText(const TSheet& sheet, std::size_t row, std::size_t col) {
  if (const TMergedRange* merge = sheet.MergeAt(row, col)) return sheet.Cell(merge->FirstRow, merge->FirstCol);
  return sheet.Cell(row, col);
}

std::string ReadMergedCellText(const TSheet& sheet, long long row, long long col) {
  if (row < 0 || col < 0) return {};
  return std::string(MergedCellText(sheet, static_cast<std::size_t>(row), static_cast<std::size_t>(col)));
}

TImportDataInfo ReadMappedRow(const TSheet& sheet, const TColumnTable& table,
                              const std::vector<std::string>& field_names, long long row) {
  TImportDataInfo info;
  // A negative row gives one empty value per field.
  if (row < 0) {
    info.Values.resize(field_names.size());
    return info;
  }
  // The columns are resolved anew on each call.
  TMappedRowReader reader(sheet, table, field_names);
  reader.Read(static_cast<std::size_t>(row), info.Values);
  return info;
}

TMappedRowReader::TMappedRowReader(const TSheet& sheet, const TColumnTable& table,
                                   const std::vector<std::string>& field_names)
    : sheet_(sheet) {
  for (std::size_t f = 0; f < field_names.size(); ++f) columns_.push_back(MappedColumnOf(table, field_names[f]));
  // Pairs of column and field, sorted by column, let Read match a row's cells in one pass; two
  // fields on one column end up next to each other.
  for (std::size_t f = 0; f < columns_.size(); ++f)
    if (columns_[f] >= 0) by_column_.push_back({static_cast<std::size_t>(columns_[f]), f});
  std::sort(by_column_.begin(), by_column_.end());
}

std::string_view TMappedRowReader::Field(std::size_t row, std::size_t field) const {
  if (field >= columns_.size() || columns_[field] < 0) return {};
  return MergedCellText(sheet_, row, static_cast<std::size_t>(columns_[field]));
}

void TMappedRowReader::Read(std::size_t row, std::vector<std::string>& values) const {
  values.assign(columns_.size(), std::string());
  // One pass over the row's cells for every mapped column.
  auto want = by_column_.begin();
  for (const TSheet::TCellRef& cell : sheet_.Cells(row)) {
    // Skips wanted columns the row has no cell for; when several fields share a column, each gets
    // the text.
    for (; want != by_column_.end() && want->first <= cell.Col; ++want) {
      if (want->first == cell.Col) values[want->second] = cell.Text;
    }
    // Once every wanted column is passed, the rest of the row is not read.
    if (want == by_column_.end()) break;
  }
  if (sheet_.Merges().empty()) return;
  // Cells inside a merge take the text of its first cell, overwriting what the walk found.
  for (const auto& [col, field] : by_column_) {
    if (const TMergedRange* merge = sheet_.MergeAt(row, col))
      values[field] = sheet_.Cell(merge->FirstRow, merge->FirstCol);
  }
}

bool IsAcceptedMobileNumber(std::string_view text, const TOperatorPrefixes& prefixes) {
  // A text of blanks and control characters alone is no number (the
  // filter of a list would let it pass as a list without lines).
  const std::string_view number = Trim(text);
  // After trimming, " 13800138000\t" is 11 digits whose first three, "138", are checked as a
  // prefix of any operator.
  if (number.empty()) return false;
  // One line (a cell, nearly always): the filter's check of a line,
  // without building its list of every accepted prefix.
  if (number.find_first_of("\r\n") == std::string_view::npos)
    return number.size() == 11 && IsAllDigits(number) && prefixes.Has(kAnyOperator, number.substr(0, 3));
  std::string kept, message;
  // Several lines are left to the list filter, and its verdict on the whole text is the answer.
  return FilterMobileNumbers(text, kept, message, "0", prefixes);
}

std::vector<std::string> CollectMobileNumbersFromGrid(const TSheet& sheet, const TOperatorPrefixes& prefixes) {
  std::vector<std::string> numbers;
  for (std::size_t r = 0; r < sheet.RowCount(); ++r) {
    for (const TSheet::TCellRef& cell : sheet.Cells(r)) {
      // The cell's text is kept as it stands, untrimmed, and a multi-line cell as one entry.
      if (IsAcceptedMobileNumber(cell.Text, prefixes)) numbers.emplace_back(cell.Text);
    }
  }
  return numbers;
}

}  // namespace quillon
