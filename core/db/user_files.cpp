/*
 * Reads and writes the plain files in a user's folder: the login history with saved passwords,
 * Config.ini, SMSStatus.ini, send-list files and MMS task lists, plus general ini helpers. Most
 * functions open a DataIni on the path, change it and flush it. Functions that rewrite a whole
 * section erase it first and finish with SaveOrDiscard, so a refused write leaves the file
 * unchanged. Passwords are enciphered by shifting each byte with a key made from the server
 * settings, and are stored as binary streams under the login name.
 */
#include "core/db/user_files.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <filesystem>
#include <unordered_set>

#include "core/config/fast_ini_file.h"
#include "core/config/status_names.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/customer_table.h"
#include "core/db/sent_journal.h"
#include "kzcommon/stream.h"
#include "platform/file_io.h"
#include "platform/private_file.h"

namespace quillon {
namespace fs = std::filesystem;

namespace {

// The section that holds the login list, the last login and the saved passwords.
constexpr std::string_view kLogin = "SMSLogin";
constexpr const char* kCrLf = "\r\n";

bool FileExists(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be checked count as missing instead of
  // throwing.
  return fs::exists(path, ec);
}

// Every file here is the user's own data (numbers, names, remembered
// passwords): its folder is the user's alone, and so is a new file.
void EnsureFolder(const std::string& file) {
  fs::path parent = fs::path(file).parent_path();
  // A bare file name has an empty parent, so no folder is made for it.
  if (!parent.empty()) platform::MakePrivateFolder(parent);
}

// An ini object for data: values are taken whole, a ";" in them is data.
class DataIni : public TFastIniFile {
 public:
  explicit DataIni(const std::string& path) : TFastIniFile(path) {
    SetStripComments(false);
    SetNewFileMode(platform::kPrivateFileMode);
  }
};

// Join({"a","b"}, ",") gives "a,b", and an empty list gives "".
std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Keys of the history list itself: "Count", "His" and the numbers of the
// list. A password is never stored under one of them.
bool IsHistoryListKey(std::string_view name) {
  // "Count", "his", "7" and "9999" are list keys, while "12345" is not and can be a login name.
  return EqualsIgnoringAsciiCase(name, "Count") || EqualsIgnoringAsciiCase(name, "His") ||
         (IsDigits(name) && name.size() <= 4);
}

// Writes what the object changed, or, when one of its writes was refused,
// nothing at all: a write never removes what it cannot put back (the
// object would write the rest when it goes).
bool SaveOrDiscard(TFastIniFile& ini, bool ok) {
  // When every write succeeded, the result of the flush decides the return value.
  if (ok) return ini.Flush();
  ini.Clear();
  return false;
}

// On first use the file is created with an empty list (Count "0", His "").
bool EnsureHistory(const std::string& path) { return FileExists(path) || InitHistoryIni(path); }

// The section rewritten with its one key: the old value, "," and the numbers
// joined with "," (just the numbers when it was empty).
bool AppendNumbers(TFastIniFile& ini, std::string_view section, std::string_view key,
                   const std::vector<std::string>& numbers) {
  std::string old = ini.ReadString(section, key, "");
  std::string joined = Join(numbers, ",");
  // With an old value "1,2" and the numbers {"3","4"} the result is "1,2,3,4". Erasing the section
  // drops its other keys, which is why AppendUncertainNumbers writes MsgID again afterwards.
  std::string value = old.empty() ? joined : old + "," + joined;
  ini.EraseSection(section);
  return ini.WriteString(section, key, value);
}

}  // namespace

// ----------------------------------------------------------------- cipher

std::string MakeCipherKey(std::string_view seed, double factor) {
  std::string key;
  key.reserve(seed.size());
  // nearbyint follows the rounding mode, which is ties-to-even unless
  // someone changed it; make sure.
  int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  for (unsigned char c : seed) {
    // Each seed byte is scaled and rounded, then folded into 0..255. With factor 2.5, byte 100
    // gives 250 and byte 101 gives 252.5, which rounds to 252 (ties to even). Byte 200 gives 500,
    // which becomes 244. A negative product such as -10 becomes 246 through the +256 step.
    auto v = static_cast<long long>(std::nearbyint(c * factor));
    key += static_cast<char>(((v % 256) + 256) % 256);
  }
  // Restoring the mode keeps the caller's floating-point environment as it was.
  std::fesetround(saved);
  return key;
}

std::string MakeCipherKey(const TServerSettings& settings) {
  return MakeCipherKey(settings.PasswordCipherSeed, settings.PasswordCipherFactor);
}

namespace {
std::string ShiftText(std::string_view text, std::string_view key, int direction) {
  std::string out(text);
  if (key.empty()) return out;
  for (size_t i = 0; i < out.size(); ++i) {
    // Text byte i uses key byte (i+1) mod key size. With a 2-byte key, byte 0 uses key[1] and byte
    // 1 uses key[0]. Both operands are 0..255, so adding 256 keeps the sum non-negative when
    // direction is -1, and DecipherText exactly undoes EncipherText with the same key.
    int k = static_cast<unsigned char>(key[(i + 1) % key.size()]);
    out[i] = static_cast<char>((static_cast<unsigned char>(out[i]) + direction * k + 256) % 256);
  }
  return out;
}
}  // namespace

std::string EncipherText(std::string_view text, std::string_view key) { return ShiftText(text, key, 1); }
std::string DecipherText(std::string_view text, std::string_view key) { return ShiftText(text, key, -1); }

// ----------------------------------------------------------------- login history

bool InitHistoryIni(const std::string& path) {
  EnsureFolder(path);
  DataIni ini(path);
  // The second write runs only if the first succeeded. The flush still happens, but the result is
  // then false.
  bool ok = ini.WriteString(kLogin, "Count", "0") && ini.WriteString(kLogin, "His", "");
  return ini.Flush() && ok;
}

TLoginHistory ReadHistory(const std::string& path) {
  EnsureHistory(path);
  DataIni ini(path);
  TLoginHistory out;
  // Every name has a line of its own, so the section's lines bound the
  // list; a damaged count would otherwise make it as long as it says.
  const std::size_t lines = ini.ReadSection(kLogin).size();
  // A count of "50" in a section of 5 lines gives 5 names. A Count that is not a number gives 0.
  const int count = static_cast<int>(std::min<long long>(ToIntDef(ini.ReadString(kLogin, "Count", ""), 0),
                                                         static_cast<long long>(lines)));
  out.LastLogin = ini.ReadString(kLogin, "His", "");
  for (int i = 1; i <= count; ++i) out.Names.push_back(ini.ReadString(kLogin, std::to_string(i), ""));
  return out;
}

bool WriteHistory(const std::string& path, const std::string& last_login, const std::vector<std::string>& names) {
  // Creating the file first means the section read below always comes from a file that exists.
  if (!EnsureHistory(path)) return false;
  DataIni ini(path);
  // Passwords are keyed by login name; they outlive the rewrite of the list.
  std::vector<std::pair<std::string, std::string>> passwords;
  for (const auto& key : ini.ReadSection(kLogin)) {
    // A line without a name holds no password, and writing it back under
    // the empty name would erase the whole section.
    if (!key.empty() && !IsHistoryListKey(key)) passwords.emplace_back(key, ini.ReadString(kLogin, key, ""));
  }
  // The passwords were collected before this erase. They are written back under their own names
  // after the new list.
  ini.EraseSection(kLogin);
  bool ok = ini.WriteString(kLogin, "His", last_login);
  // An empty list becomes a list of one, the last login.
  if (names.empty()) {
    ok = ini.WriteString(kLogin, "Count", "1") && ini.WriteString(kLogin, "1", last_login) && ok;
  } else {
    ok = ini.WriteString(kLogin, "Count", std::to_string(names.size())) && ok;
    // The write comes before `&& ok`, so every write is attempted even after one fails, and `ok`
    // ends false if any of them failed.
    for (size_t i = 0; i < names.size(); ++i) ok = ini.WriteString(kLogin, std::to_string(i + 1), names[i]) && ok;
  }
  for (const auto& [name, value] : passwords) ok = ini.WriteString(kLogin, name, value) && ok;
  return SaveOrDiscard(ini, ok);
}

std::string ReadSavedPassword(const std::string& path, std::string_view login_name) {
  EnsureHistory(path);
  // A list key never holds a password, so asking for one returns empty without reading the value.
  if (IsHistoryListKey(login_name)) return {};
  DataIni ini(path);
  // Hex is how passwords are stored; anything else is taken as the raw
  // enciphered bytes an older file may hold.
  kz::MemoryStream bytes;
  // The returned bytes are still enciphered. DecipherText with the matching key recovers the
  // password.
  if (ini.ReadBinaryStream(kLogin, login_name, bytes) > 0) return bytes.TakeBytes();
  return ini.ReadString(kLogin, login_name, "");
}

bool SaveLoginPassword(const std::string& path, std::string_view login_name, std::string_view password,
                       std::string_view key) {
  // An empty password counts as success, and any password already stored for the name is kept.
  if (password.empty()) return true;
  // An empty name or a list key would clash with the list's own lines, so it is refused before the
  // file is touched.
  if (login_name.empty() || IsHistoryListKey(login_name) || !EnsureHistory(path)) return false;
  DataIni ini(path);
  kz::MemoryStream cipher(EncipherText(password, key));
  bool ok = ini.WriteBinaryStream(kLogin, login_name, cipher);
  return ini.Flush() && ok;
}

bool DeleteSavedPassword(const std::string& path, std::string_view login_name) {
  if (login_name.empty() || IsHistoryListKey(login_name)) return false;
  // A missing file has nothing to delete, so this succeeds without creating the file.
  if (!FileExists(path)) return true;
  DataIni ini(path);
  ini.DeleteKey(kLogin, login_name);
  return ini.Flush();
}

// ----------------------------------------------------------------- generic ini access

std::string ReadIniString(const std::string& file, std::string_view section, std::string_view key) {
  // A missing file reads as "" and is not created.
  if (!FileExists(file)) return {};
  DataIni ini(file);
  return ini.ReadString(section, key, "");
}

bool WriteIniSection(const std::string& file, std::string_view section, std::string_view key, std::string_view mode,
                     std::string_view value) {
  std::string stored;
  // In mode "0" every line of the value is followed by ";", so the lines "a" and "b" are stored as
  // "a;b;". Any other mode stores the value unchanged.
  if (mode == "0") {
    for (std::string_view line : SplitTextLines(value)) {
      stored.append(line);
      stored += ';';
    }
  } else {
    stored = std::string(value);
  }
  EnsureFolder(file);
  DataIni ini(file);
  // The section is erased first, so the key ends up as its only entry.
  ini.EraseSection(section);
  bool ok = ini.WriteString(section, key, stored);
  return SaveOrDiscard(ini, ok);
}

bool AppendIniList(const std::string& file, std::string_view section, std::string_view key, std::string_view items) {
  EnsureFolder(file);
  DataIni ini(file);
  // A stored "x;y" with items "z" gives "x;y;z", and an empty stored value gives just the items.
  // The result is trimmed before it is written.
  std::string joined = ini.ReadString(section, key, "");
  if (!joined.empty()) joined += ';';
  joined += items;
  ini.EraseSection(section);
  bool ok = ini.WriteString(section, key, Trim(joined));
  return SaveOrDiscard(ini, ok);
}

bool WriteIniValue(const std::string& file, std::string_view section, std::string_view key, std::string_view value) {
  EnsureFolder(file);
  DataIni ini(file);
  // The section is not erased, so other keys survive. The flush happens even when the write was
  // refused.
  bool ok = ini.WriteString(section, key, value);
  return ini.Flush() && ok;
}

bool EraseIniEntry(const std::string& file, std::string_view section, std::string_view key) {
  if (!FileExists(file)) return true;
  DataIni ini(file);
  // A key of "none", in any case, erases the whole section instead of one key.
  if (EqualsIgnoringAsciiCase(key, "none")) {
    ini.EraseSection(section);
  } else {
    ini.DeleteKey(section, key);
  }
  return ini.Flush();
}

// ----------------------------------------------------------------- user folder files

TUserFiles::TUserFiles(std::string user_dir) : user_dir_(std::move(user_dir)) {
  // A trailing slash lets file names be appended directly: "/home/u1" becomes "/home/u1/". An
  // empty folder stays empty.
  if (!user_dir_.empty() && user_dir_.back() != '/') user_dir_ += '/';
}

std::string TUserFiles::ConfigPath() const { return user_dir_ + "Config.ini"; }
std::string TUserFiles::StatusPath() const { return user_dir_ + "SMSStatus.ini"; }

bool TUserFiles::WriteUserConfig(std::string_view section, std::string_view key, std::string_view value) const {
  // Mode "1" stores the value as given, and the section is rewritten, so it keeps only this key.
  return WriteIniSection(ConfigPath(), section, key, "1", value);
}

std::string TUserFiles::ReadUserConfig(std::string_view section, std::string_view key) const {
  // A missing file reads as "0", and so does a missing key.
  if (!FileExists(ConfigPath())) return "0";
  TFastIniFile ini(ConfigPath());
  return ini.ReadString(section, key, "0");
}

std::string TUserFiles::ReadUserConfigFlag(std::string_view section, std::string_view key) const {
  // A missing file reads as "0", but a missing key in an existing file reads as "1".
  if (!FileExists(ConfigPath())) return "0";
  TFastIniFile ini(ConfigPath());
  return ini.ReadString(section, key, "1");
}

std::vector<std::string> TUserFiles::LoadSMSMarks() const {
  std::vector<std::string> out;
  if (!FileExists(ConfigPath())) return out;
  DataIni ini(ConfigPath());
  int count = ToIntDef(ini.ReadString("SMSMark", "Count", ""), 0);
  for (int i = 1; i <= count; ++i) {
    std::string mark = ini.ReadString("SMSMark", std::to_string(i), "");
    // Marks that are only white space are dropped, and the rest keep their order.
    if (!Trim(mark).empty()) out.push_back(std::move(mark));
  }
  return out;
}

bool TUserFiles::AddSMSMark(std::string_view signature) const {
  if (Trim(signature).empty()) return false;
  std::vector<std::string> marks = LoadSMSMarks();
  bool known = false;
  // Matching ignores ASCII case. With marks {"A","B"}, adding "a" changes nothing, while adding
  // "C" gives {"C","A","B"}. The section is rewritten either way, which also drops blank marks.
  for (const auto& m : marks) known = known || EqualsIgnoringAsciiCase(m, signature);
  if (!known) marks.insert(marks.begin(), std::string(signature));
  EnsureFolder(ConfigPath());
  DataIni ini(ConfigPath());
  ini.EraseSection("SMSMark");
  bool ok = ini.WriteString("SMSMark", "Count", std::to_string(marks.size()));
  for (size_t i = 0; i < marks.size(); ++i) ok = ini.WriteString("SMSMark", std::to_string(i + 1), marks[i]) && ok;
  return SaveOrDiscard(ini, ok);
}

bool TUserFiles::FlagCustomerUpload(db::Connection& user_db) const {
  if (!FileExists(ConfigPath())) return false;
  try {
    // The flag is written only if Config.ini exists and t_PhoneList has at least one row. A query
    // error, for example a missing table, counts as no rows.
    if (QueryFirstValue(user_db, "select id from t_PhoneList limit 1").empty()) return false;
  } catch (const db::Error&) {
    return false;
  }
  return WriteUserConfig("CheckSMS", "UploadSms", "1");
}

bool TUserFiles::SaveStatusNames(const TStatusNameList& names) const {
  EnsureFolder(StatusPath());
  DataIni ini(StatusPath());
  ini.EraseSection("SMSStatus");
  bool ok = true;
  // One snapshot is taken, and each state is written under its ID.
  for (const auto& state : *names.Snapshot()) ok = ini.WriteString("SMSStatus", state.ID, state.StateName) && ok;
  return SaveOrDiscard(ini, ok);
}

std::string TUserFiles::SendListPath(std::string_view name) const {
  size_t cut = name.find_last_of("/\\");
  // Only the last path part is kept, so "../x" and "a\\x" both become "x". The names "", "." and
  // ".." give an empty path, which means refused.
  std::string file(cut == std::string_view::npos ? name : name.substr(cut + 1));
  if (Trim(file).empty() || file == "." || file == "..") return {};
  // "list" becomes "<user>/sms/list.lst", while "list.txt" keeps its extension.
  if (fs::path(file).extension().empty()) file += ".lst";
  return user_dir_ + "sms/" + file;
}

// ----------------------------------------------------------------- send-list files

std::string EncodeSendListText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // CRLF becomes "(&)", a lone CR "(&r)", a lone LF "(&n)", and a literal "(&" becomes "(&&", so
    // a value fits on one ini line. For example, "a\r\nb" is stored as "a(&)b", and a literal
    // "(&)" is stored as "(&&)".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "(&)";
      ++i;
    } else if (c == '\r') {
      out += "(&r)";
    } else if (c == '\n') {
      out += "(&n)";
    } else if (c == '(' && i + 1 < text.size() && text[i + 1] == '&') {
      out += "(&&";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodeSendListText(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  size_t i = 0;
  while (i < stored.size()) {
    std::string_view rest = stored.substr(i);
    // At each position the markers are tried in order. "(&&)" does not match "(&)", so it decodes
    // as "(&" followed by ")", which gives back the literal "(&)".
    if (rest.starts_with("(&)")) {
      out += "\r\n";
      i += 3;
    } else if (rest.starts_with("(&r)")) {
      out += '\r';
      i += 4;
    } else if (rest.starts_with("(&n)")) {
      out += '\n';
      i += 4;
    } else if (rest.starts_with("(&&")) {
      out += "(&";
      i += 3;
    } else {
      out += stored[i++];
    }
  }
  return out;
}

namespace {

TSendListEntry ReadEntry(TFastIniFile& ini, std::string_view number) {
  TSendListEntry e;
  e.Number = std::string(number);
  e.Name = DecodeSendListText(ini.ReadString("CustName", number, ""));
  e.Content = DecodeSendListText(ini.ReadString("CustContent", number, ""));
  // The schedule is stored unescaped, so it is read unescaped. A missing key gives an empty field.
  e.Schedule = ini.ReadString("CustBirth", number, "");
  return e;
}

}  // namespace

bool WriteSendListFile(const std::string& path, const std::vector<TSendListEntry>& entries) {
  // An empty list is refused and the file is left untouched.
  if (entries.empty()) return false;
  EnsureFolder(path);
  DataIni ini(path);
  // All four sections are cleared, so numbers from an earlier list do not linger.
  for (const char* section : {"SMSNo", "CustName", "CustContent", "CustBirth"}) ini.EraseSection(section);
  // Section by section: each new section is the file's last, so every key
  // is appended at the end instead of being inserted in the middle.
  bool ok = true;
  std::vector<std::string> numbers;
  for (const auto& e : entries) {
    ok = ini.WriteString("CustName", e.Number, EncodeSendListText(e.Name)) && ok;
    numbers.push_back(e.Number);
  }
  for (const auto& e : entries) ok = ini.WriteString("CustContent", e.Number, EncodeSendListText(e.Content)) && ok;
  for (const auto& e : entries) {
    if (!e.Schedule.empty()) ok = ini.WriteString("CustBirth", e.Number, e.Schedule) && ok;
  }
  // The numbers are joined with ";" into DestNo, in the same order as the entries.
  ok = ini.WriteString("SMSNo", "DestNo", Join(numbers, ";")) && ok;
  return SaveOrDiscard(ini, ok);
}

TSendListEntry ReadSendListEntry(const std::string& path, std::string_view number) {
  // A missing file gives an entry that has only its number.
  if (!FileExists(path)) return TSendListEntry{std::string(number), {}, {}, {}};
  DataIni ini(path);
  return ReadEntry(ini, number);
}

std::vector<TSendListEntry> ReadSendListEntries(const std::string& path, const std::vector<std::string>& numbers) {
  std::vector<TSendListEntry> out;
  out.reserve(numbers.size());
  if (!FileExists(path)) {
    for (const std::string& n : numbers) out.push_back({n, {}, {}, {}});
    return out;
  }
  DataIni ini(path);
  // One ini object serves every number instead of reopening the file for each one.
  for (const std::string& n : numbers) out.push_back(ReadEntry(ini, n));
  return out;
}

namespace {

void AddLine(std::string& text, std::string_view line) {
  text += line;
  text += kCrLf;
}

// The stored entries of `numbers`, one block each: the schedule when there
// is one, then `label` with the name (unsent and uncertain numbers) or the
// number (sent ones), the content and an empty line.
std::string DescribeItems(const std::string& path, const std::vector<std::string>& numbers, bool by_name) {
  std::string text;
  DataIni ini(path);
  for (const std::string& n : numbers) {
    TSendListEntry e = ReadEntry(ini, n);
    std::string schedule(Trim(e.Schedule));
    if (!schedule.empty()) AddLine(text, "定时: " + schedule);
    // Unsent and uncertain items are labelled by name, and sent items by number. Each line ends in
    // CRLF.
    AddLine(text, by_name ? "名称: " + e.Name : "号码: " + n);
    AddLine(text, "内容: " + std::string(Trim(e.Content)));
    AddLine(text, "");
  }
  return text;
}

std::vector<std::string> UncertainOf(const TRecordNumbers& record) {
  std::vector<std::string> out;
  // The runs are flattened in order into one list of numbers.
  for (const TUncertainNumbers& run : record.Uncertain) out.insert(out.end(), run.Numbers.begin(), run.Numbers.end());
  return out;
}

}  // namespace

std::vector<std::string> GetUnsentNumbers(const std::string& path) {
  std::optional<TRecordNumbers> record = ReadRecordNumbers(path);
  // When there is no record, the list is empty.
  return record ? std::move(record->NotSent) : std::vector<std::string>();
}

std::vector<std::string> GetUncertainNumbers(const std::string& path) {
  const std::optional<TRecordNumbers> record = ReadRecordNumbers(path);
  return record ? UncertainOf(*record) : std::vector<std::string>();
}

std::vector<std::string> GetSentNumbers(const std::string& path) {
  std::optional<TRecordNumbers> record = ReadRecordNumbers(path);
  return record ? std::move(record->Sent) : std::vector<std::string>();
}

std::string DescribeUnsentItems(const std::string& path) {
  const std::optional<TRecordNumbers> record = ReadRecordNumbers(path);
  return record ? DescribeItems(path, record->NotSent, true) : std::string();
}

std::string DescribeUncertainItems(const std::string& path) {
  const std::optional<TRecordNumbers> record = ReadRecordNumbers(path);
  return record ? DescribeItems(path, UncertainOf(*record), true) : std::string();
}

std::string DescribeSentItems(const std::string& path) {
  const std::optional<TRecordNumbers> record = ReadRecordNumbers(path);
  return record ? DescribeItems(path, record->Sent, false) : std::string();
}

// ----------------------------------------------------------------- MMS task lists

bool WriteTaskInfo(const std::string& path, std::string_view task_id, std::string_view send_id,
                   std::string_view schedule, const std::vector<std::string>& numbers) {
  EnsureFolder(path);
  DataIni ini(path);
  // TaskInfo and SchDate are replaced, while SendMobile keeps its earlier numbers and gets the new
  // ones appended.
  ini.EraseSection("TaskInfo");
  bool ok = ini.WriteString("TaskInfo", "TaskID", task_id);
  ok = ini.WriteString("TaskInfo", "SendID", send_id) && ok;
  ok = AppendNumbers(ini, "SendMobile", "Mobile", numbers) && ok;
  ini.EraseSection("SchDate");
  ok = ini.WriteString("SchDate", "Date", schedule) && ok;
  return SaveOrDiscard(ini, ok);
}

bool AppendFailNumbers(const std::string& path, const std::vector<std::string>& numbers) {
  EnsureFolder(path);
  DataIni ini(path);
  // Failed numbers build up across calls instead of replacing each other.
  bool ok = AppendNumbers(ini, kTaskListFailed, "Mobile", numbers);
  return SaveOrDiscard(ini, ok);
}

bool AppendUncertainNumbers(const std::string& path, std::string_view msg_id,
                            const std::vector<std::string>& numbers) {
  EnsureFolder(path);
  DataIni ini(path);
  // The section is rewritten with its numbers: the id comes after them.
  bool ok = AppendNumbers(ini, kTaskListUncertain, "Mobile", numbers);
  ok = ini.WriteString(kTaskListUncertain, "MsgID", msg_id) && ok;
  return SaveOrDiscard(ini, ok);
}

std::vector<std::string> ReadTaskListNumbers(const std::string& path, std::string_view section) {
  std::vector<std::string> out;
  if (!FileExists(path)) return out;
  DataIni ini(path);
  // The value is split on ",", each part trimmed and blanks dropped, so " 1, ,2" gives {"1","2"}.
  for (std::string_view number : SplitString(ini.ReadString(section, "Mobile", ""), ",")) {
    number = Trim(number);
    if (!number.empty()) out.emplace_back(number);
  }
  return out;
}

}  // namespace quillon
