// .xls workbooks (the binary format of older spreadsheet programs).
#include <freexl.h>

#include "sheet_internal.h"

namespace quillon::sheet {
namespace {

class XlsFile {
 public:
  // `cells` false reads only the workbook's directory (sheet names), which
  // is much quicker on a large file.
  XlsFile(const std::string& path, bool cells) : path_(path) {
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
