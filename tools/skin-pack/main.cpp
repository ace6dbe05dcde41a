// skin-pack <folder> <output.skn> [<description>]
//
// Packs a skin folder into one ".skn" file for the updater's wizard and any
// other skinned window. A build tool: no program of the system writes skins.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "skin_pack.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s <folder> <output.skn> [<description inside the folder>]\n", argv[0]);
    return 2;
  }
  std::vector<quillon::skin::TSkinPackEntry> entries;
  std::string error;
  if (!quillon::skin_pack::CollectEntries(argv[1], argc == 4 ? argv[3] : "", argv[2], entries, error)) {
    std::fprintf(stderr, "skin-pack: %s\n", error.c_str());
    return 1;
  }
  const QByteArray packed = quillon::skin::WritePackedSkin(entries);
  const std::string_view bytes(packed.constData(), static_cast<std::size_t>(packed.size()));
  if (!quillon::platform::WriteFileAtomically(argv[2], bytes, &error)) {
    std::fprintf(stderr, "skin-pack: cannot write %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  std::printf("%s: %zu items, %lld bytes\n", argv[2], entries.size(), static_cast<long long>(packed.size()));
  return 0;
}
