// The version file a server offers: whatever its bytes, the reader keeps
// its promises about the values it hands to the update run, and the
// versions it names compare as an order.
#include "fuzz_support.h"
#include "updater/file_list.h"
#include "updater/kz_update.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = updater::ParseVersionFile(fuzz::AsText(data, size));
  if (!file) return 0;
  const auto& sha = file->Info.FileListSHA256;
  FUZZ_CHECK(sha.empty() || sha.size() == 64);
  // The versions it names compare as an order: each equals itself, and
  // swapping the two sides turns the answer round.
  std::vector<std::string> versions{file->Info.Ver, "1.0.0.0", "2147483648.0.0.1"};
  for (const auto& s : file->Special) versions.insert(versions.end(), {s.OldVer, s.NewVer});
  for (const std::string& a : versions) {
    FUZZ_CHECK(updater::CompareVersions(a, a) == 0);
    for (const std::string& b : versions) FUZZ_CHECK(updater::CompareVersions(a, b) == -updater::CompareVersions(b, a));
  }
  for (const auto& s : file->Special) {
    FUZZ_CHECK(s.Options.Enable);
    FUZZ_CHECK(s.FileListSHA256.empty() || s.FileListSHA256.size() == 64);
  }
  for (std::size_t i = 0; i < file->Servers.size(); ++i) {
    FUZZ_CHECK(!file->Servers[i].empty() && file->Servers[i].back() == '/');
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(file->Servers[i] != file->Servers[j]);
  }
  return 0;
}
