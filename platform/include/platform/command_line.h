// The one quoting rule for a command line kept as text (the updater's
// saved start line, read back by the self-replacement program): each
// argument in double quotes, a quote inside an argument written as two.
// Programs are always started from the split list, never through a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

// "text" with every " doubled.
std::string QuoteArgument(std::string_view argument);

// Each argument quoted, a blank before each: ` "a" "b"`.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// The arguments of such a line, whatever it holds: blanks (space, tab, CR,
// LF) separate arguments outside quotes; inside quotes "" is one quote and
// a single " ends the quoting; a quote may also start inside an argument
// (a"b c" is `ab c`). An unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace quillon::platform
