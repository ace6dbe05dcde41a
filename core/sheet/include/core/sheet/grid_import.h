// The routines that every page importing rows from a worksheet shares: the
// mapping of field names to sheet columns, and reading mapped rows with
// merged cells filled from their origin. They work on a loaded TSheet, whose
// row 0 holds the column titles.
#pragma once

#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "core/config/numbers.h"
#include "core/sheet/workbook.h"

namespace quillon {

// One source row: Values[i] belongs to the i-th field name asked for.
struct TImportDataInfo {
  std::vector<std::string> Values;
};

// One entry of the column table: a field name (or a column title) and its
// column number as decimal text ("-1" for none).
struct TColumnEntry {
  std::string Name;
  std::string Column;
};
using TColumnTable = std::vector<TColumnEntry>;

// One row of the mapping grid: the field name and the chosen pick item
// ("%d - %s" of a sheet column, or empty for none).
struct TColumnMappingRow {
  std::string FieldName;
  std::string Pick;
};
using TColumnMapping = std::vector<TColumnMappingRow>;

// The pick item of sheet column `column`: "<column> - <title>".
std::string ColumnPickText(std::size_t column, std::string_view title);

// Fills `picks` with the pick item of every sheet column, then preselects
// each mapping row whose field name is contained in an item's title; when
// several titles contain it, the right-most column wins.
void FillColumnMapping(const TSheet& sheet, std::vector<std::string>& picks, TColumnMapping& mapping);

// The column table of the mapping: each field name with the number before
// the pick item's " - " ("-1" for an empty pick). False (table emptied)
// when a pick is no "<number> - <title>" item.
bool ReadColumnMapping(const TColumnMapping& mapping, TColumnTable& table);

// The column table of the sheet's titles: (title, column) for every column.
bool ReadColumnTitles(const TSheet& sheet, TColumnTable& table);

// The column of the first entry named exactly `name`; -1 when there is
// none or its column is no integer.
int MappedColumnOf(const TColumnTable& table, std::string_view name);

// The cell's text, or for a cell inside a merged range the text of the
// range's origin cell. Empty for a negative row or column.
std::string ReadMergedCellText(const TSheet& sheet, long long row, long long col);

// The same, as a view into the sheet.
std::string_view MergedCellText(const TSheet& sheet, std::size_t row, std::size_t col);

// Values[i] = ReadMergedCellText(row, MappedColumnOf(field_names[i])).
TImportDataInfo ReadMappedRow(const TSheet& sheet, const TColumnTable& table,
                              const std::vector<std::string>& field_names, long long row);

// ReadMappedRow for many rows: the columns are looked up once, and a row's
// cells are read in one pass. Views stay valid as long as the sheet.
class TMappedRowReader {
 public:
  TMappedRowReader(const TSheet& sheet, const TColumnTable& table, const std::vector<std::string>& field_names);
  // The text of field `field` in the row (empty when it has no column).
  std::string_view Field(std::size_t row, std::size_t field) const;
  // Every field of the row, in the order of the field names.
  void Read(std::size_t row, std::vector<std::string>& values) const;

 private:
  const TSheet& sheet_;
  std::vector<int> columns_;                                  // per field, -1: none
  std::vector<std::pair<std::size_t, std::size_t>> by_column_;  // (column, field), by column
};

// Whether a text passes the number-list filter for any operator (operator
// types "0"): every line of it a mobile number. A text of blanks and control
// characters alone does not.
bool IsAcceptedMobileNumber(std::string_view text, const TOperatorPrefixes& prefixes);

// Every cell text, row by row and column by column, that is an accepted
// mobile number (IsAcceptedMobileNumber).
std::vector<std::string> CollectMobileNumbersFromGrid(const TSheet& sheet, const TOperatorPrefixes& prefixes);

}  // namespace quillon
