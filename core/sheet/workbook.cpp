/*
 * Reads a spreadsheet file into a sheet and also provides helpers that the format readers share.
 * GetExcelSheetNames and ReadSheet choose a reader in two steps: a .csv extension goes to the CSV
 * reader, and any other file is sorted by its first bytes into the .xls reader (compound document)
 * or the .xlsx reader (zip package). Every read runs inside Guarded, which turns running out of
 * memory into a "too large" SheetError that names the path. The shared helpers turn date serials
 * into text, decode _xHHHH_ escapes, and poll a load's stop token and progress callback.
 */
#include "core/sheet/workbook.h"

#include <charconv>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>

#include "sheet_internal.h"

namespace quillon {
namespace sheet {

std::string FormatSerialDate(double serial, bool date1904, DateKind kind) {
  using namespace std::chrono;
  if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) return FormatNumber(serial);
  auto day = static_cast<long>(std::floor(serial));
  // The day is the floor of the serial and the time is its fraction in seconds, rounded. 43831.5
  // gives day 43831 and 43200 seconds, which prints as 12:00:00. Out-of-range serials have already
  // returned as plain numbers, so -1 prints "-1".
  auto seconds = std::lround((serial - static_cast<double>(day)) * 86400.0);
  // Rounding can reach a whole day. 43831.9999999 gives 86400 seconds, so the day moves to 43832
  // and the time becomes 00:00:00, not 24:00:00.
  if (seconds >= 86400) {
    ++day;
    seconds -= 86400;
  }
  // A number in `width` digits, zeros in front: snprintf would cost more
  // than the rest of a cell.
  const auto digits = [](std::string& out, long value, int width) {
    char buf[24];
    const char* end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    // Pads with zeros only; a value longer than the width is kept whole. For example, 7 in width 2
    // becomes "07" and 2020 in width 4 stays "2020".
    out.append(static_cast<std::size_t>(std::max<long>(0, width - (end - buf))), '0');
    out.append(buf, static_cast<std::size_t>(end - buf));
  };
  const auto time_text = [&] {
    std::string text;
    digits(text, seconds / 3600, 2);
    text += ':';
    digits(text, seconds / 60 % 60, 2);
    text += ':';
    digits(text, seconds % 60, 2);
    return text;
  };
  if (kind == DateKind::kTime) return time_text();

  std::string date_text;
  // Serial 60 exists only in the 1900 system. In the 1904 system it is an ordinary date.
  if (!date1904 && day == 60) {
    // The 1900 system counts a 29 February 1900 that never was (for
    // compatibility with older spreadsheet programs); show it as they do.
    date_text = "1900-02-29";
  } else {
    // Day 1 is 1900-01-01; past the phantom leap day every serial is one
    // day ahead of the calendar.
    const sys_days base = date1904 ? sys_days{1904y / 1 / 1}
                                   : (day < 60 ? sys_days{1899y / 12 / 31} : sys_days{1899y / 12 / 30});
    // Below 60 the count starts at 1899-12-31, so day 59 is 1900-02-28. From 61 on it starts one
    // day earlier, so 61 is 1900-03-01. The 1904 system counts from 1904-01-01 with day 0 itself,
    // so 366 is 1905-01-01.
    const year_month_day ymd{base + days{day}};
    digits(date_text, static_cast<int>(ymd.year()), 4);
    date_text += '-';
    digits(date_text, static_cast<unsigned>(ymd.month()), 2);
    date_text += '-';
    digits(date_text, static_cast<unsigned>(ymd.day()), 2);
  }
  if (kind == DateKind::kDateTime) return date_text + " " + time_text();
  return date_text;
}

std::optional<char32_t> EscapeAt(std::string_view s, std::size_t i) {
  // Matches only a whole seven-character _xHHHH_ that starts at i and ends inside s. from_chars
  // must take all four characters as hex, so "_x00G1_" gives no code.
  if (i + 6 >= s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return std::nullopt;
  unsigned code = 0;
  auto [ptr, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, code, 16);
  if (ec != std::errc() || ptr != s.data() + i + 6) return std::nullopt;
  return static_cast<char32_t>(code);
}

void CheckStop(const TSheetLoad& load) {
  // Throws SheetStopped, a type other than SheetError, so a stop is not reported as a bad file.
  if (load.Stop.stop_requested()) throw SheetStopped();
}

void ReportProgress(const TSheetLoad& load, std::size_t done, std::size_t total) {
  // Progress is optional; a load without a callback is simply not reported on.
  if (load.Progress) load.Progress(done, total);
}

}  // namespace sheet

namespace {

enum class Format { kXls, kXlsx };

// Old workbooks are compound documents, new ones zip packages.
Format DetectFormat(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) sheet::Fail(path, "文件不存在或无法打开");
  unsigned char magic[8] = {};
  in.read(reinterpret_cast<char*>(magic), sizeof magic);
  static const unsigned char kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // The compound signature needs all eight bytes, while a zip needs only its first four. A shorter
  // file, or one with any other start, fails as not an Excel workbook.
  if (in.gcount() == 8 && std::equal(magic, magic + 8, kCompound)) return Format::kXls;
  if (in.gcount() >= 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4)
    return Format::kXlsx;
  sheet::Fail(path, "不是Excel工作簿（.xls或.xlsx）");
}

}  // namespace

bool IsCsvPath(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // Lowercases ASCII letters only, so "DATA.CSV" counts as CSV.
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".csv";
}

namespace {

// Memory that runs out while a file is read makes the file too large for
// this machine, not the program's end.
template <typename Read>
auto Guarded(const std::string& path, Read read) {
  // Returns whatever the reader returns. Both handlers throw through FailTooLarge, so no path
  // leaves without a value or an exception.
  try {
    return read();
  } catch (const std::bad_alloc&) {
    sheet::FailTooLarge(path, "内存不足");
  } catch (const std::length_error&) {
    sheet::FailTooLarge(path, "内存不足");
  }
}

}  // namespace

std::vector<std::string> GetExcelSheetNames(const std::string& path) {
  return Guarded(path, [&] {
    // A CSV file is chosen by its name before any byte is read. Workbooks are told apart by
    // content, so an .xls file named .xlsx is still read as .xls.
    if (IsCsvPath(path)) return sheet::CsvSheetNames(path);
    return DetectFormat(path) == Format::kXls ? sheet::XlsSheetNames(path) : sheet::XlsxSheetNames(path);
  });
}

TSheet ReadSheet(const std::string& path, std::size_t sheet_index, const TSheetLoad& load) {
  // Checked before the file is opened, so a stop requested earlier throws SheetStopped even for a
  // file that does not exist.
  sheet::CheckStop(load);
  return Guarded(path, [&] {
    if (IsCsvPath(path)) {
      // A CSV file has only sheet 0. Any other index fails with a message that counts sheets from
      // one, so index 1 reports the second sheet.
      if (sheet_index != 0) sheet::FailNoSheet(path, sheet_index);
      return sheet::CsvSheet(path, load);
    }
    return DetectFormat(path) == Format::kXls ? sheet::XlsSheet(path, sheet_index, load)
                                              : sheet::XlsxSheet(path, sheet_index, load);
  });
}

SheetRows ReadSheetRows(const std::string& path, std::size_t sheet_index) {
  // Reads with the default load, which has no progress callback and no stop request.
  return ReadSheet(path, sheet_index).Rows();
}

}  // namespace quillon
