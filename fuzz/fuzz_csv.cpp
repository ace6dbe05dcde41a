// .csv files that users import, opened the way the import opens them, and
// the text-file rule that also reads the number lists (.txt). Properties,
// for texts up to 16 KiB:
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

// Rows as one text, so that comparing them costs no allocation per field:
// each field its length and bytes, each row end its offset.
struct Flat {
  std::string text;
  void Field(std::string_view field) {
    text += std::to_string(field.size());
    text += ':';
    text += field;
  }
  void EndRow(std::size_t end) {
    text += '|';
    text += std::to_string(end);
    text += '\n';
  }
};

// The rules read a byte at a time, without the tokenizer's searches or
// pieces: the independent reference. `sheet` gets the rows as ParseCsv
// gives them: without the empty fields at a row's end, nor the empty rows
// at the text's end, and without the row ends.
void ReferenceRows(std::string_view t, Flat& rows, Flat& sheet) {
  std::vector<std::string> row;
  std::string field;
  std::size_t empty_rows = 0;  // of the sheet's, not yet known to be inside it
  const auto end_row = [&](std::size_t end) {
    for (const std::string& f : row) rows.Field(f);
    rows.EndRow(end);
    std::size_t size = row.size();
    while (size > 0 && row[size - 1].empty()) --size;
    if (size == 0) {
      ++empty_rows;
    } else {
      for (; empty_rows > 0; --empty_rows) sheet.EndRow(0);
      for (std::size_t i = 0; i < size; ++i) sheet.Field(row[i]);
      sheet.EndRow(0);
    }
    row.clear();
  };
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
    row.push_back(std::move(field));
    field.clear();
    if (i == n) break;
    const char separator = t[i++];
    if (separator == ',') {
      if (i == n) row.emplace_back();
      continue;
    }
    if (separator == '\r' && i < n && t[i] == '\n') ++i;
    end_row(i);
    in_row = false;
  }
  if (in_row) end_row(n);
}

std::string FlatSheet(const SheetRows& rows) {
  Flat flat;
  for (const auto& row : rows) {
    for (const std::string& field : row) flat.Field(field);
    flat.EndRow(0);
  }
  return flat.text;
}

template <bool kBreaksAsText>
struct Recorder {
  static constexpr bool kLineBreaksAsText = kBreaksAsText;
  Flat rows;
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
    rows.Field(field);
    field.clear();
    return true;
  }
  bool EndRow(std::size_t end) {
    FUZZ_CHECK(field.empty());
    rows.EndRow(end);
    return true;
  }
};

template <bool kBreaksAsText>
std::string TokenizedRows(std::string_view text, std::size_t piece_size) {
  Recorder<kBreaksAsText> recorder;
  TCsvTokenizer tokenizer;
  for (std::size_t at = 0; at < text.size(); at += piece_size) {
    recorder.piece = text.substr(at, piece_size);
    FUZZ_CHECK(tokenizer.Read(recorder.piece, recorder));
  }
  FUZZ_CHECK(tokenizer.Finish(recorder));
  FUZZ_CHECK(recorder.field.empty());
  return recorder.rows.text;
}

std::string QuotedCsv(const SheetRows& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) out += "\r\n";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c) out += ',';
      out += '"';
      for (char ch : rows[r][c]) {
        if (ch == '"') out += '"';
        out += ch;
      }
      out += '"';
    }
  }
  return out;
}

}  // namespace

// Texts longer than this are only imported: the properties cost an
// allocation a field, and the import's own limits are what a long file
// tries.
constexpr std::size_t kMaxCompared = 16 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  fuzz::ReadWorkbookAsImported(fuzz::WriteScratchFile("book.csv", bytes));
  if (size > kMaxCompared) return 0;
  const std::string text = DecodeTextFile(bytes);
  FUZZ_CHECK(platform::IsValidUtf8(text));
  Flat reference, reference_sheet;
  ReferenceRows(text, reference, reference_sheet);
  // The first byte, when there is one, sizes the pieces.
  const std::size_t piece_size = size > 0 ? 1 + data[0] % 7 : 1;
  for (const std::size_t pieces : {text.size() + 1, piece_size}) {
    FUZZ_CHECK(TokenizedRows<false>(text, pieces) == reference.text);
    FUZZ_CHECK(TokenizedRows<true>(text, pieces) == reference.text);
  }
  const SheetRows rows = ParseCsv(text);
  FUZZ_CHECK(FlatSheet(rows) == reference_sheet.text);
  FUZZ_CHECK(ParseCsv(QuotedCsv(rows)) == rows);
  return 0;
}
