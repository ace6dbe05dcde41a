// Shared by the .xls and .xlsx readers and the writer; not for other targets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheet/workbook.h"

namespace quillon::sheet {

// Excel's own limits; anything beyond them is a damaged file.
inline constexpr std::size_t kMaxRows = 1048576;
inline constexpr std::size_t kMaxColumns = 16384;

enum class DateKind { kNone, kDate, kDateTime, kTime };

// A number as a user reads it in a cell of the "General" format: at most 15
// significant digits, without trailing zeros.
std::string FormatNumber(double value);

// A date serial number of the 1900 (or 1904) date system, as
// "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" or "hh:mm:ss".
std::string FormatSerialDate(double serial, bool date1904, DateKind kind);

// Puts `text` at (row, col) of `rows`, growing it as needed; empty texts
// are left out, so rows end at their last non-empty cell.
void PutCell(SheetRows& rows, std::size_t row, std::size_t col, std::string text);

// The UTF-16 unit of an "_xHHHH_" escape at `s[i]`, the package format's
// way of writing control characters in text.
std::optional<char32_t> EscapeAt(std::string_view s, std::size_t i);

// "Cannot read <file>: <reason>" for the user.
[[noreturn]] void Fail(const std::string& path, const std::string& reason);
[[noreturn]] void FailNoSheet(const std::string& path, std::size_t sheet_index);

std::vector<std::string> XlsSheetNames(const std::string& path);
SheetRows XlsSheetRows(const std::string& path, std::size_t sheet_index);
std::vector<std::string> XlsxSheetNames(const std::string& path);
SheetRows XlsxSheetRows(const std::string& path, std::size_t sheet_index);

}  // namespace quillon::sheet
