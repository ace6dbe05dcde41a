// .xlsx workbooks (libarchive and pugixml) that users import, opened the
// way the import opens them: the sheet names, then each sheet's cells.
#include "fuzz_support.h"
#include "workbook_reads.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ReadWorkbookAsImported(fuzz::WriteScratchFile("book.xlsx", fuzz::AsText(data, size)));
  return 0;
}
