// The number-segment generator without its window: the levels of the
// segment tree over t_MobileCode of "data.db" (province, city, number type,
// segment), the generation of a run of numbers from a seven-digit prefix and
// two four-digit suffixes, and the thinning of the run by the number filter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/db/sqlite.h"

namespace quillon {

// A child of a tree node: its text, and whether it gets a placeholder (and
// so can be expanded).
struct TSectNode {
  std::string Text;
  bool HasChildren = false;
  bool operator==(const TSectNode&) const = default;
};

// The queries behind the tree, every value bound. A database error gives an
// empty level.
class TSectTree {
 public:
  explicit TSectTree(db::Connection& sect) : db_(sect) {}

  std::vector<TSectNode> Provinces();
  std::vector<TSectNode> Cities(const std::string& province);
  std::vector<TSectNode> Types(const std::string& province, const std::string& city);
  // "MobileStart ~ MobileEnd" per row.
  std::vector<TSectNode> Segments(const std::string& province, const std::string& city, const std::string& type);

 private:
  db::Connection& db_;
};

// The status bar's path of a node: its ancestors' texts and its own,
// joined with "\"; the root (an empty path) shows nothing.
std::string SectPath(const std::vector<std::string>& texts);
// The start prefix of a segment node's text: trimmed, before "~".
std::string SegmentStart(const std::string& segment_text);

inline constexpr const char* kSectWrongNumber = "您输入的手机号码有误,请检查!";

struct TSectGenerated {
  // Set when the input is refused: the warning to show.
  std::string Warning;
  // Empty with no warning: nothing to do (the first suffix above the last).
  std::vector<std::string> Numbers;
  // "共生成N个号码" when numbers were made.
  std::string CountText;
};

// prefix + every four-digit suffix from `first` to `last`. The prefix and
// the first suffix must make a mobile number; the last suffix must be one
// to four digits.
TSectGenerated GenerateSectNumbers(const std::string& prefix, const std::string& first, const std::string& last);

// What the filter dialog hands back on OK.
struct TSectFilter {
  bool ByPosition = true;
  bool IncludeOn = false;
  bool ExcludeOn = false;
  std::string IncludePattern;
  std::string ExcludePattern;
};

struct TSectFiltered {
  std::vector<std::string> Lines;  // trimmed, in their order
  int Removed = 0;
  std::string StatusText;  // "过滤出N个号码,号码列表中有M个号码!"
};

// The list after the filter (nothing: the dialog was cancelled, and the
// list is only tidied): lines the filter takes out go, from the last line
// to the first, and the rest are trimmed with empty lines dropped.
TSectFiltered FilterSectNumbers(const std::string& list, const std::optional<TSectFilter>& filter);

}  // namespace quillon
