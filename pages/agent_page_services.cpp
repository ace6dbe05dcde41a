/*
 * Text helpers shared by the agent pages. They fill {label} placeholders through a lookup
 * callback, replace every occurrence of a substring, split comma-separated words, apply a list of
 * word replacements in order, and pick a send-list file path that does not exist yet by adding a
 * number to a timestamped name.
 */
#include "pages/agent_page_services.h"

#include <filesystem>
#include <utility>

#include "core/config/strings.h"
#include "core/config/text_routines.h"

namespace quillon {

std::string FillLabels(std::string_view text, const TLabelValue& value) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    // An opening brace without a closing one ends the search; the final append copies the rest of
    // the text unchanged.
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    // An absent callback treats every brace as a non-label. With only a→"A" known, "x{a}{b}"
    // becomes "xA{b}".
    const std::string* v = value ? value(text.substr(open + 1, close - open - 1)) : nullptr;
    if (!v) {
      // Not a label: keep the brace and look for a label after it.
      out.append(text, at, open + 1 - at);
      at = open + 1;
      continue;
    }
    out.append(text, at, open - at);
    out += *v;
    at = close + 1;
  }
  out.append(text, at, std::string_view::npos);
  return out;
}

std::string ReplaceAllOf(std::string text, std::string_view from, std::string_view to) {
  // An empty search string would match at every position without advancing, so the text is
  // returned as it is.
  if (from.empty() || text.find(from) == std::string::npos) return text;
  std::string out;
  std::size_t at = 0;
  for (std::size_t next; (next = text.find(from, at)) != std::string::npos; at = next + from.size()) {
    out.append(text, at, next - at);
    out += to;
  }
  out.append(text, at, std::string::npos);
  return out;
}

std::vector<std::string> SplitWords(std::string_view words) {
  std::vector<std::string> out;
  for (const std::string& w : SplitString(words, ",")) {
    const std::string_view t = Trim(w);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

std::string ApplyWordReplacements(std::string text, const std::vector<TSerWordInfo>& pairs) {
  // The pairs are applied one after another, so a later pair also sees the replacements made by
  // earlier ones.
  for (const TSerWordInfo& p : pairs) text = ReplaceAllOf(std::move(text), p.Word, p.Replacement);
  return text;
}

std::string NewSendListPath(const std::function<std::string(const std::string& name)>& path_of,
                            const TLocalTime& now) {
  if (!path_of) return {};
  const std::string stamp = "sms" + FormatTimestamp(now);
  std::string path = path_of(stamp);
  std::error_code ignored;
  // The candidates run "sms<stamp>", then "-2", "-3" and so on until one does not exist. An error
  // from exists counts as not existing, and an empty path ends the loop.
  for (int n = 2; !path.empty() && std::filesystem::exists(path, ignored); ++n) {
    path = path_of(stamp + "-" + std::to_string(n));
  }
  return path;
}

}  // namespace quillon
