// .csv files that users import, opened the way the import opens them, and
// the text-file rule that also reads the number lists (.txt). Properties:
// decoded text is valid UTF-8, and rows written back with every field
// quoted parse to the same rows.
#include "core/sheet/workbook.h"
#include "fuzz_support.h"
#include "platform/encoding.h"
#include "workbook_reads.h"

using namespace quillon;

namespace {

std::string QuotedCsv(const SheetRows& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) out += "\r\n";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c) out += ',';
      out += '"';
      for (char ch : rows[r][c]) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      out += '"';
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const std::string text = DecodeTextFile(bytes);
  FUZZ_CHECK(platform::IsValidUtf8(text));
  const SheetRows rows = ParseCsv(text);
  FUZZ_CHECK(ParseCsv(QuotedCsv(rows)) == rows);
  fuzz::ReadWorkbookAsImported(fuzz::WriteScratchFile("book.csv", bytes));
  return 0;
}
