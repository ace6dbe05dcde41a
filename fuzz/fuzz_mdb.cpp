// Access (.mdb) files that users point the import at, read the way the
// import reads them: the user tables, then each table's columns and rows.
// libmdb runs in the reader program beside this target (bin/quillon-reader,
// built the same way as this target): a fault there is reported on standard
// error and reaches this target as a file that cannot be read, as it
// reaches the import; the replies are parsed here.
#include <exception>

#include "core/access/mdb_source.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LightReaderChildren();
  return 0;
}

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
