// Spreadsheet files: the worksheet names and cell texts of Excel workbooks
// (.xls and .xlsx) that users import, and .xlsx files that grids export.
//
// Cells come back as the text a user would read: numbers in their shortest
// exact form ("13800138000", "0.5"), dates as "yyyy-mm-dd", date-times as
// "yyyy-mm-dd hh:mm:ss", times as "hh:mm:ss", booleans as "TRUE"/"FALSE".
// The format of a workbook is told by its contents, not its extension, so a
// workbook saved under the other extension still opens. A ".csv" file (CSV
// has no signature) is read as comma-separated text in the text-file
// encoding rule (DecodeTextFile) and holds one sheet named after the file.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>


namespace quillon {

// A workbook that cannot be read or written. The message is meant for the
// user (it names the file and what went wrong).
class SheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loading stopped because the caller asked it to.
class SheetStopped : public SheetError {
 public:
  SheetStopped() : SheetError("已停止读取Excel文件") {}
};

using SheetRow = std::vector<std::string>;
using SheetRows = std::vector<SheetRow>;

// A block of cells shown as one; its text is that of its first (top left)
// cell. Rows and columns are 0-based and inclusive.
struct TMergedRange {
  std::size_t FirstRow = 0, FirstCol = 0, LastRow = 0, LastCol = 0;
  bool Contains(std::size_t row, std::size_t col) const {
    return row >= FirstRow && row <= LastRow && col >= FirstCol && col <= LastCol;
  }
  bool operator==(const TMergedRange&) const = default;
};

// What one loaded sheet may hold; a file past any of these is refused as
// too large (SheetError), before it can exhaust memory. The defaults take
// a sheet of 1048576 rows of 30 columns with room to spare.
struct TSheetLimits {
  // Excel's own limits; larger values are taken as these.
  std::size_t MaxRows = 1048576;
  std::size_t MaxColumns = 16384;
  // Cells with a text, and merged ranges.
  std::size_t MaxCells = std::size_t{1} << 25;
  std::size_t MaxMerges = std::size_t{1} << 20;
  // The text the sheet holds: a text the file keeps once and shows in
  // many cells is held once, and counts once.
  std::size_t MaxTextBytes = std::size_t{1} << 30;
  // The text of one cell (a text the file keeps for many cells, too): more
  // than any field of a customer or a message can use.
  std::size_t MaxCellBytes = std::size_t{64} << 10;
};

namespace sheet {
class TSheetBuilder;
}

// One loaded sheet: its cells and merged ranges. Rows are kept sparsely
// (a row holds only its cells that have a text) in a few large blocks, and
// a text that the file keeps once for many cells is kept once here too.
// Once loaded it does not change, so several threads may read it at once.
class TSheet {
  struct Store;

 public:
  TSheet();
  // A sheet of these rows (row r, column c = rows[r][c]) and merged ranges.
  TSheet(const SheetRows& rows, std::vector<TMergedRange> merges = {});
  TSheet(TSheet&&) noexcept;
  TSheet& operator=(TSheet&&) noexcept;
  TSheet(const TSheet&) = delete;
  TSheet& operator=(const TSheet&) = delete;
  ~TSheet();

  // Up to the last row that has a cell with a text.
  std::size_t RowCount() const;
  // The number of columns: up to the last cell with a text of any row.
  std::size_t ColumnCount() const;
  // The cell's text; empty outside the cells that have one.
  std::string_view Cell(std::size_t row, std::size_t col) const;
  // One cell of a row that has a text.
  struct TCellRef {
    std::size_t Col = 0;
    std::string_view Text;
  };
  // The cells of a row that have a text, in column order:
  // for (const TSheet::TCellRef& cell : sheet.Cells(row)) ...
  class TRowCells {
   public:
    class iterator {
     public:
      const TCellRef& operator*() const { return cell_; }
      const TCellRef* operator->() const { return &cell_; }
      iterator& operator++();
      bool operator==(const iterator& other) const { return left_ == other.left_; }

     private:
      friend class TRowCells;
      const Store* store_ = nullptr;
      const unsigned char* next_ = nullptr;
      std::size_t left_ = 0;  // cells from this one to the end
      TCellRef cell_;
    };
    iterator begin() const;
    iterator end() const { return {}; }

   private:
    friend class TSheet;
    const Store* store_ = nullptr;
    const unsigned char* record_ = nullptr;
  };
  TRowCells Cells(std::size_t row) const;
  // The row's texts up to its last cell, empty texts in between.
  SheetRow Row(std::size_t row) const;
  // Every row as Row() gives it: for small sheets (checks, exports).
  SheetRows Rows() const;

  // The merged ranges in the order the file lists them; a range that
  // overlaps one listed before it (which no spreadsheet program saves) is
  // left out.
  const std::vector<TMergedRange>& Merges() const;
  // The merged range that holds the cell, or null.
  const TMergedRange* MergeAt(std::size_t row, std::size_t col) const;

  // The bytes the sheet holds in memory.
  std::size_t MemoryBytes() const;

 private:
  friend class sheet::TSheetBuilder;
  std::unique_ptr<Store> store_;
};

// How a caller that loads a sheet off the window thread follows and stops
// it. `Progress(done, total)` is called now and then from the loading
// thread, last with done == total; the units are the reader's own. A stop
// request ends the load with SheetStopped.
struct TSheetLoad {
  std::function<void(std::size_t done, std::size_t total)> Progress;
  std::stop_token Stop;
  TSheetLimits Limits{};
};

// The message of a file refused as too large: `what` says which limit
// ("内存不足" when memory ran out).
std::string SheetTooLargeText(const std::string& path, const std::string& what);

// Names of every sheet of the workbook, in the workbook's order.
// Throws SheetError.
std::vector<std::string> GetExcelSheetNames(const std::string& path);

// The cells of one sheet (0-based, in the order GetExcelSheetNames gives).
// rows[r][c] is the cell in row r + 1 and column c + 1 of the sheet. Each
// row ends at its last non-empty cell, and rows after the last non-empty
// one are left out; empty rows and cells in between are kept as empty
// texts, so that positions stay those of the sheet. Throws SheetError. For
// small sheets: a large one is better read with ReadSheet.
SheetRows ReadSheetRows(const std::string& path, std::size_t sheet_index);

// The cells and merged ranges of one sheet. Throws SheetError (SheetStopped
// when `load.Stop` was requested); a sheet past `load.Limits`, or one that
// memory cannot hold, gives a SheetError that calls the file too large.
TSheet ReadSheet(const std::string& path, std::size_t sheet_index, const TSheetLoad& load = {});

// Whether the file is read as CSV: its extension is ".csv" (any case).
bool IsCsvPath(const std::string& path);

// The rows of comma-separated text: fields between commas, a field in
// double quotes may hold commas, line breaks and doubled quotes ("" for
// one "); lines end with CR LF, LF or CR alone (as the Macintosh CSV of
// spreadsheet programs). Empty trailing cells and rows are
// dropped as ReadSheetRows drops them. Characters after a closing quote are
// kept as they stand, as spreadsheet programs do.
SheetRows ParseCsv(std::string_view text);

// Text of a file that a user made with any editor: valid UTF-8 as it is
// (without a byte-order mark); UTF-16 with its byte-order mark (what
// Windows editors save as "Unicode") converted; anything else read as GBK.
std::string DecodeTextFile(std::string_view bytes);
// The file's text by DecodeTextFile. Throws SheetError when it cannot be
// read.
std::string ReadTextFile(const std::string& path);

// Writes one sheet with a bold header row followed by `rows`, every cell as
// text (so that numbers such as mobile numbers keep every digit).
// Throws SheetError; a file that could not be written completely is removed.
void WriteGridToXlsx(const std::string& path, const std::vector<std::string>& headers,
                     const SheetRows& rows, const std::string& sheet_name = "Sheet1");

}  // namespace quillon
