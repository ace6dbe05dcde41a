// Unpacking zip, RAR (4 and 5) and cabinet archives into a folder, as the
// main program and the updater do with the packages they download.
//
// Entries are confined to the target folder: an absolute name, a ".."
// segment, a symbolic link that leads out of the folder, a hard link to a
// symbolic link, or a device or FIFO entry ends the extraction at that
// entry, and the entry is never written (entries before it stay). "\" in an
// entry name separates folders; names that are not valid UTF-8 are read as
// GBK. Every file gets the entry's modification time and the permission
// bits the archive records, less setuid, setgid and sticky (0644 for files
// and 0755 for folders when it records none); missing folders are created
// with their parents. Nothing here is shared between calls: extractions may
// run on several threads at once.
//
// What an extraction writes in all is bounded (TExtractLimits): an entry
// that would pass the bound fails the extraction before its file is opened
// when the archive states its size, and otherwise where it passes the
// bound, its file then removed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillon {

// The most one extraction writes: MaxExpansion times the archive's size,
// but at least MinBytes, and never more than the free space of the
// target's file system.
struct TExtractLimits {
  std::uint64_t MaxExpansion = 200;
  std::uint64_t MinBytes = std::uint64_t{16} << 20;
  // The bytes free for this user on the file system of `folder`; nullopt
  // when unknown (no bound then). Empty: asked of the system.
  std::function<std::optional<std::uint64_t>(const std::string& folder)> FreeBytes;
};

// By the archive's extension, compared in lower case: ".cab" (ExtractCab),
// ".zip" (ExtractZip with folder names), ".rar" (ExtractRar); any other
// extension gives false. A failed extraction gives false and never puts
// the archive itself anywhere.
bool ExtractArchive(const std::string& archive, const std::string& target_folder,
                    const TExtractLimits& limits = {});

// Writes an entry only when its file is missing or older than the entry,
// and then overwrites it. Without folder names every entry goes to its base
// name in the target folder (folder entries are passed over). False for an
// archive without entries.
bool ExtractZip(const std::string& archive, const std::string& target_folder, bool use_folder_names,
                const TExtractLimits& limits = {});

// Overwrites what is there. False for an archive without entries and at the
// first encrypted entry.
bool ExtractRar(const std::string& archive, const std::string& target_folder, const TExtractLimits& limits = {});

// 0 on success, -1 on failure; overwrites what is there. An empty target
// folder means the current folder.
int ExtractCab(const std::string& archive, const std::string& target_folder, const TExtractLimits& limits = {});

}  // namespace quillon
