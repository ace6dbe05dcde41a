#include "updater/crc32.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>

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
  platform::UniqueFd fd;
  if (platform::OpenRegularFile(path, fd) != platform::FileRead::kOk) return 0;
  // On the stack: most files are small, and a large buffer cleared for each
  // of thousands of them costs more than the reads.
  char buf[1 << 16];
  std::uint32_t crc = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    crc = Crc32(std::string_view(buf, static_cast<std::size_t>(n)), crc);
  }
  return SignedCrc(crc);
}

}  // namespace quillon::updater
