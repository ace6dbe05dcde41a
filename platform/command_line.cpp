/*
 * Turns an argument list into one line and back again. JoinCommandLine quotes each argument whole
 * and doubles the quotes inside it. SplitCommandLine reverses that, and it also accepts bare words
 * and quotes that open or close in the middle of a word.
 */
#include "platform/command_line.h"

namespace quillon::platform {

std::string QuoteArgument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& a : arguments) line += " " + QuoteArgument(a);
  return line;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  std::string current;
  // Tracked apart from current, so that "" still yields an empty argument.
  bool in_argument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        current += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        // A single closing quote ends quoting but not the argument; a blank is still needed to end
        // it.
        quoted = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (in_argument) out.push_back(std::move(current));
      current.clear();
      in_argument = false;
      continue;
    }
    in_argument = true;
    if (c == '"') {
      quoted = true;
    } else {
      current += c;
    }
  }
  // The last argument is kept even when its quote was never closed.
  if (in_argument) out.push_back(std::move(current));
  return out;
}

}  // namespace quillon::platform
