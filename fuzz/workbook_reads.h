// What the import does with a workbook file, for the .xls and .xlsx
// targets: the sheet names, then the cells of the first few sheets.
#pragma once

#include <string>
#include <vector>

#include "core/sheet/workbook.h"

namespace quillon::fuzz {

inline void ReadWorkbookAsImported(const std::string& path) {
  try {
    std::vector<std::string> names = GetExcelSheetNames(path);
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
      try {
        (void)ReadSheetRows(path, i);
      } catch (const SheetError&) {
      }
    }
  } catch (const SheetError&) {
  }
}

}  // namespace quillon::fuzz
