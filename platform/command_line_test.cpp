// The saved start line: what one program writes, the other reads back to
// the same argument list.
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace quillon::platform {
namespace {

// Every list must survive the round trip, including empty arguments, quotes alone or doubled,
// tabs, leading blanks, non-ASCII text and shell metacharacters. The empty list joins to an empty
// line.
TEST(CommandLine, JoinsAndSplitsBackToTheSameList) {
  const std::vector<std::vector<std::string>> cases = {
      {"/opt/quillon/quillon", "12345", "RT_AUTO", "https://u.example/VerInfo.inf", "1"},
      {"with blank", " lead and trail ", "tab\there"},
      {"a\"b", "\"", "\"\"", "\"quoted\""},
      {"", "x", ""},
      {"中文 参数", "semi;colon|pipe&amp$(x)`y`"},
      {},
  };
  for (const auto& args : cases) {
    const std::string line = JoinCommandLine(args);
    EXPECT_EQ(SplitCommandLine(line), args) << line;
    // CR and LF count as whitespace, so a line read back with its ending still splits the same
    // way.
    EXPECT_EQ(SplitCommandLine(line + "\r\n"), args) << "the line end is no argument";
  }
}

TEST(CommandLine, WritesEachArgumentQuotedAfterABlank) {
  // Every argument, the first included, is preceded by one blank.
  EXPECT_EQ(JoinCommandLine({"/a b/quillon", "12345", "RT_AUTO", "http://h/V.inf", "1"}),
            R"( "/a b/quillon" "12345" "RT_AUTO" "http://h/V.inf" "1")");
  EXPECT_EQ(QuoteArgument(R"(say "hi")"), R"("say ""hi""")");
}

TEST(CommandLine, ReadsLinesItDidNotWrite) {
  // Bare words split on runs of whitespace. A quote can open or close in the middle of a word. An
  // unclosed quote runs to the end of the line. Whitespace alone gives no arguments.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"plain words  here", {"plain", "words", "here"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("unclosed rest)", {"unclosed rest"}},
      {R"("" "")", {"", ""}},
      {"  \t ", {}},
      {R"("x"""y")", {"x\"y"}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(SplitCommandLine(line), want) << line;
}

}  // namespace
}  // namespace quillon::platform
