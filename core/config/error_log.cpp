#include "core/config/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/config/paths.h"
#include "core/config/strings.h"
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

// Attribute values of secret names inside one tag (name="v" or name='v').
std::string RedactAttributes(std::string_view tag) {
  std::string out;
  size_t n = 0;
  while (true) {
    size_t eq = tag.find('=', n);
    if (eq == tag.npos || eq + 1 >= tag.size() || (tag[eq + 1] != '"' && tag[eq + 1] != '\'')) break;
    size_t close = tag.find(tag[eq + 1], eq + 2);
    if (close == tag.npos) break;
    size_t name_end = eq;
    while (name_end > n && IsBlankByte(tag[name_end - 1])) --name_end;
    size_t name_begin = name_end;
    while (name_begin > n && IsNameChar(tag[name_begin - 1])) --name_begin;
    out.append(tag.substr(n, eq + 2 - n));
    bool secret = IsSecretName(tag.substr(name_begin, name_end - name_begin));
    out.append(secret ? std::string_view("***") : tag.substr(eq + 2, close - eq - 2));
    n = close;
  }
  out.append(tag.substr(n));
  return out;
}

// Where the text of an element that starts at `from` ends: at the next tag.
// A CDATA section is text, whatever it holds ("<" and ">" included).
size_t TextEnd(std::string_view text, size_t from, std::string_view cdata_open, std::string_view cdata_close,
               std::string_view lt) {
  for (size_t at = from;;) {
    const size_t next = text.find(lt, at);
    if (next == text.npos) return text.size();
    if (text.substr(next, cdata_open.size()) != cdata_open) return next;
    const size_t end = text.find(cdata_close, next + cdata_open.size());
    if (end == text.npos) return text.size();
    at = end + cdata_close.size();
  }
}

// Markup opened by `lt` and closed by `gt` (plain or escaped XML): the text
// of a secret element, up to the next tag and CDATA sections included,
// becomes "***". Elsewhere a CDATA section is read as markup, since
// services wrap whole documents in one.
std::string RedactMarkup(std::string_view text, std::string_view lt, std::string_view gt, bool attributes) {
  const std::string cdata_open = std::string(lt) + "![CDATA[";
  const std::string cdata_close = "]]" + std::string(gt);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (true) {
    size_t open = text.find(lt, i);
    if (open != text.npos && text.substr(open, cdata_open.size()) == cdata_open) {
      out.append(text.substr(i, open + cdata_open.size() - i));
      i = open + cdata_open.size();
      continue;
    }
    size_t close = open == text.npos ? text.npos : text.find(gt, open + lt.size());
    if (close == text.npos) break;
    out.append(text.substr(i, open - i));
    std::string_view tag = text.substr(open + lt.size(), close - open - lt.size());
    i = close + gt.size();
    out.append(lt);
    out.append(attributes ? RedactAttributes(tag) : std::string(tag));
    out.append(gt);
    size_t n = 0;
    while (n < tag.size() && IsNameChar(tag[n])) ++n;
    bool opening = n > 0 && tag.back() != '/';
    if (opening && IsSecretName(tag.substr(0, n))) {
      const size_t next = TextEnd(text, i, cdata_open, cdata_close, lt);
      if (next > i) out += "***";
      i = next;
    }
  }
  out.append(text.substr(i));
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

}  // namespace

TErrorLog::TErrorLog(std::string path) : path_(std::move(path)) {}

void TErrorLog::AddSecret(std::string_view value) {
  if (value.size() < 4) return;
  std::lock_guard guard(lock_);
  for (const auto& s : secrets_) {
    if (s == value) return;
  }
  secrets_.emplace_back(value);
}

std::string TErrorLog::Redact(std::string_view text) const {
  std::string out = RedactSecretMarkup(text);
  std::lock_guard guard(lock_);
  for (const auto& secret : secrets_) {
    for (size_t p = out.find(secret); p != std::string::npos; p = out.find(secret, p + 3)) {
      out.replace(p, secret.size(), "***");
    }
  }
  return out;
}

void TErrorLog::Write(std::string_view text, bool with_time) noexcept {
  try {
    std::string line;
    if (with_time) line = "[" + NowText() + "] - ";
    line += OneLine(Redact(text));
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

std::string RedactSecretMarkup(std::string_view text) {
  return RedactMarkup(RedactMarkup(text, "<", ">", true), "&lt;", "&gt;", false);
}

}  // namespace quillon
