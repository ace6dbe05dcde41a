// Shared by the .xls and .xlsx readers and the writer; not for other targets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The UTF-16 unit of an "_xHHHH_" escape at `s[i]`, the package format's
// way of writing control characters in text.
std::optional<char32_t> EscapeAt(std::string_view s, std::size_t i);

// "Cannot read <file>: <reason>" for the user.
[[noreturn]] void Fail(const std::string& path, const std::string& reason);
// The same for a file past a limit of TSheetLimits or of memory: "too
// large (<what>)".
[[noreturn]] void FailTooLarge(const std::string& path, const std::string& what);
[[noreturn]] void FailNoSheet(const std::string& path, std::size_t sheet_index);
// What FailTooLarge says of a cell's text longer than `max_bytes`.
std::string CellTextLimitText(std::size_t max_bytes);

// Fills a TSheet as a reader goes through a file, holding it to the
// limits: past one, the file is refused with FailTooLarge. Cells may come
// in any order, though rows in order cost least; a later text of a cell
// wins. Empty texts are no cells.
class TSheetBuilder {
 public:
  TSheetBuilder(std::string path, const TSheetLimits& limits);
  ~TSheetBuilder();
  TSheetBuilder(const TSheetBuilder&) = delete;
  TSheetBuilder& operator=(const TSheetBuilder&) = delete;

  // A text the file keeps once for any number of cells (a shared string);
  // the first gets index 0. It is held once, and counts once against the
  // bound of text bytes however many cells show it.
  void AddShared(std::string_view text);
  std::size_t SharedCount() const;
  void Put(std::size_t row, std::size_t col, std::string_view text);
  // The cell shows shared text `index` (< SharedCount()).
  void PutShared(std::size_t row, std::size_t col, std::size_t index);
  // Ranges past the limits of rows and columns, or upside down, are left out.
  void AddMerge(const TMergedRange& range);
  // The sheet; the builder is empty afterwards.
  TSheet Finish();

 private:
  struct Pending {
    std::size_t col;
    std::uint64_t tag;    // as in the row record
    std::size_t text_at;  // in scratch_, for a text of its own
  };
  void StartCell(std::size_t row, std::size_t col);
  // Refuses a text longer than one cell may hold.
  void CheckCellText(std::string_view text) const;
  void Charge(std::size_t cells, std::size_t bytes);
  void Flush();

  std::string path_;
  TSheetLimits limits_;
  std::unique_ptr<TSheet::Store> store_;
  std::size_t row_ = 0;
  std::vector<Pending> pending_;  // the cells of row_ not yet written
  std::string scratch_;
  std::vector<TMergedRange> merges_;
  std::size_t cells_ = 0, text_bytes_ = 0;  // text_bytes_: held, a shared text once
};

// Throws SheetStopped when the caller asked to stop.
void CheckStop(const TSheetLoad& load);
void ReportProgress(const TSheetLoad& load, std::size_t done, std::size_t total);

// The workbook stream of an .xls file; a SheetError says why it cannot be
// read. The second gives nothing instead.
std::string ReadXlsWorkbookStream(const std::string& path);
std::optional<std::string> ReadXlsWorkbookStreamIfAny(const std::string& path);

// What freexl does not give of the sheet-th worksheet of an .xls file's
// workbook stream: its merged ranges, the last results of its formulas
// (numbers in the General form, texts, TRUE/FALSE, error texts such as
// "#DIV/0!"), and where it shows which shared string. Ranges and cells
// outside the format's limits are left out.
struct XlsFormulaResult {
  std::size_t Row = 0, Col = 0;
  std::string Text;
};
struct XlsSharedCell {
  std::size_t Row = 0, Col = 0;
  std::uint32_t Index = 0;  // in the workbook's shared strings
};
struct XlsSheetExtras {
  std::vector<TMergedRange> Merges;
  std::vector<XlsFormulaResult> FormulaResults;
  std::vector<XlsSharedCell> SharedCells;
};
XlsSheetExtras XlsSheetExtrasOf(const std::string& stream, std::size_t sheet_index);

// The workbook's shared strings (its SST), read across the records they
// run through. freexl (1.0.6) follows a string into one more record only
// and takes its formatting runs to lie in the record where its characters
// end: a longer string, such as one cell of the 32767 characters a cell
// holds, comes out cut short or as the text of other strings, or fails the
// whole file. `FreexlMisreads` says whether the workbook has such a
// string; `Texts` holds the strings of the indexes `wanted` (sorted) that
// the workbook has.
struct XlsSharedStrings {
  bool FreexlMisreads = false;
  std::unordered_map<std::uint32_t, std::string> Texts;
};
XlsSharedStrings XlsSharedStringsOf(const std::string& stream, const std::vector<std::uint32_t>& wanted = {});

// Writes to `to` a compound file of the workbook stream alone, with its SST
// and LABELSST records renamed so that freexl passes over them: freexl
// then reads every other cell as it would, and the shared strings are put
// in from XlsSharedStringsOf. False when it cannot be written.
bool WriteXlsWithoutSharedStrings(std::string stream, std::FILE* to);

std::vector<std::string> XlsSheetNames(const std::string& path);
TSheet XlsSheet(const std::string& path, std::size_t sheet_index, const TSheetLoad& load);
std::vector<std::string> XlsxSheetNames(const std::string& path);
TSheet XlsxSheet(const std::string& path, std::size_t sheet_index, const TSheetLoad& load);
std::vector<std::string> CsvSheetNames(const std::string& path);
TSheet CsvSheet(const std::string& path, const TSheetLoad& load);

}  // namespace quillon::sheet
