/*
 * Forwards archive extraction and zip-entry reading to a table of functions that a separately
 * loaded module provides. Functions() asks for the table at each call. When the module cannot be
 * loaded, the extract calls fail and the reading calls report a kModule failure that carries the
 * loader's message. ExtractArchive picks the format from the lower-cased extension, and each
 * Extract* routine fixes the options for its format. TZipEntryReader holds the module's entry
 * handle, which the module's CloseEntry releases.
 */
#include "core/archive/archive.h"

#include <filesystem>
#include <utility>

#include "archive_module.h"
#include "platform/module.h"

namespace quillon {
namespace {

// The functions from the module, opened at the first call and kept for the
// rest of the process (ProgramModule); nullptr with the reason in `why`
// while it cannot be opened, looked for again at the next call.
const TArchiveFunctions* Functions(std::string* why = nullptr) {
  try {
    // The entry point is looked up and called on each request; it returns the module's table.
    return platform::ProgramModule(kArchiveModule).Entry<TArchiveEntry>(kArchiveEntry)();
  } catch (const platform::TModuleError& e) {
    // `why` is optional, so callers that only need a yes or no pass nothing.
    if (why) *why = e.what();
    return nullptr;
  }
}

bool Extract(const std::string& archive, const std::string& target_folder, const TExtractOptions& options,
             const TExtractLimits& limits) {
  const TArchiveFunctions* functions = Functions();
  // A missing module gives the same plain false as a failed extraction.
  return functions && functions->Extract(archive, target_folder, options, limits);
}

std::string LowerExtension(const std::string& path) {
  // Only the last dot counts, dot included: "zip.rar" gives ".rar" and "none" gives "".
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) {
    // Only A to Z are lowered, independent of locale, and bytes above 0x7F stay as they are:
    // "UPPER.ZIP" becomes ".zip".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

TZipReadFailure ModuleFailure(std::string why) {
  // The failure names no entry; the loader's reason becomes its detail.
  return TZipReadFailure{TZipReadError::kModule, {}, std::move(why)};
}

// A do-nothing deleter lets the handle start out empty before the module's CloseEntry is known.
void NoHandle(TZipEntryReader::Handle*) {}

}  // namespace

bool ExtractArchive(const std::string& archive, const std::string& target_folder, const TExtractLimits& limits) {
  const std::string ext = LowerExtension(archive);
  // ExtractCab reports 0 for success, so the result is compared rather than used as a bool.
  if (ext == ".cab") return ExtractCab(archive, target_folder, limits) == 0;
  if (ext == ".zip") return ExtractZip(archive, target_folder, true, limits);
  if (ext == ".rar") return ExtractRar(archive, target_folder, limits);
  return false;
}

bool ExtractZip(const std::string& archive, const std::string& target_folder, bool use_folder_names,
                const TExtractLimits& limits) {
  // Only zip passes OnlyNewer as true, so an existing file that is not older is left alone; RAR
  // and CAB always write.
  return Extract(archive, target_folder, {TArchiveFormat::kZip, use_folder_names, true}, limits);
}

bool ExtractRar(const std::string& archive, const std::string& target_folder, const TExtractLimits& limits) {
  return Extract(archive, target_folder, {TArchiveFormat::kRar, true, false}, limits);
}

int ExtractCab(const std::string& archive, const std::string& target_folder, const TExtractLimits& limits) {
  return Extract(archive, target_folder, {TArchiveFormat::kCab, true, false}, limits) ? 0 : -1;
}

std::string ArchiveModuleError() {
  std::string why;
  // Functions is called here only for the reason it fills in; the string stays empty when the
  // module loads.
  Functions(&why);
  return why;
}

TZipEntries ReadZipEntries(const std::string& archive, const std::vector<std::string>& names,
                           std::size_t max_entry_bytes) {
  std::string why;
  const TArchiveFunctions* functions = Functions(&why);
  if (!functions) return TZipEntries{{}, ModuleFailure(std::move(why))};
  return functions->ReadZipEntries(archive, names, max_entry_bytes);
}

TZipEntryReader::TZipEntryReader(const std::string& archive, const std::string& name) : handle_(nullptr, NoHandle) {
  std::string why;
  const TArchiveFunctions* functions = Functions(&why);
  if (!functions) {
    failure_ = ModuleFailure(std::move(why));
    return;
  }
  // OpenEntry fills failure_, found_ and size_ first; a null handle is kept as is, and then
  // CloseEntry is never called on it.
  handle_ = std::unique_ptr<Handle, void (*)(Handle*)>(functions->OpenEntry(archive, name, failure_, found_, size_),
                                                       functions->CloseEntry);
  read_ = functions->ReadEntry;
}

TZipEntryReader::~TZipEntryReader() = default;

std::ptrdiff_t TZipEntryReader::Read(char* buffer, std::size_t size) {
  // Without a handle (module missing or archive not opened, and read_ never set) Read returns 0,
  // as at the end of an entry.
  return handle_ ? read_(handle_.get(), buffer, size) : 0;
}

}  // namespace quillon
