// The selection that the Calc extension hands the add-in's host as CSV,
// read the way the host reads it and turned into hand-off lines in both
// modes. Properties: the host's cell table holds what the CSV reader
// reads, every line ends with the one CR LF the file gives it (a cell's
// line break never cuts a line), "ExcelSend" has one line per non-empty
// visited cell, and every "ExcelPer" line holds the separator.
#include <algorithm>
#include <string_view>
#include <vector>

#include "addin/hand_off.h"
#include "core/sheet/workbook.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view csv = fuzz::AsText(data, size);
  const SheetRows rows = ParseCsv(csv);
  addin::TSelection selection;
  selection.Cells = ReadCsvTable(csv);
  FUZZ_CHECK(selection.Cells == TCellTable(rows));
  // The first byte, when there is one, caps the rows as a sheet's last used row would.
  if (size > 0) selection.LastRow = data[0] % 8;

  const auto lines = [](const std::string& text) {
    FUZZ_CHECK(std::count(text.begin(), text.end(), '\n') == std::count(text.begin(), text.end(), '\r'));
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      FUZZ_CHECK(end != std::string::npos);
      out.push_back(std::string_view(text).substr(at, end - at));
      at = end + 2;
    }
    return out;
  };
  const std::string send_text = addin::ReadSelectedCells(selection);
  const auto send = lines(send_text);
  std::size_t non_empty = 0;
  for (std::size_t r = 0; r < std::min<std::size_t>(rows.size(), selection.LastRow); ++r)
    non_empty += std::count_if(rows[r].begin(), rows[r].end(), [](const std::string& c) { return !c.empty(); });
  FUZZ_CHECK(send.size() == non_empty);

  const std::string personal_text = addin::ReadSelectedRows(selection);
  for (const std::string_view line : lines(personal_text))
    FUZZ_CHECK(line.find(addin::kRowSeparator) != std::string_view::npos);
  return 0;
}
