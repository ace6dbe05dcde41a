// The program's own ini-file class. The whole file is held as its lines;
// comments, blank lines and every line that was not written keep the form
// they were read in, and the file is written back (lines ending in CR LF)
// only when something changed. Files are UTF-8; section and key names match
// regardless of ASCII letter case, other characters only when identical;
// key names are matched without the blanks around them. Of two sections of
// the same name, the first one answers; of two keys of the same name in a
// section, the first one too, except in a file that switched key tables on
// (KeyTablesOn), where reading and writing find the later one. DeleteKey
// always removes the first.
//
// An instance is meant for one short operation on one file from one thread:
// create it, read or write, let it go (or call Flush to learn whether the
// write worked).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kz {
class Stream;
}

namespace quillon {

class TFastIniFile {
 public:
  // Nothing is read until the first operation needs the file.
  explicit TFastIniFile(std::string file_name);
  // Writes pending changes; a failure is logged to Error.Log, never thrown.
  ~TFastIniFile();
  TFastIniFile(const TFastIniFile&) = delete;
  TFastIniFile& operator=(const TFastIniFile&) = delete;

  const std::string& FileName() const { return file_name_; }

  // On (the default): a value is cut at the first ";" outside double quotes
  // (an inline comment) and trimmed before its outer quotes are removed.
  bool StripComments() const { return strip_comments_; }
  void SetStripComments(bool on) { strip_comments_ = on; }

  // The mode a file that does not exist yet is written with (whatever the
  // umask): platform::kPrivateFileMode for the user's own data. -1, the
  // default: 0666 less the umask. An existing file keeps its mode.
  void SetNewFileMode(int mode) { new_file_mode_ = mode; }

  std::string ReadString(std::string_view section, std::string_view name,
                         std::string_view default_value);
  // Stores the value so that ReadString gives it back unchanged (quoting it
  // where blanks at either end, ";" or quotes need that); an inline comment
  // already on the line keeps its column, or goes when the value cannot
  // stand beside it (an odd double quote would swallow it). False, and nothing changes, for a
  // value or name holding NUL, CR or LF, a name holding "=" or starting with
  // ";" or "[", and the rare value that no quoting can carry (";" both inside
  // and outside double quotes). An empty name with an empty value erases the
  // section (or flushes, when the section is empty too).
  bool WriteString(std::string_view section, std::string_view name, std::string_view value);

  // Typed values, stored as text: decimal integers ("$"/"0x" hex accepted on
  // read), "1"/"0" for booleans, shortest round-trip decimals, dates as
  // "yyyy-mm-dd", times as "hh:nn:ss", binary data as upper-case hex.
  // Missing or unreadable text gives the default.
  int ReadInteger(std::string_view section, std::string_view name, int default_value);
  bool WriteInteger(std::string_view section, std::string_view name, int value);
  bool ReadBool(std::string_view section, std::string_view name, bool default_value);
  bool WriteBool(std::string_view section, std::string_view name, bool value);
  double ReadFloat(std::string_view section, std::string_view name, double default_value);
  bool WriteFloat(std::string_view section, std::string_view name, double value);
  std::chrono::local_days ReadDate(std::string_view section, std::string_view name,
                                   std::chrono::local_days default_value);
  bool WriteDate(std::string_view section, std::string_view name, std::chrono::local_days value);
  std::chrono::local_seconds ReadDateTime(std::string_view section, std::string_view name,
                                          std::chrono::local_seconds default_value);
  bool WriteDateTime(std::string_view section, std::string_view name,
                     std::chrono::local_seconds value);
  // Time of day, 0 to 86399 seconds.
  std::chrono::seconds ReadTime(std::string_view section, std::string_view name,
                                std::chrono::seconds default_value);
  bool WriteTime(std::string_view section, std::string_view name, std::chrono::seconds value);
  // Appends the decoded bytes at the stream's position; returns how many
  // (0 when the key is missing or its text is not hex).
  std::int64_t ReadBinaryStream(std::string_view section, std::string_view name,
                                kz::Stream& out);
  // Stores the stream's bytes from its position to its end.
  bool WriteBinaryStream(std::string_view section, std::string_view name, kz::Stream& in);

  // Names of the section's key lines, in file order.
  std::vector<std::string> ReadSection(std::string_view section);
  // Every section header's name, in file order.
  std::vector<std::string> ReadSections();
  // "name=value" per key line, the value as ReadString gives it.
  std::vector<std::string> ReadSectionValues(std::string_view section);
  bool SectionExists(std::string_view section);
  bool ValueExists(std::string_view section, std::string_view name);
  // Removes the header and the section's lines, leaving comments that stand
  // above the next section where they are.
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view name);
  bool UpdateFile() { return Flush(); }

  // Forgets every line; Loaded and Modified become false.
  void Clear();
  // Reads the file (a missing file reads as empty). False when the file
  // exists but cannot be read; the instance then refuses to write it, so
  // that an unreadable file is never replaced by a partial one.
  bool Load();
  // Takes the lines from text in memory instead of the file.
  void LoadFromString(std::string_view text);
  // Writes the file when modified: to a temporary file beside it, then
  // renamed over it (the old file's permissions are kept). False on
  // failure, with LastError() saying why; the changes stay pending.
  bool Flush();
  // The whole text as Flush would write it.
  std::string Text() const;
  const std::string& LastError() const { return last_error_; }

  bool Loaded() const { return loaded_; }
  bool Modified() const { return modified_; }
  // Per-section key tables: switched on at load for files whose sections
  // average 250 key lines or more.
  bool KeyTablesOn() const { return key_tables_on_; }

  // 1 when b has fewer entries than a, -1 when more, else the sign of the
  // first differing pair (exact comparison), or 0.
  static int CompareLists(const std::vector<std::string>& a, const std::vector<std::string>& b);

 private:
  struct Impl;
  bool EnsureLoaded();

  std::string file_name_;
  std::unique_ptr<Impl> impl_;
  bool strip_comments_ = true;
  bool loaded_ = false;
  bool modified_ = false;
  bool load_failed_ = false;
  bool key_tables_on_ = false;
  int new_file_mode_ = -1;
  std::string last_error_;
};

}  // namespace quillon
