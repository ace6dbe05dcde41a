// Ini files read as the Windows profile functions read them (UTF-8, or GBK
// when not UTF-8), from a file and in memory. Round trip: a value written
// reads back the same, also from the text that would be saved, and the
// other keys keep their values.
#include "fuzz_support.h"
#include "platform/encoding.h"
#include "platform/profile.h"

using namespace quillon;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A value that reading gives back as it is: no blanks at either end and no
// pair of matching quotes around it.
bool ReadsBackAsIs(std::string_view v) {
  if (v.empty()) return true;
  if (IsBlank(v.front()) || IsBlank(v.back())) return false;
  return !(v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 5);
  parts.resize(5);
  std::string_view text = parts[0], section = parts[1], key = parts[2], value = parts[3], other = parts[4];

  std::string path = fuzz::WriteScratchFile("profile.ini", text);
  std::string from_file = platform::ReadProfileString(path, section, key, "\x01");

  // In memory as the file is read: a UTF-8 byte-order mark is kept apart
  // from the decoding of the rest.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::string_view body = text.substr(text.starts_with(kBom) ? kBom.size() : 0);
  platform::ProfileText profile(std::string(text.substr(0, text.size() - body.size())) +
                                platform::DecodeForeignText(body));
  FUZZ_CHECK(profile.Get(section, key).value_or("\x01") == from_file);
  auto other_before = profile.Get(section, other);

  if (profile.Set(section, key, value)) {
    auto got = profile.Get(section, key);
    FUZZ_CHECK(got.has_value());
    if (ReadsBackAsIs(value)) FUZZ_CHECK(*got == value);
    platform::ProfileText saved(profile.Text());
    FUZZ_CHECK(saved.Get(section, key) == got);
    if (profile.Get(section, other) != got) {
      // A key of another name keeps its value (`other` may name the same
      // key: names compare without case and blanks).
      FUZZ_CHECK(profile.Get(section, other) == other_before);
    }
  }
  (void)profile.DeleteKey(section, other);
  (void)profile.EraseSection(other);
  (void)profile.Text();
  return 0;
}
