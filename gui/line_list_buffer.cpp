/*
 * An editable line list: text with "\n" as its only line break, a sorted vector of line starts (0,
 * then the position after each "\n"), caret and anchor, a goal column for vertical moves and
 * bounded undo and redo stacks. Every edit goes through Edit, where Replace patches text and line
 * starts together and Record stores the step, merging consecutive typing. Caret moves treat a
 * surrogate pair as one character.
 */
#include "gui/line_list_buffer.h"

#include <algorithm>

namespace quillon {
namespace {

constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kNoBreakSpace = 0x00A0;

// Words for the caret's word moves and the double click: letters and
// digits; runs of anything else but spaces; spaces.
enum class CharClass { Space, Word, Other };

// Marks and surrogate halves count as word characters, so a combining accent or a character
// outside the basic plane never splits a word.
CharClass ClassOf(QChar c) {
  if (c.isSpace()) return CharClass::Space;
  if (c.isLetterOrNumber() || c == u'_' || c.isMark() || c.isSurrogate()) return CharClass::Word;
  return CharClass::Other;
}

// Appends the start of every line that a "\n" of `text` begins, as a
// position `offset` further on: one tight pass, sized once, since a pasted
// list of a million lines passes through here on the window thread.
void AppendLineStarts(QStringView text, int offset, std::vector<int>& starts) {
  const char16_t* data = text.utf16();
  const qsizetype size = text.size();
  // For "a\nb\n" at offset 10 the starts 12 and 14 are appended.
  starts.reserve(starts.size() + static_cast<std::size_t>(std::count(data, data + size, u'\n')));
  for (qsizetype i = 0; i < size; ++i) {
    if (data[i] == u'\n') starts.push_back(offset + static_cast<int>(i) + 1);
  }
}

}  // namespace

// CR LF and a lone CR become "\n", the Unicode line and paragraph separators "\n" and the no-break
// space a space; text holding none of them is returned as it is.
QString TLineListBuffer::Normalized(const QString& text) {
  const auto needs = [](QChar c) {
    const char16_t u = c.unicode();
    return u == u'\r' || u == kLineSeparator || u == kParagraphSeparator || u == kNoBreakSpace;
  };
  const QChar* from = std::find_if(text.begin(), text.end(), needs);
  if (from == text.end()) return text;
  // Lists joined with CR LF come this way: written straight into the
  // result rather than appended a character at a time.
  QString out(text.size(), Qt::Uninitialized);
  // The output is never longer than the input, so sizing it to the input is enough; the part
  // before the first hit is copied whole.
  QChar* to = std::copy(text.begin(), from, out.data());
  for (const QChar* end = text.end(); from != end; ++from) {
    const char16_t u = from->unicode();
    if (u == u'\r') {
      if (from + 1 == end || from[1] != u'\n') *to++ = u'\n';  // else the "\n" follows
    } else if (u == kLineSeparator || u == kParagraphSeparator) {
      *to++ = u'\n';
    } else if (u == kNoBreakSpace) {
      *to++ = u' ';
    } else {
      *to++ = *from;
    }
  }
  // Cuts to what was written: "a\r\nb", 4 units, ends as "a\nb", 3.
  out.truncate(to - out.constData());
  return out;
}

// Caret and selection go to the start and the history is cleared, so the new text cannot be
// undone.
void TLineListBuffer::SetText(const QString& text) {
  text_ = Normalized(text);
  starts_.clear();
  starts_.push_back(0);
  AppendLineStarts(text_, 0, starts_);
  caret_ = anchor_ = 0;
  goal_column_ = -1;
  typing_open_ = false;
  undo_.clear();
  redo_.clear();
}

int TLineListBuffer::LineLength(int line) const {
  const auto next = static_cast<std::size_t>(line) + 1;
  // A line ends at its "\n", one before the next start, and the last at the text's end: for
  // "ab\ncd" with starts {0, 3} both lines have length 2.
  const int end = next < starts_.size() ? starts_[next] - 1 : static_cast<int>(text_.size());
  return end - LineStart(line);
}

QStringView TLineListBuffer::Line(int line) const {
  return QStringView(text_).mid(LineStart(line), LineLength(line));
}

int TLineListBuffer::LineOf(int pos) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), pos);
  return static_cast<int>(after - starts_.begin()) - 1;
}

int TLineListBuffer::PositionAt(int line, int column) const {
  // Clamped, so a move past the first or last line or beyond a short line lands on its nearest
  // end.
  line = std::clamp(line, 0, LineCount() - 1);
  const int start = LineStart(line);
  int pos = start + std::clamp(column, 0, LineLength(line));
  // Never between the halves of a surrogate pair.
  if (pos > start && pos < text_.size() && text_[pos].isLowSurrogate() && text_[pos - 1].isHighSurrogate()) --pos;
  return pos;
}

QString TLineListBuffer::SelectedText() const { return text_.mid(SelectionStart(), SelectionEnd() - SelectionStart()); }

void TLineListBuffer::SetCaret(int pos, bool keep_anchor) {
  // Any explicit placement ends the goal column and the open typing step, so the next typed
  // character starts a new undo step.
  caret_ = std::clamp(pos, 0, static_cast<int>(text_.size()));
  if (!keep_anchor) anchor_ = caret_;
  goal_column_ = -1;
  typing_open_ = false;
}

int TLineListBuffer::PreviousChar(int pos) const {
  if (pos <= 0) return 0;
  --pos;
  if (pos > 0 && text_[pos].isLowSurrogate() && text_[pos - 1].isHighSurrogate()) --pos;
  return pos;
}

int TLineListBuffer::NextChar(int pos) const {
  const int size = static_cast<int>(text_.size());
  if (pos >= size) return size;
  ++pos;
  if (pos < size && text_[pos].isLowSurrogate() && text_[pos - 1].isHighSurrogate()) ++pos;
  return pos;
}

int TLineListBuffer::WordRightOf(int pos) const {
  const int size = static_cast<int>(text_.size());
  if (pos >= size) return size;
  // A "\n" is a step of its own; otherwise the run of the character's class, then any spaces, are
  // skipped within the line: in "foo  bar" from 0 the caret lands at 5.
  if (text_[pos] == u'\n') return pos + 1;
  const CharClass kind = ClassOf(text_[pos]);
  while (pos < size && text_[pos] != u'\n' && ClassOf(text_[pos]) == kind) ++pos;
  while (pos < size && text_[pos] != u'\n' && ClassOf(text_[pos]) == CharClass::Space) ++pos;
  return pos;
}

int TLineListBuffer::WordLeftOf(int pos) const {
  if (pos <= 0) return 0;
  // Spaces before the caret go first, then the run before them: in "foo  bar" from 8 the caret
  // goes to 5, and from 5 to 0.
  if (text_[pos - 1] == u'\n') return pos - 1;
  while (pos > 0 && text_[pos - 1] != u'\n' && ClassOf(text_[pos - 1]) == CharClass::Space) --pos;
  if (pos == 0 || text_[pos - 1] == u'\n') return pos;
  const CharClass kind = ClassOf(text_[pos - 1]);
  while (pos > 0 && text_[pos - 1] != u'\n' && ClassOf(text_[pos - 1]) == kind) --pos;
  return pos;
}

void TLineListBuffer::MoveCaret(Move move, bool keep_anchor, int page_lines) {
  // With a selection and no Shift, Left and Right collapse it to its near edge instead of moving.
  const bool collapse = HasSelection() && !keep_anchor;
  int goal = -1;
  int pos = caret_;
  switch (move) {
    case Move::Left:
      pos = collapse ? SelectionStart() : PreviousChar(caret_);
      break;
    case Move::Right:
      pos = collapse ? SelectionEnd() : NextChar(caret_);
      break;
    case Move::WordLeft:
      pos = WordLeftOf(caret_);
      break;
    case Move::WordRight:
      pos = WordRightOf(caret_);
      break;
    case Move::Up:
    case Move::Down:
    case Move::PageUp:
    case Move::PageDown: {
      // From column 5 across a line of length 2 the caret lands at 2 and returns to 5 on the next
      // longer line.
      goal = goal_column_ >= 0 ? goal_column_ : ColumnOf(caret_);
      const int step = (move == Move::Up || move == Move::Down) ? 1 : std::max(1, page_lines);
      const int down = (move == Move::Down || move == Move::PageDown) ? step : -step;
      pos = PositionAt(LineOf(caret_) + down, goal);
      break;
    }
    case Move::LineStart:
      pos = LineStart(LineOf(caret_));
      break;
    case Move::LineEnd: {
      const int line = LineOf(caret_);
      pos = LineStart(line) + LineLength(line);
      break;
    }
    case Move::DocStart:
      pos = 0;
      break;
    case Move::DocEnd:
      pos = static_cast<int>(text_.size());
      break;
  }
  SetCaret(pos, keep_anchor);
  // Set after SetCaret, which clears it; every other move leaves -1.
  goal_column_ = goal;
}

void TLineListBuffer::SelectAll() {
  anchor_ = 0;
  caret_ = static_cast<int>(text_.size());
  goal_column_ = -1;
  typing_open_ = false;
}

void TLineListBuffer::SelectWord(int pos) {
  pos = std::clamp(pos, 0, static_cast<int>(text_.size()));
  const int line = LineOf(pos);
  const int start = LineStart(line);
  const int end = start + LineLength(line);
  // An empty line has no word: the caret just goes there.
  if (start == end) return SetCaret(pos);
  // At the end of a line the word before it.
  const int probe = pos == end ? pos - 1 : pos;
  // The run of the probed character's class around it, bounded by the line, so no "\n" check is
  // needed.
  const CharClass kind = ClassOf(text_[probe]);
  int from = probe;
  int to = probe + 1;
  while (from > start && ClassOf(text_[from - 1]) == kind) --from;
  while (to < end && ClassOf(text_[to]) == kind) ++to;
  SetCaret(from);
  SetCaret(to, true);
}

void TLineListBuffer::SelectLine(int pos) {
  const int line = LineOf(std::clamp(pos, 0, static_cast<int>(text_.size())));
  SetCaret(LineStart(line));
  // The line's "\n" is selected with it; the last line ends at the text's end.
  SetCaret(line + 1 < LineCount() ? LineStart(line + 1) : static_cast<int>(text_.size()), true);
}

void TLineListBuffer::Replace(int pos, int remove, const QString& insert) {
  // The lines that began after a removed "\n" go; a "\n" inserted starts one.
  const auto first = std::upper_bound(starts_.begin(), starts_.end(), pos);
  const auto last = std::upper_bound(first, starts_.end(), pos + remove);
  const int shift = static_cast<int>(insert.size()) - remove;
  for (auto it = last; it != starts_.end(); ++it) *it += shift;
  std::vector<int> added;
  AppendLineStarts(insert, pos, added);
  const auto at = starts_.erase(first, last);
  starts_.insert(at, added.begin(), added.end());
  // A list pasted into an empty edit shares the pasted text rather than
  // copying it; the first edit after copies it once.
  if (text_.isEmpty()) {
    text_ = insert;
  } else {
    text_.replace(pos, remove, insert);
  }
}

void TLineListBuffer::Record(Step step) {
  // Any new edit makes the redo history unreachable.
  redo_.clear();
  // A typed step joins the previous one only while typing is open, it removes nothing and it
  // begins where the last insertion ended: "a" at 5 then "b" at 6 become one step inserting "ab".
  if (step.typed && typing_open_ && !undo_.empty()) {
    Step& last = undo_.back();
    if (last.typed && step.removed.isEmpty() && last.pos + last.inserted.size() == step.pos) {
      last.inserted += step.inserted;
      return;
    }
  }
  undo_.push_back(std::move(step));
  if (undo_.size() > kUndoLimit) undo_.pop_front();
}

bool TLineListBuffer::Insert(const QString& text, bool typed) {
  return Edit(SelectionStart(), SelectionEnd(), Normalized(text), typed);
}

bool TLineListBuffer::Edit(int from, int to, const QString& insert, bool typed) {
  // Nothing removed and nothing inserted is no edit and records no step.
  if (insert.isEmpty() && from == to) return false;
  // Typing that starts a new line ends the word: Enter is its own step.
  const bool joins = typed && !insert.contains(u'\n');
  // Keeps the removed text and the caret and anchor before the edit, for Undo to restore.
  Step step{from, text_.mid(from, to - from), insert, caret_, anchor_, joins};
  Replace(from, to - from, insert);
  caret_ = anchor_ = from + static_cast<int>(insert.size());
  goal_column_ = -1;
  Record(std::move(step));
  // Set after Record, which must see whether the previous step was still open.
  typing_open_ = joins;
  return true;
}

bool TLineListBuffer::Backspace() {
  if (HasSelection()) return RemoveSelection();
  // At position 0 the range is empty, so Edit returns false.
  return Edit(PreviousChar(caret_), caret_, QString(), false);
}

bool TLineListBuffer::Delete() {
  if (HasSelection()) return RemoveSelection();
  return Edit(caret_, NextChar(caret_), QString(), false);
}

bool TLineListBuffer::DeleteWordBack() {
  if (HasSelection()) return RemoveSelection();
  return Edit(WordLeftOf(caret_), caret_, QString(), false);
}

bool TLineListBuffer::DeleteWordForward() {
  if (HasSelection()) return RemoveSelection();
  return Edit(caret_, WordRightOf(caret_), QString(), false);
}

bool TLineListBuffer::Undo() {
  if (undo_.empty()) return false;
  Step step = std::move(undo_.back());
  undo_.pop_back();
  // Puts the removed text back over the inserted one and restores the caret and selection from
  // before the edit.
  Replace(step.pos, static_cast<int>(step.inserted.size()), step.removed);
  caret_ = step.caret_before;
  anchor_ = step.anchor_before;
  goal_column_ = -1;
  typing_open_ = false;
  redo_.push_back(std::move(step));
  return true;
}

bool TLineListBuffer::Redo() {
  if (redo_.empty()) return false;
  Step step = std::move(redo_.back());
  redo_.pop_back();
  Replace(step.pos, static_cast<int>(step.removed.size()), step.inserted);
  // Leaves the caret after the inserted text, as Edit did.
  caret_ = anchor_ = step.pos + static_cast<int>(step.inserted.size());
  goal_column_ = -1;
  typing_open_ = false;
  undo_.push_back(std::move(step));
  return true;
}

}  // namespace quillon
