// The reader program's side of Access files (library quillon_access_mdb,
// over libmdb): the program runs one request and writes its reply, which
// OpenMdbTableSource parses. Nothing else links libmdb.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon {

// <path>: the user tables, each with its columns.
inline constexpr std::string_view kMdbTablesRequest = "mdb-tables";
// <path> <table> <column count>: the rows of one table.
inline constexpr std::string_view kMdbRowsRequest = "mdb-rows";

// The replies; a file or table that cannot be read gives a reply with the
// message.
std::string MdbTablesReply(const std::string& path);
std::string MdbRowsReply(const std::string& path, const std::string& table, std::size_t width);

}  // namespace quillon
