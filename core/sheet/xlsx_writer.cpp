#include <xlsxwriter.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "core/sheet/workbook.h"
#include "sheet_internal.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void WriteFail(const std::string& path, const std::string& reason) {
  throw SheetError("无法写入Excel文件“" + path + "”：" + reason);
}

// A workbook that was never closed is freed without writing anything.
struct WorkbookFree {
  void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

// Removes the half-written file unless the write went through.
struct TempFile {
  fs::path path;
  bool keep = false;
  ~TempFile() {
    std::error_code ignored;
    if (!keep) fs::remove(path, ignored);
  }
};

// Readers turn "_xHHHH_" into a character; a text that merely looks like
// that must have its underscore escaped to come back as it was.
std::string EscapeLookalikes(const std::string& text) {
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (sheet::EscapeAt(text, i)) out += "_x005F";
    out += text[i];
  }
  return out;
}

}  // namespace

void WriteGridToXlsx(const std::string& path, const std::vector<std::string>& headers,
                     const SheetRows& rows, const std::string& sheet_name) {
  if (rows.size() + 1 > sheet::kMaxRows) WriteFail(path, "行数超过Excel的上限");
  std::size_t widest = headers.size();
  for (const auto& row : rows) widest = std::max(widest, row.size());
  if (widest > sheet::kMaxColumns) WriteFail(path, "列数超过Excel的上限");

  // Written beside the target and renamed over it at the end, so that an
  // existing file is never left half-overwritten.
  const fs::path target(path);
  TempFile temp{target.parent_path() /
                ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp")};

  // Rows go out one by one, so a large grid does not have to fit in memory
  // twice.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  std::unique_ptr<lxw_workbook, WorkbookFree> wb(workbook_new_opt(temp.path.c_str(), &options));
  if (!wb) WriteFail(path, "内存不足");
  if (lxw_error err = workbook_validate_sheet_name(wb.get(), sheet_name.c_str()); err != LXW_NO_ERROR)
    WriteFail(path, std::string("工作表名称无效：") + lxw_strerror(err));
  lxw_worksheet* ws = workbook_add_worksheet(wb.get(), sheet_name.c_str());
  lxw_format* bold = workbook_add_format(wb.get());
  if (!ws || !bold) WriteFail(path, "内存不足");
  format_set_bold(bold);

  auto write_row = [&](lxw_row_t r, const std::vector<std::string>& cells, lxw_format* format) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells[c].empty()) continue;
      lxw_error err = worksheet_write_string(ws, r, static_cast<lxw_col_t>(c), EscapeLookalikes(cells[c]).c_str(), format);
      if (err != LXW_NO_ERROR) WriteFail(path, lxw_strerror(err));
    }
  };
  write_row(0, headers, bold);
  for (std::size_t r = 0; r < rows.size(); ++r) write_row(static_cast<lxw_row_t>(r + 1), rows[r], nullptr);

  lxw_error err = workbook_close(wb.release());  // frees the workbook in every case
  if (err != LXW_NO_ERROR) WriteFail(path, lxw_strerror(err));
  std::error_code ec;
  fs::rename(temp.path, target, ec);
  if (ec) WriteFail(path, ec.message());
  temp.keep = true;
}

}  // namespace quillon
