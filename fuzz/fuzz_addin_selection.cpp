// The selection that the Calc extension hands the add-in's host as CSV,
// turned into hand-off lines in both modes by the host's reader, which
// reads the CSV in one pass without holding its cells. Properties: the
// lines are those that the rows of the imports' CSV reader give (each
// cell's line breaks one blank each, "ExcelSend" a line per non-empty
// cell, "ExcelPer" a line per row with content), every line ends with the
// one CR LF the reader gives it, and reading the CSV in pieces of any size
// gives the same text as reading it whole.
#include <algorithm>
#include <string>
#include <string_view>

#include "addin/selection_reader.h"
#include "core/sheet/workbook.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {

std::string Blanked(std::string_view cell) {
  std::string text;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '\r' || cell[i] == '\n') {
      text += ' ';
      if (cell[i] == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') ++i;
    } else {
      text += cell[i];
    }
  }
  return text;
}

std::string Pieces(std::string_view csv, std::string_view mode, std::size_t piece_size) {
  std::string text;
  addin::THandOffReader reader(mode, [&](std::string_view lines) {
    FUZZ_CHECK(lines.ends_with("\r\n"));
    text += lines;
    return true;
  });
  for (std::size_t at = 0; at < csv.size(); at += piece_size) FUZZ_CHECK(reader.Read(csv.substr(at, piece_size)));
  FUZZ_CHECK(reader.Finish());
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view csv = fuzz::AsText(data, size);
  std::string send, personal;
  for (const auto& row : ParseCsv(csv)) {
    std::string rest;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string cell = Blanked(row[c]);
      if (!cell.empty()) send += cell + "\r\n";
      if (c > 0) rest += cell;
    }
    const std::string first = row.empty() ? std::string() : Blanked(row[0]);
    if (!first.empty() || !rest.empty()) personal += first + std::string(addin::kRowSeparator) + rest + "\r\n";
  }
  FUZZ_CHECK(addin::ReadSelectedCells(csv) == send);
  FUZZ_CHECK(addin::ReadSelectedRows(csv) == personal);
  // The first byte, when there is one, sizes the pieces.
  const std::size_t piece_size = size > 0 ? 1 + data[0] % 7 : 1;
  FUZZ_CHECK(Pieces(csv, "ExcelSend", piece_size) == send);
  FUZZ_CHECK(Pieces(csv, "ExcelPer", piece_size) == personal);
  return 0;
}
