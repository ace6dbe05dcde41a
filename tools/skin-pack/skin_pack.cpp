/*
 * Gathers a skin folder's regular files into pack entries, description first. CollectEntries walks
 * the folder and its subfolders, leaving out `skip`, and keeps each file's path relative to the
 * folder with "/" separators. It sorts these names, refuses any two that match as skin item names
 * ignoring letter case, and settles on one description: the one given, or the single top-level
 * ".xml". It then moves the description to the front and reads each file's bytes into `entries`.
 */
#include "skin_pack.h"

#include <QString>

#include <algorithm>
#include <system_error>

#include "platform/file_io.h"
#include "skin/skin_types.h"

namespace quillon::skin_pack {

namespace fs = std::filesystem;

namespace {

// The extension is compared ignoring case, so "Skin.XML" counts; a name with no extension gives an
// empty extension, which never matches.
bool IsDescriptionName(const fs::path& file) {
  return QString::fromStdString(file.extension().string()).compare(".xml", Qt::CaseInsensitive) == 0;
}

// An empty `skip` never matches. A failing comparison counts as a different file, because
// `equivalent` with an error code returns false, for example when `skip` does not exist yet on the
// first run.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return !b.empty() && fs::equivalent(a, b, ec);
}

}  // namespace

bool CollectEntries(const fs::path& folder, const std::string& description, const fs::path& skip,
                    std::vector<skin::TSkinPackEntry>& entries, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = folder.string() + " is no folder";
    return false;
  }
  std::vector<std::string> names;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || SameFile(it->path(), skip)) continue;
    names.push_back(it->path().lexically_relative(folder).generic_string());
  }
  if (ec) {
    error = "cannot list " + folder.string() + ": " + ec.message();
    return false;
  }
  // Sorting by bytes fixes the packed order regardless of how the directory was listed. It also
  // fixes which clashing name is reported first: "DUP.PNG" comes before "dup.png".
  std::sort(names.begin(), names.end());
  // A skin finds its items ignoring letter case: of two names it cannot
  // tell apart, a packed skin would show one and the folder maybe the other.
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      // The names are compared as the skin maps them, so "img/a.png" and "IMG/a.png" clash here.
      // The check compares every pair, so its cost grows with the square of the file count.
      if (skin::SameTextIgnoringCase(skin::SkinItemName(names[i]), skin::SkinItemName(names[j]))) {
        error = "\"" + names[i] + "\" and \"" + names[j] + "\" differ only in letter case, which a skin does not tell apart";
        return false;
      }
    }
  }

  std::string first = description;
  if (first.empty()) {
    for (const std::string& name : names) {
      // Only names with no "/" are candidates, so "sub/b.xml" is never taken on its own. A second
      // candidate is refused rather than chosen.
      if (name.find('/') != std::string::npos || !IsDescriptionName(name)) continue;
      if (!first.empty()) {
        error = "more than one description (" + first + ", " + name + "): name the one to pack";
        return false;
      }
      first = name;
    }
  }
  // A named description must match a collected name exactly, in case and "/" form alike. A
  // description found above always passes this test.
  if (first.empty() || std::find(names.begin(), names.end(), first) == names.end()) {
    error = first.empty() ? "no description (.xml) in " + folder.string() : "no " + first + " in " + folder.string();
    return false;
  }
  // The remaining entries keep their sorted order, e.g. skin.xml, hand.cur, images/ok.png.
  names.erase(std::find(names.begin(), names.end(), first));
  names.insert(names.begin(), first);

  // `entries` is cleared only after every check has passed. A read failure below returns with it
  // partly filled.
  entries.clear();
  for (const std::string& name : names) {
    const std::optional<std::string> bytes = platform::ReadFileBytes(folder / name);
    if (!bytes) {
      error = "cannot read " + (folder / name).string();
      return false;
    }
    entries.push_back({name, QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()))});
  }
  return true;
}

}  // namespace quillon::skin_pack
