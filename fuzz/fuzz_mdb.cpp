// Access (.mdb) files that users point the import at, read the way the
// import reads them: the user tables, then each table's columns and rows.
// libmdb runs in child processes that inherit libFuzzer's crash handler: a
// crash-* file written while this target runs may be a fault that stayed in
// a child (the import then reports a file it cannot read); replay it with
// the target to see whether the reader itself fails.
#include <exception>

#include "core/access/mdb_source.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteScratchFile("rundata.mdb", fuzz::AsText(data, size));
  std::unique_ptr<TAccessTableSource> source;
  try {
    source = OpenMdbTableSource(path);
  } catch (const TAccessOpenError&) {
    return 0;
  }
  for (const std::string& name : source->UserTables()) {
    try {
      std::unique_ptr<TAccessCursor> cursor = source->OpenTable(name);
      if (!cursor) continue;
      TAccessRow row;
      while (cursor->Next(row)) FUZZ_CHECK(row.size() == cursor->Columns().size());
    } catch (const std::runtime_error&) {
      // A damaged table fails the import with a message.
    }
  }
  return 0;
}
