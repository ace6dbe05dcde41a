// .xls workbooks (the binary format of older spreadsheet programs).
#include <freexl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/isolated_run.h"
#include "sheet_internal.h"

namespace quillon::sheet {
namespace {

// freexl (1.0.6) converts the name of each entry of the first directory
// sector with the length the entry gives, up to 65535 bytes, although an
// entry holds at most 64: a damaged file makes it read far past its buffer
// and take whatever lies there for the name. Such a file is refused before
// freexl sees it. The arithmetic follows freexl's, so that the sector
// checked is the one it reads.
bool DirectoryNamesFit(const std::string& path) {
  constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  constexpr std::size_t kEntrySize = 128, kNameSizeAt = 64, kMaxNameSize = 64;
  auto u16 = [](const unsigned char* p) { return static_cast<unsigned>(p[0] | p[1] << 8); };
  std::ifstream in(path, std::ios::binary);
  unsigned char header[512];
  // Anything that is not a compound file with a readable directory sector,
  // freexl refuses on its own.
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return true;
  if (!std::equal(std::begin(kSignature), std::end(kSignature), header)) return true;
  const unsigned shift = u16(header + 30);
  if (shift != 9 && shift != 12) return true;
  const std::uint32_t sector_size = 1u << shift;
  const std::uint32_t directory_start =
      header[48] | header[49] << 8 | header[50] << 16 | static_cast<std::uint32_t>(header[51]) << 24;
  std::vector<unsigned char> block(sector_size);
  in.seekg(static_cast<std::streamoff>((directory_start + 1u) * sector_size));
  if (!in.read(reinterpret_cast<char*>(block.data()), sector_size)) return true;
  for (std::size_t entry = 0; entry + kEntrySize <= block.size(); entry += kEntrySize) {
    if (u16(&block[entry + kNameSizeAt]) > kMaxNameSize) return false;
  }
  return true;
}

constexpr unsigned int kXlsMaxRows = 65536;
constexpr unsigned short kXlsMaxColumns = 256;

class XlsFile {
 public:
  // `cells` false reads only the workbook's directory (sheet names), which
  // is much quicker on a large file.
  XlsFile(const std::string& path, bool cells) : path_(path) {
    if (!DirectoryNamesFit(path)) Fail(path, "文件已损坏或格式不受支持");
    int rc = cells ? freexl_open(path.c_str(), &handle_) : freexl_open_info(path.c_str(), &handle_);
    if (rc != FREEXL_OK) {
      handle_ = nullptr;
      Fail(path, Reason(rc));
    }
    unsigned int protection = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &protection) == FREEXL_OK &&
        protection == FREEXL_BIFF_OBFUSCATED) {
      // Thrown from the constructor: the destructor will not close it.
      freexl_close(handle_);
      handle_ = nullptr;
      Fail(path, "文件设有密码保护，请先在Excel中取消密码");
    }
  }
  ~XlsFile() {
    if (handle_) freexl_close(handle_);
  }
  XlsFile(const XlsFile&) = delete;
  XlsFile& operator=(const XlsFile&) = delete;

  std::size_t SheetCount() const {
    unsigned int count = 0;
    Check(freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count));
    return count;
  }

  std::string SheetName(std::size_t index) const {
    const char* name = nullptr;
    Check(freexl_get_worksheet_name(handle_, static_cast<unsigned short>(index), &name));
    return name ? name : "";
  }

  // Calls each(row, column, text) for every cell of the sheet with a text,
  // row by row and in column order within a row.
  template <typename Each>
  void ForEachCell(std::size_t index, Each each) const {
    Check(freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)));
    unsigned int row_count = 0;
    unsigned short col_count = 0;
    Check(freexl_worksheet_dimensions(handle_, &row_count, &col_count));
    // The format holds at most 65536 rows of 256 cells; a damaged file that
    // claims more would keep the loop below busy for minutes.
    if (row_count > kXlsMaxRows || col_count > kXlsMaxColumns) Fail(path_, "文件已损坏或格式不受支持");
    for (unsigned int r = 0; r < row_count; ++r) {
      for (unsigned short c = 0; c < col_count; ++c) {
        FreeXL_CellValue cell;
        Check(freexl_get_cell_value(handle_, r, c, &cell));
        const std::string text = CellText(cell);
        if (!text.empty()) each(r, c, text);
      }
    }
  }

 private:
  static std::string CellText(const FreeXL_CellValue& cell) {
    switch (cell.type) {
      case FREEXL_CELL_INT:
        return std::to_string(cell.value.int_value);
      case FREEXL_CELL_DOUBLE:
        return FormatNumber(cell.value.double_value);
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        return cell.value.text_value ? cell.value.text_value : "";
      default:
        return {};
    }
  }

  static std::string Reason(int rc) {
    switch (rc) {
      case FREEXL_FILE_NOT_FOUND:
        return "文件不存在或无法打开";
      case FREEXL_INSUFFICIENT_MEMORY:
        return "内存不足";
      case FREEXL_UNSUPPORTED_CHARSET:
      case FREEXL_INVALID_CHARACTER:
        return "文件中的文字编码无法识别";
      default:
        return "文件已损坏或格式不受支持（" + std::to_string(rc) + "）";
    }
  }

  void Check(int rc) const {
    if (rc != FREEXL_OK) Fail(path_, Reason(rc));
  }

  std::string path_;
  const void* handle_ = nullptr;
};

// ---- freexl in a child process
//
// Workbooks come from anywhere, and freexl (1.0.6) reads damaged ones past
// the end of its buffers in more places than a check beforehand can cover
// (fuzzing found string records as well as directory names). So it runs in
// a child process: a fault, a stray write or an endless loop stays there,
// and the import gets an error message instead. The child hands back its
// texts length-prefixed: a status byte ('+' for the result, '!' for the
// message of a SheetError), then the texts.

constexpr auto kChildTimeLimit = std::chrono::minutes(2);
// More than any sheet of the format holds (65536 rows of 256 cells).
constexpr std::size_t kMaxChildOutput = std::size_t{1} << 30;

void PutText(std::string& out, std::string_view text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i) & 0xFF);
  out.append(text);
}

// Reads one length-prefixed text at `pos`; false when the bytes end first.
bool TakeText(std::string_view in, std::size_t& pos, std::string& text) {
  if (in.size() - pos < 4) return false;
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(in[pos + i]);
  pos += 4;
  if (in.size() - pos < n) return false;
  text.assign(in.substr(pos, n));
  pos += n;
  return true;
}

// Runs `work` (which fills `out` with texts) in a child process and returns
// what it wrote; a SheetError in the child is thrown here.
template <typename Work>
std::string RunInChild(const std::string& path, Work work, const TSheetLoad& load = {}) {
  const platform::TIsolatedRun run = platform::RunIsolated(
      [&work](std::string& out) {
        try {
          out = "+";
          work(out);
        } catch (const SheetError& e) {
          out = "!";
          PutText(out, e.what());
        }
      },
      kChildTimeLimit, kMaxChildOutput, load.Stop);
  if (run.outcome == platform::TIsolatedRun::Outcome::kStopped) throw SheetStopped();
  const std::string& out = run.output;
  if (run.outcome != platform::TIsolatedRun::Outcome::kDone || out.empty()) {
    Fail(path, "文件已损坏或格式不受支持");
  }
  if (out[0] == '!') {
    std::string message;
    std::size_t pos = 1;
    if (TakeText(out, pos, message)) throw SheetError(message);
    Fail(path, "文件已损坏或格式不受支持");
  }
  return out.substr(1);
}

std::vector<std::string> TakeTexts(const std::string& path, std::string_view in, std::size_t& pos,
                                   std::size_t count) {
  std::vector<std::string> texts(count);
  for (auto& text : texts) {
    if (!TakeText(in, pos, text)) Fail(path, "文件已损坏或格式不受支持");
  }
  return texts;
}

// A number the child wrote with PutCount.
std::size_t TakeNumber(const std::string& path, std::string_view in, std::size_t& pos) {
  std::string count;
  if (!TakeText(in, pos, count) || count.size() != 4) Fail(path, "文件已损坏或格式不受支持");
  std::size_t n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(count[i]);
  return n;
}

std::size_t TakeCount(const std::string& path, std::string_view in, std::size_t& pos) {
  const std::size_t n = TakeNumber(path, in, pos);
  // Every text takes at least its four length bytes.
  if (n > (in.size() - pos) / 4) Fail(path, "文件已损坏或格式不受支持");
  return n;
}

void PutCount(std::string& out, std::size_t n) {
  std::string count;
  for (int i = 0; i < 4; ++i) count += static_cast<char>(n >> (8 * i) & 0xFF);
  PutText(out, count);
}

}  // namespace

std::vector<std::string> XlsSheetNames(const std::string& path) {
  const std::string out = RunInChild(path, [&](std::string& texts) {
    XlsFile file(path, false);
    const std::size_t n = file.SheetCount();
    PutCount(texts, n);
    for (std::size_t i = 0; i < n; ++i) PutText(texts, file.SheetName(i));
  });
  std::size_t pos = 0;
  const std::size_t n = TakeCount(path, out, pos);
  return TakeTexts(path, out, pos, n);
}

TSheet XlsSheet(const std::string& path, std::size_t sheet_index, const TSheetLoad& load) {
  ReportProgress(load, 0, 1);
  // The merged ranges and formula results are read in the child as well:
  // libgsf meets the same damaged files that freexl does. The child hands
  // back the ranges, then each cell as row, column and text, and stops at
  // the limits as the sheet would.
  const std::string out = RunInChild(
      path,
      [&](std::string& texts) {
        XlsFile file(path, true);
        if (sheet_index >= file.SheetCount()) FailNoSheet(path, sheet_index);
        auto extras = XlsSheetExtrasOf(path, sheet_index);
        PutCount(texts, extras.Merges.size());
        for (const auto& m : extras.Merges) {
          for (std::size_t v : {m.FirstRow, m.FirstCol, m.LastRow, m.LastCol}) PutCount(texts, v);
        }
        // A formula's result takes the place of what freexl gives for its
        // cell (nothing); the last result of a cell wins.
        auto& results = extras.FormulaResults;
        const auto position = [](const XlsFormulaResult& f) { return std::pair{f.Row, f.Col}; };
        std::stable_sort(results.begin(), results.end(),
                         [&](const auto& a, const auto& b) { return position(a) < position(b); });
        std::size_t cells = 0, bytes = 0;
        const auto put = [&](std::size_t row, std::size_t col, std::string_view text) {
          if (text.empty()) return;
          if (++cells > load.Limits.MaxCells)
            FailTooLarge(path, "超过" + std::to_string(load.Limits.MaxCells) + "个单元格");
          bytes += text.size();
          if (bytes > load.Limits.MaxTextBytes)
            FailTooLarge(path, "文字超过" + std::to_string(load.Limits.MaxTextBytes >> 20) + "MB");
          PutCount(texts, row);
          PutCount(texts, col);
          PutText(texts, text);
        };
        std::size_t next = 0;
        const auto results_before = [&](std::pair<std::size_t, std::size_t> at) {
          for (; next < results.size() && position(results[next]) < at; ++next) {
            if (next + 1 < results.size() && position(results[next + 1]) == position(results[next])) continue;
            put(results[next].Row, results[next].Col, results[next].Text);
          }
        };
        file.ForEachCell(sheet_index, [&](std::size_t row, std::size_t col, std::string_view text) {
          results_before({row, col});
          if (next < results.size() && position(results[next]) == std::pair{row, col}) return;
          put(row, col, text);
        });
        results_before({kXlsMaxRows, 0});
      },
      load);
  std::size_t pos = 0;
  TSheetBuilder builder(path, load.Limits);
  const std::size_t merges = TakeCount(path, out, pos);
  for (std::size_t i = 0; i < merges; ++i) {
    TMergedRange m;
    m.FirstRow = TakeNumber(path, out, pos);
    m.FirstCol = TakeNumber(path, out, pos);
    m.LastRow = TakeNumber(path, out, pos);
    m.LastCol = TakeNumber(path, out, pos);
    builder.AddMerge(m);
  }
  std::string text;
  for (std::size_t cells = 0; pos < out.size(); ++cells) {
    const std::size_t row = TakeNumber(path, out, pos);
    const std::size_t col = TakeNumber(path, out, pos);
    if (!TakeText(out, pos, text)) Fail(path, "文件已损坏或格式不受支持");
    builder.Put(row, col, text);
    if (cells % 65536 == 0) {
      CheckStop(load);
      ReportProgress(load, pos, out.size());
    }
  }
  ReportProgress(load, out.size(), out.size());
  return builder.Finish();
}

}  // namespace quillon::sheet
