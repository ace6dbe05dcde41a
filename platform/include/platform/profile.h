// Ini files ("private profiles") read and written the way the Windows
// profile functions do it, because the files we share with the Windows
// installations and our own callers rely on that behaviour:
// - section and key names are matched without regard to ASCII case and
//   without the blanks around them; the first matching section and key win;
// - a value is read without the blanks around it, and a pair of matching
//   quotes ('...' or "...") around it is removed;
// - lines starting with ";" are comments; lines outside any section and lines
//   without "=" are kept but never match;
// - writing replaces the key's line in place, or adds it after the last entry
//   of its section, or adds the section at the end of the file; everything
//   else in the file (comments, order, line ends) stays as it was.
// Files are read as UTF-8, or as GBK when they are not valid UTF-8 (files made
// by the Windows programs), and written as UTF-8. Every change replaces the
// file in one step, so a reader never sees half a file, and the operations of
// one process are serialised.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

// An ini text in memory.
class ProfileText {
 public:
  ProfileText() = default;
  // `utf8`: the file's text, already decoded; a leading byte-order mark is
  // kept and written back.
  explicit ProfileText(std::string_view utf8);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // False (and nothing changed) for an empty section or key, a section name
  // with "]", a key with "=" or starting with "[" or ";", and any line break:
  // each would change the meaning of other lines.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // True when a line was removed.
  bool DeleteKey(std::string_view section, std::string_view key);
  // Removes the section's header and everything up to the next section.
  bool EraseSection(std::string_view section);

  std::string Text() const;

 private:
  struct Range {
    size_t header, end;  // [header, end) are the section's lines
  };
  std::optional<Range> FindSection(std::string_view section) const;
  std::optional<size_t> FindKey(const Range& range, std::string_view key) const;

  std::vector<std::string> lines_;
  std::string eol_ = "\n";
  bool bom_ = false;
};

// The value of section/key in the file, or `default_value` when the file,
// the section or the key is missing or the file cannot be read.
std::string ReadProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view default_value = {});

// Writes section/key=value, creating the file (not its folder) when missing.
// False when nothing was written.
bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);

// Removes the key or the whole section; true when the file changed. A
// missing file stays missing.
bool DeleteProfileKey(const std::filesystem::path& file, std::string_view section,
                      std::string_view key);
bool EraseProfileSection(const std::filesystem::path& file, std::string_view section);

}  // namespace quillon::platform
