#include "core/sheet/csv_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillon {
namespace {

// Writes down what the tokenizer reports: each field as [text], a line
// break inside quotes as <CRLF>, <CR> or <LF> (or within the text when the
// handler keeps breaks as text), each row's end as /offset and a new line.
template <bool kBreaksAsText>
struct Recorder {
  static constexpr bool kLineBreaksAsText = kBreaksAsText;
  std::string events, field;
  std::vector<std::string_view> texts;
  int stop_at_field = -1;

  void Text(std::string_view text) {
    EXPECT_FALSE(text.empty());
    texts.push_back(text);
    field += text;
  }
  void LineBreak(std::string_view bytes) {
    field += bytes == "\r\n" ? "<CRLF>" : bytes == "\r" ? "<CR>" : bytes == "\n" ? "<LF>" : "<?>";
  }
  bool EndField() {
    events += "[" + field + "]";
    field.clear();
    return stop_at_field-- != 0;
  }
  bool EndRow(std::size_t end) {
    events += "/" + std::to_string(end) + "\n";
    return true;
  }
};

template <bool kBreaksAsText>
std::string Tokens(const std::vector<std::string_view>& pieces) {
  Recorder<kBreaksAsText> recorder;
  TCsvTokenizer tokenizer;
  for (const std::string_view piece : pieces) EXPECT_TRUE(tokenizer.Read(piece, recorder));
  EXPECT_TRUE(tokenizer.Finish(recorder));
  return recorder.events;
}

// Each text is also read in two pieces split at every byte and a byte at a
// time: the events are the same wherever a piece ends, a CR LF inside
// quotes one line break even when the CR and the LF come in two pieces.
TEST(CsvTokenizer, ReportsTheSameFieldsAndRowsWhereverThePiecesEnd) {
  struct Case {
    const char* name;
    std::string_view csv;
    std::string events;
  } cases[] = {
      {"fields and rows, the last without a line end", "a,b\r\nc", "[a][b]/5\n[c]/6\n"},
      {"LF, CR, CR LF and empty lines", "a\rb\n\r\nc\r", "[a]/2\n[b]/4\n[]/6\n[c]/8\n"},
      {"empty fields, a comma at the end", ",x,\n,", "[][x][]/4\n[][]/5\n"},
      {"commas and doubled quotes inside quotes, text after the closing quote",
       "\"x,\"\"y\"\"\"z\",\n\"\"\"\"", "[x,\"y\"z\"][]/13\n[\"]/17\n"},
      {"line breaks inside quotes", "\"1\r\n2\r3\n4\"\r\n", "[1<CRLF>2<CR>3<LF>4]/12\n"},
      {"a CR at the end of a quoted field never closed", "\"a\r", "[a<CR>]/3\n"},
      {"a quote never closed takes the rest", "1,\"a,\"\"\r\nb", "[1][a,\"<CRLF>b]/10\n"},
      {"a quote inside unquoted text is text", "a\"b,\"\"\n", "[a\"b][]/7\n"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tokens<false>({c.csv}), c.events);
    for (std::size_t at = 0; at <= c.csv.size(); ++at)
      ASSERT_EQ(Tokens<false>({c.csv.substr(0, at), c.csv.substr(at)}), c.events) << "split at " << at;
    std::vector<std::string_view> bytes;
    for (std::size_t at = 0; at < c.csv.size(); ++at) bytes.push_back(c.csv.substr(at, 1));
    EXPECT_EQ(Tokens<false>(bytes), c.events) << "a byte at a time";
  }
}

// A handler that keeps line breaks gets them as the text has them, even a
// CR LF split between two pieces.
TEST(CsvTokenizer, AHandlerThatKeepsLineBreaksGetsThemAsText) {
  const std::string_view csv = "\"1\r\n2\r3\n4\",\"\r";
  const std::string events = "[1\r\n2\r3\n4][\r]/13\n";
  EXPECT_EQ(Tokens<true>({csv}), events);
  for (std::size_t at = 0; at <= csv.size(); ++at)
    ASSERT_EQ(Tokens<true>({csv.substr(0, at), csv.substr(at)}), events) << "split at " << at;
}

// Fields that one piece holds whole come as views of it, in one Text.
TEST(CsvTokenizer, WholeFieldsAreViewsOfThePiece) {
  const std::string csv = "abc,\"d,e\",\"f\"\"g\"\n\"h\r\ni\"";
  Recorder<true> recorder;
  TCsvTokenizer tokenizer;
  tokenizer.Read(csv, recorder);
  tokenizer.Finish(recorder);
  ASSERT_EQ(recorder.events, "[abc][d,e][f\"g]/17\n[h\r\ni]/23\n");
  const std::vector<std::string_view> expected = {"abc", "d,e", "f\"", "g", "h\r\ni"};
  EXPECT_EQ(recorder.texts, expected);
  for (const std::string_view text : recorder.texts) {
    EXPECT_GE(text.data(), csv.data());
    EXPECT_LE(text.data() + text.size(), csv.data() + csv.size());
  }
}

// False from the handler stops the reading for good: the rest of the piece
// and any later piece are left unread.
TEST(CsvTokenizer, AHandlerStopsTheReading) {
  Recorder<false> recorder;
  recorder.stop_at_field = 1;
  TCsvTokenizer tokenizer;
  EXPECT_FALSE(tokenizer.Read("a,b,c\nd", recorder));
  EXPECT_FALSE(tokenizer.Read("e\n", recorder));
  EXPECT_FALSE(tokenizer.Finish(recorder));
  EXPECT_EQ(recorder.events, "[a][b]");
  // Finish makes it ready for a new text.
  recorder.events.clear();
  EXPECT_TRUE(tokenizer.Read("x", recorder));
  EXPECT_TRUE(tokenizer.Finish(recorder));
  EXPECT_EQ(recorder.events, "[x]/1\n");
}

}  // namespace
}  // namespace quillon
