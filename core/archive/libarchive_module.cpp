// The module libquillon_archive.so: the one user of libarchive
// (archive_module.h).
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "archive_module.h"
#include "platform/encoding.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadFree>;
using Writer = std::unique_ptr<archive, WriteFree>;

// The entry's name as UTF-8: bytes that are not UTF-8 are read as GBK, the
// code page of the Windows machines these archives are made on.
std::optional<std::string> EntryName(archive_entry* entry) {
  // RAR keeps its Unicode names as UTF-16; libarchive also has them as wide
  // text.
  const char* raw = archive_entry_pathname(entry);
  if (raw && !platform::IsValidUtf8(raw)) return platform::DecodeForeignText(raw);
  if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
    std::string out;
    for (; *wide; ++wide) {
      const auto c = static_cast<char32_t>(*wide);
      platform::AppendUtf8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? U'\uFFFD' : c);
    }
    return out;
  }
  if (raw) return std::string(raw);
  return std::nullopt;
}

// The segments of an entry name, "\" and "/" both separating folders and
// empty and "." segments dropped; nothing for an absolute name, a ".."
// segment or a name without segments.
std::optional<std::vector<std::string>> SafeSegments(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string segment = name.substr(start, end - start);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") segments.push_back(std::move(segment));
    start = end + 1;
  }
  if (segments.empty()) return std::nullopt;
  return segments;
}

std::string Join(const std::vector<std::string>& segments) {
  std::string out;
  for (const std::string& s : segments) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

// Whether a symbolic link at `link` (segments inside the target) with the
// text `to` stays inside the target. Leading ".." segments may climb only
// through the link's own parent folders, which this extraction made as real
// folders (it never writes through a link); after them no ".." may follow,
// since it could climb out of a folder that is itself a link. Every link
// that passes leads, however links chain, to a place inside the target.
bool LinkStaysInside(const std::vector<std::string>& link, std::string to) {
  std::replace(to.begin(), to.end(), '\\', '/');
  if (to.empty() || to.front() == '/') return false;
  std::size_t depth = link.size() - 1;  // the link's parent folders
  bool climbing = true;
  std::size_t start = 0;
  while (start <= to.size()) {
    std::size_t end = to.find('/', start);
    if (end == std::string::npos) end = to.size();
    std::string_view segment(to.data() + start, end - start);
    if (segment == "..") {
      if (!climbing || depth == 0) return false;
      --depth;
    } else if (!segment.empty() && segment != ".") {
      climbing = false;
    }
    start = end + 1;
  }
  return true;
}

bool IsOlderFileOrMissing(const std::string& path, time_t entry_mtime) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISREG(st.st_mode)) return true;  // not a file it could keep: let the write decide
  return st.st_mtime < entry_mtime;
}

// The permission bits to give the written entry. Archives made on Windows
// record none of their own; libarchive then makes some up from the
// read-only flag (0666, 0777 or these less write bits), which are not kept.
mode_t PermissionsFor(archive_entry* entry, TArchiveFormat format, bool folder) {
  const mode_t defaults = folder ? 0755 : 0644;
  if (format == TArchiveFormat::kCab) return defaults;
  mode_t perm = archive_entry_perm(entry) & 07777;
  if ((perm & 0777) == 0) return defaults;
  perm &= 0777;  // never setuid, setgid or sticky
  return perm;
}

// libarchive converts entry names to the locale's character set, and the
// "C" locale cannot hold the UTF-16 names of RAR archives. For the length of
// one extraction the calling thread (only it) uses a UTF-8 locale.
class Utf8ThreadLocale {
 public:
  Utf8ThreadLocale() : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {
    if (locale_) old_ = ::uselocale(locale_);
  }
  ~Utf8ThreadLocale() {
    if (!locale_) return;
    ::uselocale(old_);
    ::freelocale(locale_);
  }
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  locale_t locale_;
  locale_t old_ = locale_t{};
};

// What the extraction may still write. A block is charged by how far it
// takes the file's end, so that a hole left by a sparse entry counts too.
class Budget {
 public:
  explicit Budget(std::uint64_t bytes) : left_(bytes) {}
  bool Fits(std::uint64_t bytes) const { return bytes <= left_; }
  void StartEntry() { end_ = 0; }
  // False (nothing charged) when the block would pass the bound.
  bool Charge(la_int64_t offset, std::size_t size) {
    const std::uint64_t end = static_cast<std::uint64_t>(std::max<la_int64_t>(offset, 0)) + size;
    if (end <= end_) return true;
    if (end - end_ > left_) return false;
    left_ -= end - end_;
    end_ = end;
    return true;
  }

 private:
  std::uint64_t left_;
  std::uint64_t end_ = 0;
};

std::uint64_t BoundFor(const fs::path& archive_path, const std::string& target, const TExtractLimits& limits) {
  std::error_code ec;
  const std::uint64_t size = fs::file_size(archive_path, ec);
  std::uint64_t bound = limits.MinBytes;
  if (!ec && size <= UINT64_MAX / std::max<std::uint64_t>(limits.MaxExpansion, 1))
    bound = std::max(bound, size * limits.MaxExpansion);
  else if (!ec)
    bound = UINT64_MAX;
  std::optional<std::uint64_t> free;
  if (limits.FreeBytes) {
    free = limits.FreeBytes(target);
  } else {
    struct statvfs st {};
    if (::statvfs(target.c_str(), &st) == 0) free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }
  return free ? std::min(bound, *free) : bound;
}

// What an extraction changed in its target, taken back when it fails: the
// files, links and folders it made are removed and the files and links it
// replaced come back, so that a failed extraction leaves the target as it
// found it (folder times aside). A replaced file is moved into a hidden
// folder of the target until the extraction ends, which keeps it on the
// same file system.
class Undo {
 public:
  Undo() = default;
  // The target folder, with its trailing "/".
  void SetRoot(std::string root) { root_ = std::move(root); }
  ~Undo() {
    if (!kept_) TakeBack();
  }
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;

  // A path this extraction made, before any entry.
  void Made(std::string path) { steps_.push_back({std::move(path), {}}); }

  // Before the entry at `segments` (under the root) is written: notes the
  // folders the write makes and the entry itself, and moves a file or link
  // in its place aside. False when that cannot be done, or when the entry
  // would go into the hidden folder.
  bool Before(const std::vector<std::string>& segments) {
    if (!aside_.empty() && segments.front() == aside_name_) return false;
    std::string path = root_;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) path += '/';
      path += segments[i];
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        steps_.push_back({path, {}});
        continue;
      }
      // A folder on the way or in the entry's place is kept as it is; the
      // write refuses a file or link on the way.
      if (i + 1 < segments.size() || S_ISDIR(st.st_mode)) continue;
      if (aside_.empty() && !MakeAsideFolder()) return false;
      std::string kept = aside_ + "/" + std::to_string(steps_.size());
      if (::rename(path.c_str(), kept.c_str()) != 0) return false;
      steps_.push_back({path, std::move(kept)});
      steps_.push_back({path, {}});
    }
    return true;
  }

  // The extraction succeeded: what it replaced goes for good.
  void Keep() {
    kept_ = true;
    for (const Step& step : steps_) {
      if (!step.kept.empty()) ::unlink(step.kept.c_str());
    }
    if (!aside_.empty()) ::rmdir(aside_.c_str());
  }

 private:
  struct Step {
    std::string path;
    std::string kept;  // where the replaced file waits; empty: the path was made
  };

  bool MakeAsideFolder() {
    std::string name = root_ + ".quillon-undo-XXXXXX";
    if (!::mkdtemp(name.data())) return false;
    aside_ = std::move(name);
    aside_name_ = aside_.substr(root_.size());
    return true;
  }

  void TakeBack() {
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
      if (!step->kept.empty()) {
        ::rename(step->kept.c_str(), step->path.c_str());
        continue;
      }
      struct stat st {};
      if (::lstat(step->path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) ::rmdir(step->path.c_str());
      else ::unlink(step->path.c_str());
    }
    if (!aside_.empty()) ::rmdir(aside_.c_str());
  }

  std::string root_;
  std::vector<Step> steps_;
  std::string aside_, aside_name_;
  bool kept_ = false;
};

// The folders at and above `folder` that are missing, the highest first.
std::vector<fs::path> MissingFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    missing.insert(missing.begin(), p);
    if (p == p.parent_path()) break;
  }
  return missing;
}

enum class CopyResult { kDone, kFailed, kOverBudget };

CopyResult CopyData(archive* in, archive* out, Budget& budget) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  budget.StartEntry();
  for (;;) {
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return CopyResult::kDone;
    // The data's checks are warnings to libarchive: a zip entry whose CRC
    // or size does not match its header ends with ARCHIVE_WARN, and the
    // disk writer warns when it cuts data longer than the entry said. Both
    // leave a damaged file.
    if (r < ARCHIVE_OK) return CopyResult::kFailed;
    if (!budget.Charge(offset, size)) return CopyResult::kOverBudget;
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_OK) return CopyResult::kFailed;
  }
}

bool Extract(const std::string& archive_path, const std::string& target_folder, const TExtractOptions& options,
             const TExtractLimits& limits) {
  std::error_code ec;
  if (!fs::is_regular_file(archive_path, ec)) return false;
  fs::path base = target_folder.empty() ? fs::current_path(ec) : fs::path(target_folder);
  if (ec) return false;
  base = fs::absolute(base, ec).lexically_normal();
  if (ec) return false;
  const std::vector<fs::path> made = MissingFolders(base);
  fs::create_directories(base, ec);
  // Declared before the writer: what it wrote is closed before it is taken
  // back.
  Undo undo;
  for (const fs::path& folder : made) undo.Made(folder.string());
  if (ec || !fs::is_directory(base, ec)) return false;
  // The target's own path is the caller's and may pass through links (a
  // linked home folder); only below it are links refused.
  base = fs::canonical(base, ec);
  if (ec) return false;
  std::string root = base.string();
  if (root.empty() || root.back() != '/') root += '/';
  undo.SetRoot(root);
  Budget budget(BoundFor(archive_path, root, limits));

  Utf8ThreadLocale utf8_names;
  Reader in(archive_read_new());
  Writer out(archive_write_disk_new());
  if (!in || !out) return false;
  switch (options.Format) {
    case TArchiveFormat::kZip:
      archive_read_support_format_zip(in.get());
      break;
    case TArchiveFormat::kRar:
      archive_read_support_format_rar(in.get());
      archive_read_support_format_rar5(in.get());
      break;
    case TArchiveFormat::kCab:
      archive_read_support_format_cab(in.get());
      break;
  }
  // Links on disk are never followed while writing, and the names are
  // checked here before libarchive sees them.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) return false;

  int entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return false;
    // Each entry costs a file and its time however small it is.
    if (static_cast<std::uint64_t>(++entries) > limits.MaxEntries) return false;
    if (archive_entry_is_encrypted(entry)) return false;

    const mode_t type = archive_entry_filetype(entry);
    const bool folder = type == AE_IFDIR;
    const char* hardlink = archive_entry_hardlink(entry);
    if (!hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return false;

    std::optional<std::string> name = EntryName(entry);
    if (!name) return false;
    std::optional<std::vector<std::string>> segments = SafeSegments(*name);
    if (!segments) return false;
    if (!options.UseFolderNames) {
      if (folder) continue;
      segments = std::vector<std::string>{segments->back()};
    }
    const std::string path = root + Join(*segments);

    if (hardlink) {
      std::optional<std::vector<std::string>> to = SafeSegments(platform::DecodeForeignText(hardlink));
      if (!to) return false;
      if (!options.UseFolderNames) to = std::vector<std::string>{to->back()};
      const std::string to_path = root + Join(*to);
      // A copy of a relative symbolic link in another folder would point
      // somewhere else.
      struct stat st {};
      if (::lstat(to_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
      archive_entry_copy_hardlink(entry, to_path.c_str());
    } else if (type == AE_IFLNK) {
      const char* to = archive_entry_symlink(entry);
      if (!to || !LinkStaysInside(*segments, to)) return false;
    }

    if (options.OnlyNewer && type == AE_IFREG && !hardlink &&
        !IsOlderFileOrMissing(path, archive_entry_mtime(entry))) {
      continue;
    }

    // An entry that says it is larger than what may still be written
    // fails before its file is touched.
    const bool has_data = type == AE_IFREG && !hardlink;
    if (has_data && archive_entry_size_is_set(entry) &&
        !budget.Fits(static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0))))
      return false;

    if (!undo.Before(*segments)) return false;
    archive_entry_copy_pathname(entry, path.c_str());
    if (type != AE_IFLNK) archive_entry_set_perm(entry, PermissionsFor(entry, options.Format, folder));
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return false;
    // An entry larger than it said fails where it passes the bound.
    if (type == AE_IFREG && archive_entry_size(entry) > 0 &&
        CopyData(in.get(), out.get(), budget) != CopyResult::kDone) {
      return false;
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return false;
  }
  // Folder times are set here, after their files were written.
  if (archive_write_close(out.get()) < ARCHIVE_WARN) return false;
  // As the unzip and unrar libraries answered an archive with nothing in
  // it (a zip whose files are all kept as newer is a success).
  if (entries == 0 && options.Format != TArchiveFormat::kCab) return false;
  undo.Keep();
  return true;
}

}  // namespace

struct TZipEntryReader::Handle {
  Reader archive;
};

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A zip reader of `archive`, or nullptr with `failure` filled in.
Reader OpenZip(const std::string& archive, TZipReadFailure& failure) {
  Reader in(archive_read_new());
  if (!in) {
    failure.Error = TZipReadError::kNoMemory;
    return nullptr;
  }
  archive_read_support_format_zip(in.get());
  if (archive_read_open_filename(in.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    const char* why = archive_error_string(in.get());
    failure.Error = TZipReadError::kCannotOpen;
    failure.Detail = why ? why : "";
    return nullptr;
  }
  return in;
}

TZipEntries ReadZipEntries(const std::string& archive, const std::vector<std::string>& names,
                           std::size_t max_entry_bytes) {
  TZipEntries out;
  std::set<std::string> wanted;
  for (const auto& n : names) wanted.insert(Lower(n));
  Reader in = OpenZip(archive, out.Failure);
  if (!in) return out;
  const auto fail = [&](TZipReadError error, std::string entry) {
    out.Entries.clear();
    out.Failure.Error = error;
    out.Failure.Entry = std::move(entry);
    return std::move(out);
  };

  archive_entry* entry = nullptr;
  int rc;
  while ((rc = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    const char* name = archive_entry_pathname(entry);
    if (!name) continue;
    std::string key = Lower(name);
    if (!wanted.count(key)) continue;
    std::string data;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
      data.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(static_cast<std::uint64_t>(archive_entry_size(entry)), max_entry_bytes)));
    char buf[1 << 16];
    la_ssize_t n;
    while ((n = archive_read_data(in.get(), buf, sizeof buf)) > 0) {
      if (data.size() + static_cast<std::size_t>(n) > max_entry_bytes) return fail(TZipReadError::kTooLarge, key);
      data.append(buf, static_cast<std::size_t>(n));
    }
    if (n < 0) return fail(TZipReadError::kDamagedEntry, key);
    out.Entries.emplace(std::move(key), std::move(data));
    if (out.Entries.size() == wanted.size()) break;
  }
  if (rc == ARCHIVE_FATAL) return fail(TZipReadError::kDamaged, {});
  return out;
}

TZipEntryReader::Handle* OpenEntry(const std::string& archive, const std::string& name, TZipReadFailure& failure,
                                   bool& found, std::uint64_t& size) {
  found = false;
  size = 0;
  Reader in = OpenZip(archive, failure);
  if (!in) return nullptr;
  const std::string wanted = Lower(name);
  archive_entry* entry = nullptr;
  int rc;
  while ((rc = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    const char* entry_name = archive_entry_pathname(entry);
    if (!entry_name || Lower(entry_name) != wanted) continue;
    found = true;
    if (archive_entry_size_is_set(entry))
      size = static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
    break;
  }
  if (!found) {
    if (rc == ARCHIVE_FATAL) failure.Error = TZipReadError::kDamaged;
    return nullptr;
  }
  return new TZipEntryReader::Handle{std::move(in)};
}

std::ptrdiff_t ReadEntry(TZipEntryReader::Handle* handle, char* buffer, std::size_t size) {
  const la_ssize_t n = archive_read_data(handle->archive.get(), buffer, size);
  return n < 0 ? -1 : static_cast<std::ptrdiff_t>(n);
}

void CloseEntry(TZipEntryReader::Handle* handle) { delete handle; }

const TArchiveFunctions kFunctions = {
    .Extract = Extract,
    .ReadZipEntries = ReadZipEntries,
    .OpenEntry = OpenEntry,
    .ReadEntry = ReadEntry,
    .CloseEntry = CloseEntry,
};

}  // namespace
}  // namespace quillon

extern "C" __attribute__((visibility("default"))) const quillon::TArchiveFunctions* quillon_archive_functions() {
  return &quillon::kFunctions;
}
