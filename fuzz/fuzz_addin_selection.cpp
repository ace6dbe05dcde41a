// The selection that the Calc extension hands the add-in's host as CSV,
// read the way the host reads it and turned into hand-off lines in both
// modes. Properties: every line ends with the one CR LF the file gives it
// (a cell's line break never cuts a line), "ExcelSend" has one line per
// non-empty visited cell, and every "ExcelPer" line holds the separator.
#include <algorithm>

#include "addin/hand_off.h"
#include "core/sheet/workbook.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const SheetRows rows = ParseCsv(fuzz::AsText(data, size));
  addin::TSelection selection;
  selection.Cells = rows;
  // The first byte, when there is one, caps the rows as a sheet's last used row would.
  if (size > 0) selection.LastRow = data[0] % 8;

  const auto send = addin::ReadSelectedCells(selection);
  std::size_t non_empty = 0;
  for (std::size_t r = 0; r < std::min<std::size_t>(rows.size(), selection.LastRow); ++r)
    non_empty += std::count_if(rows[r].begin(), rows[r].end(), [](const std::string& c) { return !c.empty(); });
  FUZZ_CHECK(send.size() == non_empty);

  const auto personal = addin::ReadSelectedRows(selection);
  for (const std::string& line : personal) FUZZ_CHECK(line.find(addin::kRowSeparator) != std::string::npos);
  for (const auto* lines : {&send, &personal}) {
    const std::string text = addin::HandOffText(*lines);
    FUZZ_CHECK(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) == lines->size());
    FUZZ_CHECK(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r')) == lines->size());
  }
  return 0;
}
