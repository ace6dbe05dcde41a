// What the import does with a workbook file, for the .xls, .xlsx and .csv
// targets: the sheet names, then the cells and merged ranges of the first
// few sheets, read through the grid-import routines as the pages read them.
#pragma once

#include <string>
#include <vector>

#include "core/sheet/grid_import.h"
#include "core/sheet/workbook.h"
#include "fuzz_support.h"

namespace quillon::fuzz {

inline void ReadLoadedSheet(const TSheet& sheet) {
  for (const auto& m : sheet.Merges()) {
    FUZZ_CHECK(m.FirstRow <= m.LastRow && m.FirstCol <= m.LastCol);
    FUZZ_CHECK(sheet.MergeAt(m.LastRow, m.LastCol) == &m);
  }
  std::vector<std::string> picks;
  TColumnMapping mapping{{"客户名称", ""}, {"手机号码", ""}};
  FillColumnMapping(sheet, picks, mapping);
  FUZZ_CHECK(picks.size() == sheet.ColumnCount());
  TColumnTable table;
  FUZZ_CHECK(ReadColumnMapping(mapping, table));
  const std::vector<std::string> fields{"客户名称", "手机号码"};
  for (std::size_t r = 1; r < sheet.RowCount() && r < 200; ++r) {
    // The row as read in one pass is the row read cell by cell.
    const TImportDataInfo row = ReadMappedRow(sheet, table, fields, static_cast<long long>(r));
    for (std::size_t f = 0; f < fields.size(); ++f)
      FUZZ_CHECK(row.Values[f] == ReadMergedCellText(sheet, static_cast<long long>(r), MappedColumnOf(table, fields[f])));
  }
  (void)CollectMobileNumbersFromGrid(sheet, TOperatorPrefixes::Defaults());
}

inline void ReadWorkbookAsImported(const std::string& path) {
  try {
    std::vector<std::string> names = GetExcelSheetNames(path);
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
      try {
        ReadLoadedSheet(ReadSheet(path, i));
      } catch (const SheetError&) {
      }
    }
  } catch (const SheetError&) {
  }
}

}  // namespace quillon::fuzz
