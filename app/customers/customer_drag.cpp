/*
 * Packs customer rows into a text payload for drag and drop and reads them back. The payload is a
 * fixed header line followed by one line per row: ID, group ID and phone number, separated by tabs
 * and ended by '\n'. In the number, control bytes, DEL and '%' are written as '%' plus two
 * uppercase hex digits. ReadCustomerRows undoes this and returns nullopt at the first malformed
 * line, never a partial list.
 */
#include "app/customers/customer_drag.h"

#include <charconv>

namespace quillon {
namespace {

constexpr std::string_view kHeader = "quillon-customer-rows 1\n";

// Only text that is wholly a number passes: "12x" and "" fail.
bool ReadInt(std::string_view text, std::int64_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Only uppercase hex is accepted, matching what WriteCustomerRows writes, so "%0a" is refused.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string WriteCustomerRows(const std::vector<TCustomerDragRow>& rows) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(kHeader);
  for (const TCustomerDragRow& row : rows) {
    out += std::to_string(row.ID);
    out += '\t';
    out += std::to_string(row.GroupID);
    out += '\t';
    for (char c : row.PhoneNum) {
      const auto byte = static_cast<unsigned char>(c);
      // Bytes from 0x80 up pass unchanged, so UTF-8 keeps its bytes. A tab becomes "%09" and '%'
      // becomes "%25", which keeps tabs and newlines out of the number field.
      if (byte < 0x20 || byte == '%' || byte == 0x7F) {
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  return out;
}

std::optional<std::vector<TCustomerDragRow>> ReadCustomerRows(std::string_view payload) {
  if (!payload.starts_with(kHeader)) return std::nullopt;
  payload.remove_prefix(kHeader.size());
  std::vector<TCustomerDragRow> rows;
  while (!payload.empty()) {
    const std::size_t end = payload.find('\n');
    // A last line without '\n' fails the payload; a header alone yields zero rows.
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = payload.substr(0, end);
    payload.remove_prefix(end + 1);
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return std::nullopt;
    TCustomerDragRow row;
    if (!ReadInt(line.substr(0, tab1), row.ID) || !ReadInt(line.substr(tab1 + 1, tab2 - tab1 - 1), row.GroupID)) {
      return std::nullopt;
    }
    const std::string_view number = line.substr(tab2 + 1);
    for (std::size_t i = 0; i < number.size(); ++i) {
      const char c = number[i];
      // A raw tab here would be a fourth field, so it fails the payload.
      if (c == '\t' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
      if (c != '%') {
        row.PhoneNum += c;
        continue;
      }
      // A '%' needs two more characters: a trailing "%4" is refused.
      if (i + 2 >= number.size()) return std::nullopt;
      const int hi = HexDigit(number[i + 1]), lo = HexDigit(number[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      row.PhoneNum += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quillon
