// CRC-32 (IEEE 802.3, as zip and the file lists use it). File lists and
// logs carry it as a signed 32-bit number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::updater {

// Continues `crc` (0 to start) over the bytes.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

inline std::int32_t SignedCrc(std::uint32_t crc) { return static_cast<std::int32_t>(crc); }

// The CRC-32 of a file's bytes, signed; 0 for an empty file and for one
// that is missing or cannot be read.
std::int32_t FileCrc32(const std::string& path);

}  // namespace quillon::updater
