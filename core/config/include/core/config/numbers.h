// Mobile number lists: operator prefixes, checks, filters, de-duplication.
// Lists travel as texts with one number per line (CR LF, CR or LF); the
// texts these routines build use CR LF and have no blank ends.
#pragma once

#include <bitset>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/login_state.h"
#include "core/config/status_names.h"

namespace quillon {

// Operator type numbers: 0 any of the three, 1 China Mobile ("移动"),
// 2 China Unicom ("联通"), 3 China Telecom ("电信").
enum OperatorType : int { kAnyOperator = 0, kChinaMobile = 1, kChinaUnicom = 2, kChinaTelecom = 3 };

// The three-digit prefixes of the three operators, from comma-separated
// lists such as "134,135,136".
class TOperatorPrefixes {
 public:
  TOperatorPrefixes(std::string_view mobile, std::string_view unicom, std::string_view telecom);
  // The login state's lists; a list still empty takes its default.
  static TOperatorPrefixes FromLogin(const T3GInfo& login);
  static TOperatorPrefixes Defaults();

  // True when `three` is one of the type's prefixes (type 0: of any
  // operator; other numbers: never).
  bool Has(int type, std::string_view three) const;

 private:
  std::bitset<1000> lists_[3];
};

// Eleven characters (the trimmed text) whose first three are a prefix of the
// type and whose other eight are digits.
bool IsMobileOfType(std::string_view text, int type, const TOperatorPrefixes& prefixes);

// Keeps the lines that one of the listed operator types (comma-separated
// numbers, e.g. "1,2") accepts. Nothing dropped: true, outputs untouched.
// Otherwise false, `kept` the kept lines and `message` the summary of the
// dropped and kept counts.
bool FilterMobileNumbers(std::string_view text, std::string& kept, std::string& message,
                         std::string_view operator_types, const TOperatorPrefixes& prefixes);

// The lines of the trimmed text that pass kz::CheckMobileNumber, trimmed.
std::vector<std::string> ExtractMobileNumbers(std::string_view text);
// True when every line passes kz::CheckMobileNumber (an empty text too).
bool AllMobileNumbersValid(std::string_view text);

// Sorts the lines and drops repeated ones; `out` is the sorted list either
// way. True (with a message of removed and remaining counts) when lines
// were removed, else false with the no-duplicates message.
bool RemoveDuplicateNumbers(std::string_view text, std::string& message, std::string& out);

// The trimmed source's lines without any line equal to one of `drop`;
// `removed` counts the lines taken out.
std::vector<std::string> RemoveListedNumbers(const std::vector<std::string>& drop, std::string_view source,
                                             int& removed);
// Removes the first occurrence of each line of `remove` from `lines`.
std::string SubtractLines(std::string_view remove, std::string_view lines);
// Keeps the lines that are not in the comma-separated blacklist; `message`
// says how many went (empty when none did).
std::string FilterBlacklistNumbers(std::string_view black_numbers, std::string_view lines, std::string& message);

// The number-segment filter: true when the number leaves the list.
// By position the patterns stand for the last four digits, "-" matching any.
bool IsNumberFilteredOut(bool by_position, bool include_on, bool exclude_on, std::string_view number,
                         std::string_view exclude_pattern, std::string_view include_pattern);

// "13812****78": the first five characters, four stars, characters 10-11.
std::string MaskMobileNumber(std::string_view number);

// The home area of a number from the table of number segments (data.db's
// t_MobileCode), keyed by the first seven digits.
struct TMobileArea {
  std::string Province, City, PhoneType;
};
using MobileAreaLookup = std::function<std::optional<TMobileArea>(std::string_view mobile_start)>;
// "Province.City.PhoneType", or empty when the segment is unknown.
std::string GetMobileArea(std::string_view number, const MobileAreaLookup& lookup);

// "目前只支持移动,联通手机号用户" for "1,2"; empty as soon as a listed
// type is 0 or not a number.
std::string OperatorSupportText(std::string_view operator_types);

// A number file of the status query: each line trimmed and cut before its
// first ",", empty lines dropped; empty when the file is missing.
std::string ReadNumberFile(const std::string& path);
// The state name of an ID (exact comparison), empty when unknown.
std::string StatusNameOf(const TStatusNameList& names, const std::string& state_id);
// "number === state name" per "number,state" line of a failed-number file;
// numbers masked for the module "数据营销".
std::string LoadNumberStates(const std::string& path, std::string_view module_name, const TStatusNameList& names);

bool IsAllDigits(std::string_view text);
// The value with zeros in front up to `width` (at most 20 zeros).
std::string ZeroPadNumber(int width, long long value);
// 1 when a < b, else the ceiling of a / b.
long long CeilDiv(long long a, long long b);

// Numbers per send batch.
inline constexpr long long kBatchNumbers = 100000;
// kBatchNumbers for every batch but the last (index counts from 0), which
// holds the rest (kBatchNumbers when the rest is 0).
long long BatchSize(long long batch_index, long long batch_count, long long total);

}  // namespace quillon
