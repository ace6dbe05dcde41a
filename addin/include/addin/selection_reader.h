// The selection's readers, free of Qt: the cells the Calc extension hands
// the host as CSV (UTF-8, as the extension writes it) turned straight into
// the hand-off file's text, a piece at a time, without a string per cell or
// a table of them. A click of a million cells touches no more memory than
// the text it hands off.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/command_line.h"
#include "core/sheet/csv_tokenizer.h"

namespace quillon::addin {

// What the personalised page splits a hand-off line at: the first cell
// before it, the others after it.
inline constexpr std::string_view kRowSeparator = kHandOffRowSeparator;

// The cells are read as the CSV reader of the imports reads them: fields
// between commas, a field that starts with a double quote may hold commas,
// line breaks and doubled quotes ("" for one "), text after its closing
// quote is kept, lines end with CR LF, LF or CR; a quote that is never
// closed takes the rest of the text.
//
// The hand-off text: UTF-8, each line ended by CR LF, empty when there is
// no line. A cell's line breaks (CR LF, CR or LF) become one blank each,
// which would otherwise cut a line in two.
// "ExcelSend": a line per non-empty cell, row by row, left to right.
// "ExcelPer" (and any other mode): per row, the first cell's text, the
// separator and the other cells' texts joined; a row whose cells are all
// empty is left out.
class THandOffReader {
 public:
  // `sink` gets the text in order, in pieces of whole lines; false from it
  // stops the reading (Read and Finish then return false).
  using Sink = std::function<bool(std::string_view lines)>;
  THandOffReader(std::string_view mode, Sink sink);

  // The next piece of the CSV: a piece may end anywhere, inside a quoted
  // field or between the CR and the LF of a line end.
  bool Read(std::string_view csv);
  // The end of the CSV: the last row needs no line end.
  bool Finish();

 private:
  friend class quillon::TCsvTokenizer;
  // What the tokenizer tells of the cells.
  void Text(std::string_view text);
  void LineBreak(std::string_view bytes);
  bool EndField();
  bool EndRow(std::size_t end);
  bool Flush(std::size_t at_least);

  bool rows_;
  Sink sink_;
  std::string out_;
  TCsvTokenizer tokenizer_;
  // The row's field being read, and the bytes its cells have given so far
  // ("ExcelPer") or the current cell has ("ExcelSend").
  std::size_t field_ = 0;
  std::size_t given_ = 0;
  bool ok_ = true;
};

// The hand-off text of CSV text in memory.
std::string ReadSelection(std::string_view csv, std::string_view mode);
std::string ReadSelectedCells(std::string_view csv);
std::string ReadSelectedRows(std::string_view csv);

// The hand-off text of the selection's file, which is read only when only
// this user can read it. nullopt with `error` when the file cannot be read.
class THandOffText {
 public:
  THandOffText() = default;
  THandOffText(THandOffText&& other) noexcept;
  THandOffText& operator=(THandOffText&& other) noexcept;
  THandOffText(const THandOffText&) = delete;
  THandOffText& operator=(const THandOffText&) = delete;
  ~THandOffText();

  std::string_view View() const { return {data_ ? data_ : "", size_}; }
  // False when memory ran out.
  bool Append(std::string_view bytes);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
std::optional<THandOffText> ReadSelectionFile(const std::filesystem::path& file, std::string_view mode,
                                              std::string* error = nullptr);

}  // namespace quillon::addin
