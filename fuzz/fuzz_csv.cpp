// .csv files that users import, opened the way the import opens them, and
// the text-file rule that also reads the number lists (.txt). Properties:
// decoded text is valid UTF-8; the CSV tokenizer, fed the text in pieces
// of any size (with line breaks inside quotes as text or as line breaks),
// reports the fields and row ends of a plain byte-at-a-time reader, its
// texts views of the piece it reads; ParseCsv gives that reader's rows; and
// rows written back with every field quoted parse to the same rows.
#include <string>
#include <string_view>
#include <vector>

#include "core/sheet/csv_tokenizer.h"
#include "core/sheet/workbook.h"
#include "fuzz_support.h"
#include "platform/encoding.h"
#include "workbook_reads.h"

using namespace quillon;

namespace {

struct Row {
  std::vector<std::string> fields;
  std::size_t end = 0;
  bool operator==(const Row&) const = default;
};

// The rules read a byte at a time, without the tokenizer's searches or
// pieces: the independent reference.
std::vector<Row> ReferenceRows(std::string_view t) {
  std::vector<Row> rows;
  Row row;
  std::string field;
  bool in_row = false;
  const std::size_t n = t.size();
  std::size_t i = 0;
  while (i < n) {
    in_row = true;
    if (t[i] == '"') {
      ++i;
      while (i < n) {
        const char c = t[i++];
        if (c != '"') {
          field += c;
        } else if (i < n && t[i] == '"') {
          field += '"';
          ++i;
        } else {
          break;
        }
      }
    }
    while (i < n && t[i] != ',' && t[i] != '\r' && t[i] != '\n') field += t[i++];
    row.fields.push_back(field);
    field.clear();
    if (i == n) break;
    const char separator = t[i++];
    if (separator == ',') {
      if (i == n) row.fields.emplace_back();
      continue;
    }
    if (separator == '\r' && i < n && t[i] == '\n') ++i;
    row.end = i;
    rows.push_back(row);
    row = {};
    in_row = false;
  }
  if (in_row) {
    row.end = n;
    rows.push_back(row);
  }
  return rows;
}

template <bool kBreaksAsText>
struct Recorder {
  static constexpr bool kLineBreaksAsText = kBreaksAsText;
  std::vector<Row> rows;
  Row row;
  std::string field;
  std::string_view piece;

  void Text(std::string_view text) {
    FUZZ_CHECK(!text.empty());
    FUZZ_CHECK(text.data() >= piece.data() && text.data() + text.size() <= piece.data() + piece.size());
    field += text;
  }
  void LineBreak(std::string_view bytes) {
    FUZZ_CHECK(!kBreaksAsText);
    FUZZ_CHECK(bytes == "\r\n" || bytes == "\r" || bytes == "\n");
    field += bytes;
  }
  bool EndField() {
    row.fields.push_back(field);
    field.clear();
    return true;
  }
  bool EndRow(std::size_t end) {
    FUZZ_CHECK(field.empty());
    row.end = end;
    rows.push_back(row);
    row = {};
    return true;
  }
};

template <bool kBreaksAsText>
std::vector<Row> TokenizedRows(std::string_view text, std::size_t piece_size) {
  Recorder<kBreaksAsText> recorder;
  TCsvTokenizer tokenizer;
  for (std::size_t at = 0; at < text.size(); at += piece_size) {
    recorder.piece = text.substr(at, piece_size);
    FUZZ_CHECK(tokenizer.Read(recorder.piece, recorder));
  }
  FUZZ_CHECK(tokenizer.Finish(recorder));
  FUZZ_CHECK(recorder.row.fields.empty());
  return recorder.rows;
}

// The reference's rows as ParseCsv gives them: without the empty fields at
// a row's end, nor the empty rows at the text's end.
SheetRows AsSheetRows(const std::vector<Row>& rows) {
  SheetRows sheet;
  for (const Row& row : rows) {
    std::size_t size = row.fields.size();
    while (size > 0 && row.fields[size - 1].empty()) --size;
    sheet.emplace_back(row.fields.begin(), row.fields.begin() + static_cast<std::ptrdiff_t>(size));
  }
  while (!sheet.empty() && sheet.back().empty()) sheet.pop_back();
  return sheet;
}

std::string QuotedCsv(const SheetRows& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) out += "\r\n";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c) out += ',';
      out += '"';
      for (char ch : rows[r][c]) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      out += '"';
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const std::string text = DecodeTextFile(bytes);
  FUZZ_CHECK(platform::IsValidUtf8(text));
  const std::vector<Row> reference = ReferenceRows(text);
  // The first byte, when there is one, sizes the pieces.
  const std::size_t piece_size = size > 0 ? 1 + data[0] % 7 : 1;
  for (const std::size_t pieces : {text.size() + 1, piece_size}) {
    FUZZ_CHECK(TokenizedRows<false>(text, pieces) == reference);
    FUZZ_CHECK(TokenizedRows<true>(text, pieces) == reference);
  }
  const SheetRows rows = ParseCsv(text);
  FUZZ_CHECK(rows == AsSheetRows(reference));
  FUZZ_CHECK(ParseCsv(QuotedCsv(rows)) == rows);
  fuzz::ReadWorkbookAsImported(fuzz::WriteScratchFile("book.csv", bytes));
  return 0;
}
