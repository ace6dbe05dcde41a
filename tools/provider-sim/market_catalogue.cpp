// The data market's demo catalogue and the search language the market
// page writes ("+word", "-word", "\"phrase\"", "+(trade)", plain words).
#include <array>
#include <cstdio>

#include "sim_core.h"

namespace quillon::sim {
namespace {

// The names a trade lends to its rows: the company suffix, the contact's duty and four products.
struct Trade {
  const char* name;
  const char* company;  // what a company of the trade calls itself
  const char* duty;
  std::array<const char*, 4> products;
};

// Row `i` takes the trade at i % 8, so the trade changes fastest.
constexpr Trade kTrades[] = {
    {"餐饮", "餐饮管理有限公司", "店长", {"川菜", "火锅", "快餐", "茶饮"}},
    {"服装", "服饰有限公司", "销售经理", {"男装", "女装", "童装", "运动服"}},
    {"教育", "教育科技有限公司", "校长", {"英语培训", "少儿编程", "职业培训", "艺术培训"}},
    {"房地产", "置业有限公司", "置业顾问", {"住宅", "写字楼", "商铺", "物业服务"}},
    {"汽车", "汽车销售服务有限公司", "销售顾问", {"轿车", "SUV", "二手车", "汽车维修"}},
    {"医疗", "医疗器械有限公司", "采购经理", {"体检", "口腔", "康复器械", "药品"}},
    {"电子", "电子科技有限公司", "技术总监", {"手机配件", "LED照明", "电路板", "智能家居"}},
    {"物流", "物流有限公司", "调度主管", {"快递", "冷链运输", "仓储", "同城配送"}},
};

struct Region {
  const char* province;  // as the region table names it
  const char* city;
  const char* district;
  const char* area_code;
  bool municipality;
};

// Row `i` takes the region at (i / 8) % 9, so all eight trades come before the next city; a
// municipality names its province as its city.
constexpr Region kRegions[] = {
    {"北京", "北京", "朝阳区", "010", true},     {"上海", "上海", "浦东新区", "021", true},
    {"广东", "广州", "天河区", "020", false},    {"广东", "深圳", "南山区", "0755", false},
    {"浙江", "杭州", "西湖区", "0571", false},   {"江苏", "南京", "鼓楼区", "025", false},
    {"四川", "成都", "武侯区", "028", false},    {"湖北", "武汉", "江汉区", "027", false},
    {"山东", "济南", "历下区", "0531", false},
};

constexpr const char* kBrands[] = {"华彩", "鑫源", "宏达", "金桥", "瑞丰", "恒通", "嘉禾", "天成", "新宇", "博远", "长青"};
constexpr const char* kStreets[] = {"人民路", "建设路", "中山路", "解放路", "和平路", "文化路", "新华路"};
constexpr const char* kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "徐", "孙", "胡"};
// Given names with the sex they usually go with.
constexpr std::pair<const char*, const char*> kGivenNames[] = {
    {"伟", "男"}, {"芳", "女"}, {"磊", "男"}, {"娜", "女"}, {"勇", "男"}, {"静", "女"}, {"涛", "男"},
    {"敏", "女"}, {"杰", "男"}, {"艳", "女"}, {"强", "男"}, {"丽", "女"}, {"军", "男"}};
// Prefixes of the three carriers, as the demo account's information lists them.
constexpr const char* kMobilePrefixes[] = {"138", "139", "186", "133", "150", "189", "131", "158"};

// Eight trades, nine regions and five rows each make the 360 rows.
constexpr int kRowsPerTradeAndRegion = 5;

// Zero-pads to `width`, e.g. Digits(42, 8) is "00000042"; a wider value is not cut.
std::string Digits(long long value, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*lld", width, value);
  return text;
}

// Lowers only A to Z; the bytes of Chinese UTF-8 text lie outside that range and stay as they are,
// so case is ignored only for Latin text such as "SUV" or "LED".
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One term of a search text: its sign ('+' required, '-' excluded, 0 plain)
// and the text to look for.
struct Term {
  char sign = 0;
  std::string text;
};

// Blanks separate terms; a term in double quotes or in parentheses is one
// text however many blanks it holds.
std::vector<Term> ParseSearch(std::string_view keyword) {
  std::vector<Term> terms;
  std::size_t i = 0;
  while (i < keyword.size()) {
    if (IsBlank(keyword[i])) {
      ++i;
      continue;
    }
    Term term;
    // The sign is taken before a quote or parenthesis is looked for, so "-(教育)" excludes a trade
    // and "-\"火锅\"" excludes a phrase.
    if (keyword[i] == '+' || keyword[i] == '-') term.sign = keyword[i++];
    std::size_t end;
    // An unterminated quote or parenthesis runs to the end of the text.
    if (i < keyword.size() && (keyword[i] == '"' || keyword[i] == '(')) {
      const char close = keyword[i] == '"' ? '"' : ')';
      end = keyword.find(close, i + 1);
      term.text = keyword.substr(i + 1, (end == std::string_view::npos ? keyword.size() : end) - i - 1);
      end = end == std::string_view::npos ? keyword.size() : end + 1;
      // A quoted phrase must be there, whatever its sign.
      if (close == '"' && term.sign == 0) term.sign = '+';
    } else {
      end = i;
      while (end < keyword.size() && !IsBlank(keyword[end])) ++end;
      term.text = keyword.substr(i, end - i);
    }
    i = end;
    const std::size_t first = term.text.find_first_not_of(" \t\r\n");
    // A term left empty by trimming, such as a lone "+", "()" or an empty quote, is dropped rather
    // than matching every row.
    if (first == std::string::npos) continue;
    // Lowered so that it compares with the lowered row text in MarketRowMatches.
    term.text = AsciiLower(term.text.substr(first, term.text.find_last_not_of(" \t\r\n") - first + 1));
    terms.push_back(std::move(term));
  }
  return terms;
}

}  // namespace

std::vector<TSimMarketRow> DemoMarketRows() {
  std::vector<TSimMarketRow> rows;
  const int trades = static_cast<int>(std::size(kTrades));
  const int regions = static_cast<int>(std::size(kRegions));
  const int count = trades * regions * kRowsPerTradeAndRegion;
  rows.reserve(static_cast<std::size_t>(count));
  // `i` runs from 0 to 359. The product index is (i / 72) % 4: the five blocks of 72 rows take
  // products 0, 1, 2, 3 and 0 again. For example, row 10 is 教育 in 上海 with 英语培训.
  for (int i = 0; i < count; ++i) {
    const Trade& trade = kTrades[i % trades];
    const Region& region = kRegions[(i / trades) % regions];
    const std::string id = std::to_string(i + 1);
    // Brand (i * 7 + i / 8) % 11 and given name (i * 5) % 13 vary the company names and contacts
    // from row to row.
    const std::string brand = kBrands[(i * 7 + i / trades) % std::size(kBrands)];
    const auto& [given, sex] = kGivenNames[(i * 5) % std::size(kGivenNames)];
    const std::string product = trade.products[(i / (trades * regions)) % trade.products.size()];
    const std::string place =
        region.municipality ? std::string(region.city) + "市" : std::string(region.province) + "省" + region.city + "市";
    // 7919 is prime to 10^8: every row has a number of its own.
    const std::string mobile =
        kMobilePrefixes[i % std::size(kMobilePrefixes)] + Digits(10000000 + (i * 7919LL) % 90000000, 8);
    // Telephone and fax step by 37 per row and differ by one: row 0 has tel "010-62000000" and fax
    // "010-62000001". Its mobile is "138" plus Digits(10000000, 8), i.e. "13810000000".
    const std::string tel = std::string(region.area_code) + "-" + Digits(62000000 + i * 37, 8);
    // "keys" joins trade, province, city and product with spaces, so "+(餐饮)" or a city name finds
    // a row even where no other field holds that text.
    rows.push_back({
        {"id", id},
        {"name", std::string(kSurnames[i % std::size(kSurnames)]) + given},
        {"sex", sex},
        {"tel", tel},
        {"mobile", mobile},
        {"fax", std::string(region.area_code) + "-" + Digits(62000001 + i * 37, 8)},
        {"email", "contact" + id + "@market.example.cn"},
        {"comp", std::string(region.city) + brand + trade.company},
        {"duty", trade.duty},
        {"addr", place + region.district + kStreets[i % std::size(kStreets)] + std::to_string(8 + i % 180) + "号"},
        {"web", "www.market" + id + ".example.cn"},
        {"desc", "专营" + product + "，诚信经营，欢迎来电洽谈。"},
        {"prod", product},
        {"keys", std::string(trade.name) + " " + region.province + " " + region.city + " " + product},
    });
  }
  return rows;
}

// Only field values are searched, not field names; lowered and joined with newlines, so a phrase
// without a newline can match only within one field.
bool MarketRowMatches(const TSimMarketRow& row, std::string_view keyword) {
  std::string text;
  for (const auto& [name, value] : row) text += AsciiLower(value) + "\n";
  bool any_plain = false, plain_found = false;
  for (const Term& term : ParseSearch(keyword)) {
    const bool found = text.find(term.text) != std::string::npos;
    // Required and excluded terms decide at once; plain terms only record whether any of them was
    // found.
    if (term.sign == '+' && !found) return false;
    if (term.sign == '-' && found) return false;
    if (term.sign == 0) {
      any_plain = true;
      plain_found = plain_found || found;
    }
  }
  // With no plain terms, only the signed terms decide, so an empty or blank keyword keeps every
  // row.
  return !any_plain || plain_found;
}

}  // namespace quillon::sim
