/*
 * Counts the UTF-16 code units that UTF-8 text needs, one character at a time.
 */
#include "utf8.h"

namespace quillon::utf8 {

size_t Utf16Length(std::string_view s) {
  size_t units = 0;
  for (size_t pos = 0; pos < s.size();) units += Utf16Units(Next(s, pos));
  return units;
}

}  // namespace quillon::utf8
