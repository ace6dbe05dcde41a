// The texts of the sheet readers that the reader program shares: numbers as
// a cell shows them and the messages of a file that cannot be read.
#include <charconv>
#include <cmath>

#include "sheet_internal.h"

namespace quillon {
namespace {

std::string CannotReadText(const std::string& path, const std::string& reason) {
  return "无法读取Excel文件“" + path + "”：" + reason;
}

}  // namespace

std::string SheetTooLargeText(const std::string& path, const std::string& what) {
  return CannotReadText(path, "文件过大（" + what + "）");
}

namespace sheet {

std::string FormatNumber(double value) {
  if (!std::isfinite(value)) return "#NUM!";
  if (value == 0) return "0";  // also for -0
  // Not printf: the program may run under a locale with a decimal comma.
  char buf[40];
  // Whole numbers of up to 15 digits (the phone numbers of a sheet) print
  // the same as integers, much faster.
  if (std::abs(value) < 1e15 && value == std::trunc(value))
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value)).ptr);
  auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15).ptr;
  return std::string(buf, end);
}

void Fail(const std::string& path, const std::string& reason) { throw SheetError(CannotReadText(path, reason)); }

void FailNoSheet(const std::string& path, std::size_t sheet_index) {
  Fail(path, "没有第" + std::to_string(sheet_index + 1) + "个工作表");
}

void FailTooLarge(const std::string& path, const std::string& what) { throw SheetError(SheetTooLargeText(path, what)); }

std::string CellTextLimitText(std::size_t max_bytes) {
  const std::string size = max_bytes % 1024 == 0 ? std::to_string(max_bytes >> 10) + "KB"
                                                 : std::to_string(max_bytes) + "字节";
  return "一个单元格的文字超过" + size;
}

}  // namespace sheet
}  // namespace quillon
