#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "core/config/error_log.h"
#include "core/sheet/workbook.h"
#include "platform/module.h"
#include "sheet_internal.h"
#include "xlsx_writer_module.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void WriteFail(const std::string& path, const std::string& reason) {
  throw SheetError("无法写入Excel文件“" + path + "”：" + reason);
}

// The writer from its module, opened at the first export and kept for the
// rest of the process. A module that cannot be opened fails the export,
// with the loader's reason in Error.Log; it is looked for again at the next
// export.
const TXlsxWriter& Writer(const std::string& path) {
  try {
    return *platform::ProgramModule(kXlsxWriterModule).Entry<TXlsxWriterEntry>(kXlsxWriterEntry)();
  } catch (const platform::TModuleError& e) {
    WriteErrorLog(std::string("Excel写入组件: ") + e.what());
    WriteFail(path, std::string("Excel写入组件无法加载：") + kXlsxWriterModule);
  }
}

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
  const TXlsxWriter& writer = Writer(path);

  // Written beside the target and renamed over it at the end, so that an
  // existing file is never left half-overwritten.
  const fs::path target(path);
  TempFile temp{target.parent_path() /
                ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp")};
  std::string reason;
  if (!writer.Write(temp.path.string(), headers, rows, sheet_name, &EscapeLookalikes, reason)) WriteFail(path, reason);
  std::error_code ec;
  fs::rename(temp.path, target, ec);
  if (ec) WriteFail(path, ec.message());
  temp.keep = true;
}

}  // namespace quillon
