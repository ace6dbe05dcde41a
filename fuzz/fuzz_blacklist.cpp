// Three readers of the address book's blacklist panel: an import file of
// any bytes as the import counts it, the query reply's number text, and
// customer rows dragged from the grid.
#include "app/customers/cust_black_list.h"
#include "app/customers/customer_drag.h"
#include "core/config/strings.h"
#include "core/send/blacklist.h"
#include "core/sheet/workbook.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);

  // The import: n lines read, m kept, every kept one a number of a known
  // operator.
  static const TOperatorPrefixes prefixes = TOperatorPrefixes::Defaults();
  const TBlackImport import = CountBlackImport(DecodeTextFile(input), prefixes);
  FUZZ_CHECK(import.Lines >= import.Kept.size());
  for (const std::string& number : import.Kept) FUZZ_CHECK(IsMobileOfType(number, 0, prefixes));
  const std::string question = BlackImportQuestion(import);
  FUZZ_CHECK(question.empty() == import.Kept.empty());

  // The query reply's numbers: no empty item.
  for (const std::string& item : SplitDelimitedText(input)) FUZZ_CHECK(!item.empty());

  // Dragged rows: what was read writes back to the same rows.
  if (const auto rows = ReadCustomerRows(input)) FUZZ_CHECK(ReadCustomerRows(WriteCustomerRows(*rows)) == rows);
  return 0;
}
