// The .xlsx writing over libxlsxwriter, kept in the module
// kXlsxWriterModule, which xlsx_writer.cpp opens at the first export:
// libxlsxwriter and the zip library it writes with stay out of the
// programs' start. Both sides are built from this tree together, so the
// entry hands C++ types across.
#pragma once

#include <string>
#include <vector>

#include "core/sheet/workbook.h"

namespace quillon {

struct TXlsxWriter {
  // Writes `path` (a new file) holding the sheet `sheet_name`: a bold
  // header row of `headers`, then `rows`, every non-empty cell as the text
  // `cell_text` makes of it. True, or false with `reason` for the user (a
  // file left behind is the caller's to remove).
  bool (*Write)(const std::string& path, const std::vector<std::string>& headers, const SheetRows& rows,
                const std::string& sheet_name, std::string (*cell_text)(const std::string&), std::string& reason);
};

inline constexpr const char* kXlsxWriterModule = "libquillon_xlsx_writer.so";
inline constexpr const char* kXlsxWriterEntry = "quillon_xlsx_writer";
using TXlsxWriterEntry = const TXlsxWriter*();

}  // namespace quillon
