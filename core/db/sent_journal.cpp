#include "core/db/sent_journal.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/config/error_log.h"
#include "core/config/fast_ini_file.h"
#include "core/config/strings.h"
#include "core/db/user_files.h"
#include "platform/file_io.h"
#include "platform/private_file.h"

namespace quillon {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRefusedSuffix = ".refused";
constexpr std::string_view kUncertainSection = "UncertainNo";
constexpr std::string_view kTallySection = "RunTaken";
// The key of uncertain numbers whose run is not known.
constexpr std::string_view kUnknownRun = "0";

bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// A run's MsgID as an ini key: the engine's ids are hexadecimal.
bool IsPlainKey(std::string_view key) {
  return !key.empty() && key != kUnknownRun && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

std::string NameOf(const std::string& send_list) { return fs::path(send_list).filename().string(); }

// An ini object for data: values are taken whole, a ";" in them is data.
class DataIni : public TFastIniFile {
 public:
  explicit DataIni(const std::string& path) : TFastIniFile(path) { SetStripComments(false); }
};

std::uint32_t Crc(std::string_view text) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt: a long text goes in slices.
  while (!text.empty()) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(text.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), n);
    text.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(crc);
}

std::string CrcHex(std::string_view text) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", Crc(text));
  return std::string(hex, 8);
}

// The line's kind and text when it is whole: its line end is there, and the
// CRC after its last TAB is that of the bytes before it. A CR before the LF
// (a copy that changed line ends) is no damage.
std::optional<std::string_view> WholeBody(std::string_view line, bool has_end) {
  if (!has_end) return std::nullopt;
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t tab = line.rfind('\t');
  if (tab == std::string_view::npos || line.size() - tab != 9 || tab == 0) return std::nullopt;
  const std::string_view body = line.substr(0, tab);
  std::uint32_t crc = 0;
  for (const char c : line.substr(tab + 1)) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    crc = crc << 4 | static_cast<std::uint32_t>(digit);
  }
  if (crc != Crc(body)) return std::nullopt;
  return body;
}

// A head line's fields: the record's id, its send-list file's name, the
// run's MsgID.
struct Head {
  std::string_view id, name, msg_id;
};
std::optional<Head> ParseHead(std::string_view body) {
  body.remove_prefix(1);
  const std::size_t a = body.find('\t');
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t b = body.find('\t', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  return Head{body.substr(0, a), body.substr(a + 1, b - a - 1), body.substr(b + 1)};
}

// The record's numbers: looked up whole, and, for a damaged line, searched
// for those it may name. A record holds up to millions of numbers, and its
// journal and SuccNo name them mostly in the record's own order: a lookup
// tries the number after the last one found before it hashes, and the
// table is open addressing over positions, with no node per number.
class RecordIndex {
 public:
  // A stop request leaves it unfinished (Stopped()).
  explicit RecordIndex(std::vector<std::string_view> numbers, const std::stop_token& stop = {})
      : numbers_(std::move(numbers)) {
    std::size_t capacity = 16;
    while (capacity < numbers_.size() * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    first_.assign(numbers_.size(), true);
    bool bytes[256] = {};
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
      if (i % 65536 == 0 && stop.stop_requested()) {
        stopped_ = true;
        return;
      }
      const std::string_view n = numbers_[i];
      const std::size_t hash = Hash(n);
      const auto tag = static_cast<std::uint32_t>(hash >> 32);
      std::size_t at = hash & (slots_.size() - 1);
      for (; slots_[at].pos != 0; at = (at + 1) & (slots_.size() - 1)) {
        if (slots_[at].tag == tag && numbers_[slots_[at].pos - 1] == n) {
          first_[i] = false;  // counts at its first place
          break;
        }
      }
      if (first_[i]) slots_[at] = Slot{static_cast<std::uint32_t>(i + 1), tag};
      for (const char c : n) bytes[static_cast<unsigned char>(c)] = true;
      if (n.size() < kMaxLength) lengths_[n.size()] = true;
    }
    for (int b = 0; b < 256; ++b) {
      if (bytes[b]) alphabet_ += static_cast<char>(b);
    }
  }
  // The first position of the number in the record; -1 when it holds none.
  // The record's order first: the number after the last one found, or
  // that one again.
  long long Find(std::string_view n) const {
    // A step's outcome names the numbers its "+" line named just before.
    if (next_ < numbers_.size() && numbers_[next_] == n && first_[next_]) return static_cast<long long>(next_++);
    if (next_ > 0 && numbers_[next_ - 1] == n && first_[next_ - 1]) return static_cast<long long>(next_ - 1);
    if (slots_.empty()) return -1;
    const std::size_t hash = Hash(n);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = hash & (slots_.size() - 1); slots_[at].pos != 0; at = (at + 1) & (slots_.size() - 1)) {
      const std::uint32_t i = slots_[at].pos - 1;
      if (slots_[at].tag == tag && numbers_[i] == n) {
        next_ = i + 1;
        return i;
      }
    }
    return -1;
  }
  std::size_t Size() const { return numbers_.size(); }
  bool Stopped() const { return stopped_; }
  std::string_view At(std::size_t i) const { return numbers_[i]; }
  // Whether position `i` is a number's first place.
  bool First(std::size_t i) const { return first_[i]; }

  // Every number that the token becomes with one byte changed into a byte
  // of the record's numbers: what a one-byte damage may have made of it.
  // `budget` bounds the lookups of one read, so that a journal of garbage
  // costs no more than a damaged step or two.
  template <typename Add>
  void OneByteOff(std::string_view token, long long& budget, const Add& add) const {
    if (token.empty() || token.size() >= kMaxLength || !lengths_[token.size()]) return;
    const long long cost = static_cast<long long>(token.size() * alphabet_.size());
    if (budget < cost) return;
    budget -= cost;
    std::string probe(token);
    for (std::size_t k = 0; k < probe.size(); ++k) {
      const char was = probe[k];
      for (const char c : alphabet_) {
        if (c == was) continue;
        probe[k] = c;
        if (const long long i = Find(probe); i >= 0) add(static_cast<std::size_t>(i));
      }
      probe[k] = was;
    }
  }
  // Every number that begins with `head` and is longer.
  template <typename Add>
  void Extending(std::string_view head, const Add& add) const {
    if (head.empty()) return;
    if (sorted_.empty()) {
      for (std::size_t i = 0; i < numbers_.size(); ++i) {
        if (first_[i]) sorted_.push_back(static_cast<std::uint32_t>(i));
      }
      std::sort(sorted_.begin(), sorted_.end(),
                [this](std::uint32_t a, std::uint32_t b) { return numbers_[a] < numbers_[b]; });
    }
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), head,
                               [this](std::uint32_t i, std::string_view h) { return numbers_[i] < h; });
    for (; it != sorted_.end() && numbers_[*it].starts_with(head); ++it) {
      if (numbers_[*it].size() > head.size()) add(*it);
    }
  }

 private:
  static std::size_t Hash(std::string_view n) { return std::hash<std::string_view>{}(n); }

  static constexpr std::size_t kMaxLength = 64;
  std::vector<std::string_view> numbers_;
  struct Slot {
    std::uint32_t pos = 0;  // position + 1; 0 is free
    std::uint32_t tag = 0;  // the hash's high bits: most probes end without a compare
  };
  std::vector<Slot> slots_;
  std::vector<bool> first_;
  mutable std::size_t next_ = 0;  // where the next lookup looks first
  bool stopped_ = false;
  bool lengths_[kMaxLength] = {};
  std::string alphabet_;
  mutable std::vector<std::uint32_t> sorted_;
};

// The numbers of an SMSNo/DestNo-like value as views into it: split at ";"
// and at every byte up to the blank.
std::vector<std::string_view> RecordNumberViews(std::string_view text) {
  std::vector<std::string_view> out;
  out.reserve(text.size() / 12 + 1);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ';' && static_cast<unsigned char>(text[i]) > ' ') continue;
    if (i > start) out.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

// Calls `each` with every ";"-separated item of a whole line's text.
template <typename Each>
void ForEachItem(std::string_view text, const Each& each) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) each(text.substr(start, end - start));
    start = end + 1;
  }
}

// The numbers a damaged line may name (see the header). `line` has no kind
// byte; `cut` tells that it lacks its line end.
template <typename Add>
void DamagedNames(const RecordIndex& index, std::string_view line, bool cut, long long& budget, const Add& add) {
  // A line cut short (the file's end, or the NULs a crash left there) keeps
  // the bytes it has as they were written: only its last number may be
  // short, unless the cut came after its TAB, in its CRC.
  bool open_end = false;
  if (cut) {
    while (!line.empty() && IsControl(line.back())) line.remove_suffix(1);
    open_end = line.find('\t') == std::string_view::npos;
  }
  // Segments end at ";" and at the TAB before the CRC.
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find_first_of(";\t", start);
    const bool last_segment = end == std::string_view::npos;
    if (last_segment) end = line.size();
    const std::string_view segment = Trim(line.substr(start, end - start));
    // A control byte may stand for a lost ";" or for a lost byte of a
    // number: the pieces between them, and the whole segment with one byte
    // changed. Any byte of a line that is not cut may be the damaged one.
    std::size_t from = 0;
    for (std::size_t i = 0; i <= segment.size(); ++i) {
      if (i < segment.size() && !IsControl(segment[i])) continue;
      const std::string_view piece = segment.substr(from, i - from);
      if (!piece.empty()) {
        if (const long long k = index.Find(piece); k >= 0) add(static_cast<std::size_t>(k));
        if (!cut) index.OneByteOff(piece, budget, add);
        if (open_end && last_segment && i == segment.size()) index.Extending(piece, add);
      }
      from = i + 1;
    }
    if (segment.size() > 1 && std::any_of(segment.begin(), segment.end(), IsControl)) {
      index.OneByteOff(segment, budget, add);
    }
    start = end + 1;
  }
}

// Each number's state over a record, by its position in SMSNo/DestNo.
struct Verdicts {
  explicit Verdicts(std::size_t size) : state(size, kNone), run(size, 0) {}
  static constexpr std::uint8_t kNone = 0, kSent = 1, kNotSent = 2, kUncertain = 3;
  std::vector<std::uint8_t> state;
  std::vector<std::uint32_t> run;
  std::vector<std::uint32_t> order;  // in the order first named

  void Set(std::size_t i, std::uint8_t verdict, std::uint32_t run_index) {
    if (state[i] == kNone) order.push_back(static_cast<std::uint32_t>(i));
    if (state[i] == kSent) return;  // sent stays sent
    state[i] = verdict;
    run[i] = run_index;
  }
};

// The runs a read names: their MsgIDs (0: not known) and the numbers their
// whole "=" lines name.
struct Runs {
  std::vector<std::string> names{std::string()};
  std::vector<long long> taken{0};
  std::uint32_t Of(std::string_view name) {
    for (std::uint32_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    names.emplace_back(name);
    taken.push_back(0);
    return static_cast<std::uint32_t>(names.size() - 1);
  }
};

// Reads a journal's text into `v` (see the header); false when its first
// line names another record.
enum class TRead { kRead, kForeign, kStopped };
TRead ReadJournalInto(std::string_view text, const RecordIndex& index, std::string_view list_name,
                      std::string_view record_id, Verdicts& v, Runs& runs, const std::stop_token& stop = {}) {
  std::uint32_t run = 0;
  bool ours = true;  // the lines under a head of another record are not
  bool first = true;
  // Lookups for damaged lines: enough for every number of a million with a
  // few hundred thousand to spare.
  long long budget = 20'000'000;
  for (std::size_t lines = 0; !text.empty(); ++lines) {
    if (lines % 4096 == 0 && stop.stop_requested()) return TRead::kStopped;
    const std::size_t end = text.find('\n');
    const bool has_end = end != std::string_view::npos;
    const std::string_view line = text.substr(0, has_end ? end : text.size());
    text.remove_prefix(has_end ? end + 1 : text.size());
    const bool first_line = std::exchange(first, false);
    if (line.empty() || (line.size() == 1 && line[0] == '\r')) continue;
    const std::optional<std::string_view> body = WholeBody(line, has_end);
    if (body && (*body)[0] == '#') {
      const std::optional<Head> head = ParseHead(*body);
      if (!head) {
        run = 0;
        continue;
      }
      const bool foreign = head->name != list_name || (!record_id.empty() && head->id != record_id);
      if (foreign && first_line) return TRead::kForeign;
      ours = !foreign;
      if (ours) run = runs.Of(head->msg_id);
      continue;
    }
    if (!ours) continue;
    if (body) {
      std::uint8_t verdict = Verdicts::kUncertain;
      switch ((*body)[0]) {
        case '=':
          verdict = Verdicts::kSent;
          break;
        case '-':
          verdict = Verdicts::kNotSent;
          break;
        case '+':
          break;
        default:
          continue;  // a whole line of no kind of ours names nothing
      }
      long long named = 0;
      ForEachItem(body->substr(1), [&](std::string_view n) {
        if (const long long i = index.Find(n); i >= 0) {
          v.Set(static_cast<std::size_t>(i), verdict, run);
          ++named;
        }
      });
      if (verdict == Verdicts::kSent) runs.taken[run] += named;
      continue;
    }
    // Damaged: whatever it may name is in doubt. Its first byte is its
    // kind, whatever became of it.
    DamagedNames(index, line.substr(1), !has_end, budget, [&](std::size_t i) { v.Set(i, Verdicts::kUncertain, run); });
  }
  return TRead::kRead;
}

// Calls `each` with every number of an SMSNo/DestNo-like value, as a view.
template <typename Each>
void ForEachRecordNumber(std::string_view text, const Each& each) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ';' && static_cast<unsigned char>(text[i]) > ' ') continue;
    if (i > start) each(text.substr(start, i - start));
    start = i + 1;
  }
}

// A send-list file's record, read once: every number's state by its
// position in SMSNo/DestNo (not sent unless SuccNo, UncertainNo or a
// journal says otherwise), the runs and their tallies. Changes are made in
// memory and written with one write of the file.
class RecordFile {
 public:
  explicit RecordFile(const std::string& path) : path_(path) {}
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // False when the file is missing, or the stop came first.
  bool Load(const std::stop_token& stop = {}) {
    std::error_code ec;
    if (!fs::is_regular_file(path_, ec)) return false;
    ini_.emplace(path_);
    smsno_ = ini_->ReadString("SMSNo", "DestNo", "");
    index_.emplace(RecordNumberViews(smsno_), stop);
    if (index_->Stopped()) return false;
    v_.emplace(index_->Size());
    succ_ = ini_->ReadString("SuccNo", "DestNo", "");
    ForEachRecordNumber(succ_, [&](std::string_view n) {
      if (const long long i = index_->Find(n); i >= 0) v_->state[static_cast<std::size_t>(i)] = Verdicts::kSent;
    });
    for (const std::string& key : ini_->ReadSection(kUncertainSection)) {
      const std::uint32_t run = runs_.Of(key == kUnknownRun ? std::string_view() : std::string_view(key));
      const std::string numbers = ini_->ReadString(kUncertainSection, key, "");
      ForEachRecordNumber(numbers, [&](std::string_view n) { Mark(n, Verdicts::kUncertain, run); });
    }
    for (const std::string& key : ini_->ReadSection(kTallySection)) {
      const std::string value = ini_->ReadString(kTallySection, key, "");
      TRunTally t{key, 0, 0};
      const std::size_t comma = value.find(',');
      t.Taken = std::max(0LL, std::atoll(value.substr(0, comma).c_str()));
      if (comma != std::string::npos) t.Pages = std::max(0, std::atoi(value.c_str() + comma + 1));
      tallies_.push_back(std::move(t));
    }
    return true;
  }
  bool Empty() const { return index_->Size() == 0; }

  // The journal a send left; nothing changes when its first line names
  // another record, or when the stop came first.
  TRead ApplyJournal(std::string_view text, std::string_view list_name, std::string_view record_id,
                     const std::stop_token& stop = {}) {
    Verdicts read(index_->Size());
    Runs runs;
    if (const TRead r = ReadJournalInto(text, *index_, list_name, record_id, read, runs, stop); r != TRead::kRead) {
      return r;
    }
    std::vector<std::uint32_t> run_of(runs.names.size());
    for (std::size_t r = 0; r < runs.names.size(); ++r) run_of[r] = runs_.Of(runs.names[r]);
    for (const std::uint32_t i : read.order) Mark(i, read.state[i], run_of[read.run[i]]);
    for (std::size_t r = 1; r < runs.names.size(); ++r) {
      AddTally({runs.names[r], runs.taken[r], 0});
    }
    return TRead::kRead;
  }
  // States the send itself knows.
  void Apply(const TJournalRead& states) {
    for (const std::string& n : states.Sent) {
      if (!Mark(n, Verdicts::kSent, 0)) extra_sent_.push_back(n);
    }
    for (const std::string& n : states.NotSent) Mark(n, Verdicts::kNotSent, 0);
    for (const TUncertainNumbers& run : states.Uncertain) {
      const std::uint32_t r = runs_.Of(run.MsgID);
      for (const std::string& n : run.Numbers) Mark(n, Verdicts::kUncertain, r);
    }
    for (const TRunTally& t : states.Tallies) AddTally(t);
  }
  // A run's uncertain numbers settled.
  void Settle(std::string_view msg_id, bool taken) {
    for (std::uint32_t r = 1; r < runs_.names.size(); ++r) {
      if (runs_.names[r] != msg_id) continue;
      for (std::size_t i = 0; i < index_->Size(); ++i) {
        if (v_->state[i] == Verdicts::kUncertain && v_->run[i] == r) {
          Mark(static_cast<std::uint32_t>(i), taken ? Verdicts::kSent : Verdicts::kNotSent, 0);
        }
      }
    }
  }

  // One write of the file; false, with the file as it was, when it fails.
  bool Save() {
    if (!ini_) return false;
    bool ok = true;
    if (!newly_sent_.empty() || !extra_sent_.empty()) {
      std::string joined = succ_;
      while (!joined.empty() && static_cast<unsigned char>(joined.back()) <= ' ') joined.pop_back();
      for (const std::uint32_t i : newly_sent_) AppendNumber(joined, index_->At(i));
      for (const std::string& n : extra_sent_) AppendNumber(joined, n);
      ini_->EraseSection("SuccNo");
      ok = ini_->WriteString("SuccNo", "DestNo", Trim(joined));
    }
    std::vector<std::string> lists(runs_.names.size());
    for (std::size_t i = 0; i < index_->Size(); ++i) {
      if (v_->state[i] == Verdicts::kUncertain && index_->First(i)) AppendNumber(lists[v_->run[i]], index_->At(i));
    }
    ini_->EraseSection(kUncertainSection);
    std::vector<TRunTally> kept;
    for (std::size_t r = 0; r < lists.size(); ++r) {
      if (lists[r].empty()) continue;
      const bool known = IsPlainKey(runs_.names[r]);
      ok = ini_->WriteString(kUncertainSection, known ? std::string_view(runs_.names[r]) : kUnknownRun, lists[r]) && ok;
    }
    // A tally serves the status query while its run has uncertain numbers,
    // and the run being written, which may have some yet.
    ini_->EraseSection(kTallySection);
    for (const TRunTally& t : tallies_) {
      const std::uint32_t r = runs_.Of(t.MsgID);
      const bool wanted = (r < lists.size() && !lists[r].empty()) || written_runs_.contains(t.MsgID);
      if (!wanted || !IsPlainKey(t.MsgID)) continue;
      ok = ini_->WriteString(kTallySection, t.MsgID, std::to_string(t.Taken) + "," + std::to_string(t.Pages)) && ok;
    }
    if (!ok) {
      ini_->Clear();
      return false;
    }
    if (!ini_->Flush()) return false;
    succ_ = ini_->ReadString("SuccNo", "DestNo", "");
    newly_sent_.clear();
    extra_sent_.clear();
    return true;
  }

  TSendListCounts Counts() const {
    TSendListCounts counts;
    for (std::size_t i = 0; i < index_->Size(); ++i) {
      if (!index_->First(i)) continue;
      const std::uint8_t s = v_->state[i];
      ++(s == Verdicts::kSent ? counts.Sent : s == Verdicts::kUncertain ? counts.Uncertain : counts.Unsent);
    }
    return counts;
  }

  TRecordNumbers Numbers() const {
    TRecordNumbers out;
    std::vector<std::size_t> slot(runs_.names.size(), SIZE_MAX);
    for (std::size_t i = 0; i < index_->Size(); ++i) {
      if (!index_->First(i)) continue;
      const std::string_view n = index_->At(i);
      switch (v_->state[i]) {
        case Verdicts::kSent:
          out.Sent.emplace_back(n);
          break;
        case Verdicts::kUncertain: {
          std::size_t& k = slot[v_->run[i]];
          if (k == SIZE_MAX) {
            k = out.Uncertain.size();
            out.Uncertain.push_back({runs_.names[v_->run[i]], {}});
            const auto t = std::find_if(tallies_.begin(), tallies_.end(),
                                        [&](const TRunTally& x) { return x.MsgID == runs_.names[v_->run[i]]; });
            out.Tallies.push_back(t == tallies_.end() ? TRunTally{runs_.names[v_->run[i]], 0, 0} : *t);
          }
          out.Uncertain[k].Numbers.emplace_back(n);
          break;
        }
        default:
          out.NotSent.emplace_back(n);
      }
    }
    return out;
  }

 private:
  static void AppendNumber(std::string& list, std::string_view n) {
    if (!list.empty()) list += ';';
    list += n;
  }

  bool Mark(std::string_view n, std::uint8_t verdict, std::uint32_t run) {
    const long long i = index_->Find(n);
    if (i < 0) return false;
    Mark(static_cast<std::uint32_t>(i), verdict, run);
    return true;
  }
  void Mark(std::uint32_t i, std::uint8_t verdict, std::uint32_t run) {
    std::uint8_t& state = v_->state[i];
    if (state == Verdicts::kSent) return;  // sent stays sent
    if (verdict == Verdicts::kSent) newly_sent_.push_back(i);
    state = verdict;
    v_->run[i] = run;
  }
  void AddTally(const TRunTally& t) {
    if (t.MsgID.empty()) return;
    written_runs_.insert(t.MsgID);
    const auto same = std::find_if(tallies_.begin(), tallies_.end(), [&](const auto& x) { return x.MsgID == t.MsgID; });
    if (same == tallies_.end()) {
      tallies_.push_back(t);
    } else {
      same->Taken += t.Taken;
      same->Pages = same->Pages > 0 && t.Pages > 0 ? std::max(same->Pages, t.Pages) : 0;
    }
  }

  std::string path_;
  std::optional<DataIni> ini_;
  std::string smsno_;  // the numbers the index views
  std::optional<RecordIndex> index_;
  std::optional<Verdicts> v_;
  std::string succ_;
  Runs runs_;
  std::vector<TRunTally> tallies_;
  std::unordered_set<std::string> written_runs_;  // runs whose tallies this change adds to
  std::vector<std::uint32_t> newly_sent_;
  std::vector<std::string> extra_sent_;  // sent numbers the record does not hold
};

// Loads the record file with the journal beside it read in; false when the
// file is missing or has no SMSNo/DestNo.
bool LoadRecord(const std::string& send_list, RecordFile& record) {
  if (!record.Load() || record.Empty()) return false;
  std::string text;
  if (platform::ReadWholeFile(SentJournalPath(send_list), text) == platform::FileRead::kOk) {
    record.ApplyJournal(text, NameOf(send_list), {});
  }
  return true;
}

std::string Cause(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "磁盘已满";
    case EISDIR:
      return "同名的文件夹占用了它的位置";
    case EACCES:
    case EPERM:
    case EROFS:
      return "文件夹不能写入";
    case ENAMETOOLONG:
      return "文件名太长";
    case EWOULDBLOCK:
      return kRecordBusyText;
    default:
      return "错误 " + std::to_string(error) + "（" + std::strerror(error) + "）";
  }
}

bool ReadFd(int fd, long long size, std::string& out) {
  out.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

// Whether `fd` is still the file the path names: a fold may have removed
// it between the open and the lock.
bool StillNamed(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Renames without replacing what the new name holds; false (errno EEXIST)
// when it is taken. A file system that cannot rename so gets a hard link.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Moves a journal of another record aside, never over an earlier one:
// ".refused", else ".refused.2" and on. False (errno set) when no name
// takes it.
bool MoveAside(const std::string& journal) {
  std::string aside = journal + std::string(kRefusedSuffix);
  for (int n = 2; n <= 1000; ++n) {
    if (RenameNoReplace(journal, aside)) {
      WriteErrorLog("发送记录: " + journal + " 记的是另一条发送记录的号码，不计入本记录，已改名为 " + aside);
      return true;
    }
    if (errno != EEXIST) break;
    aside = journal + std::string(kRefusedSuffix) + "." + std::to_string(n);
  }
  const int error = errno;
  WriteErrorLog("发送记录: " + journal + " 记的是另一条发送记录的号码，但无法改名（" + Cause(error) + "）");
  errno = error;
  return false;
}

}  // namespace

std::string SentJournalPath(const std::string& send_list) { return send_list + ".journal"; }

std::vector<std::string> SplitRecordNumbers(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ';' && static_cast<unsigned char>(text[i]) > ' ') continue;
    if (i > start) out.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

std::string JournalLine(char kind, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 11);
  line += kind;
  line += text;
  const std::string crc = CrcHex(line);
  line += '\t';
  line += crc;
  line += '\n';
  return line;
}

TJournalRead ReadJournalText(std::string_view text, const std::vector<std::string>& record_numbers,
                             std::string_view list_name, std::string_view record_id) {
  TJournalRead out;
  if (text.empty() || record_numbers.empty()) return out;
  const RecordIndex index(std::vector<std::string_view>(record_numbers.begin(), record_numbers.end()));
  Verdicts verdicts(record_numbers.size());
  Runs runs;
  if (ReadJournalInto(text, index, list_name, record_id, verdicts, runs) == TRead::kForeign) {
    out.Foreign = true;
    return out;
  }
  std::vector<std::size_t> run_slot(runs.names.size(), SIZE_MAX);
  for (const std::uint32_t i : verdicts.order) {
    const std::string n(index.At(i));
    switch (verdicts.state[i]) {
      case Verdicts::kSent:
        out.Sent.push_back(n);
        break;
      case Verdicts::kNotSent:
        out.NotSent.push_back(n);
        break;
      default: {
        std::size_t& slot = run_slot[verdicts.run[i]];
        if (slot == SIZE_MAX) {
          slot = out.Uncertain.size();
          out.Uncertain.push_back({runs.names[verdicts.run[i]], {}});
        }
        out.Uncertain[slot].Numbers.push_back(n);
      }
    }
  }
  for (std::size_t r = 1; r < runs.names.size(); ++r) {
    if (run_slot[r] != SIZE_MAX) out.Tallies.push_back({runs.names[r], runs.taken[r], 0});
  }
  return out;
}

long long TRecordNumbers::UncertainCount() const {
  long long n = 0;
  for (const TUncertainNumbers& run : Uncertain) n += static_cast<long long>(run.Numbers.size());
  return n;
}

std::optional<TRecordNumbers> ReadRecordNumbers(const std::string& send_list) {
  RecordFile record(send_list);
  if (!LoadRecord(send_list, record)) return std::nullopt;
  return record.Numbers();
}

std::optional<TSendListCounts> CountSendList(const std::string& send_list) {
  RecordFile record(send_list);
  if (!LoadRecord(send_list, record)) return std::nullopt;
  return record.Counts();
}

void WriteRecordCounts(db::Connection& db, std::string_view record_id, const TSendListCounts& counts) {
  db.Execute("update v_SMS_Send set cnt_Success = ?, cnt_Fail = ? where id = ?",
             {counts.Sent, counts.Unsent + counts.Uncertain, record_id});
}

bool FileNumberStates(const std::string& send_list, const TJournalRead& states) {
  if (states.Sent.empty() && states.NotSent.empty() && states.Uncertain.empty() && states.Tallies.empty()) return true;
  RecordFile record(send_list);
  if (!record.Load()) return true;  // no record to keep them in
  record.Apply(states);
  return record.Save();
}

TRunVerdict JudgeRun(bool known, long long post_num, const TRunTally& tally, long long uncertain) {
  if (!known) return TRunVerdict::kNotTaken;
  if (tally.Taken == 0) return TRunVerdict::kTaken;
  if (tally.Pages == 1 && post_num == tally.Taken) return TRunVerdict::kNotTaken;
  if (tally.Pages == 1 && post_num == tally.Taken + uncertain) return TRunVerdict::kTaken;
  return TRunVerdict::kUnknown;
}

bool SettleUncertainRun(const std::string& send_list, std::string_view msg_id, TRunVerdict verdict) {
  if (verdict == TRunVerdict::kUnknown || msg_id.empty()) return true;
  RecordFile record(send_list);
  if (!record.Load()) return false;
  record.Settle(msg_id, verdict == TRunVerdict::kTaken);
  return record.Save();
}

// ----------------------------------------------------------------- writer

TSentJournal::TSentJournal(std::string send_list, std::string record_id)
    : list_(std::move(send_list)), path_(SentJournalPath(list_)), record_id_(std::move(record_id)) {}

TSentJournal::~TSentJournal() {
  if (fd_ >= 0) ::close(fd_);
}

bool TSentJournal::Fail() {
  error_ = errno;
  return false;
}

bool TSentJournal::Lock() {
  if (fd_ >= 0) return true;
  busy_ = false;
  const fs::path folder = fs::path(path_).parent_path();
  if (!folder.empty()) platform::MakePrivateFolder(folder);
  // A fold elsewhere may remove the file between the open and the lock, and
  // a foreign journal is moved aside: either way the name is opened again,
  // a bounded number of times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    platform::UniqueFd fd(::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                                 platform::kPrivateFileMode));
    if (!fd) return Fail();
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      busy_ = errno == EWOULDBLOCK;
      return Fail();
    }
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0) return Fail();
    if (!S_ISREG(held.st_mode)) {
      errno = EISDIR;
      return Fail();
    }
    if (!StillNamed(fd.get(), path_)) continue;
    fd_ = fd.release();
    size_ = held.st_size;
    dirty_ = false;
    if (FoldLeftovers()) return true;
    const int error = error_;
    ::close(fd_);
    fd_ = -1;
    if (error != EAGAIN) {
      error_ = error;
      return false;
    }
  }
  errno = EAGAIN;
  return Fail();
}

// What a send that died left in the journal goes into the file. EAGAIN:
// the journal was another record's and went aside; open the name again.
bool TSentJournal::FoldLeftovers() {
  if (size_ == 0) return true;
  std::string text;
  if (!ReadFd(fd_, size_, text)) return Fail();
  RecordFile record(list_);
  if (record.Load() && !record.Empty()) {
    if (record.ApplyJournal(text, NameOf(list_), record_id_) == TRead::kForeign) {
      if (!MoveAside(path_)) return Fail();
      errno = EAGAIN;
      return Fail();
    }
    if (!record.Save()) {
      // The lines stay, and count, until the send has written their numbers.
      dirty_ = true;
      return true;
    }
  }
  if (::ftruncate(fd_, 0) != 0) return Fail();
  size_ = 0;
  return true;
}

bool TSentJournal::BeginRun(std::string_view msg_id) {
  if (fd_ < 0 && !Lock()) return false;
  msg_id_ = msg_id;
  return WriteWhole(JournalLine('#', record_id_ + "\t" + NameOf(list_) + "\t" + msg_id_));
}

bool TSentJournal::WriteWhole(std::string_view text) {
  const long long before = size_;
  for (std::string_view rest = text; !rest.empty();) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      const int error = errno;
      // A line cut short would be read as damaged: the journal goes back
      // to what it was.
      if (::ftruncate(fd_, static_cast<off_t>(before)) == 0) size_ = before;
      errno = error;
      return Fail();
    }
    size_ += n;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool TSentJournal::Append(char kind, std::string_view text) {
  if (fd_ < 0 && !BeginRun(msg_id_)) return false;
  // One write: the line is whole in the file, or not there.
  if (!WriteWhole(JournalLine(kind, text))) return false;
  dirty_ = true;
  return true;
}

bool TSentJournal::Submitting(std::string_view numbers) { return Append('+', numbers); }
bool TSentJournal::Taken(std::string_view numbers) { return Append('=', numbers); }
bool TSentJournal::NotSent(std::string_view numbers) { return Append('-', numbers); }

bool TSentJournal::Clear() {
  if (fd_ < 0 || !dirty_) return true;
  if (::ftruncate(fd_, 0) != 0) return Fail();
  size_ = 0;
  dirty_ = false;
  return WriteWhole(JournalLine('#', record_id_ + "\t" + NameOf(list_) + "\t" + msg_id_));
}

bool TSentJournal::RemoveIfEmpty() {
  if (dirty_) return false;
  if (fd_ >= 0) {
    ::unlink(path_.c_str());  // still held: no fold reads it meanwhile
    ::close(fd_);
    fd_ = -1;
  }
  return true;
}

bool TSentJournal::Sync() { return fd_ < 0 || ::fdatasync(fd_) == 0 || Fail(); }

std::string TSentJournal::Problem() const { return Cause(error_); }

// ----------------------------------------------------------------- folds

TFoldResult FoldSentJournal(const std::string& send_list, std::string_view record_id, db::Connection* db,
                            std::stop_token stop) {
  const std::string journal = SentJournalPath(send_list);
  platform::UniqueFd fd(::open(journal.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    if (errno == ENOENT) return {};
    WriteErrorLog("发送记录: 无法打开 " + journal + "（" + Cause(errno) + "）");
    return {TFoldOutcome::kFailed, std::nullopt};
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return {TFoldOutcome::kBusy, std::nullopt};
    return {TFoldOutcome::kFailed, std::nullopt};
  }
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return {TFoldOutcome::kFailed, std::nullopt};
  if (!StillNamed(fd.get(), journal)) return {};
  std::error_code ec;
  // Without its send-list file the record has nothing to resend.
  if (!fs::exists(send_list, ec)) {
    ::unlink(journal.c_str());
    return {};
  }
  std::string text;
  if (!ReadFd(fd.get(), held.st_size, text)) return {TFoldOutcome::kFailed, std::nullopt};
  if (stop.stop_requested()) return {TFoldOutcome::kStopped, std::nullopt};
  RecordFile record(send_list);
  if (!record.Load(stop)) {
    return {stop.stop_requested() ? TFoldOutcome::kStopped : TFoldOutcome::kFailed, std::nullopt};
  }
  switch (record.Empty() ? TRead::kRead : record.ApplyJournal(text, NameOf(send_list), record_id, stop)) {
    case TRead::kForeign:
      if (!MoveAside(journal)) return {TFoldOutcome::kFailed, std::nullopt};
      return {TFoldOutcome::kRefused, std::nullopt};
    case TRead::kStopped:
      return {TFoldOutcome::kStopped, std::nullopt};
    case TRead::kRead:
      break;
  }
  if (stop.stop_requested()) return {TFoldOutcome::kStopped, std::nullopt};
  if (!record.Save()) {
    WriteErrorLog("发送记录: 无法把 " + journal + " 的号码写入 " + send_list + "，发送记录暂留");
    return {TFoldOutcome::kFailed, std::nullopt};
  }
  TFoldResult result{TFoldOutcome::kFolded, std::nullopt};
  if (!record.Empty()) result.Counts = record.Counts();
  if (db && !record_id.empty() && result.Counts) {
    try {
      WriteRecordCounts(*db, record_id, *result.Counts);
    } catch (const std::exception& e) {
      WriteErrorLog("发送记录: 无法更新记录 " + std::string(record_id) + " 的号码数（" + e.what() + "），发送记录暂留");
      return {TFoldOutcome::kFailed, std::nullopt};
    }
  }
  ::unlink(journal.c_str());
  return result;
}

namespace {

// The record id that the journal's first line names; empty when none.
std::string HeadId(const std::string& journal) {
  std::string text;
  if (platform::ReadWholeFile(journal, text) != platform::FileRead::kOk) return {};
  const std::size_t end = text.find('\n');
  if (end == std::string::npos) return {};
  const std::optional<std::string_view> body = WholeBody(std::string_view(text).substr(0, end), true);
  if (!body || (*body)[0] != '#') return {};
  const std::optional<Head> head = ParseHead(*body);
  return head ? std::string(head->id) : std::string();
}

// The v_SMS_Send row whose Phone_file names `send_list`: the one the
// journal names when several do; empty when none does.
std::string RecordOf(db::Connection& db, const std::string& user_dir, const std::string& send_list,
                     const std::string& named) {
  // A record may name its file without the ".lst" that SendListPath adds.
  const std::string stem = fs::path(send_list).stem().string();
  std::vector<std::string> ids;
  db::Statement st = db.Prepare("select id, phone_file from v_sms_send where instr(phone_file, ?) > 0");
  st.Bind(1, stem);
  const TUserFiles files(user_dir);
  while (st.Step()) {
    if (files.SendListPath(st.Text(1)) == send_list) ids.push_back(st.Text(0));
  }
  if (std::find(ids.begin(), ids.end(), named) != ids.end()) return named;
  return ids.size() == 1 ? ids.front() : std::string();
}

}  // namespace

int FoldLeftJournals(db::Connection& db, const std::string& user_dir, std::stop_token stop) {
  std::error_code ec;
  std::vector<std::string> journals;
  for (fs::directory_iterator it(fs::path(user_dir) / "sms", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    if (path.ends_with(".journal") && it->is_regular_file(ec)) journals.push_back(path);
  }
  int folded = 0;
  for (const std::string& journal : journals) {
    if (stop.stop_requested()) break;
    const std::string send_list = journal.substr(0, journal.size() - std::string_view(".journal").size());
    try {
      const std::string id = RecordOf(db, user_dir, send_list, HeadId(journal));
      if (FoldSentJournal(send_list, id, id.empty() ? nullptr : &db, stop).Outcome == TFoldOutcome::kFolded) {
        ++folded;
      }
    } catch (const std::exception& e) {
      WriteErrorLog("发送记录: 启动时无法整理 " + journal + "（" + e.what() + "）");
    }
  }
  return folded;
}

}  // namespace quillon
