// DecompressStream over memory streams, as the library's callers use it:
// one zlib stream from the source's position. Round trip: what
// CompressStream wrote inflates back to the same bytes.
#include "fuzz_support.h"
#include "kzcommon/stream.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  {
    kz::MemoryStream source{std::string(input)};
    kz::MemoryStream destination;
    bool ok = kz::DecompressStream(source, destination);
    FUZZ_CHECK(source.Position() >= 0 && source.Position() <= source.Size());
    if (ok) {
      FUZZ_CHECK(destination.Position() == 0);
      std::string whole;
      FUZZ_CHECK(kz::Decompress(input, whole) && whole == destination.bytes());
    }
  }
  kz::MemoryStream plain{std::string(input)};
  kz::MemoryStream packed;
  FUZZ_CHECK(kz::CompressStream(plain, packed));
  // Bytes after the zlib stream are not read.
  FUZZ_CHECK(packed.Write("tail", 4) == 4);
  FUZZ_CHECK(packed.Seek(0));
  kz::MemoryStream back;
  FUZZ_CHECK(kz::DecompressStream(packed, back));
  FUZZ_CHECK(back.bytes() == input);
  FUZZ_CHECK(packed.Position() == packed.Size() - 4);
  return 0;
}
