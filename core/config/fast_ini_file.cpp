#include "core/config/fast_ini_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <optional>
#include <unordered_map>

#include "core/config/error_log.h"
#include "core/config/file_io.h"
#include "core/config/strings.h"
#include "kzcommon/stream.h"
#include "platform/memory.h"
#include "kzcommon/text.h"

namespace quillon {
namespace {

// Average key lines per section from which a file switches key tables on
// at load (the later of repeated names then answers).
constexpr size_t kKeyTableThreshold = 250;
// Without them, a section of this many key lines gets a table at its first
// search all the same, which answers as walking it would: building it costs
// about one walk.
constexpr size_t kSearchedSectionTable = 16;
constexpr size_t kNone = static_cast<size_t>(-1);

enum class Kind : std::uint8_t {
  kKey,        // "name=value"
  kOpaque,     // no "=": kept, never matched
  kUnsplit,    // key or opaque, not looked at yet
  kHeader,     // "[name]"
  kComment,    // starts with ";"
  kBlank,      // empty
};

// A line is a place in the loaded text, or an arena string of its own once
// it was written: loading allocates nothing per line, and sixteen bytes a
// line keep the pages a large file touches few. Its text is the line as it
// is saved; a written key line's text is "name=value". Names and values are
// cut from the text when asked for.
struct Line {
  Line(Kind k, size_t at_, size_t size_) : at(at_), size(size_), kind(k), owned(false) {}
  size_t at;                 // offset into the loaded text, or the arena slot when owned
  std::uint64_t size : 48;   // in the loaded text
  Kind kind : 8;
  bool owned : 1;
};
static_assert(sizeof(Line) == 16);

struct KeyParts {
  std::string_view name;
  std::string_view value;  // the text after "=" (with any inline comment)
};

// Names match regardless of ASCII case; most are written alike, which one
// comparison of their bytes settles.
bool SameName(std::string_view a, std::string_view b) { return a == b || EqualsIgnoringAsciiCase(a, b); }

std::uint32_t FoldHash(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(FoldAscii(c))) * 16777619u;
  // The tables index by the low bits: spread the last bytes into them.
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return FoldHash(s); }
};
struct NameEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return SameName(a, b);
  }
};
// Keys are views into the lines' text, which outlives every entry.
template <typename V>
using NameMap = std::unordered_map<std::string_view, V, NameHash, NameEq>;

// Name -> the relative indexes of a section's first and last key line of
// that name: open addressing over the names' hashes, the names themselves
// read from the lines (so the table holds no copies).
class KeyTable {
 public:
  static constexpr std::uint32_t kFree = UINT32_MAX;
  struct Slot {
    std::uint32_t hash;
    std::uint32_t first = kFree;  // kFree: an empty slot
    std::uint32_t last;
  };

  explicit KeyTable(size_t expected) {
    size_t capacity = 16;
    while (capacity * 3 < expected * 4 + 4) capacity *= 2;
    slots_.reserve(capacity);
    platform::PrefaultForWriting(slots_.data(), capacity * sizeof(Slot));
    slots_.resize(capacity);
  }

  // The slot of that name, or null; name_at(i) gives the name of the
  // section's key line i.
  template <typename NameAt>
  const Slot* Find(std::string_view name, std::uint32_t hash, NameAt&& name_at) const {
    const Slot& slot = slots_[Probe(name, hash, name_at)];
    return slot.first == kFree ? nullptr : &slot;
  }

  // Records key line `at` under its name: the first line of a name stays
  // first, a later one becomes its last.
  template <typename NameAt>
  void Add(std::string_view name, std::uint32_t hash, std::uint32_t at, NameAt&& name_at) {
    Slot& slot = slots_[Probe(name, hash, name_at)];
    if (slot.first != kFree) {
      slot.last = at;
      return;
    }
    slot = Slot{hash, at, at};
    if (++used_ * 4 > slots_.size() * 3) Grow();
  }

 private:
  // The slot holding the name, or the free slot that ends its probe.
  template <typename NameAt>
  size_t Probe(std::string_view name, std::uint32_t hash, NameAt&& name_at) const {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].first != kFree &&
           (slots_[i].hash != hash || !SameName(name_at(slots_[i].first), name))) {
      i = (i + 1) & mask;
    }
    return i;
  }

  void Place(const Slot& slot) {
    const size_t mask = slots_.size() - 1;
    size_t i = slot.hash & mask;
    while (slots_[i].first != kFree) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.first != kFree) Place(slot);
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// Position of the first ";" that is not inside double quotes (each double
// quote toggles), or npos.
size_t CommentPos(std::string_view value) {
  bool quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '"') quoted = !quoted;
    else if (value[i] == ';' && !quoted) return i;
  }
  return std::string_view::npos;
}

// What reading gives for a stored value: the text after "=" is trimmed on
// load; an inline comment is cut off when comments are stripped; one pair of
// matching outer quotes goes.
std::string_view DecodeValue(std::string_view stored, bool strip_comments) {
  stored = Trim(stored);
  if (strip_comments) {
    if (size_t p = CommentPos(stored); p != std::string_view::npos) stored = Trim(stored.substr(0, p));
  }
  if (stored.size() > 1 && (stored.front() == '"' || stored.front() == '\'') &&
      stored.back() == stored.front()) {
    stored = stored.substr(1, stored.size() - 2);
  }
  return stored;
}

bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\0\r\n", 3)) != s.npos; }

bool ParseInt(std::string_view t, int& out) {
  t = Trim(t);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (!t.empty() && t.front() == '$') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty() || t.front() == '-' || t.front() == '+') return false;
  long long v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  if (negative) v = -v;
  if (base == 16 && !negative && v > 0x7FFFFFFFLL && v <= 0xFFFFFFFFLL) v -= 0x100000000LL;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

bool ParseFixed(std::string_view t, size_t& pos, size_t digits, int& out) {
  if (pos + digits > t.size()) return false;
  out = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = t[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += digits;
  return true;
}

bool ParseDate(std::string_view t, size_t& pos, std::chrono::local_days& out) {
  int y, m, d;
  if (!ParseFixed(t, pos, 4, y)) return false;
  if (pos >= t.size() || (t[pos] != '-' && t[pos] != '/')) return false;
  char sep = t[pos++];
  if (!ParseFixed(t, pos, 2, m) || pos >= t.size() || t[pos++] != sep || !ParseFixed(t, pos, 2, d)) {
    return false;
  }
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  if (!ymd.ok()) return false;
  out = std::chrono::local_days(ymd);
  return true;
}

bool ParseTime(std::string_view t, size_t& pos, std::chrono::seconds& out) {
  int h, n, s;
  if (!ParseFixed(t, pos, 2, h) || pos >= t.size() || t[pos++] != ':' || !ParseFixed(t, pos, 2, n) ||
      pos >= t.size() || t[pos++] != ':' || !ParseFixed(t, pos, 2, s)) {
    return false;
  }
  if (h > 23 || n > 59 || s > 59) return false;
  out = std::chrono::seconds(h * 3600 + n * 60 + s);
  return true;
}

// A date with an optional time of day.
bool ParseDateTime(std::string_view t, size_t& pos, std::chrono::local_seconds& out) {
  std::chrono::local_days d;
  if (!ParseDate(t, pos, d)) return false;
  std::chrono::seconds tod{0};
  if (pos < t.size() && (t[pos++] != ' ' || !ParseTime(t, pos, tod))) return false;
  out = d + tod;
  return true;
}

// The value when the parser takes the whole trimmed text.
template <typename T, typename Parser>
std::optional<T> ParseWhole(const std::string& text, Parser parse) {
  std::string_view t = Trim(text);
  size_t pos = 0;
  T value;
  if (!parse(t, pos, value) || pos != t.size()) return std::nullopt;
  return value;
}

std::string FormatDate(std::chrono::local_days day) {
  std::chrono::year_month_day ymd(day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

std::string FormatTime(std::chrono::seconds t) {
  long long s = ((t.count() % 86400) + 86400) % 86400;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

}  // namespace

struct TFastIniFile::Impl {
  struct Section {
    std::string_view name;       // into the header line's text
    size_t first = 0;            // the line after the header
    size_t key_lines = 0;        // key and opaque lines, counted at load and on add
    bool tail_known = false;     // `last_key` is up to date
    size_t last_key = kNone;     // relative index of the last key or opaque line
    std::unique_ptr<KeyTable> keys;
  };

  std::string buffer;  // the loaded text, where untouched lines stay
  // The text of lines written since: a deque, so that a section's name can
  // view its header's string. A key line written again reuses its string;
  // the strings of removed lines are reused by later ones.
  std::deque<std::string> arena;
  std::vector<size_t> free_slots;
  std::vector<Line> lines;
  std::vector<std::unique_ptr<Section>> sections;  // the sections found by name
  NameMap<Section*> by_name;
  mutable Section* last_found = nullptr;
  bool bom = false;

  void Reset() {
    buffer = std::string();
    arena.clear();
    free_slots.clear();
    lines = std::vector<Line>();
    sections.clear();
    by_name.clear();
    last_found = nullptr;
    bom = false;
  }

  std::string_view TextOf(const Line& line) const {
    return line.owned ? std::string_view(arena[line.at]) : std::string_view(buffer.data() + line.at, line.size);
  }

  // Gives the line `text` as its own (an arena string), leaving its kind.
  void Store(Line& line, std::string text) {
    if (!line.owned) {
      if (!free_slots.empty()) {
        line.at = free_slots.back();
        free_slots.pop_back();
      } else {
        line.at = arena.size();
        arena.emplace_back();
      }
      line.owned = true;
      line.size = 0;
    }
    arena[line.at] = std::move(text);
  }

  // A key line's text becomes "name=value". The name may view the line's
  // own text: it is copied before that is replaced.
  void StoreKey(Line& line, std::string_view name, std::string_view value) {
    std::string text;
    text.reserve(name.size() + 1 + value.size());
    text += name;
    text += '=';
    text += value;
    Store(line, std::move(text));
    line.kind = Kind::kKey;
  }

  // Key or opaque, for a line not looked at yet.
  void Split(Line& line) const {
    if (line.kind == Kind::kUnsplit) line.kind = TextOf(line).find('=') == std::string_view::npos ? Kind::kOpaque : Kind::kKey;
  }

  // A key line's name without the blanks around it, and the text after
  // "=": trimmed as read, or exactly as it was written (a written name has
  // no "=" and no blanks at its ends; a written value may start with the
  // blanks that keep an inline comment in its column).
  KeyParts KeyOf(const Line& line) const {
    std::string_view text = TextOf(line);
    if (line.owned) {
      const size_t eq = text.find('=');
      return {text.substr(0, eq), text.substr(eq + 1)};
    }
    text = TrimLeft(text);
    const size_t eq = text.find('=');
    return {TrimRight(text.substr(0, eq)), Trim(text.substr(eq + 1))};
  }

  // KeyOf(line).name, for searches.
  std::string_view NameOf(const Line& line) const {
    std::string_view text = TextOf(line);
    if (line.owned) return text.substr(0, text.find('='));
    text = TrimLeft(text);
    return TrimRight(text.substr(0, text.find('=')));
  }

  static bool IsKeyish(Kind k) { return k == Kind::kKey || k == Kind::kOpaque || k == Kind::kUnsplit; }

  std::string_view HeaderName(const Line& header) const {
    std::string_view text = TextOf(header);
    return text.substr(1, text.size() - 2);
  }

  // The section asked for last answers first: callers read many keys of
  // one section in a row.
  Section* FindSection(std::string_view name) const {
    if (last_found && SameName(last_found->name, name)) return last_found;
    auto it = by_name.find(name);
    if (it == by_name.end()) return nullptr;
    last_found = it->second;
    return last_found;
  }

  // `name` must view a header line's text.
  Section* Register(std::string_view name, size_t first) {
    if (Section* s = FindSection(name)) return s;  // a repeated header stays unreachable
    auto sec = std::make_unique<Section>();
    sec->name = name;
    sec->first = first;
    Section* raw = sec.get();
    sections.push_back(std::move(sec));
    by_name.emplace(raw->name, raw);
    return raw;
  }

  Section* AddSection(std::string_view name) {
    if (!lines.empty() && lines.back().kind != Kind::kBlank) lines.emplace_back(Kind::kBlank, 0, 0);
    Line& header = lines.emplace_back(Kind::kHeader, 0, 0);
    Store(header, "[" + std::string(name) + "]");
    return Register(HeaderName(header), lines.size());
  }

  size_t SectionEnd(const Section& sec) const {
    size_t i = sec.first;
    while (i < lines.size() && lines[i].kind != Kind::kHeader) ++i;
    return i;
  }

  // Visits the section's key lines in file order, splitting them on the way.
  template <typename Fn>
  void ForEachKey(std::string_view section, Fn&& fn) {
    Section* sec = FindSection(section);
    if (!sec) return;
    for (size_t i = sec->first; i < lines.size() && lines[i].kind != Kind::kHeader; ++i) {
      Split(lines[i]);
      if (lines[i].kind == Kind::kKey) fn(KeyOf(lines[i]));
    }
  }

  auto NamesOf(const Section& sec) const {
    return [this, first = sec.first](std::uint32_t at) { return NameOf(lines[first + at]); };
  }

  void AddToTable(Section& sec, size_t at) {
    const std::string_view name = NameOf(lines[at]);
    sec.keys->Add(name, FoldHash(name), static_cast<std::uint32_t>(at - sec.first), NamesOf(sec));
  }

  void BuildKeys(Section& sec) {
    sec.keys = std::make_unique<KeyTable>(sec.key_lines);
    const size_t end = SectionEnd(sec);
    for (size_t i = sec.first; i < end; ++i) {
      Split(lines[i]);
      if (lines[i].kind == Kind::kKey) AddToTable(sec, i);
    }
  }

  // Index of the key line of that name, or kNone. Of repeated names the
  // first line answers, or the last one when `later_wins` (key tables on):
  // in the large files that switch them on, a key written again further
  // down is the one that counts. Any but a small section gets a table too,
  // which then answers as the walk would.
  size_t FindKey(Section& sec, std::string_view name, bool later_wins) {
    if (!sec.keys && (later_wins || sec.key_lines >= kSearchedSectionTable) && TablesFit()) BuildKeys(sec);
    if (sec.keys) {
      const KeyTable::Slot* slot = sec.keys->Find(name, FoldHash(name), NamesOf(sec));
      if (!slot) return kNone;
      return sec.first + (later_wins ? slot->last : slot->first);
    }
    size_t found = kNone;
    for (size_t i = sec.first; i < lines.size() && lines[i].kind != Kind::kHeader; ++i) {
      Split(lines[i]);
      if (lines[i].kind == Kind::kKey && SameName(NameOf(lines[i]), name)) {
        found = i;
        if (!later_wins) break;
      }
    }
    return found;
  }

  // The tables hold line numbers in 32 bits; a file of more lines than
  // that (never seen) is walked.
  bool TablesFit() const { return lines.size() < KeyTable::kFree; }

  // A new key line "name=value" right after the section's last key or
  // opaque line, so that comments and blank lines that close the section
  // stay below it.
  size_t AddKey(Section& sec, std::string_view name, std::string_view value) {
    if (!sec.tail_known) {
      sec.last_key = kNone;
      for (size_t i = sec.first; i < lines.size() && lines[i].kind != Kind::kHeader; ++i) {
        if (IsKeyish(lines[i].kind)) sec.last_key = i - sec.first;
      }
      sec.tail_known = true;
    }
    size_t at = sec.first + (sec.last_key == kNone ? 0 : sec.last_key + 1);
    Line line(Kind::kKey, 0, 0);
    StoreKey(line, name, value);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    for (auto& s : sections) {
      if (s->first > at) s->first += 1;
    }
    sec.last_key = at - sec.first;
    sec.key_lines += 1;
    if (sec.keys && TablesFit()) AddToTable(sec, at);
    else sec.keys.reset();
    return at;
  }

  void Unregister(Section* sec) {
    if (last_found == sec) last_found = nullptr;
    by_name.erase(sec->name);
    for (auto it = sections.begin(); it != sections.end(); ++it) {
      if (it->get() == sec) {
        sections.erase(it);
        break;
      }
    }
  }

  void RemoveLines(size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
      if (lines[i].owned) free_slots.push_back(lines[i].at);
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from),
                lines.begin() + static_cast<std::ptrdiff_t>(from + count));
    for (auto& s : sections) {
      if (s->first > from) s->first -= count;
    }
  }

  void Parse(std::string text_in, bool& key_tables_on) {
    Reset();
    buffer = std::move(text_in);
    std::string_view text = buffer;
    bom = text.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom) text.remove_prefix(3);
    if (size_t nul = text.find('\0'); nul != text.npos) text = text.substr(0, nul);
    // At most one line per break, and one after the last: reserved once,
    // never copied. At least as many lines as the more frequent break are
    // certain: their pages are mapped in one go (those reserved beyond the
    // last line are never touched).
    const size_t crs = CountBytes(text, '\r', '\r'), lfs = CountBytes(text, '\n', '\n');
    lines.reserve(crs + lfs + 1);
    platform::PrefaultForWriting(lines.data(), (std::max(crs, lfs) + 1) * sizeof(Line));
    const size_t base = static_cast<size_t>(text.data() - buffer.data());
    size_t key_count = 0;
    Section* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t end = FindAnyByte(text, pos, '\r', '\n', '\n');
      std::string_view s = text.substr(pos, end - pos);
      pos = end;
      if (pos < text.size()) pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
      Kind kind = Kind::kUnsplit;
      if (s.empty()) {
        kind = Kind::kBlank;
      } else if (s.front() == ';') {
        kind = Kind::kComment;
      } else if (s.front() == '[' && s.back() == ']' && s.size() >= 2) {
        kind = Kind::kHeader;
      }
      const Line& line = lines.emplace_back(kind, base + static_cast<size_t>(s.data() - text.data()), s.size());
      if (kind == Kind::kHeader) {
        std::string_view name = HeaderName(line);
        current = FindSection(name) ? nullptr : Register(name, lines.size());
      } else if (kind == Kind::kUnsplit) {
        ++key_count;
        if (current) current->key_lines += 1;
      }
    }
    key_tables_on = !sections.empty() && key_count / sections.size() >= kKeyTableThreshold;
  }

  std::string Text() const {
    size_t total = bom ? 3 : 0;
    for (const Line& l : lines) total += TextOf(l).size() + 2;
    std::string out;
    out.reserve(total);
    platform::PrefaultForWriting(out.data(), out.capacity());
    if (bom) out += "\xEF\xBB\xBF";
    for (const Line& l : lines) {
      out += TextOf(l);
      out += "\r\n";
    }
    return out;
  }
};

TFastIniFile::TFastIniFile(std::string file_name)
    : file_name_(std::move(file_name)), impl_(std::make_unique<Impl>()) {}

TFastIniFile::~TFastIniFile() {
  try {
    if (!Flush()) WriteErrorLog("配置文件无法保存: " + last_error_);
  } catch (...) {
    // Nothing may leave a destructor; the log above is best effort.
  }
}

void TFastIniFile::Clear() {
  impl_->Reset();
  loaded_ = false;
  modified_ = false;
  load_failed_ = false;
  key_tables_on_ = false;
}

bool TFastIniFile::Load() {
  Clear();
  loaded_ = true;
  if (file_name_.empty()) return true;
  std::string text;
  switch (ReadWholeFile(file_name_, text, &last_error_)) {
    case FileRead::kMissing:
      return true;
    case FileRead::kFailed:
      load_failed_ = true;
      return false;
    case FileRead::kOk:
      break;
  }
  impl_->Parse(std::move(text), key_tables_on_);
  return true;
}

void TFastIniFile::LoadFromString(std::string_view text) {
  Clear();
  loaded_ = true;
  impl_->Parse(std::string(text), key_tables_on_);
}

bool TFastIniFile::EnsureLoaded() {
  if (!loaded_) Load();
  return !load_failed_;
}

std::string TFastIniFile::Text() const { return impl_->Text(); }

bool TFastIniFile::Flush() {
  if (!modified_) return true;
  if (load_failed_) return false;  // last_error_ says why the file could not be read
  if (file_name_.empty()) {
    last_error_ = "没有可写入的文件名";
    return false;
  }
  if (!WriteFileAtomically(file_name_, impl_->Text(), &last_error_, new_file_mode_)) return false;
  modified_ = false;
  return true;
}

std::string TFastIniFile::ReadString(std::string_view section, std::string_view name,
                                     std::string_view default_value) {
  EnsureLoaded();
  Impl::Section* sec = impl_->FindSection(section);
  if (!sec) return std::string(default_value);
  size_t at = impl_->FindKey(*sec, Trim(name), key_tables_on_);
  if (at == kNone) return std::string(default_value);
  return std::string(DecodeValue(impl_->KeyOf(impl_->lines[at]).value, strip_comments_));
}

bool TFastIniFile::WriteString(std::string_view section, std::string_view name, std::string_view value) {
  if (!EnsureLoaded()) return false;
  if (HasLineBreakOrNul(section) || HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) return false;
  std::string_view key = Trim(name);
  if (key.empty()) {
    if (!name.empty() || !value.empty()) return false;
    if (!section.empty()) {
      EraseSection(section);
      return true;
    }
    return Flush();
  }
  if (key.find('=') != key.npos || key.front() == ';' || key.front() == '[') return false;

  Impl::Section* sec = impl_->FindSection(section);
  size_t at = sec ? impl_->FindKey(*sec, key, key_tables_on_) : kNone;
  // Views the line's text: used up before the line is written.
  std::string_view old = at == kNone ? std::string_view() : impl_->KeyOf(impl_->lines[at]).value;
  if (at != kNone && DecodeValue(old, strip_comments_) == value) return true;

  // Keep an inline comment, and its column, through the rewrite.
  std::string_view comment;
  size_t column = 0;
  if (strip_comments_) {
    if (size_t p = CommentPos(old); p != old.npos) {
      comment = old.substr(p);
      column = p;
    }
  }
  auto compose = [&](std::string_view v) {
    std::string out(v);
    if (!comment.empty()) {
      out.append(out.size() < column ? column - out.size() : 1, ' ');
      out += comment;
    }
    return out;
  };
  // The first form that reads back as the value, with and without comment
  // stripping; failing that, one that reads back in this instance's mode.
  // A value that no form carries beside the comment (an odd double quote
  // would swallow it) takes the line without the comment.
  // Made one at a time: a value of many megabytes (a send's numbers)
  // mostly takes the first, and each form costs a copy of it.
  auto form = [&](int i) {
    return i == 0 ? std::string(value) : i == 1 ? "\"" + std::string(value) + "\"" : "'" + std::string(value) + "'";
  };
  auto choose = [&]() -> std::optional<std::string> {
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < 3; ++i) {
        std::string s = compose(form(i));
        bool mine = DecodeValue(s, strip_comments_) == value;
        bool other = !comment.empty() || DecodeValue(s, !strip_comments_) == value;
        if (mine && (other || pass == 1)) return s;
      }
    }
    return std::nullopt;
  };
  std::optional<std::string> stored = choose();
  if (!stored && !comment.empty()) {
    comment = {};
    stored = choose();
  }
  if (!stored) return false;

  if (at == kNone) {
    if (!sec) sec = impl_->AddSection(section);
    impl_->AddKey(*sec, key, *stored);
  } else {
    Line& line = impl_->lines[at];
    impl_->StoreKey(line, impl_->KeyOf(line).name, *stored);
  }
  modified_ = true;
  return true;
}

int TFastIniFile::ReadInteger(std::string_view section, std::string_view name, int default_value) {
  int v;
  return ParseInt(ReadString(section, name, ""), v) ? v : default_value;
}

bool TFastIniFile::WriteInteger(std::string_view section, std::string_view name, int value) {
  return WriteString(section, name, std::to_string(value));
}

bool TFastIniFile::ReadBool(std::string_view section, std::string_view name, bool default_value) {
  return ReadInteger(section, name, default_value ? 1 : 0) != 0;
}

bool TFastIniFile::WriteBool(std::string_view section, std::string_view name, bool value) {
  return WriteString(section, name, value ? "1" : "0");
}

double TFastIniFile::ReadFloat(std::string_view section, std::string_view name, double default_value) {
  std::string text = ReadString(section, name, "");
  std::string_view t = Trim(text);
  double v;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return (t.empty() || ec != std::errc() || end != t.data() + t.size()) ? default_value : v;
}

bool TFastIniFile::WriteFloat(std::string_view section, std::string_view name, double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return false;
  return WriteString(section, name, std::string_view(buf, static_cast<size_t>(end - buf)));
}

std::chrono::local_days TFastIniFile::ReadDate(std::string_view section, std::string_view name,
                                               std::chrono::local_days default_value) {
  return ParseWhole<std::chrono::local_days>(ReadString(section, name, ""), ParseDate).value_or(default_value);
}

bool TFastIniFile::WriteDate(std::string_view section, std::string_view name, std::chrono::local_days value) {
  return WriteString(section, name, FormatDate(value));
}

std::chrono::local_seconds TFastIniFile::ReadDateTime(std::string_view section, std::string_view name,
                                                      std::chrono::local_seconds default_value) {
  return ParseWhole<std::chrono::local_seconds>(ReadString(section, name, ""), ParseDateTime)
      .value_or(default_value);
}

bool TFastIniFile::WriteDateTime(std::string_view section, std::string_view name,
                                 std::chrono::local_seconds value) {
  auto day = std::chrono::floor<std::chrono::days>(value);
  return WriteString(section, name, FormatDate(day) + " " + FormatTime(value - day));
}

std::chrono::seconds TFastIniFile::ReadTime(std::string_view section, std::string_view name,
                                            std::chrono::seconds default_value) {
  return ParseWhole<std::chrono::seconds>(ReadString(section, name, ""), ParseTime).value_or(default_value);
}

bool TFastIniFile::WriteTime(std::string_view section, std::string_view name, std::chrono::seconds value) {
  return WriteString(section, name, FormatTime(value));
}

std::int64_t TFastIniFile::ReadBinaryStream(std::string_view section, std::string_view name,
                                            kz::Stream& out) {
  std::string bytes;
  if (!kz::BytesOfHex(ReadString(section, name, ""), bytes)) return 0;
  return out.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

bool TFastIniFile::WriteBinaryStream(std::string_view section, std::string_view name, kz::Stream& in) {
  std::string bytes;
  char buf[4096];
  while (true) {
    std::int64_t n = in.Read(buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return WriteString(section, name, kz::HexOf(bytes));
}

std::vector<std::string> TFastIniFile::ReadSection(std::string_view section) {
  std::vector<std::string> out;
  EnsureLoaded();
  impl_->ForEachKey(section, [&](const KeyParts& key) { out.emplace_back(key.name); });
  return out;
}

std::vector<std::string> TFastIniFile::ReadSections() {
  std::vector<std::string> out;
  EnsureLoaded();
  for (const Line& l : impl_->lines) {
    if (l.kind == Kind::kHeader) out.emplace_back(impl_->HeaderName(l));
  }
  return out;
}

std::vector<std::string> TFastIniFile::ReadSectionValues(std::string_view section) {
  std::vector<std::string> out;
  EnsureLoaded();
  impl_->ForEachKey(section, [&](const KeyParts& key) {
    std::string_view value = DecodeValue(key.value, strip_comments_);
    std::string& entry = out.emplace_back();
    entry.reserve(key.name.size() + 1 + value.size());
    entry += key.name;
    entry += '=';
    entry += value;
  });
  return out;
}

bool TFastIniFile::SectionExists(std::string_view section) {
  EnsureLoaded();
  return impl_->FindSection(section) != nullptr;
}

bool TFastIniFile::ValueExists(std::string_view section, std::string_view name) {
  EnsureLoaded();
  Impl::Section* sec = impl_->FindSection(section);
  return sec && impl_->FindKey(*sec, Trim(name), key_tables_on_) != kNone;
}

void TFastIniFile::EraseSection(std::string_view section) {
  if (!EnsureLoaded()) return;
  Impl::Section* sec = impl_->FindSection(section);
  if (!sec) return;
  auto& lines = impl_->lines;
  // The section ends at its last key line, or at a blank line that no
  // comment directly precedes: a comment followed by a single blank line is
  // taken to belong to the next section.
  size_t header = sec->first - 1;
  size_t last = header;
  int n = 0;
  for (size_t i = sec->first; i < lines.size() && lines[i].kind != Kind::kHeader; ++i) {
    switch (lines[i].kind) {
      case Kind::kComment:
        n = -1;
        break;
      case Kind::kBlank:
        if (n >= 0) last = i;
        ++n;
        break;
      default:
        last = i;
        n = 0;
    }
  }
  std::string name(sec->name);
  impl_->Unregister(sec);
  impl_->RemoveLines(header, last - header + 1);
  // A repeated header of the same name now answers for it.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Kind::kHeader && EqualsIgnoringAsciiCase(impl_->HeaderName(lines[i]), name)) {
      impl_->Register(impl_->HeaderName(lines[i]), i + 1);
      break;
    }
  }
  modified_ = true;
}

void TFastIniFile::DeleteKey(std::string_view section, std::string_view name) {
  if (!EnsureLoaded()) return;
  Impl::Section* sec = impl_->FindSection(section);
  if (!sec) return;
  size_t at = impl_->FindKey(*sec, Trim(name), false);
  if (at == kNone) return;
  impl_->RemoveLines(at, 1);
  sec->keys.reset();
  sec->tail_known = false;
  if (sec->key_lines > 0) sec->key_lines -= 1;
  modified_ = true;
}

int TFastIniFile::CompareLists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (b.size() < a.size()) return 1;
  if (b.size() > a.size()) return -1;
  for (size_t i = 0; i < a.size(); ++i) {
    int c = a[i].compare(b[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace quillon
