#include "kzcommon/file_version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/file_io.h"

namespace kz {
namespace {

// Reads the section headers of an ELF file of either class and byte order;
// every offset and size is checked against the file before it is used.
class ElfReader {
 public:
  // Only a regular file is opened, and the open never waits: any path may
  // be asked about, a FIFO or a device among them.
  explicit ElfReader(const std::filesystem::path& file) {
    struct stat st {};
    if (quillon::platform::OpenRegularFile(file, fd_) == quillon::platform::FileRead::kOk &&
        ::fstat(fd_.get(), &st) == 0) {
      size_ = static_cast<std::uint64_t>(st.st_size);
    }
  }

  std::optional<std::string> Section(std::string_view wanted) {
    unsigned char ident[16];
    if (!Read(0, ident, 16) || std::memcmp(ident, "\x7F" "ELF", 4) != 0) return std::nullopt;
    if (ident[4] != 1 && ident[4] != 2) return std::nullopt;
    if (ident[5] != 1 && ident[5] != 2) return std::nullopt;
    wide_ = ident[4] == 2;
    big_endian_ = ident[5] == 2;

    const std::uint64_t shoff = Word(wide_ ? 0x28 : 0x20, wide_ ? 8 : 4);
    const std::uint64_t shentsize = Word(wide_ ? 0x3A : 0x2E, 2);
    std::uint64_t shnum = Word(wide_ ? 0x3C : 0x30, 2);
    std::uint64_t shstrndx = Word(wide_ ? 0x3E : 0x32, 2);
    if (!ok_ || shoff == 0 || shentsize < (wide_ ? 64u : 40u)) return std::nullopt;
    // Extended numbering: the real counts sit in section header 0.
    if (shnum == 0) shnum = Field(shoff, Sh::kSize);
    if (shstrndx == 0xFFFF) shstrndx = Field(shoff, Sh::kLink);
    if (!ok_ || shnum == 0 || shstrndx >= shnum || shnum > size_ / shentsize) return std::nullopt;
    // The whole table must be in the file: a file cut short is damaged.
    if (shoff > size_ || shnum * shentsize > size_ - shoff) return std::nullopt;

    const std::uint64_t strtab_at = shoff + shstrndx * shentsize;
    const std::string names = Bytes(Field(strtab_at, Sh::kOffset), Field(strtab_at, Sh::kSize));
    for (std::uint64_t i = 0; ok_ && i < shnum; ++i) {
      const std::uint64_t at = shoff + i * shentsize;
      const std::uint64_t name = Field(at, Sh::kName);
      if (!ok_ || name >= names.size()) continue;
      if (std::string_view(names.c_str() + name) != wanted) continue;
      if (Field(at, Sh::kType) == 8) return std::nullopt;  // SHT_NOBITS: no bytes in the file
      std::string bytes = Bytes(Field(at, Sh::kOffset), Field(at, Sh::kSize));
      if (!ok_) return std::nullopt;
      return bytes;
    }
    return std::nullopt;
  }

  bool big_endian() const { return big_endian_; }

 private:
  enum class Sh { kName, kType, kOffset, kSize, kLink };

  bool Read(std::uint64_t at, void* out, std::uint64_t n) {
    if (!ok_ || at > size_ || n > size_ - at) return ok_ = false;
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      ssize_t got = ::pread(fd_.get(), p, static_cast<size_t>(n), static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return ok_ = false;  // an error, or the file shrank
      p += got;
      at += static_cast<std::uint64_t>(got);
      n -= static_cast<std::uint64_t>(got);
    }
    return true;
  }

  std::uint64_t Word(std::uint64_t at, int n) {
    unsigned char b[8] = {};
    if (!Read(at, b, static_cast<std::uint64_t>(n))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[big_endian_ ? i : n - 1 - i];
    return v;
  }

  // A field of the section header that starts at `header`.
  std::uint64_t Field(std::uint64_t header, Sh field) {
    switch (field) {
      case Sh::kName: return Word(header, 4);
      case Sh::kType: return Word(header + 4, 4);
      case Sh::kOffset: return wide_ ? Word(header + 0x18, 8) : Word(header + 0x10, 4);
      case Sh::kSize: return wide_ ? Word(header + 0x20, 8) : Word(header + 0x14, 4);
      case Sh::kLink: return wide_ ? Word(header + 0x28, 4) : Word(header + 0x18, 4);
    }
    return 0;
  }

  std::string Bytes(std::uint64_t at, std::uint64_t n) {
    constexpr std::uint64_t kLimit = 1 << 20;  // more than any name table or record needs
    if (n > kLimit) return ok_ = false, std::string();
    std::string out(static_cast<size_t>(n), '\0');
    if (!Read(at, out.data(), n)) return {};
    return out;
  }

  quillon::platform::UniqueFd fd_;
  std::uint64_t size_ = 0;
  bool ok_ = true;
  bool wide_ = false;
  bool big_endian_ = false;
};

}  // namespace

std::optional<FixedFileInfo> GetFileInfo(const std::filesystem::path& file) {
  ElfReader elf(file);
  auto bytes = elf.Section(kVersionSection);
  if (!bytes || bytes->size() < 11 * 4) return std::nullopt;
  FixedFileInfo info;
  for (size_t i = 0; i < info.size(); ++i) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) {
      unsigned char byte = static_cast<unsigned char>((*bytes)[i * 4 + static_cast<size_t>(elf.big_endian() ? b : 3 - b)]);
      v = (v << 8) | byte;
    }
    info[i] = v;
  }
  if (info[0] != kFixedFileInfoSignature) return std::nullopt;
  return info;
}

namespace {
std::string Dotted(const std::filesystem::path& file, int parts) {
  auto info = GetFileInfo(file);
  if (!info) return {};
  const std::uint32_t numbers[4] = {(*info)[2] >> 16, (*info)[2] & 0xFFFF, (*info)[3] >> 16, (*info)[3] & 0xFFFF};
  std::string out;
  for (int i = 0; i < parts; ++i) out += (i ? "." : "") + std::to_string(numbers[i]);
  return out;
}
}  // namespace

std::string GetFileVerStr(const std::filesystem::path& file) { return Dotted(file, 4); }
std::string GetFileVerNoStr(const std::filesystem::path& file) { return Dotted(file, 3); }

}  // namespace kz
