// The file list a server offers: whatever its bytes, every target and
// unpack folder it yields lies inside the folders of the run, and every
// checksum is well formed. The entry routines take any line.
#include <filesystem>

#include "fuzz_support.h"
#include "platform/path_confine.h"
#include "updater/file_list.h"

using namespace quillon;

namespace {

// Built once in a function-local static, so every input expands against the same five folders;
// each is created on disk first and its path ends in '/'.
const updater::TMacroContext& Context() {
  static const updater::TMacroContext context = [] {
    namespace fs = std::filesystem;
    const fs::path base = fuzz::ScratchDir();
    updater::TMacroContext c;
    for (const char* d : {"app", "upd", "me", "doc", "tmp"}) fs::create_directories(base / d);
    c.App = (base / "app").string() + "/";
    c.TmpUpdate = (base / "upd").string() + "/";
    c.Updater = (base / "me").string() + "/";
    c.Documents = (base / "doc").string() + "/";
    c.Temp = (base / "tmp").string() + "/";
    c.DefServer = "http://dl.example/";
    return c;
  }();
  return context;
}

// True when the path is confined to at least one of the five run folders, the folder itself
// counting as inside.
bool InsideARunFolder(const std::string& path) {
  const auto& c = Context();
  for (const std::string* f : {&c.App, &c.TmpUpdate, &c.Updater, &c.Documents, &c.Temp}) {
    if (platform::IsConfinedTo(path, *f, platform::FolderItself::kAllowed)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  // The entry readers run on each line of the DestFiles section with results discarded: they only
  // have to return, whatever the line.
  for (const std::string& line : updater::SectionLines(text, "DestFiles")) {
    updater::EntryNumber(line, "Size");
    updater::EntryBoolean(line, "Flag", true);
  }
  const auto list = updater::ParseFileList(text, "1.0", Context());
  // Text that yields no list leaves nothing to check.
  if (!list) return 0;
  for (const auto& d : list->Downloads) {
    // An unpack folder, when set, ends in '/' and is confined; a checksum is empty or 64
    // characters, a SHA-256 digest in hex.
    FUZZ_CHECK(d.UnzipDir.empty() || (d.UnzipDir.back() == '/' && InsideARunFolder(d.UnzipDir)));
    FUZZ_CHECK(d.SHA256.empty() || d.SHA256.size() == 64);
  }
  for (const auto& f : list->Files) {
    FUZZ_CHECK(InsideARunFolder(f.DestName));
    FUZZ_CHECK(f.WriteMode >= updater::kWriteIfNotExists && f.WriteMode <= updater::kOverWrite);
    FUZZ_CHECK(f.SHA256.empty() || f.SHA256.size() == 64);
  }
  return 0;
}
