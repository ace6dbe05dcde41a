// The reader program's side of reading .xls workbooks (library
// quillon_sheet_xls, over freexl and libgsf): the program runs one request
// and writes its reply, which the sheet readers of quillon_sheet parse.
// Nothing else links freexl or libgsf.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::sheet {

// <path>: the sheet names.
inline constexpr std::string_view kXlsNamesRequest = "xls-names";
// <path> <sheet index> <most cells> <most text bytes>: the merged ranges
// and the cells of one sheet, each shared text once (xls_reply.h).
inline constexpr std::string_view kXlsSheetRequest = "xls-sheet";

// The replies. A file that cannot be read gives a reply with its message;
// other errors (memory running out) are thrown.
std::string XlsNamesReply(const std::string& path);
std::string XlsSheetReply(const std::string& path, std::size_t sheet_index, std::size_t max_cells,
                          std::size_t max_text_bytes);

}  // namespace quillon::sheet
