// A minimal path language over TXMLTag trees:
//   /UserData/Module              child steps; the first names the root itself
//   //Item[@ID="2*"]              a descendant step with an attribute condition
//   /Root/*                       any element
// A condition value ending in "*" asks for a prefix; values compare without
// regard to case; a doubled double quote inside a value stands for one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/xml/xml_tree.h"

namespace quillon {

class TXPMatch {
 public:
  // Parses one step without its leading slashes: a name, then conditions
  // `[@name="value"]`, or `@name@` (a condition with an empty value).
  void Parse(std::string_view step, bool descendant);
  // Name and every condition hold.
  bool Matches(const TXMLTag& tag) const;

  const std::string& Name() const { return name_; }
  bool Descendant() const { return descendant_; }
  const std::vector<std::pair<std::string, std::string>>& Conditions() const { return conditions_; }

 private:
  std::vector<std::pair<std::string, std::string>> conditions_;
  std::string name_;
  bool descendant_ = false;
};

class TXPLite {
 public:
  explicit TXPLite(std::string_view path) { ParsePath(path); }

  // The elements the path selects, starting from `root`; with `single`,
  // selection stops at the first one.
  TXMLTagList Select(const TXMLTag* root, bool single) const;
  const std::vector<TXPMatch>& Steps() const { return steps_; }

 private:
  // A path that does not begin with "/" has no steps and selects nothing.
  void ParsePath(std::string_view path);

  std::vector<TXPMatch> steps_;
};

}  // namespace quillon
