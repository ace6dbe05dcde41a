// Spreadsheet files: the worksheet names and cell texts of Excel workbooks
// (.xls and .xlsx) that users import, and .xlsx files that grids export.
//
// Cells come back as the text a user would read: numbers in their shortest
// exact form ("13800138000", "0.5"), dates as "yyyy-mm-dd", date-times as
// "yyyy-mm-dd hh:mm:ss", times as "hh:mm:ss", booleans as "TRUE"/"FALSE".
// The format of a file is told by its contents, not its extension, so a
// workbook saved under the other extension still opens.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon {

// A workbook that cannot be read or written. The message is meant for the
// user (it names the file and what went wrong).
class SheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using SheetRow = std::vector<std::string>;
using SheetRows = std::vector<SheetRow>;

// Names of every sheet of the workbook, in the workbook's order.
// Throws SheetError.
std::vector<std::string> GetExcelSheetNames(const std::string& path);

// The cells of one sheet (0-based, in the order GetExcelSheetNames gives).
// rows[r][c] is the cell in row r + 1 and column c + 1 of the sheet. Each
// row ends at its last non-empty cell, and rows after the last non-empty
// one are left out; empty rows and cells in between are kept as empty
// texts, so that positions stay those of the sheet. Throws SheetError.
SheetRows ReadSheetRows(const std::string& path, std::size_t sheet_index);

// Writes one sheet with a bold header row followed by `rows`, every cell as
// text (so that numbers such as mobile numbers keep every digit).
// Throws SheetError; a file that could not be written completely is removed.
void WriteGridToXlsx(const std::string& path, const std::vector<std::string>& headers,
                     const SheetRows& rows, const std::string& sheet_name = "Sheet1");

}  // namespace quillon
