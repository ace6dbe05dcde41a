// Resident ID-card numbers (GB 11643): form, check character, birth date,
// gender and the region named by the first six digits (GB/T 2260).
//
// The region table is built into the library and read once; every function
// here may run on any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kz {

struct TIDNumInfo {
  int Kind = 0;            // 0: 15 characters, 1: 18 characters
  std::string RegionCode;  // the first six characters
  std::string RegionName;  // empty when the table does not name it
  std::chrono::year_month_day BirthDate{};
  int Gender = 0;      // 1 male, 2 female
  int CheckState = 0;  // 0 no check character (15), 2 check character correct (18)
};

// A number of 15 digits, or of 17 digits and a check character (digit, X or
// x) that matches them, with a real birth date; nullopt otherwise. A
// 15-character number's year is 19yy.
std::optional<TIDNumInfo> ParseIDNumber(std::string_view number);

// The check character of the first 17 digits ('0'-'9' or 'X').
char IDCheckChar(std::string_view first17);

// The province, city and county names of a six-digit code joined without
// separators; the placeholder city entries "市辖区" and "县" are left out and
// a part that is 00 is not named again. Empty for anything the table does
// not know at province level.
std::string RegionName(std::string_view code);

// The ID-card analysis as six display texts.
struct TCertIDDetailInfo {
  std::string Kind;        // "15位号码" or "18位号码"
  std::string RegionCode;  // six digits
  std::string RegionName;  // as RegionName(), "未知" when empty
  std::string BirthDate;   // "yyyy-mm-dd"
  std::string Gender;      // "男" or "女"
  std::string CheckState;  // "无校验" or "校验正确"; only the latter is a checked number
};
std::optional<TCertIDDetailInfo> GetCertIDDetailInfo(std::string_view number);

}  // namespace kz
