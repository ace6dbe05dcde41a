// .xls workbooks (the binary format of older spreadsheet programs).
#include <freexl.h>

#include <cstdint>
#include <fstream>
#include <vector>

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

  SheetRows Rows(std::size_t index) const {
    Check(freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)));
    unsigned int row_count = 0;
    unsigned short col_count = 0;
    Check(freexl_worksheet_dimensions(handle_, &row_count, &col_count));
    SheetRows rows;
    for (unsigned int r = 0; r < row_count; ++r) {
      for (unsigned short c = 0; c < col_count; ++c) {
        FreeXL_CellValue cell;
        Check(freexl_get_cell_value(handle_, r, c, &cell));
        PutCell(rows, r, c, CellText(cell));
      }
    }
    return rows;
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

}  // namespace

std::vector<std::string> XlsSheetNames(const std::string& path) {
  XlsFile file(path, false);
  std::vector<std::string> names;
  for (std::size_t i = 0, n = file.SheetCount(); i < n; ++i) names.push_back(file.SheetName(i));
  return names;
}

SheetRows XlsSheetRows(const std::string& path, std::size_t sheet_index) {
  XlsFile file(path, true);
  if (sheet_index >= file.SheetCount()) FailNoSheet(path, sheet_index);
  return file.Rows(sheet_index);
}

}  // namespace quillon::sheet
