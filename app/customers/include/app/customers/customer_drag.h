// Customer rows of the address book's grid as they travel in a drag: our
// own MIME type carrying the id, the group id and the number of each row.
// The grid writes it; the blacklist panel reads it. Qt-free: the bytes are
// what the QMimeData holds under kCustomerRowsMime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

inline constexpr const char* kCustomerRowsMime = "application/x-quillon-customer-rows";

struct TCustomerDragRow {
  std::int64_t ID = 0;
  std::int64_t GroupID = 0;
  std::string PhoneNum;

  bool operator==(const TCustomerDragRow&) const = default;
};

// A header line, then one line per row: id, group id and the number
// (bytes below 0x20, "%" and 0x7F written as %XX), separated by tabs.
std::string WriteCustomerRows(const std::vector<TCustomerDragRow>& rows);
// The rows of a payload; nothing at all when any part of it is malformed.
std::optional<std::vector<TCustomerDragRow>> ReadCustomerRows(std::string_view payload);

}  // namespace quillon
