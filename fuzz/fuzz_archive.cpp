// Archives that the program and the updater unpack (zip, RAR, cabinets),
// written to a scratch file and unpacked into a scratch folder. Whatever
// the bytes, nothing may appear beside the target folder, and no link in
// it may lead out of it; an archive that fails leaves no target behind.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "core/archive/archive.h"
#include "fuzz_support.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// By the signature, so that seeds are plain archives; anything else takes
// each reader in turn.
const char* ExtensionFor(std::string_view bytes) {
  if (bytes.starts_with("PK")) return ".zip";
  if (bytes.starts_with("Rar!")) return ".rar";
  if (bytes.starts_with("MSCF")) return ".cab";
  static const char* const kAll[] = {".zip", ".rar", ".cab"};
  return kAll[bytes.size() % 3];
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Folders that the archive made unreadable or unwritable would keep the
// next input's extraction from starting afresh.
void Remove(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory() && !it->is_symlink()) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(folder.c_str(), 0700);
  fs::remove_all(folder, ec);
  FUZZ_CHECK(!fs::exists(fs::symlink_status(folder, ec)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const fs::path box = fs::path(fuzz::ScratchDir()) / "box";
  const fs::path target = box / "target";
  Remove(box);
  fs::create_directories(box);
  const std::string archive = fuzz::WriteScratchFile(std::string("box/in") + ExtensionFor(bytes), bytes);
  const std::set<std::string> scratch_before = Names(fuzz::ScratchDir());

  const bool extracted = ExtractArchive(archive, target.string());
  // A failed extraction takes back what it wrote, the target it made too.
  std::error_code ec;
  if (!extracted) FUZZ_CHECK(!fs::exists(fs::symlink_status(target, ec)));

  // Only the archive and the target beside each other, nothing new above.
  std::set<std::string> in_box = Names(box);
  in_box.erase(fs::path(archive).filename().string());
  in_box.erase("target");
  FUZZ_CHECK(in_box.empty());
  FUZZ_CHECK(Names(fuzz::ScratchDir()) == scratch_before);
  if (fs::exists(target)) {
    const fs::path inside = fs::canonical(target);
    for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path where = fs::weakly_canonical(it->path(), ec);
      if (ec) break;  // a loop of links leads nowhere
      const auto rel = where.lexically_relative(inside);
      FUZZ_CHECK(!rel.empty() && *rel.begin() != "..");
    }
  }
  Remove(box);
  fuzz::DropErrorLog();
  return 0;
}
