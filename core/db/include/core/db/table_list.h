// The user database's table list: the tables every "quillon.db" must have,
// with the CREATE statement that makes each one. The list ships inside the
// program; the start-up check and the build of the template database both
// read it from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct TTableDef {
  int Section = 0;     // 1-based place in the list
  std::string Name;    // as the CREATE statement spells it
  std::string Create;  // the whole statement, ";" included
};

// Parses table-list text: one CREATE TABLE statement per line, "--" lines
// and blank lines ignored. Throws std::runtime_error on a line that is not a
// CREATE TABLE statement.
std::vector<TTableDef> ParseTableList(std::string_view text);

// The list built into the program (38 tables).
const std::vector<TTableDef>& TableList();

}  // namespace quillon
