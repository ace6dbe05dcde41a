// .xls workbooks (freexl) that users import, opened the way the import
// opens them: the sheet names, then each sheet's cells. freexl runs in the
// reader program beside this target (bin/quillon-reader, built the same
// way as this target): a fault there is reported on standard error and
// reaches this target as a damaged file, as it reaches the import; the
// reply is parsed here.
#include "fuzz_support.h"
#include "workbook_reads.h"

using namespace quillon;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LightReaderChildren();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ReadWorkbookAsImported(fuzz::WriteScratchFile("book.xls", fuzz::AsText(data, size)));
  return 0;
}
