// The reader program's side of .xls workbooks: freexl for the cells,
// xls_stream.cpp (libgsf) for what freexl leaves out or reads wrong.
#include <freexl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/sheet/xls_child.h"
#include "core/sheet/xls_reply.h"
#include "platform/file_io.h"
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

// What freexl reads of a workbook: the file itself, or, when freexl would
// read its shared strings wrong (XlsSharedStringsOf), a copy in memory
// with them hidden, whose text cells are then put in from the workbook
// stream.
class FreexlSource {
 public:
  explicit FreexlSource(const std::string& path) : path_(path) {
    if (!DirectoryNamesFit(path)) Fail(path, "文件已损坏或格式不受支持");
    // A file libgsf cannot read is left to freexl, which says why.
    stream_ = ReadXlsWorkbookStreamIfAny(path);
    if (!stream_ || !XlsSharedStringsOf(*stream_).FreexlMisreads) return;
    copy_ = platform::UniqueFd(::memfd_create("workbook.xls", MFD_CLOEXEC));
    std::FILE* to = copy_ ? ::fdopen(::dup(copy_.get()), "wb") : nullptr;
    const bool written = to && WriteXlsWithoutSharedStrings(*stream_, to);
    if ((to && std::fclose(to) != 0) || !written) Fail(path, "文件已损坏或格式不受支持");
  }

  const std::string& Path() const { return path_; }
  // The file freexl opens.
  std::string FreexlPath() const { return copy_ ? "/proc/self/fd/" + std::to_string(copy_.get()) : path_; }
  bool SharedStringsHidden() const { return static_cast<bool>(copy_); }
  // Throws the SheetError of a stream that cannot be read.
  const std::string& Stream() {
    if (!stream_) stream_ = ReadXlsWorkbookStream(path_);
    return *stream_;
  }

 private:
  std::string path_;
  std::optional<std::string> stream_;
  platform::UniqueFd copy_;
};

class XlsFile {
 public:
  // `cells` false reads only the workbook's directory (sheet names), which
  // is much quicker on a large file.
  XlsFile(const FreexlSource& source, bool cells) : path_(source.Path()) {
    const std::string file = source.FreexlPath();
    int rc = cells ? freexl_open(file.c_str(), &handle_) : freexl_open_info(file.c_str(), &handle_);
    if (rc != FREEXL_OK) {
      handle_ = nullptr;
      Fail(path_, Reason(rc));
    }
    unsigned int protection = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &protection) == FREEXL_OK &&
        protection == FREEXL_BIFF_OBFUSCATED) {
      // Thrown from the constructor: the destructor will not close it.
      freexl_close(handle_);
      handle_ = nullptr;
      Fail(path_, "文件设有密码保护，请先在Excel中取消密码");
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

  // Calls each(row, column, text, shared) for every cell of the sheet with
  // a text, row by row and in column order within a row. `shared` is the
  // same pointer for every cell that shows the same shared string, null
  // for a text of the cell's own; the text lives as long as the file.
  template <typename Each>
  void ForEachCell(std::size_t index, Each each) const {
    Check(freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)));
    unsigned int row_count = 0;
    unsigned short col_count = 0;
    Check(freexl_worksheet_dimensions(handle_, &row_count, &col_count));
    // The format holds at most 65536 rows of 256 cells; a damaged file that
    // claims more would keep the loop below busy for minutes.
    if (row_count > kXlsMaxRows || col_count > kXlsMaxColumns) Fail(path_, "文件已损坏或格式不受支持");
    std::string number;
    for (unsigned int r = 0; r < row_count; ++r) {
      for (unsigned short c = 0; c < col_count; ++c) {
        FreeXL_CellValue cell;
        Check(freexl_get_cell_value(handle_, r, c, &cell));
        const std::string_view text = CellText(cell, number);
        // freexl hands out a shared string's own copy, the one of its
        // string table, for every cell that shows it.
        if (!text.empty()) each(r, c, text, cell.type == FREEXL_CELL_SST_TEXT ? cell.value.text_value : nullptr);
      }
    }
  }

 private:
  // The cell's text; a number is written into `number`.
  static std::string_view CellText(const FreeXL_CellValue& cell, std::string& number) {
    switch (cell.type) {
      case FREEXL_CELL_INT:
        return number = std::to_string(cell.value.int_value);
      case FREEXL_CELL_DOUBLE:
        return number = FormatNumber(cell.value.double_value);
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        return cell.value.text_value ? std::string_view(cell.value.text_value) : std::string_view();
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

// '+' and what `work` wrote, or '!' and the message of its SheetError.
template <typename Work>
std::string Reply(Work work) {
  std::string texts = "+";
  try {
    work(texts);
  } catch (const SheetError& e) {
    texts = "!";
    PutText(texts, e.what());
  }
  return texts;
}

}  // namespace

std::string XlsNamesReply(const std::string& path) {
  return Reply([&](std::string& texts) {
    const FreexlSource source(path);
    XlsFile file(source, false);
    const std::size_t n = file.SheetCount();
    PutNumber(texts, n);
    for (std::size_t i = 0; i < n; ++i) PutText(texts, file.SheetName(i));
  });
}

std::string XlsSheetReply(const std::string& path, std::size_t sheet_index, std::size_t max_cells,
                          std::size_t max_text_bytes) {
  return Reply([&](std::string& texts) {
    FreexlSource source(path);
    XlsFile file(source, true);
    if (sheet_index >= file.SheetCount()) FailNoSheet(path, sheet_index);
    const XlsSheetExtras extras = XlsSheetExtrasOf(source.Stream(), sheet_index);
    PutNumber(texts, extras.Merges.size());
    for (const auto& m : extras.Merges) {
      for (std::size_t v : {m.FirstRow, m.FirstCol, m.LastRow, m.LastCol}) PutNumber(texts, v);
    }
    // A formula's result takes the place of what freexl gives for its
    // cell (nothing), and so does a shared string that freexl was not
    // given; the last text of a cell wins.
    struct Result {
      std::size_t Row, Col;
      const std::string* Text;
      bool Shared;
    };
    std::vector<Result> results;
    for (const XlsFormulaResult& f : extras.FormulaResults) results.push_back({f.Row, f.Col, &f.Text, false});
    XlsSharedStrings shared;
    if (source.SharedStringsHidden()) {
      std::vector<std::uint32_t> wanted;
      for (const XlsSharedCell& c : extras.SharedCells) wanted.push_back(c.Index);
      std::sort(wanted.begin(), wanted.end());
      wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
      shared = XlsSharedStringsOf(source.Stream(), wanted);
      for (const XlsSharedCell& c : extras.SharedCells) {
        const auto text = shared.Texts.find(c.Index);
        // freexl refuses a cell of a string the workbook does not have.
        if (text == shared.Texts.end()) Fail(path, "文件已损坏或格式不受支持");
        results.push_back({c.Row, c.Col, &text->second, true});
      }
    }
    const auto position = [](const Result& f) { return std::pair{f.Row, f.Col}; };
    std::stable_sort(results.begin(), results.end(),
                     [&](const auto& a, const auto& b) { return position(a) < position(b); });
    // The texts held count against the bound, a shared one once: what the
    // sheet will hold, not what its cells show.
    std::size_t cells = 0, bytes = 0;
    std::unordered_map<const void*, std::size_t> sent;  // a shared text's number, by its address
    const auto hold = [&](std::size_t n) {
      bytes += n;
      if (bytes > max_text_bytes) FailTooLarge(path, "文字超过" + std::to_string(max_text_bytes >> 20) + "MB");
    };
    const auto put = [&](std::size_t row, std::size_t col, std::string_view text, const void* key) {
      if (text.empty()) return;
      if (++cells > max_cells) FailTooLarge(path, "超过" + std::to_string(max_cells) + "个单元格");
      PutNumber(texts, row);
      PutNumber(texts, col);
      if (!key) {
        hold(text.size());
        PutNumber(texts, 0);
        PutText(texts, text);
        return;
      }
      const auto [at, first] = sent.try_emplace(key, sent.size());
      PutNumber(texts, at->second + 1);
      if (first) {
        hold(text.size());
        PutText(texts, text);
      }
    };
    std::size_t next = 0;
    const auto results_before = [&](std::pair<std::size_t, std::size_t> at) {
      for (; next < results.size() && position(results[next]) < at; ++next) {
        if (next + 1 < results.size() && position(results[next + 1]) == position(results[next])) continue;
        const Result& r = results[next];
        put(r.Row, r.Col, *r.Text, r.Shared ? r.Text : nullptr);
      }
    };
    file.ForEachCell(sheet_index, [&](std::size_t row, std::size_t col, std::string_view text, const void* key) {
      results_before({row, col});
      if (next < results.size() && position(results[next]) == std::pair{row, col}) return;
      put(row, col, text, key);
    });
    results_before({kXlsMaxRows, 0});
  });
}

}  // namespace quillon::sheet
