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
  const std::string_view crc = line.substr(tab + 1);
  if (!std::all_of(crc.begin(), crc.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return std::nullopt;
  }
  char expect[9];
  std::snprintf(expect, sizeof expect, "%08x", Crc(body));
  if (crc != std::string_view(expect, 8)) return std::nullopt;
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
// for those it may name.
class RecordIndex {
 public:
  explicit RecordIndex(const std::vector<std::string>& numbers) : numbers_(numbers) {
    index_.reserve(numbers.size());
    bool bytes[256] = {};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      index_.emplace(numbers[i], static_cast<std::uint32_t>(i));
      for (const char c : numbers[i]) bytes[static_cast<unsigned char>(c)] = true;
      if (numbers[i].size() < kMaxLength) lengths_[numbers[i].size()] = true;
    }
    for (int b = 0; b < 256; ++b) {
      if (bytes[b]) alphabet_ += static_cast<char>(b);
    }
  }
  // The first position of the number in the record; -1 when it holds none.
  long long Find(std::string_view n) const {
    const auto it = index_.find(n);
    return it == index_.end() ? -1 : static_cast<long long>(it->second);
  }
  const std::string& At(std::size_t i) const { return numbers_[i]; }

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
      sorted_.resize(numbers_.size());
      for (std::size_t i = 0; i < numbers_.size(); ++i) sorted_[i] = static_cast<std::uint32_t>(i);
      std::sort(sorted_.begin(), sorted_.end(),
                [this](std::uint32_t a, std::uint32_t b) { return numbers_[a] < numbers_[b]; });
    }
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), head,
                               [this](std::uint32_t i, std::string_view h) { return numbers_[i] < h; });
    for (; it != sorted_.end() && std::string_view(numbers_[*it]).starts_with(head); ++it) {
      if (numbers_[*it].size() > head.size()) add(*it);
    }
  }

 private:
  static constexpr std::size_t kMaxLength = 64;
  const std::vector<std::string>& numbers_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
  bool lengths_[kMaxLength] = {};
  std::string alphabet_;
  mutable std::vector<std::uint32_t> sorted_;
};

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

// Each number's verdict while a journal is read.
struct Verdicts {
  explicit Verdicts(std::size_t size) : state(size, 0), run(size, 0) {}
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

std::string Joined(const std::vector<std::string>& numbers) {
  std::size_t size = 0;
  for (const std::string& n : numbers) size += n.size() + 1;
  std::string out;
  out.reserve(size);
  for (const std::string& n : numbers) {
    if (!out.empty()) out += ';';
    out += n;
  }
  return out;
}

// The UncertainNo section of a send-list file.
std::vector<TUncertainNumbers> ReadUncertain(TFastIniFile& ini) {
  std::vector<TUncertainNumbers> out;
  for (const std::string& key : ini.ReadSection(kUncertainSection)) {
    TUncertainNumbers run;
    run.MsgID = key == kUnknownRun ? std::string() : key;
    run.Numbers = SplitRecordNumbers(ini.ReadString(kUncertainSection, key, ""));
    if (!run.Numbers.empty()) out.push_back(std::move(run));
  }
  return out;
}

// The RunTaken section: "<taken>,<pages>" under each run's MsgID.
std::vector<TRunTally> ReadTallies(TFastIniFile& ini) {
  std::vector<TRunTally> out;
  for (const std::string& key : ini.ReadSection(kTallySection)) {
    const std::string value = ini.ReadString(kTallySection, key, "");
    TRunTally t{key, 0, 0};
    const std::size_t comma = value.find(',');
    t.Taken = std::max(0LL, std::atoll(value.substr(0, comma).c_str()));
    if (comma != std::string::npos) t.Pages = std::max(0, std::atoi(value.c_str() + comma + 1));
    out.push_back(std::move(t));
  }
  return out;
}

// Adds `more` to `tallies`: taken numbers add up, the pages are known only
// while both sides know them.
void AddTallies(std::vector<TRunTally>& tallies, const std::vector<TRunTally>& more) {
  for (const TRunTally& t : more) {
    if (!IsPlainKey(t.MsgID)) continue;
    const auto same = std::find_if(tallies.begin(), tallies.end(), [&](const auto& x) { return x.MsgID == t.MsgID; });
    if (same == tallies.end()) {
      tallies.push_back(t);
    } else {
      same->Taken += t.Taken;
      same->Pages = same->Pages > 0 && t.Pages > 0 ? std::max(same->Pages, t.Pages) : 0;
    }
  }
}

// What the file's sections and the journal say together, number by number.
struct FileStates {
  std::vector<std::string> all;
  std::unordered_set<std::string_view> sent;
  std::unordered_map<std::string_view, std::string> uncertain;  // number -> run
  std::vector<std::string> succ;                                // backs `sent`
  std::vector<TUncertainNumbers> runs;                          // backs `uncertain`
  std::vector<TRunTally> tallies;
  TJournalRead journal;                                         // backs both
};

void Apply(FileStates& f, const TJournalRead& read) {
  for (const std::string& n : read.Sent) {
    f.sent.insert(n);
    f.uncertain.erase(n);
  }
  for (const std::string& n : read.NotSent) {
    if (!f.sent.contains(n)) f.uncertain.erase(n);
  }
  for (const TUncertainNumbers& run : read.Uncertain) {
    for (const std::string& n : run.Numbers) {
      if (!f.sent.contains(n)) f.uncertain.insert_or_assign(n, run.MsgID);
    }
  }
}

bool ReadFileStates(const std::string& send_list, FileStates& f) {
  std::error_code ec;
  if (!fs::is_regular_file(send_list, ec)) return false;
  {
    DataIni ini(send_list);
    f.all = SplitRecordNumbers(ini.ReadString("SMSNo", "DestNo", ""));
    f.succ = SplitRecordNumbers(ini.ReadString("SuccNo", "DestNo", ""));
    f.runs = ReadUncertain(ini);
    f.tallies = ReadTallies(ini);
  }
  f.sent.reserve(f.succ.size());
  for (const std::string& n : f.succ) f.sent.insert(n);
  for (const TUncertainNumbers& run : f.runs) {
    for (const std::string& n : run.Numbers) {
      if (!f.sent.contains(n)) f.uncertain.insert_or_assign(n, run.MsgID);
    }
  }
  std::string text;
  if (f.all.empty() || platform::ReadWholeFile(SentJournalPath(send_list), text) != platform::FileRead::kOk) {
    return true;
  }
  f.journal = ReadJournalText(text, f.all, NameOf(send_list));
  Apply(f, f.journal);
  AddTallies(f.tallies, f.journal.Tallies);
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
  const RecordIndex index(record_numbers);
  Verdicts verdicts(record_numbers.size());
  std::vector<std::string> runs{std::string()};  // run 0: not known
  std::vector<long long> taken{0};                // numbers each run's whole "=" lines name
  std::uint32_t run = 0;
  bool ours = true;  // the lines under a head of another record are not
  bool first = true;
  // Lookups for damaged lines: enough for every number of a million with a
  // few hundred thousand to spare.
  long long budget = 20'000'000;
  while (!text.empty()) {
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
      if (foreign && first_line) {
        out.Foreign = true;
        return out;
      }
      ours = !foreign;
      if (ours) {
        runs.emplace_back(head->msg_id);
        taken.push_back(0);
        run = static_cast<std::uint32_t>(runs.size() - 1);
      }
      continue;
    }
    if (!ours) continue;
    std::uint8_t verdict = Verdicts::kUncertain;
    if (body) {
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
          verdicts.Set(static_cast<std::size_t>(i), verdict, run);
          ++named;
        }
      });
      if (verdict == Verdicts::kSent) taken[run] += named;
      continue;
    }
    // Damaged: whatever it may name is in doubt. Its first byte is its
    // kind, whatever became of it.
    DamagedNames(index, line.substr(1), !has_end, budget,
                 [&](std::size_t i) { verdicts.Set(i, Verdicts::kUncertain, run); });
  }
  std::vector<std::size_t> run_slot(runs.size(), SIZE_MAX);
  for (const std::uint32_t i : verdicts.order) {
    const std::string& n = index.At(i);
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
          out.Uncertain.push_back({runs[verdicts.run[i]], {}});
        }
        out.Uncertain[slot].Numbers.push_back(n);
      }
    }
  }
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (run_slot[r] != SIZE_MAX && !runs[r].empty()) out.Tallies.push_back({runs[r], taken[r], 0});
  }
  return out;
}

long long TRecordNumbers::UncertainCount() const {
  long long n = 0;
  for (const TUncertainNumbers& run : Uncertain) n += static_cast<long long>(run.Numbers.size());
  return n;
}

std::optional<TRecordNumbers> ReadRecordNumbers(const std::string& send_list) {
  FileStates f;
  if (!ReadFileStates(send_list, f) || f.all.empty()) return std::nullopt;
  TRecordNumbers out;
  std::unordered_set<std::string_view> seen;
  seen.reserve(f.all.size());
  std::unordered_map<std::string_view, std::size_t> run_slot;
  for (const std::string& n : f.all) {
    if (!seen.insert(n).second) continue;
    if (f.sent.contains(n)) {
      out.Sent.push_back(n);
    } else if (const auto it = f.uncertain.find(n); it != f.uncertain.end()) {
      const auto [slot, added] = run_slot.emplace(it->second, out.Uncertain.size());
      if (added) out.Uncertain.push_back({it->second, {}});
      out.Uncertain[slot->second].Numbers.push_back(n);
    } else {
      out.NotSent.push_back(n);
    }
  }
  for (const TUncertainNumbers& run : out.Uncertain) {
    const auto t = std::find_if(f.tallies.begin(), f.tallies.end(), [&](const auto& x) { return x.MsgID == run.MsgID; });
    out.Tallies.push_back(t == f.tallies.end() ? TRunTally{run.MsgID, 0, 0} : *t);
  }
  return out;
}

std::optional<TSendListCounts> CountSendList(const std::string& send_list) {
  FileStates f;
  if (!ReadFileStates(send_list, f) || f.all.empty()) return std::nullopt;
  TSendListCounts counts;
  std::unordered_set<std::string_view> seen;
  seen.reserve(f.all.size());
  for (const std::string& n : f.all) {
    if (!seen.insert(n).second) continue;
    ++(f.sent.contains(n) ? counts.Sent : f.uncertain.contains(n) ? counts.Uncertain : counts.Unsent);
  }
  return counts;
}

void WriteRecordCounts(db::Connection& db, std::string_view record_id, const TSendListCounts& counts) {
  db.Execute("update v_SMS_Send set cnt_Success = ?, cnt_Fail = ? where id = ?",
             {counts.Sent, counts.Unsent + counts.Uncertain, record_id});
}

bool FileNumberStates(const std::string& send_list, const TJournalRead& states) {
  if (states.Sent.empty() && states.NotSent.empty() && states.Uncertain.empty() && states.Tallies.empty()) return true;
  DataIni ini(send_list);
  std::unordered_set<std::string> succ;
  const std::string old_succ = ini.ReadString("SuccNo", "DestNo", "");
  for (std::string& n : SplitRecordNumbers(old_succ)) succ.insert(std::move(n));
  std::vector<std::string> added;
  for (const std::string& n : states.Sent) {
    if (succ.insert(n).second) added.push_back(n);
  }
  // The runs' uncertain numbers, older ones first, the newest verdict last.
  std::vector<TUncertainNumbers> runs = ReadUncertain(ini);
  std::unordered_set<std::string_view> settled;
  for (const std::string& n : states.NotSent) settled.insert(n);
  for (const TUncertainNumbers& run : states.Uncertain) {
    for (const std::string& n : run.Numbers) settled.insert(n);
  }
  for (TUncertainNumbers& run : runs) {
    std::erase_if(run.Numbers, [&](const std::string& n) { return succ.contains(n) || settled.contains(n); });
  }
  for (const TUncertainNumbers& run : states.Uncertain) {
    TUncertainNumbers kept{run.MsgID, {}};
    for (const std::string& n : run.Numbers) {
      if (!succ.contains(n)) kept.Numbers.push_back(n);
    }
    const auto same = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.MsgID == run.MsgID; });
    if (same == runs.end()) {
      runs.push_back(std::move(kept));
    } else {
      same->Numbers.insert(same->Numbers.end(), kept.Numbers.begin(), kept.Numbers.end());
    }
  }
  std::vector<TRunTally> tallies = ReadTallies(ini);
  AddTallies(tallies, states.Tallies);
  // A tally serves the status query while its run has uncertain numbers,
  // and the run being written, which may have some yet.
  std::erase_if(tallies, [&](const TRunTally& t) {
    return std::none_of(runs.begin(), runs.end(), [&](const auto& r) { return r.MsgID == t.MsgID && !r.Numbers.empty(); }) &&
           std::none_of(states.Tallies.begin(), states.Tallies.end(), [&](const auto& x) { return x.MsgID == t.MsgID; });
  });
  bool ok = true;
  if (!added.empty()) {
    std::string joined = old_succ;
    if (!Trim(joined).empty()) joined += ';';
    joined += Joined(added);
    ini.EraseSection("SuccNo");
    ok = ini.WriteString("SuccNo", "DestNo", Trim(joined));
  }
  ini.EraseSection(kUncertainSection);
  for (const TUncertainNumbers& run : runs) {
    if (run.Numbers.empty()) continue;
    const bool known = IsPlainKey(run.MsgID);
    ok = ini.WriteString(kUncertainSection, known ? std::string_view(run.MsgID) : kUnknownRun, Joined(run.Numbers)) &&
         ok;
  }
  ini.EraseSection(kTallySection);
  for (const TRunTally& t : tallies) {
    ok = ini.WriteString(kTallySection, t.MsgID, std::to_string(t.Taken) + "," + std::to_string(t.Pages)) && ok;
  }
  if (!ok) {
    ini.Clear();
    return false;
  }
  return ini.Flush();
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
  std::vector<TUncertainNumbers> runs;
  {
    DataIni ini(send_list);
    runs = ReadUncertain(ini);
  }
  const auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.MsgID == msg_id; });
  if (run == runs.end()) return true;
  TJournalRead states;
  (verdict == TRunVerdict::kTaken ? states.Sent : states.NotSent) = std::move(run->Numbers);
  return FileNumberStates(send_list, states);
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
  std::vector<std::string> all;
  {
    std::error_code ec;
    if (fs::is_regular_file(list_, ec)) all = SplitRecordNumbers(DataIni(list_).ReadString("SMSNo", "DestNo", ""));
  }
  const TJournalRead read = ReadJournalText(text, all, NameOf(list_), record_id_);
  if (read.Foreign) {
    if (!MoveAside(path_)) return Fail();
    errno = EAGAIN;
    return Fail();
  }
  if (!FileNumberStates(list_, read)) {
    // The lines stay, and count, until the send has written their numbers.
    dirty_ = true;
    return true;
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
  std::vector<std::string> all = SplitRecordNumbers(DataIni(send_list).ReadString("SMSNo", "DestNo", ""));
  if (stop.stop_requested()) return {TFoldOutcome::kStopped, std::nullopt};
  const TJournalRead read = ReadJournalText(text, all, NameOf(send_list), record_id);
  if (read.Foreign) {
    if (!MoveAside(journal)) return {TFoldOutcome::kFailed, std::nullopt};
    return {TFoldOutcome::kRefused, std::nullopt};
  }
  if (stop.stop_requested()) return {TFoldOutcome::kStopped, std::nullopt};
  if (!FileNumberStates(send_list, read)) {
    WriteErrorLog("发送记录: 无法把 " + journal + " 的号码写入 " + send_list + "，发送记录暂留");
    return {TFoldOutcome::kFailed, std::nullopt};
  }
  TFoldResult result{TFoldOutcome::kFolded, CountSendList(send_list)};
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
