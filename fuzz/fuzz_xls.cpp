// .xls workbooks (freexl) that users import, opened the way the import
// opens them: the sheet names, then each sheet's cells. freexl runs in a
// child process that inherits libFuzzer's crash handler: a crash-* file
// written while this target runs may be a fault that stayed in the child
// (the import then reports a damaged file); replay it with the target to
// see whether the reader itself fails.
#include "fuzz_support.h"
#include "workbook_reads.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ReadWorkbookAsImported(fuzz::WriteScratchFile("book.xls", fuzz::AsText(data, size)));
  return 0;
}
