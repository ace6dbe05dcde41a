#include "core/db/sent_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

bool HasControl(std::string_view s) { return std::any_of(s.begin(), s.end(), IsControl); }

std::string WithoutControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (!IsControl(c)) out += c;
  }
  return out;
}

std::string NameOf(const std::string& send_list) { return fs::path(send_list).filename().string(); }

// An ini object for data: values are taken whole, a ";" in them is data.
class DataIni : public TFastIniFile {
 public:
  explicit DataIni(const std::string& path) : TFastIniFile(path) { SetStripComments(false); }
};

// The record's numbers, looked up whole, and, for a damaged number of a
// journal, scanned for those it may name.
class RecordIndex {
 public:
  explicit RecordIndex(const std::vector<std::string>& numbers) : numbers_(numbers) {
    whole_.reserve(numbers.size());
    for (const std::string& n : numbers) whole_.insert(n);
  }
  bool Holds(std::string_view n) const { return whole_.contains(n); }

  // The numbers a journal's number `token` may name (see the header).
  template <typename Add>
  void Resolve(std::string_view token, bool cut, const Add& add) const {
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    if (token.empty()) return;
    if (const auto it = whole_.find(token); it != whole_.end()) {
      add(*it);
      if (!cut) return;
    }
    // Damage that runs to the end, like a cut, leaves only the number's head.
    std::size_t end = token.size();
    while (end > 0 && IsControl(token[end - 1])) --end;
    const bool open_end = cut || end < token.size();
    if (!open_end && !HasControl(token)) return;  // a number of no record here
    if (const auto it = whole_.find(WithoutControls(token)); it != whole_.end()) add(*it);
    if (HasControl(token)) {
      for (const std::string& n : numbers_) {
        if (n.size() != token.size()) continue;
        bool fits = true;
        for (std::size_t i = 0; fits && i < n.size(); ++i) fits = IsControl(token[i]) || token[i] == n[i];
        if (fits) add(n);
      }
    }
    const std::string head = WithoutControls(token.substr(0, end));
    if (open_end && !head.empty()) {
      for (const std::string& n : numbers_) {
        if (n.size() > head.size() && std::string_view(n).starts_with(head)) add(n);
      }
    }
  }

 private:
  const std::vector<std::string>& numbers_;
  std::unordered_set<std::string_view> whole_;
};

// A "#" line: the record's id and its send-list file's name; nullopt when
// it is damaged.
struct Header {
  std::string_view id, name;
};
std::optional<Header> ParseHeader(std::string_view line) {
  line.remove_prefix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  Header h{line.substr(0, tab), line.substr(tab + 1)};
  if (HasControl(h.id) || HasControl(h.name) || h.name.empty()) return std::nullopt;
  return h;
}

std::string HeaderLine(const std::string& record_id, const std::string& send_list) {
  return "#" + record_id + "\t" + NameOf(send_list) + "\n";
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
    default:
      return "错误 " + std::to_string(error);
  }
}

// What a journal's text adds to SuccNo/DestNo.
struct Folded {
  bool foreign = false;
  bool written = true;
  std::vector<std::string> numbers;  // those SuccNo lacked, joined into it when `written`
};

Folded FoldText(const std::string& send_list, std::string_view text, std::string_view record_id) {
  Folded out;
  std::error_code ec;
  if (text.empty() || !fs::exists(send_list, ec)) return out;
  std::vector<std::string> record;
  std::unordered_set<std::string> sent;
  {
    DataIni ini(send_list);
    record = SplitRecordNumbers(ini.ReadString("SMSNo", "DestNo", ""));
    // As the readers of the sent numbers take SuccNo: its items between ";".
    const std::string succ = ini.ReadString("SuccNo", "DestNo", "");
    for (std::size_t start = 0; start <= succ.size();) {
      const std::size_t end = std::min(succ.find(';', start), succ.size());
      sent.emplace(Trim(std::string_view(succ).substr(start, end - start)));
      start = end + 1;
    }
  }
  TJournalRead read = ReadJournalText(text, record, NameOf(send_list), record_id);
  out.foreign = read.Foreign;
  for (std::string& n : read.Sent) {
    if (!sent.contains(n)) out.numbers.push_back(std::move(n));
  }
  if (out.numbers.empty()) return out;
  std::string joined;
  for (const std::string& n : out.numbers) {
    if (!joined.empty()) joined += ';';
    joined += n;
  }
  out.written = AppendIniList(send_list, "SuccNo", "DestNo", joined);
  return out;
}

void MoveAside(const std::string& journal) {
  const std::string aside = journal + std::string(kRefusedSuffix);
  WriteErrorLog("发送记录: " + journal + " 记的是另一条发送记录的号码，不计入本记录，已改名为 " + aside);
  ::rename(journal.c_str(), aside.c_str());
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

TJournalRead ReadJournalText(std::string_view text, const std::vector<std::string>& record_numbers,
                             std::string_view list_name, std::string_view record_id) {
  TJournalRead out;
  if (text.empty()) return out;
  const RecordIndex index(record_numbers);
  struct Step {
    std::string_view text;
    std::vector<std::string_view> numbers;
    bool live = true;
  };
  std::vector<Step> steps;
  int last_plus = -1;  // the "+" line right above, which a "-" line may take back
  bool ours = true;    // the lines under a "#" line of another record are not
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const bool cut = end == std::string_view::npos;
    std::string_view line = text.substr(0, cut ? text.size() : end);
    text.remove_prefix(cut ? text.size() : end + 1);
    const bool first_line = std::exchange(first, false);
    if (line.empty() || (line.size() == 1 && line[0] == '\r')) {
      last_plus = -1;
      continue;
    }
    if (line[0] == '#') {
      last_plus = -1;
      const std::optional<Header> header = cut ? std::nullopt : ParseHeader(line);
      // A damaged "#" line names no record: the lines under it count.
      const bool foreign =
          header && (header->name != list_name || (!record_id.empty() && header->id != record_id));
      if (foreign && first_line) {
        out.Foreign = true;
        return out;
      }
      ours = !foreign;
      continue;
    }
    if (!ours) continue;
    if (line[0] == '-') {
      if (!cut && last_plus >= 0 && steps[static_cast<std::size_t>(last_plus)].text == line.substr(1)) {
        steps[static_cast<std::size_t>(last_plus)].live = false;
      }
      last_plus = -1;
      continue;
    }
    Step step;
    std::string_view rest = line;
    if (line[0] == '+') {
      rest.remove_prefix(1);
    } else {
      // The kind byte is damaged: whatever it was, the step counts as sent.
      while (!rest.empty() && (IsControl(rest.front()) || rest.front() == '+' || rest.front() == '-')) {
        rest.remove_prefix(1);
      }
    }
    step.text = rest;
    // The CR of CR LF line ends is no damage of the last number.
    if (!cut && rest.ends_with('\r')) rest.remove_suffix(1);
    const auto add = [&](std::string_view n) { step.numbers.push_back(n); };
    std::size_t start = 0;
    while (start <= rest.size()) {
      std::size_t stop = rest.find(';', start);
      const bool last = stop == std::string_view::npos;
      if (last) stop = rest.size();
      const std::string_view token = rest.substr(start, stop - start);
      index.Resolve(token, cut && last, add);
      // A kind byte that another byte replaced, or none: the first number
      // may begin with it, or after it.
      if (start == 0 && line[0] != '+' && !token.empty()) index.Resolve(token.substr(1), cut && last, add);
      start = stop + 1;
    }
    steps.push_back(std::move(step));
    last_plus = line[0] == '+' && !cut ? static_cast<int>(steps.size()) - 1 : -1;
  }
  std::unordered_set<std::string_view> seen;
  for (const Step& step : steps) {
    if (!step.live) continue;
    for (std::string_view n : step.numbers) {
      if (seen.insert(n).second) out.Sent.emplace_back(n);
    }
  }
  return out;
}

TJournalRead ReadSentJournal(const std::string& send_list, const std::vector<std::string>& record_numbers,
                             std::string_view record_id) {
  std::string text;
  if (platform::ReadWholeFile(SentJournalPath(send_list), text) != platform::FileRead::kOk) return {};
  return ReadJournalText(text, record_numbers, NameOf(send_list), record_id);
}

std::optional<TSendListCounts> CountSendList(const std::string& send_list) {
  std::error_code ec;
  if (!fs::exists(send_list, ec)) return std::nullopt;
  std::vector<std::string> record;
  std::unordered_set<std::string> sent;
  {
    DataIni ini(send_list);
    record = SplitRecordNumbers(ini.ReadString("SMSNo", "DestNo", ""));
    for (std::string_view n : SplitRecordNumbers(ini.ReadString("SuccNo", "DestNo", ""))) sent.emplace(n);
  }
  if (record.empty()) return std::nullopt;
  for (std::string& n : ReadSentJournal(send_list, record).Sent) sent.insert(std::move(n));
  TSendListCounts counts;
  for (const std::string& n : record) ++(sent.contains(n) ? counts.Sent : counts.Unsent);
  return counts;
}

void WriteRecordCounts(db::Connection& db, std::string_view record_id, const TSendListCounts& counts) {
  db.Execute("update v_SMS_Send set cnt_Success = ?, cnt_Fail = ? where id = ?",
             {counts.Sent, counts.Unsent, record_id});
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

bool TSentJournal::Open(std::vector<std::string>& unfiled) {
  if (fd_ >= 0) return true;
  const fs::path folder = fs::path(path_).parent_path();
  if (!folder.empty()) platform::MakePrivateFolder(folder);
  for (int attempt = 0;; ++attempt) {
    platform::UniqueFd fd(::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                                 platform::kPrivateFileMode));
    if (!fd) return Fail();
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return Fail();
    }
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0) return Fail();
    if (!S_ISREG(held.st_mode)) {
      errno = EISDIR;
      return Fail();
    }
    if (StillNamed(fd.get(), path_)) {
      fd_ = fd.release();
      size_ = held.st_size;
      break;
    }
    if (attempt == 100) {
      errno = EAGAIN;
      return Fail();
    }
  }
  dirty_ = false;
  if (size_ > 0) {
    std::string text;
    if (!ReadFd(fd_, size_, text)) return Fail();
    Folded folded = FoldText(list_, text, record_id_);
    if (folded.foreign) {
      MoveAside(path_);
      ::close(fd_);
      fd_ = -1;
      return Open(unfiled);
    }
    if (!folded.written) {
      // The lines stay until the send has written their numbers.
      unfiled = std::move(folded.numbers);
      dirty_ = true;
    } else if (::ftruncate(fd_, 0) == 0) {
      size_ = 0;
    } else {
      return Fail();
    }
  }
  return WriteWhole(HeaderLine(record_id_, list_));
}

bool TSentJournal::WriteWhole(std::string_view text) {
  const long long before = size_;
  for (std::string_view rest = text; !rest.empty();) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      const int error = errno;
      // A line cut short would count as sent: the journal goes back to
      // what it was.
      if (::ftruncate(fd_, static_cast<off_t>(before)) == 0) size_ = before;
      errno = error;
      return Fail();
    }
    size_ += n;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool TSentJournal::Append(char kind, std::string_view numbers) {
  if (fd_ < 0) {
    std::vector<std::string> unfiled;
    if (!Open(unfiled)) return false;
  }
  std::string line;
  line.reserve(numbers.size() + 2);
  line += kind;
  line += numbers;
  line += '\n';
  // One write: the line is whole in the file, or not there.
  if (!WriteWhole(line)) return false;
  dirty_ = true;
  return true;
}

bool TSentJournal::Submitting(std::string_view numbers) { return Append('+', numbers); }
bool TSentJournal::Refused(std::string_view numbers) { return Append('-', numbers); }

bool TSentJournal::Clear() {
  if (fd_ < 0 || !dirty_) return true;
  if (::ftruncate(fd_, 0) != 0) return Fail();
  size_ = 0;
  dirty_ = false;
  return WriteWhole(HeaderLine(record_id_, list_));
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

TFoldResult FoldSentJournal(const std::string& send_list, std::string_view record_id, db::Connection* db) {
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
  const Folded folded = FoldText(send_list, text, record_id);
  if (folded.foreign) {
    MoveAside(journal);
    return {TFoldOutcome::kRefused, std::nullopt};
  }
  if (!folded.written) {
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
std::string HeaderId(const std::string& journal) {
  std::string text;
  if (platform::ReadWholeFile(journal, text) != platform::FileRead::kOk) return {};
  const std::size_t end = text.find('\n');
  if (end == std::string::npos || !text.starts_with('#')) return {};
  const std::optional<Header> header = ParseHeader(std::string_view(text).substr(0, end));
  return header ? std::string(header->id) : std::string();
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
      const std::string id = RecordOf(db, user_dir, send_list, HeaderId(journal));
      if (FoldSentJournal(send_list, id, id.empty() ? nullptr : &db).Outcome == TFoldOutcome::kFolded) ++folded;
    } catch (const std::exception& e) {
      WriteErrorLog("发送记录: 启动时无法整理 " + journal + "（" + e.what() + "）");
    }
  }
  return folded;
}

}  // namespace quillon
