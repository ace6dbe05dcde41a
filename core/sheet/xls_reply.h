// The reply of the reader program to a request for an .xls workbook, as
// both sides write and read it: a status byte ('+' for the result, '!' for
// the message of a SheetError), then length-prefixed texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::sheet {

inline void PutText(std::string& out, std::string_view text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i) & 0xFF);
  out.append(text);
}

// A number, as a text of four bytes.
inline void PutCount(std::string& out, std::size_t n) {
  std::string count;
  for (int i = 0; i < 4; ++i) count += static_cast<char>(n >> (8 * i) & 0xFF);
  PutText(out, count);
}

// Reads one length-prefixed text at `pos`; false when the bytes end first.
inline bool TakeText(std::string_view in, std::size_t& pos, std::string& text) {
  if (in.size() - pos < 4) return false;
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(in[pos + i]);
  pos += 4;
  if (in.size() - pos < n) return false;
  text.assign(in.substr(pos, n));
  pos += n;
  return true;
}

}  // namespace quillon::sheet
