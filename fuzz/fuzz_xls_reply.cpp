// Replies of the reader program to the .xls requests (core/sheet/xls_reply.h),
// parsed as the program parses them: the sheet names, and a sheet's merged
// ranges, cells and shared texts, then read through the grid-import
// routines as the pages read them. The reader program runs freexl on
// files from anywhere: whatever comes back, a reply that does not parse is
// a file that cannot be read.
#include "core/sheet/xls_reply.h"
#include "fuzz_support.h"
#include "workbook_reads.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply = fuzz::AsText(data, size);
  try {
    for (const std::string& name : sheet::XlsNamesOfReply("book.xls", reply)) FUZZ_CHECK(name.size() < size);
  } catch (const SheetError&) {
  }
  try {
    fuzz::ReadLoadedSheet(sheet::XlsSheetOfReply("book.xls", reply));
  } catch (const SheetError&) {
  }
  return 0;
}
