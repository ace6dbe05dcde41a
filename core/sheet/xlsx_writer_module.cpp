// The module libquillon_xlsx_writer.so: the one user of libxlsxwriter
// (xlsx_writer_module.h).
#include <xlsxwriter.h>

#include <memory>

#include "xlsx_writer_module.h"

namespace quillon {
namespace {

// A workbook that was never closed is freed without writing anything.
struct WorkbookFree {
  void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

bool Write(const std::string& path, const std::vector<std::string>& headers, const SheetRows& rows,
           const std::string& sheet_name, std::string (*cell_text)(const std::string&), std::string& reason) {
  // Rows go out one by one, so a large grid does not have to fit in memory
  // twice.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  std::unique_ptr<lxw_workbook, WorkbookFree> wb(workbook_new_opt(path.c_str(), &options));
  if (!wb) {
    reason = "内存不足";
    return false;
  }
  if (lxw_error err = workbook_validate_sheet_name(wb.get(), sheet_name.c_str()); err != LXW_NO_ERROR) {
    reason = std::string("工作表名称无效：") + lxw_strerror(err);
    return false;
  }
  lxw_worksheet* ws = workbook_add_worksheet(wb.get(), sheet_name.c_str());
  lxw_format* bold = workbook_add_format(wb.get());
  if (!ws || !bold) {
    reason = "内存不足";
    return false;
  }
  format_set_bold(bold);

  auto write_row = [&](lxw_row_t r, const std::vector<std::string>& cells, lxw_format* format) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells[c].empty()) continue;
      lxw_error err = worksheet_write_string(ws, r, static_cast<lxw_col_t>(c), cell_text(cells[c]).c_str(), format);
      if (err != LXW_NO_ERROR) {
        reason = lxw_strerror(err);
        return false;
      }
    }
    return true;
  };
  if (!write_row(0, headers, bold)) return false;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!write_row(static_cast<lxw_row_t>(r + 1), rows[r], nullptr)) return false;
  }

  lxw_error err = workbook_close(wb.release());  // frees the workbook in every case
  if (err != LXW_NO_ERROR) {
    reason = lxw_strerror(err);
    return false;
  }
  return true;
}

const TXlsxWriter kWriter{&Write};

}  // namespace
}  // namespace quillon

extern "C" __attribute__((visibility("default"))) const quillon::TXlsxWriter* quillon_xlsx_writer() {
  return &quillon::kWriter;
}
