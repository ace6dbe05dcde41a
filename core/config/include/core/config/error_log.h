// The program's one log file, "Error.Log" in the program folder.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// One log file and the lock that serialises its appends. The application
// context owns the program's log; other instances serve tests and tools.
class TErrorLog {
 public:
  explicit TErrorLog(std::string path);
  TErrorLog(const TErrorLog&) = delete;
  TErrorLog& operator=(const TErrorLog&) = delete;

  const std::string& Path() const { return path_; }
  // Appends "[yyyy-mm-dd hh:nn:ss.zzz] - text" CR LF (or the text alone),
  // secrets replaced by "***", on one line: the text's line breaks (with
  // the indentation after them) become one blank, those at its ends go. A
  // text that begins with a heading between 【 and 】 and a line break keeps
  // that one: the heading, CR LF, and the rest on one line.
  // Safe from any thread; never fails the caller.
  // The file is readable by its owner alone (0600, whatever the umask; a
  // log of this user's that an earlier version left open is closed).
  void Write(std::string_view text, bool with_time = true) noexcept;
  // A value (a password as typed, a module password) that must never reach
  // the file, plain or XML-escaped. One shorter than 4 bytes is masked only
  // where it stands as a value of its own (not inside a longer word or
  // number): in free text it would match too much.
  void AddSecret(std::string_view value);
  std::string Redact(std::string_view text) const;

 private:
  std::string path_;
  mutable std::mutex lock_;
  std::vector<std::string> secrets_;
};

// The local time as the log lines carry it: "yyyy-mm-dd hh:nn:ss.zzz".
std::string LogTimeText();

// Makes `log` the target of WriteErrorLog and WriteTrace until it is
// uninstalled (nullptr). The application context does this in main before
// any thread starts; without one, ProgramDir() + "Error.Log" is used.
void InstallErrorLog(TErrorLog* log);
// The installed log, or nullptr (a module of ours that keeps its own copy
// of this code installs the program's log in it).
TErrorLog* InstalledErrorLog();

// Appends to the installed log (see TErrorLog::Write).
void WriteErrorLog(std::string_view text, bool with_time = true);

// Registers a secret with the installed log (see TErrorLog::AddSecret).
void AddLogSecret(std::string_view value);

// True while the marker file "yb.db" lies in the program folder; the web
// clients then trace their requests and replies into Error.Log.
bool TraceEnabled();

// Appends a traced document: "【heading】", CR LF and the text on one line,
// secrets replaced by "***".
void WriteTrace(std::string_view heading, std::string_view text);

// The text with the content of every XML element and attribute whose name
// holds "pass" or "pwd" (any letter case) replaced by "***": plain, escaped
// by entities or numeric references, or escaped again (a document carried
// in another's text); CDATA sections and comments in the secret's text
// included, and CDATA sections around whole documents.
std::string RedactSecretMarkup(std::string_view text);

}  // namespace quillon
