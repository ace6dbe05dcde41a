#include "core/config/numbers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "core/config/file_io.h"
#include "core/config/sms_text.h"
#include "core/config/strings.h"
#include "kzcommon/text.h"
#include "platform/memory.h"

namespace quillon {
namespace {

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int PrefixIndex(std::string_view three) {
  if (three.size() != 3 || !AllDigits(three)) return -1;
  return (three[0] - '0') * 100 + (three[1] - '0') * 10 + (three[2] - '0');
}

std::bitset<1000> ParsePrefixList(std::string_view list) {
  std::bitset<1000> set;
  for (size_t pos = 0; pos <= list.size();) {
    size_t comma = list.find(',', pos);
    if (comma == list.npos) comma = list.size();
    if (int i = PrefixIndex(Trim(list.substr(pos, comma - pos))); i >= 0) set.set(static_cast<size_t>(i));
    pos = comma + 1;
  }
  return set;
}

std::string_view OrDefault(const std::string& list, const char* fallback) {
  return list.empty() ? std::string_view(fallback) : std::string_view(list);
}

// The entries of a comma-separated list, each trimmed.
std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t pos = 0; pos <= text.size();) {
    size_t comma = text.find(',', pos);
    if (comma == text.npos) comma = text.size();
    out.push_back(Trim(text.substr(pos, comma - pos)));
    pos = comma + 1;
  }
  return out;
}

// The text without blanks at either end, trimmed in place.
std::string Trimmed(std::string s) {
  std::string_view t = Trim(s);
  size_t begin = static_cast<size_t>(t.data() - s.data());
  s.resize(begin + t.size());
  s.erase(0, begin);
  return s;
}

// Appends lines with CR LF between them.
struct LineJoiner {
  std::string text;
  bool empty = true;
  void Add(std::string_view line) {
    if (!empty) text += "\r\n";
    empty = false;
    text += line;
  }
};

// A line of at most 15 bytes as a sort key: its bytes big-endian in two
// integers, zero-padded, with the length in the last byte. Such keys order
// lines exactly as a byte-wise comparison does, and give the line back
// without going to the text again. Mobile numbers are 11 bytes.
constexpr size_t kMaxShortLine = 15;

struct ShortKey {
  std::uint64_t hi, lo;
  bool operator==(const ShortKey&) const = default;
  // The 16-bit digit at byte pair (2 * i, 2 * i + 1).
  size_t Digit(size_t i) const {
    return static_cast<size_t>((i < 4 ? hi >> (48 - 16 * i) : lo >> (48 - 16 * (i - 4))) & 0xFFFF);
  }
  void AppendTo(std::string& out) const {
    size_t length = lo & 0xFF;
    for (size_t i = 0; i < length; ++i) out += static_cast<char>(i < 8 ? hi >> (56 - 8 * i) : lo >> (56 - 8 * (i - 8)));
  }
};

ShortKey MakeKey(std::string_view line) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, line.data(), line.size());
  bytes[15] = static_cast<unsigned char>(line.size());
  std::uint64_t hi = 0, lo = 0;
  for (int i = 0; i < 8; ++i) hi = (hi << 8) | bytes[i];
  for (int i = 8; i < 16; ++i) lo = (lo << 8) | bytes[i];
  return {hi, lo};
}

// Stable counting-sort passes over 16-bit digits, from the one that holds
// the length to the first; a pass where every key has the same digit is
// skipped (for mobile numbers: five passes).
void RadixSort(std::vector<ShortKey>& keys, size_t max_length) {
  std::vector<ShortKey> buffer(keys.size());
  std::vector<std::uint32_t> count(65537);
  auto pass = [&](size_t digit) {
    std::fill(count.begin(), count.end(), 0);
    for (const ShortKey& k : keys) ++count[k.Digit(digit) + 1];
    if (count[keys[0].Digit(digit) + 1] == keys.size()) return;  // all alike
    for (size_t b = 0; b < 65536; ++b) count[b + 1] += count[b];
    for (const ShortKey& k : keys) buffer[count[k.Digit(digit)]++] = k;
    keys.swap(buffer);
  };
  pass(7);  // bytes 14 and 15 (the length)
  for (size_t d = std::min<size_t>(max_length, 14) / 2 + 1; d-- > 0;) {
    if (d < 7) pass(d);
  }
}

// Lists of mobile numbers are cleaned a million lines at a time: the
// common line, exactly eleven digits, takes the short roads below, and
// anything else the general ones.
// Eight bytes as one integer, the first byte lowest, whatever the
// machine's byte order.
std::uint64_t EightBytes(const char* p) {
  std::uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(p[i]);
  return x;
}

// Whether each of eight bytes is a digit: its high half is 3, and adding 6
// does not carry it past 9.
bool EightDigits(std::uint64_t x) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kZeros = 0x3030303030303030u, kSixes = 0x0606060606060606u;
  return (x & kHigh) == kZeros && ((x + kSixes) & kHigh) == kZeros;
}

bool IsElevenDigits(const char* p) {
  return EightDigits(EightBytes(p)) && static_cast<unsigned char>(p[8] - '0') <= 9 &&
         static_cast<unsigned char>(p[9] - '0') <= 9 && static_cast<unsigned char>(p[10] - '0') <= 9;
}

// Calls fn(line) for each line when every line of the text is exactly
// eleven digits (lines cut as ForEachLine cuts them); false, having
// stopped, at the first that is not.
template <typename Fn>
bool ForEachElevenDigitLine(std::string_view text, Fn&& fn) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    if (end - p < 11 || !IsElevenDigits(p)) return false;
    fn(p);
    p += 11;
    if (p == end) break;
    if (*p == '\r') {
      ++p;
      if (p < end && *p == '\n') ++p;
    } else if (*p == '\n') {
      ++p;
    } else {
      return false;  // a longer line
    }
  }
  return true;
}

std::uint32_t DigitsValue(const char* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + static_cast<std::uint32_t>(p[i] - '0');
  return v;
}

// The value of eight digits, by pairs, then fours, then the whole, each
// step one multiplication over the whole word.
std::uint32_t EightDigitsValue(const char* p) {
  std::uint64_t x = EightBytes(p) - 0x3030303030303030u;
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFu;
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFu;
  return static_cast<std::uint32_t>((x * 10000 + (x >> 32)) & 0xFFFFFFFFu);
}

// Sorts values below 2^28 in place, least significant 14 bits first.
void RadixSort28(std::uint32_t* values, std::size_t n, std::vector<std::uint32_t>& scratch) {
  if (n < 2) return;
  if (n < 64) {
    std::sort(values, values + n);
    return;
  }
  scratch.resize(std::max(scratch.size(), n));
  constexpr std::uint32_t kBuckets = 1u << 14;
  std::vector<std::uint32_t> count(kBuckets);
  std::uint32_t* from = values;
  std::uint32_t* to = scratch.data();
  for (int shift : {0, 14}) {
    std::fill(count.begin(), count.end(), 0);
    for (std::size_t i = 0; i < n; ++i) ++count[(from[i] >> shift) & (kBuckets - 1)];
    std::uint32_t at = 0;
    for (std::uint32_t& c : count) at += std::exchange(c, at);
    for (std::size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
    std::swap(from, to);
  }
  // Two passes: the sorted values are back where they started.
}

// The sorted, de-duplicated lines of a text whose lines are all eleven
// digits, joined with CR LF, and the count of lines; nothing when a line
// is not eleven digits. The first three digits choose one of 1000 runs,
// and each run sorts the value of the other eight: a list of mobile
// numbers is sorted in a few megabytes.
std::optional<std::pair<std::string, std::size_t>> SortUniqueElevenDigitLines(std::string_view text,
                                                                               std::size_t& unique_count) {
  std::vector<std::uint32_t> start(1001);
  std::size_t count = 0;
  if (!ForEachElevenDigitLine(text, [&](const char* p) {
        ++start[DigitsValue(p, 3) + 1];
        ++count;
      })) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < 1000; ++i) start[i + 1] += start[i];
  // The values wait at the end of the output's own buffer while the lines
  // are written from its front, so that the list needs no second buffer of
  // fresh pages. A line takes at most 13 bytes and a value 4, and the
  // values begin at 9 bytes a line or more, so a line written never
  // reaches a value not yet read.
  const std::size_t capacity = count * 13 + 4;
  std::string joined;
  joined.reserve(capacity);
  platform::PrefaultForWriting(joined.data(), joined.capacity());
  joined.resize(capacity);
  char* const front = joined.data();
  std::uint32_t* const rest = reinterpret_cast<std::uint32_t*>(front + ((capacity - count * 4) & ~std::size_t{3}));
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  ForEachElevenDigitLine(text, [&](const char* p) { rest[next[DigitsValue(p, 3)]++] = EightDigitsValue(p + 3); });

  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::vector<std::uint32_t> scratch;
  char* at = front;
  unique_count = 0;
  for (std::uint32_t prefix = 0; prefix < 1000; ++prefix) {
    std::uint32_t* run = rest + start[prefix];
    const std::size_t n = start[prefix + 1] - start[prefix];
    RadixSort28(run, n, scratch);
    const char head[3] = {static_cast<char>('0' + prefix / 100), static_cast<char>('0' + prefix / 10 % 10),
                          static_cast<char>('0' + prefix % 10)};
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t v = run[i];
      if (i > 0 && v == last) continue;
      last = v;
      if (unique_count++) {
        at[0] = '\r';
        at[1] = '\n';
        at += 2;
      }
      std::memcpy(at, head, 3);
      for (int digit = 9; digit >= 3; digit -= 2) {
        std::memcpy(at + digit, kPairs + 2 * (v % 100), 2);
        v /= 100;
      }
      at += 11;
    }
  }
  joined.resize(static_cast<std::size_t>(at - front));
  return std::pair{std::move(joined), count};
}

bool DuplicatesMessage(size_t count, size_t unique_count, std::string& message) {
  if (unique_count < count) {
    message = "过滤出" + std::to_string(count - unique_count) + "个重复号码,当前列表中" +
              std::to_string(unique_count) + "个号码!";
    return true;
  }
  message = "当前号码列表中不存在重复号码!";
  return false;
}

}  // namespace

TOperatorPrefixes::TOperatorPrefixes(std::string_view mobile, std::string_view unicom, std::string_view telecom)
    : lists_{ParsePrefixList(mobile), ParsePrefixList(unicom), ParsePrefixList(telecom)} {}

TOperatorPrefixes TOperatorPrefixes::FromLogin(const T3GInfo& login) {
  return TOperatorPrefixes(OrDefault(login.MobilePrefixes, kDefaultMobilePrefixes),
                           OrDefault(login.UnicomPrefixes, kDefaultUnicomPrefixes),
                           OrDefault(login.TelecomPrefixes, kDefaultTelecomPrefixes));
}

TOperatorPrefixes TOperatorPrefixes::Defaults() { return FromLogin(T3GInfo{}); }

bool TOperatorPrefixes::Has(int type, std::string_view three) const {
  int i = PrefixIndex(three);
  if (i < 0) return false;
  auto bit = static_cast<size_t>(i);
  switch (type) {
    case kAnyOperator: return lists_[0][bit] || lists_[1][bit] || lists_[2][bit];
    case kChinaMobile: return lists_[0][bit];
    case kChinaUnicom: return lists_[1][bit];
    case kChinaTelecom: return lists_[2][bit];
    default: return false;
  }
}

bool IsMobileOfType(std::string_view text, int type, const TOperatorPrefixes& prefixes) {
  if (Trim(text).size() != 11 || text.size() < 11) return false;
  return prefixes.Has(type, text.substr(0, 3)) && AllDigits(text.substr(3, 8));
}

bool FilterMobileNumbers(std::string_view text, std::string& kept, std::string& message,
                         std::string_view operator_types, const TOperatorPrefixes& prefixes) {
  // The prefixes that any of the listed types accepts.
  std::bitset<1000> accepted;
  for (std::string_view t : SplitCommas(operator_types)) {
    if (int n = ToIntDef(t, -1); n >= 0) {
      for (int i = 0; i < 1000; ++i) {
        const char three[3] = {static_cast<char>('0' + i / 100), static_cast<char>('0' + i / 10 % 10),
                               static_cast<char>('0' + i % 10)};
        if (prefixes.Has(n, std::string_view(three, 3))) accepted.set(static_cast<size_t>(i));
      }
    }
  }
  // IsMobileOfType for any of the types.
  auto is_kept = [&](std::string_view line) -> bool {
    if (line.size() < 11) return false;
    if (line.size() != 11 && Trim(line).size() != 11) return false;
    if (!IsElevenDigits(line.data())) return false;
    return accepted[static_cast<size_t>((line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'))];
  };
  std::string_view trimmed = Trim(text);
  LineJoiner good;
  good.text.reserve(trimmed.size() + trimmed.size() / 8);
  platform::PrefaultForWriting(good.text.data(), good.text.capacity());
  size_t total = 0, good_count = 0;
  ForEachLine(trimmed, [&](std::string_view line) {
    ++total;
    if (is_kept(line)) {
      good.Add(line);
      ++good_count;
    }
  });
  if (good_count == total) return true;
  kept = Trimmed(std::move(good.text));
  message = "号码过滤完毕：\r\n总共过滤出" + std::to_string(total - good_count) + "个不正确的手机号码\r\n当前号码列表还有" +
            std::to_string(good_count) + "个手机号码！";
  return false;
}

std::vector<std::string> ExtractMobileNumbers(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : SplitTextLines(Trim(text))) {
    if (kz::CheckMobileNumber(line)) out.emplace_back(Trim(line));
  }
  return out;
}

bool AllMobileNumbersValid(std::string_view text) {
  bool valid = true;
  ForEachLine(text, [&](std::string_view line) {
    if (!valid) return;
    if (line.size() == 11 && IsElevenDigits(line.data())) {
      valid = line[0] == '0' || (line[0] == '1' && (line[1] == '3' || line[1] == '5' || line[1] == '8'));
    } else {
      valid = kz::CheckMobileNumber(line);
    }
  });
  return valid;
}

bool RemoveDuplicateNumbers(std::string_view text, std::string& message, std::string& out) {
  std::size_t unique_count = 0;
  if (auto sorted = SortUniqueElevenDigitLines(text, unique_count)) {
    out = std::move(sorted->first);
    return DuplicatesMessage(sorted->second, unique_count, message);
  }
  // Short lines (mobile numbers) are radix-sorted as integer keys; any
  // longer line sends the list through a comparison sort.
  std::vector<ShortKey> keys;
  keys.reserve(text.size() / 12 + 16);
  size_t count = 0, max_length = 0;
  ForEachLine(text, [&](std::string_view line) {
    ++count;
    max_length = std::max(max_length, line.size());
    if (max_length > kMaxShortLine) return false;
    keys.push_back(MakeKey(line));
    return true;
  });
  unique_count = 0;
  if (max_length <= kMaxShortLine) {
    if (!keys.empty()) RadixSort(keys, max_length);
    LineJoiner joined;
    joined.text.reserve(keys.size() * (max_length + 2));
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i > 0 && keys[i] == keys[i - 1]) continue;
      if (unique_count++) joined.text += "\r\n";
      keys[i].AppendTo(joined.text);
    }
    out = Trimmed(std::move(joined.text));
  } else {
    std::vector<std::string_view> lines = SplitTextLines(text);
    count = lines.size();
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    unique_count = lines.size();
    out = Trimmed(JoinLines(lines));
  }
  return DuplicatesMessage(count, unique_count, message);
}

std::vector<std::string> RemoveListedNumbers(const std::vector<std::string>& drop, std::string_view source,
                                             int& removed) {
  std::unordered_set<std::string_view> unwanted(drop.begin(), drop.end());
  std::vector<std::string> out;
  removed = 0;
  for (std::string_view line : SplitTextLines(Trim(source))) {
    if (unwanted.count(line)) {
      ++removed;
    } else {
      out.emplace_back(line);
    }
  }
  return out;
}

std::string SubtractLines(std::string_view remove, std::string_view lines) {
  std::unordered_map<std::string_view, int> pending;
  for (std::string_view line : SplitTextLines(remove)) ++pending[line];
  std::vector<std::string_view> kept;
  for (std::string_view line : SplitTextLines(lines)) {
    auto it = pending.find(line);
    if (it != pending.end() && it->second > 0) {
      --it->second;
    } else {
      kept.push_back(line);
    }
  }
  return std::string(Trim(JoinLines(kept)));
}

std::string FilterBlacklistNumbers(std::string_view black_numbers, std::string_view lines, std::string& message) {
  std::unordered_set<std::string_view> black;
  for (std::string_view n : SplitCommas(black_numbers)) {
    if (!n.empty()) black.insert(n);
  }
  std::vector<std::string_view> kept;
  size_t dropped = 0;
  for (std::string_view line : SplitTextLines(lines)) {
    if (black.count(Trim(line))) {
      ++dropped;
    } else {
      kept.push_back(line);
    }
  }
  message = dropped ? "黑名单过滤完毕，共过滤出" + std::to_string(dropped) + "个黑名单号码！" : std::string();
  return std::string(Trim(JoinLines(kept)));
}

bool IsNumberFilteredOut(bool by_position, bool include_on, bool exclude_on, std::string_view number,
                         std::string_view exclude_pattern, std::string_view include_pattern) {
  if (!kz::CheckMobileNumber(number)) return true;
  if (!include_on && !exclude_on) return false;
  std::string_view n = Trim(number);
  if (!by_position) {
    auto occurs = [&](std::string_view p) { return !p.empty() && n.find(p) != n.npos; };
    if (exclude_on && occurs(exclude_pattern)) return true;
    return include_on && !occurs(include_pattern);
  }
  std::string_view last4 = n.substr(7, 4);
  // (positions given, all of them equal to the digits)
  auto match = [&](std::string_view pattern) {
    int given = 0;
    bool all = true;
    for (size_t i = 0; i < 4 && i < pattern.size(); ++i) {
      if (pattern[i] == '-') continue;
      ++given;
      all = all && pattern[i] == last4[i];
    }
    return std::pair{given > 0, all};
  };
  if (exclude_on) {
    auto [given, all] = match(exclude_pattern);
    if (given && all) return true;
  }
  if (include_on) {
    auto [given, all] = match(include_pattern);
    if (given && !all) return true;
  }
  return false;
}

std::string MaskMobileNumber(std::string_view number) {
  std::string out(number.substr(0, 5));
  out += "****";
  if (number.size() > 9) out += number.substr(9, 2);
  return out;
}

std::string GetMobileArea(std::string_view number, const MobileAreaLookup& lookup) {
  std::optional<TMobileArea> area = lookup(TruncateSMSText(number, 7));
  if (!area) return {};
  return area->Province + "." + area->City + "." + area->PhoneType;
}

std::string OperatorSupportText(std::string_view operator_types) {
  static constexpr const char* names[] = {"", "移动", "联通", "电信"};
  std::string joined;
  for (std::string_view t : SplitCommas(operator_types)) {
    int n = ToIntDef(t, 0);
    if (n == 0) return {};
    if (n < 1 || n > 3) continue;
    if (!joined.empty()) joined += ",";
    joined += names[n];
  }
  return "目前只支持" + joined + "手机号用户";
}

std::string ReadNumberFile(const std::string& path) {
  std::string text;
  if (ReadWholeFile(path, text) != FileRead::kOk) return {};
  std::vector<std::string_view> numbers;
  for (std::string_view line : SplitTextLines(text)) {
    line = Trim(line);
    line = Trim(line.substr(0, line.find(',')));
    if (!line.empty()) numbers.push_back(line);
  }
  return std::string(Trim(JoinLines(numbers)));
}

std::string StatusNameOf(const TStatusNameList& names, const std::string& state_id) { return names.NameOf(state_id); }

std::string LoadNumberStates(const std::string& path, std::string_view module_name, const TStatusNameList& names) {
  std::string text;
  if (ReadWholeFile(path, text) != FileRead::kOk) return {};
  const bool mask = module_name == "数据营销";
  std::vector<std::string> out;
  for (std::string_view line : SplitTextLines(text)) {
    line = Trim(line);
    size_t comma = line.find(',');
    if (comma == line.npos) {
      out.emplace_back(line);
      continue;
    }
    std::string_view number = line.substr(0, comma);
    if (number.empty()) continue;
    std::string shown = mask ? MaskMobileNumber(number) : std::string(number);
    out.push_back(shown + " === " + StatusNameOf(names, std::string(line.substr(comma + 1))));
  }
  return std::string(Trim(JoinLines(out)));
}

bool IsAllDigits(std::string_view text) { return AllDigits(text); }

std::string ZeroPadNumber(int width, long long value) {
  std::string digits = std::to_string(value);
  int zeros = std::min(width, 20) - static_cast<int>(digits.size());
  return zeros > 0 ? std::string(static_cast<size_t>(zeros), '0') + digits : digits;
}

long long CeilDiv(long long a, long long b) {
  if (b <= 0 || a < b) return 1;
  return (a + b - 1) / b;
}

long long BatchSize(long long batch_index, long long batch_count, long long total) {
  if (batch_index < batch_count - 1) return kBatchNumbers;
  if (total <= 0) return 0;
  long long rest = total % kBatchNumbers;
  return rest == 0 ? kBatchNumbers : rest;
}

}  // namespace quillon
