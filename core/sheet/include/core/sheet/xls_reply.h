// The reply of the reader program to a request for an .xls workbook
// (xls_child.h), as both sides write and read it: a status byte ('+' for the
// result, '!' for the message of a SheetError, as a text), then numbers (four
// bytes, least significant first) and length-prefixed texts (a number, then
// the bytes).
//
// The sheet names: their count, then each name.
//
// A sheet: the count of merged ranges, then each range's first row, first
// column, last row and last column; then, to the end, each cell with a text
// as row, column and a reference:
//   0       the cell's own text follows;
//   k > 0   the cell shows shared text k - 1. A shared text is sent once,
//           after the reference of the first cell that shows it, and the
//           shared texts are numbered in that order: a reference one past
//           those sent so far brings its text.
// So a text the workbook keeps once for many cells crosses once, and the
// sheet keeps it once (TSheet), however many cells show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheet/workbook.h"

namespace quillon::sheet {

inline void PutNumber(std::string& out, std::size_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i) & 0xFF);
}

inline void PutText(std::string& out, std::string_view text) {
  PutNumber(out, text.size());
  out.append(text);
}

// Reads a number at `pos`; false when the bytes end first.
inline bool TakeNumber(std::string_view in, std::size_t& pos, std::size_t& n) {
  if (in.size() - pos < 4) return false;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(in[pos + i]);
  pos += 4;
  n = v;
  return true;
}

// Reads one length-prefixed text at `pos` as a view into `in`; false when
// the bytes end first.
inline bool TakeText(std::string_view in, std::size_t& pos, std::string_view& text) {
  std::size_t n = 0, at = pos;
  if (!TakeNumber(in, at, n) || in.size() - at < n) return false;
  text = in.substr(at, n);
  pos = at + n;
  return true;
}

// The program's side: the names or the sheet of a reply (the bytes after
// its '+'); a reply that does not parse is a damaged file (SheetError), one
// past `load.Limits` too large.
std::vector<std::string> XlsNamesOfReply(const std::string& path, std::string_view reply);
TSheet XlsSheetOfReply(const std::string& path, std::string_view reply, const TSheetLoad& load = {});

}  // namespace quillon::sheet
