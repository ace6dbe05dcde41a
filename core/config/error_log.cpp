#include "core/config/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "core/config/paths.h"
#include "core/config/strings.h"
#include "platform/encoding.h"
#include "platform/file_io.h"
#include "platform/private_file.h"

namespace quillon {
namespace {

std::atomic<TErrorLog*> installed_log{nullptr};

TErrorLog& CurrentLog() {
  if (TErrorLog* log = installed_log.load()) return *log;
  static TErrorLog fallback(ProgramDir() + "Error.Log");
  return fallback;
}

std::string NowText() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms));
  return buf;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsSecretName(std::string_view name) {
  std::string folded;
  for (char c : name) folded += FoldAscii(c);
  return folded.find("PASS") != std::string::npos || folded.find("PWD") != std::string::npos;
}

// A stretch of a text to be masked: [Begin, End).
struct Span {
  size_t Begin, End;
};

// The values of secret attributes inside one tag, which starts at `at` of
// the text: name="v" or name='v', blanks allowed around "=".
void SecretAttributes(std::string_view tag, size_t at, std::vector<Span>& spans) {
  size_t n = 0;
  while (true) {
    const size_t eq = tag.find('=', n);
    if (eq == tag.npos) return;
    size_t quote = eq + 1;
    while (quote < tag.size() && IsBlankByte(tag[quote])) ++quote;
    if (quote >= tag.size() || (tag[quote] != '"' && tag[quote] != '\'')) {
      n = eq + 1;
      continue;
    }
    const size_t close = tag.find(tag[quote], quote + 1);
    if (close == tag.npos) return;
    size_t name_end = eq;
    while (name_end > n && IsBlankByte(tag[name_end - 1])) --name_end;
    size_t name_begin = name_end;
    while (name_begin > n && IsNameChar(tag[name_begin - 1])) --name_begin;
    if (close > quote + 1 && IsSecretName(tag.substr(name_begin, name_end - name_begin))) {
      spans.push_back({at + quote + 1, at + close});
    }
    n = close + 1;
  }
}

constexpr std::string_view kCdataOpen = "<![CDATA[", kCdataClose = "]]>";
constexpr std::string_view kCommentOpen = "<!--", kCommentClose = "-->";

// Where the text of an element that starts at `from` ends: at the next tag.
// CDATA sections (which may hold "<" and ">") and comments are part of it:
// a comment before a value does not end it.
size_t TextEnd(std::string_view text, size_t from) {
  for (size_t at = from;;) {
    const size_t next = text.find('<', at);
    if (next == text.npos) return text.size();
    const std::string_view rest = text.substr(next);
    std::string_view close;
    if (rest.starts_with(kCdataOpen)) close = kCdataClose;
    else if (rest.starts_with(kCommentOpen)) close = kCommentClose;
    else return next;
    const size_t end = text.find(close, next + 2);
    if (end == text.npos) return text.size();
    at = end + close.size();
  }
}

// The secret parts of markup: the text of every element whose name holds
// "pass" or "pwd", up to the next tag (CDATA sections and comments
// included), and the values of such attributes. Outside a secret element a
// CDATA section is read as markup, since services wrap whole documents in
// one.
void SecretMarkup(std::string_view text, std::vector<Span>& spans) {
  size_t i = 0;
  while (true) {
    const size_t open = text.find('<', i);
    if (open == text.npos) return;
    if (text.substr(open).starts_with(kCdataOpen)) {
      i = open + kCdataOpen.size();
      continue;
    }
    const size_t close = text.find('>', open + 1);
    if (close == text.npos) return;
    const std::string_view tag = text.substr(open + 1, close - open - 1);
    SecretAttributes(tag, open + 1, spans);
    i = close + 1;
    size_t n = 0;
    while (n < tag.size() && IsNameChar(tag[n])) ++n;
    const bool opening = n > 0 && tag.back() != '/';
    if (opening && IsSecretName(tag.substr(0, n))) {
      const size_t next = TextEnd(text, i);
      if (next > i) spans.push_back({i, next});
      i = next;
    }
  }
}

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A secret this short matches too much in free text: it is masked only
// where it stands as a value of its own, not inside a longer word.
constexpr size_t kFreeTextSecret = 4;

void SecretValues(std::string_view text, const std::vector<std::string>& secrets, std::vector<Span>& spans) {
  for (const std::string& secret : secrets) {
    for (size_t p = text.find(secret); p != text.npos; p = text.find(secret, p + 1)) {
      const size_t end = p + secret.size();
      if (secret.size() < kFreeTextSecret &&
          ((p > 0 && IsWordByte(text[p - 1])) || (end < text.size() && IsWordByte(text[end])))) {
        continue;
      }
      spans.push_back({p, end});
    }
  }
}

// A text with one level of XML escapes taken off ("&lt;", "&gt;", "&amp;",
// "&quot;", "&apos;" and numeric references), and for each of its bytes
// (and its end) where it came from in the logged text.
struct Unescaped {
  std::string Text;
  std::vector<std::uint32_t> From;
};

// The character a reference at `at` stands for and the reference's length.
std::optional<std::pair<char32_t, size_t>> ReferenceAt(std::string_view text, size_t at) {
  const size_t semicolon = text.find(';', at + 1);
  if (semicolon == text.npos || semicolon - at > 12) return std::nullopt;
  const std::string_view name = text.substr(at + 1, semicolon - at - 1);
  const size_t length = semicolon - at + 1;
  static constexpr std::pair<std::string_view, char32_t> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entity, c] : kNamed) {
    if (name == entity) return std::pair{c, length};
  }
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && FoldAscii(c) >= 'A' && FoldAscii(c) <= 'F') digit = FoldAscii(c) - 'A' + 10;
    else return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    if (value > 0x10FFFF) return std::nullopt;
  }
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return std::pair{static_cast<char32_t>(value), length};
}

// `text` with one level of escapes taken off; `from` maps its bytes into
// the logged text (nullptr: it is the logged text). Nothing when it holds
// no escape.
std::optional<Unescaped> UnescapeOnce(std::string_view text, const std::vector<std::uint32_t>* from) {
  if (text.find('&') == text.npos) return std::nullopt;
  const auto origin = [from](size_t i) { return from ? (*from)[i] : static_cast<std::uint32_t>(i); };
  Unescaped out;
  bool changed = false;
  out.Text.reserve(text.size());
  out.From.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    std::optional<std::pair<char32_t, size_t>> reference;
    if (text[i] == '&') reference = ReferenceAt(text, i);
    if (!reference) {
      out.Text += text[i];
      out.From.push_back(origin(i));
      ++i;
      continue;
    }
    changed = true;
    const size_t before = out.Text.size();
    platform::AppendUtf8(out.Text, reference->first);
    out.From.insert(out.From.end(), out.Text.size() - before, origin(i));
    i += reference->second;
  }
  if (!changed) return std::nullopt;
  out.From.push_back(origin(text.size()));
  return out;
}

// Escaped documents inside documents (a reply carried as the text of
// another) are seen through this many levels.
constexpr int kEscapeLevels = 4;

// The text with every secret span, at every level of escaping, replaced by
// "***".
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<Span> spans;
  SecretMarkup(text, spans);
  SecretValues(text, secrets, spans);
  // Offsets of escaped levels are kept in 32 bits; a log line is far
  // shorter.
  std::optional<Unescaped> level;
  if (text.size() < UINT32_MAX) level = UnescapeOnce(text, nullptr);
  for (int depth = 1; level && depth < kEscapeLevels; ++depth) {
    std::vector<Span> found;
    SecretMarkup(level->Text, found);
    SecretValues(level->Text, secrets, found);
    for (const Span& span : found) spans.push_back({level->From[span.Begin], level->From[span.End]});
    level = UnescapeOnce(level->Text, &level->From);
  }
  if (spans.empty()) return std::string(text);
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.Begin < b.Begin; });
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (size_t k = 0; k < spans.size();) {
    const size_t begin = spans[k].Begin;
    size_t end = spans[k].End;
    for (++k; k < spans.size() && spans[k].Begin <= end; ++k) end = std::max(end, spans[k].End);
    if (end <= begin) continue;
    out.append(text.substr(done, begin - done));
    out += "***";
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

// The entry's line breaks, with the indentation after each, become one
// blank, and those at its ends go: an entry is one line of the log, so that
// every line starts with its time and a reader's search finds it whole.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\r' && text[i] != '\n') {
      out += text[i++];
      continue;
    }
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n' || text[i] == ' ' || text[i] == '\t')) ++i;
    if (!out.empty() && i < text.size()) out += ' ';
  }
  return out;
}

// A heading between 【 and 】 on a line of its own keeps its line: the
// traced document or the reason under it is read as the heading's, and a
// reader scanning the log finds entries by their headings. Every other line
// break is folded as OneLine does.
std::string Entry(std::string_view text) {
  constexpr std::string_view kOpen = "【", kClose = "】";
  if (!text.starts_with(kOpen)) return OneLine(text);
  const size_t close = text.find(kClose);
  if (close == std::string_view::npos) return OneLine(text);
  const size_t after = close + kClose.size();
  const std::string_view heading = text.substr(0, after);
  if (after == text.size() || (text[after] != '\r' && text[after] != '\n') ||
      heading.find_first_of("\r\n") != std::string_view::npos) {
    return OneLine(text);
  }
  const std::string rest = OneLine(text.substr(after));
  return rest.empty() ? std::string(heading) : std::string(heading) + "\r\n" + rest;
}

}  // namespace

TErrorLog::TErrorLog(std::string path) : path_(std::move(path)) {}

void TErrorLog::AddSecret(std::string_view value) {
  if (value.empty()) return;
  std::lock_guard guard(lock_);
  for (const auto& s : secrets_) {
    if (s == value) return;
  }
  secrets_.emplace_back(value);
}

std::string TErrorLog::Redact(std::string_view text) const {
  std::lock_guard guard(lock_);
  return MaskSecrets(text, secrets_);
}

void TErrorLog::Write(std::string_view text, bool with_time) noexcept {
  try {
    std::string line;
    if (with_time) line = "[" + NowText() + "] - ";
    line += Entry(Redact(text));
    line += "\r\n";
    std::lock_guard guard(lock_);
    platform::UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK,
                                 platform::kPrivateFileMode));
    if (!fd) return;
    // What the program did, with numbers and service replies in it, is the
    // user's alone: whatever the umask made of a new log, and whatever an
    // earlier version left, only the owner reads it.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != platform::kPrivateFileMode) {
      ::fchmod(fd.get(), platform::kPrivateFileMode);
    }
    for (std::string_view rest = line; !rest.empty();) {
      const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
  } catch (...) {
    // Logging never fails the caller; there is nowhere left to report this.
  }
}

void InstallErrorLog(TErrorLog* log) { installed_log.store(log); }

TErrorLog* InstalledErrorLog() { return installed_log.load(); }

std::string LogTimeText() { return NowText(); }

void WriteErrorLog(std::string_view text, bool with_time) { CurrentLog().Write(text, with_time); }

void AddLogSecret(std::string_view value) { CurrentLog().AddSecret(value); }

bool TraceEnabled() {
  struct stat st;
  return ::stat((ProgramDir() + "yb.db").c_str(), &st) == 0;
}

void WriteTrace(std::string_view heading, std::string_view text) {
  std::string entry = "【";
  entry.append(heading);
  entry += "】\r\n";
  entry.append(text);
  WriteErrorLog(entry);
}

std::string RedactSecretMarkup(std::string_view text) { return MaskSecrets(text, {}); }

}  // namespace quillon
