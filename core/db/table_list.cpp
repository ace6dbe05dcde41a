/*
 * Turns a text list of table definitions, one "CREATE TABLE ...;" statement per line, into
 * TTableDef records numbered in order. Blank lines and lines starting with "--" are skipped, and
 * any other line that is not such a statement throws.
 */
#include "core/db/table_list.h"

#include <stdexcept>

namespace quillon {

std::vector<TTableDef> ParseTableList(std::string_view text) {
  std::vector<TTableDef> out;
  constexpr std::string_view kCreate = "CREATE TABLE ";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // A trailing "\r" is stripped below, so files with CRLF line ends parse the same way.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.starts_with("--")) continue;
    if (!line.starts_with(kCreate) || !line.ends_with(";")) {
      throw std::runtime_error("table list: not a CREATE TABLE statement: " + std::string(line));
    }
    std::string_view rest = line.substr(kCreate.size());
    // The name runs to the first space or "(": both "CREATE TABLE t (a);" and "CREATE TABLE t(a);"
    // give "t".
    size_t name_end = rest.find_first_of(" (");
    if (name_end == 0 || name_end == std::string_view::npos) {
      throw std::runtime_error("table list: no table name in: " + std::string(line));
    }
    TTableDef def;
    // Sections count only the statements, starting at 1: the third CREATE line gets 3 however many
    // blank or comment lines come before it.
    def.Section = static_cast<int>(out.size()) + 1;
    def.Name = std::string(rest.substr(0, name_end));
    def.Create = std::string(line);
    out.push_back(std::move(def));
  }
  return out;
}

}  // namespace quillon
