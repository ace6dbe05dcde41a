#include "pages/sms_sect.h"

#include "core/config/numbers.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "kzcommon/text.h"

namespace quillon {

namespace {

// The distinct values of a level. A child level has rows exactly when the
// value is not NULL: the value was read from a row that carries it, and a
// NULL compares equal to nothing. So no second query is needed per node, and
// a level of a few hundred nodes does not scan the table once per node.
std::vector<TSectNode> Level(db::Connection& db, const char* sql, const db::Values& values) {
  std::vector<TSectNode> out;
  try {
    db::Statement st = db.Prepare(sql);
    st.BindAll(values);
    while (st.Step()) out.push_back({st.Text(0), !st.IsNull(0)});
  } catch (const db::Error&) {
    out.clear();
  }
  return out;
}

constexpr const char* kSegmentsSql =
    "select MobileStart, MobileEnd from t_MobileCode where PhoneType = ? and city = ? and province = ?";

}  // namespace

std::vector<TSectNode> TSectTree::Provinces() {
  std::vector<TSectNode> out = Level(db_, "select distinct province from t_MobileCode order by province", {});
  for (TSectNode& node : out) node.HasChildren = true;  // opened to see
  return out;
}

std::vector<TSectNode> TSectTree::Cities(const std::string& province) {
  return Level(db_, "select distinct city from t_MobileCode where province = ?", {province});
}

std::vector<TSectNode> TSectTree::Types(const std::string& province, const std::string& city) {
  return Level(db_, "select distinct PhoneType from t_MobileCode where city = ? and province = ?", {city, province});
}

std::vector<TSectNode> TSectTree::Segments(const std::string& province, const std::string& city,
                                           const std::string& type) {
  std::vector<TSectNode> out;
  try {
    db::Statement st = db_.Prepare(kSegmentsSql);
    st.BindAll({type, city, province});
    while (st.Step()) out.push_back({st.Text(0) + " ~ " + st.Text(1), false});
  } catch (const db::Error&) {
    out.clear();
  }
  return out;
}

std::string SectPath(const std::vector<std::string>& texts) {
  std::string path;
  for (const std::string& text : texts) {
    if (!path.empty()) path += '\\';
    path += text;
  }
  return path;
}

std::string SegmentStart(const std::string& segment_text) {
  return std::string(Trim(CopyBefore("~", segment_text)));
}

TSectGenerated GenerateSectNumbers(const std::string& prefix, const std::string& first, const std::string& last) {
  TSectGenerated out;
  const std::string start(Trim(prefix));
  const std::string from(Trim(first));
  const std::string to(Trim(last));
  // The whole first number must be a mobile number; that also makes the
  // first suffix digits only.
  if (!kz::CheckMobileNumber(prefix + first) || from.empty() || from.size() > 4 || !IsAllDigits(from) ||
      to.empty() || to.size() > 4 || !IsAllDigits(to)) {
    out.Warning = kSectWrongNumber;
    return out;
  }
  const int low = std::stoi(from);
  const int high = std::stoi(to);
  if (high < low) return out;
  out.Numbers.reserve(static_cast<size_t>(high - low + 1));
  for (int k = low; k <= high; ++k) out.Numbers.push_back(start + ZeroPadNumber(4, k));
  out.CountText = "共生成" + std::to_string(out.Numbers.size()) + "个号码";
  return out;
}

TSectFiltered FilterSectNumbers(const std::string& list, const std::optional<TSectFilter>& filter) {
  // The lines of the trimmed text, as the memo holds them: none when empty.
  std::vector<std::string> lines;
  const std::string_view text = Trim(list);
  for (size_t begin = 0; !text.empty() && begin <= text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  TSectFiltered out;
  if (filter) {
    for (size_t i = lines.size(); i-- > 0;) {
      if (IsNumberFilteredOut(filter->ByPosition, filter->IncludeOn, filter->ExcludeOn, Trim(lines[i]),
                              filter->ExcludePattern, filter->IncludePattern)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        ++out.Removed;
      }
    }
  }
  for (const std::string& line : lines) {
    std::string_view trimmed = Trim(line);
    if (!trimmed.empty()) out.Lines.emplace_back(trimmed);
  }
  out.StatusText = "过滤出" + std::to_string(out.Removed) + "个号码,号码列表中有" + std::to_string(out.Lines.size()) +
                   "个号码!";
  return out;
}

}  // namespace quillon
