// The archive work over libarchive, kept in the module kArchiveModule
// (libarchive_module.cpp), which archive.cpp opens at the first call:
// libarchive and the libraries it pulls in (libxml2, nettle, ACLs, bzip2)
// stay out of the programs' start. Both sides are built from this tree
// together, so the entry hands C++ types across.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/archive/archive.h"

namespace quillon {

enum class TArchiveFormat { kZip, kRar, kCab };

struct TExtractOptions {
  TArchiveFormat Format = TArchiveFormat::kZip;
  bool UseFolderNames = true;
  // zip: an entry whose file is there and not older is passed over
  bool OnlyNewer = false;
};

struct TArchiveFunctions {
  // ExtractZip, ExtractRar and ExtractCab (archive.h) by `options`.
  bool (*Extract)(const std::string& archive, const std::string& target_folder, const TExtractOptions& options,
                  const TExtractLimits& limits);
  // ReadZipEntries (archive.h).
  TZipEntries (*ReadZipEntries)(const std::string& archive, const std::vector<std::string>& names,
                                std::size_t max_entry_bytes);
  // TZipEntryReader (archive.h): opens `archive` at the entry `name`,
  // filling in `failure`, `found` and `size`; the handle (nullptr when
  // the archive could not be opened) goes with CloseEntry.
  TZipEntryReader::Handle* (*OpenEntry)(const std::string& archive, const std::string& name,
                                        TZipReadFailure& failure, bool& found, std::uint64_t& size);
  std::ptrdiff_t (*ReadEntry)(TZipEntryReader::Handle* handle, char* buffer, std::size_t size);
  void (*CloseEntry)(TZipEntryReader::Handle* handle);
};

inline constexpr const char* kArchiveEntry = "quillon_archive_functions";
using TArchiveEntry = const TArchiveFunctions*();

}  // namespace quillon
