// The one tokenizer of comma-separated text, for the imports' CSV reader
// (the whole text in memory) and the add-in's selection reader (pieces of
// a file). Free of Qt and of any library: the add-in's host includes it.
//
// The rules: fields between commas; a field that starts with a double quote
// may hold commas, line breaks and doubled quotes ("" for one "); text after
// its closing quote is kept (a quote there is text); lines end with CR LF,
// LF or CR; a quote that is never closed takes the rest of the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "core/config/strings.h"

namespace quillon {

// Fed the text in pieces that may end anywhere (inside a quoted field,
// after a quote that may be doubled, between a CR and its LF), it tells a
// handler what it finds:
//   void Text(std::string_view text)   the next bytes of the field's decoded
//                                      text, never empty;
//   void LineBreak(std::string_view b) a line break inside a quoted field,
//                                      "\r\n", "\r" or "\n" (one call for a
//                                      CR LF even across two pieces);
//   bool EndField()                    the field ended;
//   bool EndRow(std::size_t end)       the row ended (after its last
//                                      EndField), `end` the offset in the
//                                      whole text just past its line end.
// Text and line breaks are views of the piece being read wherever they lie
// in it whole: an unquoted field or a quoted one without doubled quotes or
// line breaks arrives in one Text when one piece holds it. A row's empty
// fields are reported too, an empty line as a row of one empty field; text
// that ends at a line's end has no further row. False from EndField or
// EndRow stops the reading: Read then returns false and the tokenizer takes
// nothing more until Finish.
//
// A handler that takes line breaks inside quotes as they are may say so with
// `static constexpr bool kLineBreaksAsText = true`: they then come within
// Text (a CR and its LF in two pieces in two Texts), and quoted fields are
// searched for their quotes alone.
class TCsvTokenizer {
 public:
  template <typename Handler>
  bool Read(std::string_view piece, Handler& handler);
  // The end of the text: the last row needs no line end. The tokenizer is
  // then ready for a new text.
  template <typename Handler>
  bool Finish(Handler& handler);

 private:
  enum class State {
    kRowStart,    // nothing of the row read yet
    kFieldStart,  // after a comma
    kUnquoted,    // inside an unquoted field, or after a closing quote
    kQuoted,      // inside a quoted field
    kQuote,       // after a quote inside a quoted field: closing, or the first of two
    kQuotedCr,    // after a CR inside a quoted field: an LF may follow
    kAfterCr,     // after a CR that ends a row: an LF may follow
    kStopped,
  };
  static constexpr std::string_view kCr = "\r", kCrLf = "\r\n";
  template <typename Handler>
  static constexpr bool KeepsLineBreaks() {
    if constexpr (requires { Handler::kLineBreaksAsText; }) return Handler::kLineBreaksAsText;
    return false;
  }

  State state_ = State::kRowStart;
  // The bytes of the pieces before the one being read.
  std::size_t consumed_ = 0;
};

template <typename Handler>
bool TCsvTokenizer::Read(std::string_view piece, Handler& handler) {
  constexpr bool kBreaksAsText = KeepsLineBreaks<Handler>();
  const std::size_t n = piece.size();
  std::size_t i = 0;
  State state = state_;
  const auto stop = [&] {
    state_ = State::kStopped;
    return false;
  };
  if (state == State::kStopped) return false;
  // What the last piece left waiting for its next byte.
  if (n > 0) {
    switch (state) {
      case State::kQuote:
        if (piece[0] == '"') {
          handler.Text(piece.substr(0, 1));
          i = 1;
          state = State::kQuoted;
        } else {
          state = State::kUnquoted;
        }
        break;
      case State::kQuotedCr:
        if (piece[0] == '\n') {
          handler.LineBreak(kCrLf);
          i = 1;
        } else {
          handler.LineBreak(kCr);
        }
        state = State::kQuoted;
        break;
      case State::kAfterCr:
        if (piece[0] == '\n') i = 1;
        state = State::kRowStart;
        if (!handler.EndRow(consumed_ + i)) return stop();
        break;
      default:
        break;
    }
  }
  while (i < n) {
    if (state == State::kQuoted) {
      const std::size_t end = kBreaksAsText ? std::min(piece.find('"', i), n) : FindAnyByte(piece, i, '"', '\n', '\r');
      if (end >= n) {
        handler.Text(piece.substr(i));
        i = n;
        break;
      }
      if (piece[end] == '"') {
        if (end + 1 < n && piece[end + 1] == '"') {
          // A doubled quote: the text with the first of the two.
          handler.Text(piece.substr(i, end + 1 - i));
          i = end + 2;
          continue;
        }
        if (end != i) handler.Text(piece.substr(i, end - i));
        i = end + 1;
        if (i == n) {
          state = State::kQuote;
          break;
        }
        state = State::kUnquoted;  // closed: what follows is text up to the separator
      } else {
        if (end != i) handler.Text(piece.substr(i, end - i));
        i = end + 1;
        if (piece[end] == '\n') {
          handler.LineBreak(piece.substr(end, 1));
        } else if (i == n) {
          state = State::kQuotedCr;
        } else if (piece[i] == '\n') {
          handler.LineBreak(piece.substr(end, 2));
          ++i;
        } else {
          handler.LineBreak(piece.substr(end, 1));
        }
        continue;
      }
    } else if (state != State::kUnquoted && piece[i] == '"') {
      ++i;
      state = State::kQuoted;
      continue;
    }
    // Up to the separator or the line's end; a quote is text here.
    const std::size_t end = FindAnyByte(piece, i, ',', '\n', '\r');
    if (end != i) handler.Text(piece.substr(i, end - i));
    if (end >= n) {
      state = State::kUnquoted;
      break;
    }
    i = end + 1;
    if (!handler.EndField()) return stop();
    if (piece[end] == ',') {
      state = State::kFieldStart;
      continue;
    }
    if (piece[end] == '\r') {
      if (i == n) {  // the row ends after the LF that may follow
        state = State::kAfterCr;
        break;
      }
      if (piece[i] == '\n') ++i;
    }
    state = State::kRowStart;
    if (!handler.EndRow(consumed_ + i)) return stop();
  }
  state_ = state;
  consumed_ += n;
  return true;
}

template <typename Handler>
bool TCsvTokenizer::Finish(Handler& handler) {
  const State state = state_;
  state_ = State::kRowStart;
  const std::size_t end = consumed_;
  consumed_ = 0;
  switch (state) {
    case State::kRowStart:
      return true;
    case State::kStopped:
      return false;
    case State::kAfterCr:
      return handler.EndRow(end);
    case State::kQuotedCr:
      handler.LineBreak(kCr);
      break;
    default:
      break;
  }
  return handler.EndField() && handler.EndRow(end);
}

}  // namespace quillon
