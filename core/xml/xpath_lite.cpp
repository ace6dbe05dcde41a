/*
 * Selects elements with a small XPath-like language. ParsePath cuts the path into steps at each
 * slash outside a quoted value, TXPMatch::Parse reads each step's element name and attribute
 * conditions, and Select walks the steps from the root, using the elements that pass one step as
 * the context for the next. Attribute values are compared ignoring ASCII case, and a value ending
 * in "*" matches as a prefix.
 */
#include "core/xml/xpath_lite.h"

namespace quillon {
namespace {

// Only ASCII letters fold; the bytes of multibyte UTF-8 pass through unchanged.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool ConditionHolds(const std::string& actual, const std::string& wanted) {
  // An empty wanted value always holds, so a bare "@Flag@" filters nothing. With "2*" the prefix
  // "2" matches "20" and "23" but not "1", and "*" alone matches any value, even a missing
  // attribute, which reads as empty.
  if (wanted.empty()) return true;
  if (wanted.back() == '*') {
    std::string_view prefix(wanted.data(), wanted.size() - 1);
    return actual.size() >= prefix.size() && EqualNoCase(std::string_view(actual).substr(0, prefix.size()), prefix);
  }
  return EqualNoCase(actual, wanted);
}

// Reads a quoted value at text[i] (the opening quote); a doubled closing
// quote stands for one. Leaves i behind the closing quote.
std::string ReadQuoted(std::string_view text, std::size_t& i) {
  // Expects text[i] to be the quote; without a closing quote the value runs to the end. For
  // example "a""b" gives a"b.
  char quote = text[i++];
  std::string value;
  while (i < text.size()) {
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        value += quote;
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    value += text[i++];
  }
  return value;
}

}  // namespace

void TXPMatch::Parse(std::string_view step, bool descendant) {
  descendant_ = descendant;
  conditions_.clear();
  // The name is whatever comes before the first bracket or at sign, trimmed; "*" stands for any
  // name.
  std::size_t i = step.find_first_of("[@");
  name_ = std::string(TrimXMLText(step.substr(0, i)));
  while (i < step.size()) {
    if (step[i] == '[') {
      ++i;
      if (i < step.size() && step[i] == '@') ++i;
      std::size_t key_start = i;
      while (i < step.size() && step[i] != '=' && step[i] != ']') ++i;
      std::string key(TrimXMLText(step.substr(key_start, i - key_start)));
      std::string value;
      if (i < step.size() && step[i] == '=') {
        ++i;
        while (i < step.size() && step[i] == ' ') ++i;
        if (i < step.size() && (step[i] == '"' || step[i] == '\'')) {
          value = ReadQuoted(step, i);
        } else {
          std::size_t value_start = i;
          while (i < step.size() && step[i] != ']') ++i;
          value = std::string(TrimXMLText(step.substr(value_start, i - value_start)));
        }
      }
      // After a quoted value anything up to the next bracket is skipped; a step missing its
      // closing bracket ends here.
      std::size_t close = step.find(']', i);
      i = close == std::string_view::npos ? step.size() : close + 1;
      if (!key.empty()) conditions_.emplace_back(std::move(key), std::move(value));
    } else if (step[i] == '@') {
      // The "@key@" form gives a condition with an empty value; without a second at sign the key
      // runs to the end of the step.
      std::size_t close = step.find('@', i + 1);
      std::size_t end = close == std::string_view::npos ? step.size() : close;
      std::string key(TrimXMLText(step.substr(i + 1, end - i - 1)));
      if (!key.empty()) conditions_.emplace_back(std::move(key), std::string());
      i = close == std::string_view::npos ? step.size() : close + 1;
    } else {
      ++i;
    }
  }
}

bool TXPMatch::Matches(const TXMLTag& tag) const {
  if (name_ != "*" && !CompareTagNames(tag.GetName(), name_)) return false;
  for (const auto& [key, wanted] : conditions_) {
    if (!ConditionHolds(tag.GetAttribute(key), wanted)) return false;
  }
  return true;
}

void TXPLite::ParsePath(std::string_view path) {
  steps_.clear();
  path = TrimXMLText(path);
  std::size_t i = 0;
  while (i < path.size()) {
    // Each step ends at a slash or at the end, so only a path that does not begin with a slash
    // stops here, with no steps, and then selects nothing.
    if (path[i] != '/') return;
    bool descendant = i + 1 < path.size() && path[i + 1] == '/';
    i += descendant ? 2 : 1;
    // The step runs to the next slash outside a quoted value.
    std::size_t start = i;
    bool quoted = false;
    // Only a double quote ends a quoted value, and a doubled one stays inside it, so a slash
    // within "say ""hi""" stays in the step.
    while (i < path.size()) {
      char c = path[i];
      if (!quoted && c == '/') break;
      if (!quoted && (c == '"' || c == '\'')) {
        quoted = true;
      } else if (quoted && c == '"') {
        if (i + 1 < path.size() && path[i + 1] == '"') {
          ++i;
        } else {
          quoted = false;
        }
      }
      ++i;
    }
    TXPMatch step;
    step.Parse(path.substr(start, i - start), descendant);
    steps_.push_back(std::move(step));
  }
}

TXMLTagList TXPLite::Select(const TXMLTag* root, bool single) const {
  TXMLTagList result;
  if (!root || steps_.empty()) return result;
  TXMLTagList context;
  context.Add(const_cast<TXMLTag*>(root));
  for (std::size_t s = 0; s < steps_.size(); ++s) {
    const TXPMatch& step = steps_[s];
    bool last = s + 1 == steps_.size();
    bool stop_early = single && last;
    TXMLTagList passing;
    for (TXMLTag* tag : context) {
      TXMLTagList candidates;
      if (s == 0) {
        // The first step names the root; a descendant first step looks
        // below the root when the root itself does not match.
        if (!step.Descendant() || step.Matches(*tag)) {
          candidates.Add(tag);
        } else {
          // FindTags does not look inside an element that matches the name, so same-named elements
          // nested in a match are left out.
          candidates = step.Name() == "*" ? tag->ChildTags() : tag->FindTags(step.Name(), false);
        }
      } else if (step.Name() == "*") {
        // A "*" step looks only at direct children, even after a double slash.
        candidates = tag->ChildTags();
      } else if (step.Descendant()) {
        candidates = tag->FindTags(step.Name(), false);
      } else {
        candidates = tag->ChildrenByName(step.Name());
      }
      for (TXMLTag* candidate : candidates) {
        if (!step.Matches(*candidate)) continue;
        passing.Add(candidate);
        // With single set, the first element to pass the last step is returned at once.
        if (stop_early) return passing;
      }
    }
    if (last) return passing;
    context = std::move(passing);
    // An empty context ends the walk with an empty result.
    if (context.Empty()) break;
  }
  return result;
}

}  // namespace quillon
