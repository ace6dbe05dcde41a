// The text of a one-item-per-line list being edited, without a window: the
// text as one string with the start of every line, the caret and its
// selection anchor, and the undo history. Setting, reading and counting the
// lines of a list of 100000 numbers costs one pass over the text; an edit
// moves only what follows it. TLineListEdit draws it and feeds it keys.
#pragma once

#include <QString>
#include <QStringView>

#include <deque>
#include <vector>

namespace quillon {

class TLineListBuffer {
 public:
  enum class Move {
    Left,
    Right,
    WordLeft,
    WordRight,
    Up,
    Down,
    PageUp,
    PageDown,
    LineStart,
    LineEnd,
    DocStart,
    DocEnd,
  };
  // How many edits Undo can take back; the oldest go first.
  static constexpr std::size_t kUndoLimit = 1000;

  // Line ends as a plain-text edit keeps them: CR LF, a lone CR and the
  // Unicode line and paragraph separators become "\n", a no-break space a
  // space. Returns the text itself (no copy) when there is nothing to change.
  static QString Normalized(const QString& text);

  // Replaces the whole text: caret at the start, no selection, no history.
  void SetText(const QString& text);
  const QString& Text() const { return text_; }
  bool IsEmpty() const { return text_.isEmpty(); }

  // An empty text is one empty line; a text ending in "\n" ends with one.
  int LineCount() const { return static_cast<int>(starts_.size()); }
  int LineStart(int line) const { return starts_[static_cast<std::size_t>(line)]; }
  int LineLength(int line) const;
  QStringView Line(int line) const;
  // The line that holds the position (0 .. text length).
  int LineOf(int pos) const;
  int ColumnOf(int pos) const { return pos - LineStart(LineOf(pos)); }
  // The position at the column of the line, both clamped into the text.
  int PositionAt(int line, int column) const;

  int Caret() const { return caret_; }
  int Anchor() const { return anchor_; }
  bool HasSelection() const { return caret_ != anchor_; }
  int SelectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
  int SelectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
  QString SelectedText() const;

  // Places the caret; with keep_anchor the selection grows or shrinks to it.
  void SetCaret(int pos, bool keep_anchor = false);
  // `page_lines` is how far PageUp and PageDown go.
  void MoveCaret(Move move, bool keep_anchor = false, int page_lines = 1);
  void SelectAll();
  // The run of letters and digits (or of anything else but spaces) at the
  // position; a double click.
  void SelectWord(int pos);
  // The whole line with its line end; a triple click.
  void SelectLine(int pos);

  // The edits return whether the text changed. Insert replaces the
  // selection; `typed` joins it with the typing just before it into one
  // undo step, as an edit does with a word typed key by key.
  bool Insert(const QString& text, bool typed = false);
  bool Backspace();
  bool Delete();
  // Ctrl+Backspace and Ctrl+Delete: to the start of the word before the
  // caret, to the end of the word after it.
  bool DeleteWordBack();
  bool DeleteWordForward();
  bool RemoveSelection() { return HasSelection() && Insert(QString()); }

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  bool Undo();
  bool Redo();

 private:
  struct Step {
    int pos;
    QString removed;
    QString inserted;
    int caret_before;
    int anchor_before;
    bool typed;
  };
  // Replaces [from, to) with the text, recorded for Undo.
  bool Edit(int from, int to, const QString& insert, bool typed);
  void Replace(int pos, int remove, const QString& insert);
  int PreviousChar(int pos) const;
  int NextChar(int pos) const;
  int WordLeftOf(int pos) const;
  int WordRightOf(int pos) const;
  void Record(Step step);

  QString text_;
  std::vector<int> starts_{0};
  int caret_ = 0;
  int anchor_ = 0;
  int goal_column_ = -1;  // kept while moving up and down
  bool typing_open_ = false;  // the last step may take the next typed text
  std::deque<Step> undo_;
  std::vector<Step> redo_;
};

}  // namespace quillon
