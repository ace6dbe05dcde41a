// Version data that our own programs and libraries carry: the 11 double
// words of a Windows fixed file information record, linked into the ELF
// section ".quillon_version" at build time (quillon_version_info() in
// cmake/Quillon.cmake). Files without that section have no version data.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kz {

// Signature, structure version, file version most and least significant
// double word, product version most and least significant, flags mask,
// flags, operating system, file type (1 program, 2 library), file subtype.
using FixedFileInfo = std::array<std::uint32_t, 11>;
inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr const char* kVersionSection = ".quillon_version";

// The record of the file, or nullopt when it has none (or is no ELF file,
// or not a regular file: a FIFO or a device is never waited on).
std::optional<FixedFileInfo> GetFileInfo(const std::filesystem::path& file);

// "major.minor.release.build", or "" when the file has no version data.
std::string GetFileVerStr(const std::filesystem::path& file);
// "major.minor.release", or "".
std::string GetFileVerNoStr(const std::filesystem::path& file);

}  // namespace kz
