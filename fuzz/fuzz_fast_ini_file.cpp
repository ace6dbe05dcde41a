// The program's own ini-file class over any text, every reading operation,
// and the round trip of its writer: a value that WriteString accepts reads
// back unchanged, also after the text is saved and loaded again, and the
// other sections are left as they were.
#include <chrono>
#include <map>

#include "core/config/fast_ini_file.h"
#include "fuzz_support.h"
#include "kzcommon/stream.h"

using namespace quillon;

namespace {

bool SameAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

void ReadEverything(TFastIniFile& ini, std::string_view section, std::string_view name) {
  (void)ini.ReadInteger(section, name, 0);
  (void)ini.ReadBool(section, name, false);
  (void)ini.ReadFloat(section, name, 0);
  (void)ini.ReadDate(section, name, std::chrono::local_days{});
  (void)ini.ReadDateTime(section, name, std::chrono::local_seconds{});
  (void)ini.ReadTime(section, name, std::chrono::seconds{});
  kz::MemoryStream bytes;
  (void)ini.ReadBinaryStream(section, name, bytes);
  (void)ini.ReadSection(section);
  (void)ini.SectionExists(section);
  (void)ini.ValueExists(section, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 4);
  parts.resize(4);
  std::string_view text = parts[0], section = parts[1], name = parts[2], value = parts[3];

  TFastIniFile ini(fuzz::ScratchDir() + "/fast.ini");
  ini.LoadFromString(text);
  ReadEverything(ini, section, name);
  std::vector<std::string> sections = ini.ReadSections();
  std::map<std::string, std::vector<std::string>> before;
  for (const std::string& s : sections) before[s] = ini.ReadSectionValues(s);

  if (ini.WriteString(section, name, value)) {
    const std::string missing = "\x01missing";
    if (!name.empty()) {
      FUZZ_CHECK(ini.ReadString(section, name, missing) == value);
      TFastIniFile saved(fuzz::ScratchDir() + "/saved.ini");
      saved.LoadFromString(ini.Text());
      FUZZ_CHECK(saved.ReadString(section, name, missing) == value);
      saved.Clear();
    }
    for (const auto& [s, values] : before) {
      if (!SameAsciiCase(s, section)) FUZZ_CHECK(ini.ReadSectionValues(s) == values);
    }
  }
  ini.SetStripComments(false);
  (void)ini.ReadString(section, name, "");
  ini.DeleteKey(section, name);
  ini.EraseSection(section);
  (void)ini.Text();
  ini.Clear();  // nothing is written to the file
  return 0;
}
