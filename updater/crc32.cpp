/*
 * Computes zlib's CRC-32 of bytes, continuing from an earlier value so a stream can be summed in
 * pieces, and of a whole file read piece by piece.
 */
#include "updater/crc32.h"

#include <zlib.h>


#include "platform/file_io.h"

namespace quillon::updater {

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  uLong c = crc;
  // zlib takes the length as uInt: feed large buffers in pieces.
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    c = ::crc32(c, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(c);
}

std::int32_t FileCrc32(const std::string& path) {
  std::uint32_t crc = 0;
  const auto read = platform::ReadFileInPieces(path, [&](std::string_view piece) {
    crc = Crc32(piece, crc);
    return true;
  });
  // A missing or unreadable file gives 0, the same as an empty one.
  return read == platform::FileRead::kOk ? SignedCrc(crc) : 0;
}

}  // namespace quillon::updater
