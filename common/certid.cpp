/*
 * Reads a region-code table from "code,name" text and checks 15- and 18-digit ID numbers against
 * it. The RegionTable constructor parses lines into entries sorted by code, Find binary-searches
 * them, and Name joins the province, city and county names that a six-digit code points to.
 * BuiltIn builds one shared table from bytes linked into the program, and ParseIDNumber,
 * RegionName and GetCertIDDetailInfo all read that table. ParseIDNumber checks length, digits,
 * calendar date and, for 18 digits, the check character; GetCertIDDetailInfo turns its result into
 * display texts.
 */
#include "kzcommon/certid.h"

#include <algorithm>
#include <cstdio>

#include "region_table.h"

// BuiltIn reads exactly kz_region_table_size bytes of this table as text, so it needs no
// terminating zero.
extern "C" const unsigned char kz_region_table[];
extern "C" const unsigned long kz_region_table_size;

namespace kz {
namespace {

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers pass only checked digit runs of at most six characters, so "440305" gives 440305.
int Number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

bool IsPlaceholder(const std::string& name) { return name == "市辖区" || name == "县"; }

}  // namespace

// A line is kept only with exactly one comma, a six-digit code before it and a nonempty name after
// it. A trailing CR is dropped first, and blank lines and lines starting with # are skipped.
RegionTable::RegionTable(std::string_view text) {
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    size_t comma = line.find(',');
    if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos) continue;
    std::string_view code = line.substr(0, comma), name = line.substr(comma + 1);
    if (code.size() != 6 || !AllDigits(code) || name.empty()) continue;
    entries_.push_back({Number(code), std::string(name)});
  }
  // Lookups are binary searches; a file out of order must not hide entries.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
}

// The table is built on first use and kept for the rest of the run; the language makes that first
// build happen once even when threads arrive together.
const RegionTable& RegionTable::BuiltIn() {
  static const RegionTable table(
      std::string_view(reinterpret_cast<const char*>(kz_region_table), kz_region_table_size));
  return table;
}

const std::string* RegionTable::Find(std::string_view code) const {
  if (code.size() != 6 || !AllDigits(code)) return nullptr;
  const int wanted = Number(code);
  // With duplicate codes the stable sort keeps file order, so the first listed name is the one
  // found.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), wanted,
                             [](const Entry& e, int c) { return e.code < c; });
  return it != entries_.end() && it->code == wanted ? &it->name : nullptr;
}

std::string RegionTable::Name(std::string_view code) const {
  if (code.size() != 6 || !AllDigits(code) || empty()) return {};
  // First parts 00 to 10 name no province and give an empty text.
  if (Number(code.substr(0, 2)) <= 10) return {};
  // Example 440305: 440000, then 440300, then 440305 are looked up, and each name found is
  // appended.
  const std::string* province = Find(std::string(code.substr(0, 2)) + "0000");
  if (!province) return {};
  std::string name = *province;
  // A part that is 00 names the level above, which is already in the name.
  if (code.substr(2, 2) != "00") {
    const std::string* city = Find(std::string(code.substr(0, 4)) + "00");
    // An unknown city stops here, so a listed county under it is left out: 330101 gives only the
    // province.
    if (!city) return name;
    if (!IsPlaceholder(*city)) name += *city;
  }
  if (code.substr(4, 2) != "00") {
    const std::string* county = Find(code);
    if (county && !IsPlaceholder(*county)) name += *county;
  }
  return name;
}

// For 11010519491231002 the weighted sum is 167, and 167 mod 11 is 2, which picks X. A shorter
// view just sums fewer digits.
char IDCheckChar(std::string_view first17) {
  static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (size_t i = 0; i < 17 && i < first17.size(); ++i) sum += (first17[i] - '0') * kWeights[i];
  return "10X98765432"[sum % 11];
}

std::optional<TIDNumInfo> ParseIDNumber(std::string_view number) {
  TIDNumInfo info;
  std::string_view year, month, day;
  char gender;
  if (number.size() == 15) {
    if (!AllDigits(number)) return std::nullopt;
    info.Kind = 0;
    year = number.substr(6, 2);
    month = number.substr(8, 2);
    day = number.substr(10, 2);
    gender = number[14];
  } else if (number.size() == 18) {
    char last = number[17];
    if (!AllDigits(number.substr(0, 17)) || !(AllDigits(number.substr(17)) || last == 'X' || last == 'x')) {
      return std::nullopt;
    }
    info.Kind = 1;
    year = number.substr(6, 4);
    month = number.substr(10, 2);
    day = number.substr(12, 2);
    gender = number[16];
  } else {
    return std::nullopt;
  }
  info.RegionCode = std::string(number.substr(0, 6));
  using namespace std::chrono;
  // Fifteen-digit numbers carry a two-digit year read as 19xx, so 80 becomes 1980.
  info.BirthDate = year_month_day{std::chrono::year{(info.Kind == 0 ? 1900 : 0) + Number(year)},
                                  std::chrono::month{static_cast<unsigned>(Number(month))},
                                  std::chrono::day{static_cast<unsigned>(Number(day))}};
  // Dates start in year 1; the proleptic year 0 is no birth date.
  if (!info.BirthDate.ok() || info.BirthDate.year() < std::chrono::year{1}) return std::nullopt;
  info.Gender = (gender - '0') % 2 == 1 ? 1 : 2;
  if (info.Kind == 1) {
    char last = number[17] == 'x' ? 'X' : number[17];
    if (IDCheckChar(number.substr(0, 17)) != last) return std::nullopt;
    // Only eighteen-digit numbers have a check character; fifteen-digit ones keep the CheckState
    // that TIDNumInfo starts with.
    info.CheckState = 2;
  }
  info.RegionName = RegionTable::BuiltIn().Name(info.RegionCode);
  return info;
}

std::string RegionName(std::string_view code) { return RegionTable::BuiltIn().Name(code); }

std::optional<TCertIDDetailInfo> GetCertIDDetailInfo(std::string_view number) {
  // An empty built-in table gives no result at all, rather than results without region names.
  if (RegionTable::BuiltIn().empty()) return std::nullopt;
  auto info = ParseIDNumber(number);
  if (!info) return std::nullopt;
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(info->BirthDate.year()),
                static_cast<unsigned>(info->BirthDate.month()), static_cast<unsigned>(info->BirthDate.day()));
  TCertIDDetailInfo out;
  out.Kind = info->Kind == 0 ? "15位号码" : "18位号码";
  out.RegionCode = info->RegionCode;
  out.RegionName = info->RegionName.empty() ? "未知" : info->RegionName;
  out.BirthDate = date;
  out.Gender = info->Gender == 1 ? "男" : info->Gender == 2 ? "女" : "未知";
  out.CheckState = info->CheckState == 2 ? "校验正确" : "无校验";
  return out;
}

}  // namespace kz
