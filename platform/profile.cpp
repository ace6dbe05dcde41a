/*
 * Reads and edits INI-style profile files line by line, keeping every line it does not change.
 * ProfileText splits the text into lines without their endings, remembering a leading UTF-8 byte
 * order mark and whether the first line ended in CRLF, and Text joins the lines back with that one
 * ending. Lookups take the first header with a case-insensitive matching name and the first
 * matching key inside it. The file functions load a file under one process-wide mutex, decode it,
 * apply a change to a ProfileText and write the whole text back with WriteFileAtomically.
 */
#include "platform/profile.h"

#include <mutex>

#include "platform/encoding.h"
#include "platform/file_io.h"

namespace quillon::platform {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ASCII blanks are removed at both ends; an all-blank input gives an empty view.
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Case folding covers ASCII letters only; other bytes, such as UTF-8 sequences, must match
// exactly. "Main" equals "MAIN" but not "Mai".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// The section name of a header line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line[0] != '[') return std::nullopt;
  line.remove_prefix(1);
  // A header without "]" takes the rest of the line as its name; "[ other ]" gives "other".
  size_t close = line.find(']');
  return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

struct Entry {
  std::string_view key, value;
};

std::optional<Entry> EntryOf(std::string_view line) {
  std::string_view t = Trim(line);
  // Comment and header lines are never entries, which is why Set refuses keys starting with ";" or
  // "[".
  if (t.empty() || t[0] == ';' || t[0] == '[') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // Split at the first "=": "eq=a=b" gives key "eq" and value "a=b".
  return Entry{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

ProfileText::ProfileText(std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) {
    bom_ = true;
    text.remove_prefix(kBom.size());
  }
  size_t first_lf = text.find('\n');
  // Only the first line decides; when it ends with "\r\n", Text writes "\r\n" after every line.
  if (first_lf != std::string_view::npos && first_lf > 0 && text[first_lf - 1] == '\r') eol_ = "\r\n";
  // A final newline leaves no empty last line, and Text appends eol_ after every line, so "a\nb"
  // comes back as "a\nb\n".
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // One "\r" is stripped per line, so lines from CRLF files hold no line end.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
}

std::optional<ProfileText::Range> ProfileText::FindSection(std::string_view section) const {
  section = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionOf(lines_[i]);
    if (!name || !SameName(*name, section)) continue;
    // The range runs up to the next header (exclusive), blank and comment lines included; a later
    // section with the same name is never reached.
    size_t end = i + 1;
    while (end < lines_.size() && !SectionOf(lines_[end])) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

std::optional<size_t> ProfileText::FindKey(const Range& range, std::string_view key) const {
  key = Trim(key);
  // The search starts after the header, and the first matching key wins.
  for (size_t i = range.header + 1; i < range.end; ++i) {
    auto entry = EntryOf(lines_[i]);
    if (entry && SameName(entry->key, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> ProfileText::Get(std::string_view section, std::string_view key) const {
  auto range = FindSection(section);
  if (!range) return std::nullopt;
  auto at = FindKey(*range, key);
  if (!at) return std::nullopt;
  std::string_view value = EntryOf(lines_[*at])->value;
  // One pair of matching quotes is removed; "\"open" keeps its quote because its ends differ, and
  // a lone quote character stays as is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  // Each check keeps the written line reading back as the same section and key: "]" would cut the
  // section name, "=" would split the key, a leading "[" or ";" would make a header or comment, a
  // line break would add lines.
  if (section.empty() || key.empty() || section.find(']') != std::string_view::npos ||
      key.find('=') != std::string_view::npos || key[0] == '[' || key[0] == ';' ||
      HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    return false;
  }
  std::string line = std::string(key) + "=" + std::string(value);
  auto range = FindSection(section);
  if (!range) {
    // A new section goes at the end of the text.
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::move(line));
    return true;
  }
  if (auto at = FindKey(*range, key)) {
    // The whole line is replaced, so the key takes the spelling given here.
    lines_[*at] = std::move(line);
    return true;
  }
  // After the section's last non-blank line, so that a blank line that
  // separates it from the next section stays where it is.
  size_t insert = range->end;
  while (insert > range->header + 1 && Trim(lines_[insert - 1]).empty()) --insert;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), std::move(line));
  return true;
}

bool ProfileText::DeleteKey(std::string_view section, std::string_view key) {
  auto range = FindSection(section);
  if (!range) return false;
  auto at = FindKey(*range, key);
  if (!at) return false;
  // Only the first matching key is removed.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
  return true;
}

bool ProfileText::EraseSection(std::string_view section) {
  auto range = FindSection(section);
  if (!range) return false;
  // Everything from the header up to the next header goes, blank lines and comments included.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
  return true;
}

std::string ProfileText::Text() const {
  // The mark is written back only when the loaded text began with one.
  std::string out = bom_ ? std::string(kBom) : std::string();
  for (const auto& line : lines_) {
    out += line;
    out += eol_;
  }
  return out;
}

namespace {

std::mutex& FileLock() {
  // A function-local static gives one mutex for the whole process, shared by reads and changes of
  // every file; other processes are not held back by it.
  static std::mutex lock;
  return lock;
}

// kMissing and kFailed as ReadWholeFile reports them.
FileRead LoadProfile(const std::filesystem::path& file, ProfileText& profile) {
  std::string text;
  FileRead read = ReadWholeFile(file, text);
  if (read != FileRead::kOk) return read;
  std::string_view view = text;
  // The mark is cut off before DecodeForeignText sees the bytes and put back in front of its
  // output, so ProfileText records it.
  bool bom = view.substr(0, kBom.size()) == kBom;
  if (bom) view.remove_prefix(kBom.size());
  profile = ProfileText((bom ? std::string(kBom) : std::string()) + DecodeForeignText(view));
  return FileRead::kOk;
}

template <typename Change>
bool ChangeProfile(const std::filesystem::path& file, bool create, Change change) {
  // The lock covers load, change and write together, so two writers in this process cannot both
  // start from the same old text and lose a key.
  std::lock_guard guard(FileLock());
  ProfileText profile;
  FileRead load = LoadProfile(file, profile);
  // An unreadable file is never overwritten: its content would be lost.
  if (load == FileRead::kFailed || (load == FileRead::kMissing && !create)) return false;
  // A refused change writes nothing; a missing file is created only when `create` is true, as for
  // writes.
  if (!change(profile)) return false;
  return WriteFileAtomically(file, profile.Text());
}

}  // namespace

std::string ReadProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view default_value) {
  ProfileText profile;
  {
    std::lock_guard guard(FileLock());
    // The lock is held only while loading, as the parsed copy is local; any result other than kOk
    // gives the default.
    if (LoadProfile(file, profile) != FileRead::kOk) return std::string(default_value);
  }
  return profile.Get(section, key).value_or(std::string(default_value));
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value) {
  return ChangeProfile(file, true, [&](ProfileText& p) { return p.Set(section, key, value); });
}

bool DeleteProfileKey(const std::filesystem::path& file, std::string_view section,
                      std::string_view key) {
  return ChangeProfile(file, false, [&](ProfileText& p) { return p.DeleteKey(section, key); });
}

bool EraseProfileSection(const std::filesystem::path& file, std::string_view section) {
  return ChangeProfile(file, false, [&](ProfileText& p) { return p.EraseSection(section); });
}

}  // namespace quillon::platform
