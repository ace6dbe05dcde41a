// The reader of Access (Jet 3 and Jet 4 ".mdb") files, over libmdb. The
// file is opened read-only; nothing here writes to it. libmdb runs in the
// reader program (the table list when the file is opened, a table's rows
// when the table is opened): a damaged file that trips it up gives an error,
// not a crash.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/access/table_source.h"

namespace quillon {

// The file could not be opened as a Jet database (missing, not a Jet file,
// cut off, its catalog unreadable).
class TAccessOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's tables. Throws TAccessOpenError; OpenTable of the source
// throws std::runtime_error when the table's rows cannot be read. A stop
// requested while the file is opened ends the reader program and
// the open (TAccessOpenError); the source's tables follow the same token
// until SetStopToken gives them another.
//
// Text arrives as UTF-8: Jet 4 text from UCS-2, Jet 3 text from code page
// 936 (the older product's files were made on Chinese Windows). Memo values
// are read whole; one longer than kMaxMemoBytes makes the cursor throw
// rather than cut it. OLE objects read as NULL, and so do empty texts,
// which libmdb binds exactly as it binds a NULL.
std::unique_ptr<TAccessTableSource> OpenMdbTableSource(const std::string& path, std::stop_token stop = {});

// The older product's database in its installation folder: "db/rundata.mdb",
// or, when that exact name is missing (a folder copied over from Windows),
// the folder and file whose names match without regard to letter case.
// nullopt when there is none.
std::optional<std::string> FindRunDataFile(const std::string& folder);

// The memo buffer: far above what Access lets a user type into a
// memo (65,535 characters, under 200 KiB as UTF-8).
inline constexpr std::size_t kMaxMemoBytes = std::size_t{4} << 20;

// The kind of a libmdb column type (MDB_TEXT, MDB_BOOL, ...); nullopt for a
// type libmdb does not define.
std::optional<TAccessKind> AccessKindOfMdbType(int mdb_type);

// The text a value of that kind reaches the import as, from the text libmdb
// bound for it (booleans bound as "1"/"0", dates as "%Y-%m-%d %H:%M:%S"):
// "True"/"False"; numbers as plain decimals without an exponent or trailing
// zeros (a "," that the C locale's printf may have used taken as the
// decimal point); anything else unchanged.
std::string AccessValueText(TAccessKind kind, std::string_view bound);

}  // namespace quillon
