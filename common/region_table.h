// The GB/T 2260 region table: "code,name" lines, "#" comments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kz {

class RegionTable {
 public:
  // Keeps the lines that hold exactly a six-digit code, a comma and a
  // non-empty name; skips comments, empty lines and anything else.
  explicit RegionTable(std::string_view text);

  // The table built into the library, parsed on first use.
  static const RegionTable& BuiltIn();

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  // The name of an exact six-digit code, or nullptr.
  const std::string* Find(std::string_view code) const;
  // The name of a code as RegionName() in certid.h gives it.
  std::string Name(std::string_view code) const;

 private:
  struct Entry {
    int code;
    std::string name;
  };
  std::vector<Entry> entries_;  // ascending by code
};

}  // namespace kz
