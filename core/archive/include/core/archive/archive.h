// Unpacking zip, RAR (4 and 5) and cabinet archives into a folder, as the
// main program and the updater do with the packages they download, and
// reading named entries of a zip archive (the parts of an .xlsx package).
//
// The work is done by libarchive in the module kArchiveModule beside the
// program, opened at the first call here and kept open: libarchive and
// the libraries it pulls in stay out of the programs' start. While the
// module cannot be opened, every call fails as it would for a bad archive
// (a zip read with TZipReadError::kModule); ArchiveModuleError() says why.
//
// Entries are confined to the target folder: an absolute name, a ".."
// segment, a symbolic link that leads out of the folder, a hard link to a
// symbolic link, or a device or FIFO entry fails the extraction at that
// entry, and the entry is never written. "\" in an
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
// bound; so does the entry past the most entries.
//
// A failed extraction takes back what it wrote: the files, links and
// folders it made (the target folder too) are removed, and the files it
// replaced get their old contents back. A file it replaces waits for the
// end in a hidden folder of the target, ".quillon-undo-" and six
// characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

// The module that does the work, beside the program.
inline constexpr const char* kArchiveModule = "libquillon_archive.so";

// The most one extraction writes: MaxExpansion times the archive's size,
// but at least MinBytes, and never more than the free space of the
// target's file system.
struct TExtractLimits {
  std::uint64_t MaxExpansion = 200;
  std::uint64_t MinBytes = std::uint64_t{16} << 20;
  // The bytes free for this user on the file system of `folder`; nullopt
  // when unknown (no bound then). Empty: asked of the system.
  std::function<std::optional<std::uint64_t>(const std::string& folder)> FreeBytes;
  // Entries (files, folders and links) of one archive: an empty entry
  // costs a file all the same. The packages unpacked hold a few hundred.
  std::uint64_t MaxEntries = 10000;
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

// Empty while the archive module is open (opening it now if it was not);
// otherwise why it cannot be opened: its file and the loader's reason. For
// a caller's log after a failed call.
std::string ArchiveModuleError();

// Why a zip archive's entries could not be read.
enum class TZipReadError {
  kNone,
  kModule,        // the archive module cannot be opened (Detail: why)
  kNoMemory,      // no memory for the reader
  kCannotOpen,    // the file cannot be opened or is no zip (Detail: libarchive's reason)
  kTooLarge,      // an entry is larger than allowed (Entry)
  kDamagedEntry,  // an entry's data is damaged (Entry)
  kDamaged,       // the archive's list of entries is damaged
};

struct TZipReadFailure {
  TZipReadError Error = TZipReadError::kNone;
  std::string Entry;   // the entry at fault, as the caller or the archive names it
  std::string Detail;  // the reason below, for a log or for the user
};

struct TZipEntries {
  // By entry name in lower case; names the archive lacks are absent.
  std::map<std::string, std::string> Entries;
  TZipReadFailure Failure;
};

// The contents of the entries of the zip `archive` named in `names`, compared
// without letter case (as package formats built on zip compare their part
// names). An entry larger than `max_entry_bytes` fails the read (kTooLarge,
// Entry in lower case), as does damaged data (kDamagedEntry, Entry in lower
// case). A list of entries that breaks off after the entries wanted is not
// noticed; one that breaks off before is kDamaged.
TZipEntries ReadZipEntries(const std::string& archive, const std::vector<std::string>& names,
                           std::size_t max_entry_bytes);

// One entry of a zip archive read piece by piece, for entries too large to
// hold whole.
class TZipEntryReader {
 public:
  // Positioned at the entry named `name` (letter case ignored). Failure()
  // says whether the archive could be read that far; Found() whether it
  // has the entry.
  TZipEntryReader(const std::string& archive, const std::string& name);
  ~TZipEntryReader();
  TZipEntryReader(const TZipEntryReader&) = delete;
  TZipEntryReader& operator=(const TZipEntryReader&) = delete;

  const TZipReadFailure& Failure() const { return failure_; }
  bool Found() const { return found_; }
  // The entry's size as the archive states it; 0 when it does not.
  std::uint64_t Size() const { return size_; }
  // Up to `size` bytes of the entry into `buffer`: how many, 0 at its end,
  // -1 when its data is damaged. 0 without an entry.
  std::ptrdiff_t Read(char* buffer, std::size_t size);

  // The open archive, kept by the module.
  struct Handle;

 private:
  std::unique_ptr<Handle, void (*)(Handle*)> handle_;
  std::ptrdiff_t (*read_)(Handle*, char*, std::size_t) = nullptr;
  TZipReadFailure failure_;
  bool found_ = false;
  std::uint64_t size_ = 0;
};

}  // namespace quillon
