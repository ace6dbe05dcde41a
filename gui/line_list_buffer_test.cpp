/*
 * Tests TLineListBuffer by loading text with SetText, applying steps, and checking the resulting
 * text, caret, anchor and line layout. Each step is a closure built by a helper below. RunCases
 * applies a case's steps in order to a new buffer. Every case then checks the buffer's kept line
 * starts against a fresh read of its own text. Separate tests cover line-end normalization, a
 * 90000-line list and the undo history limit.
 */
#include "gui/line_list_buffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillon {
namespace {

using Move = TLineListBuffer::Move;
using Step = std::function<void(TLineListBuffer&)>;

// Turning the text into std::string lets EXPECT_EQ compare against the plain char expectations and
// print both sides readably on failure.
std::string Str(const QString& s) { return s.toStdString(); }

// The line starts an edit keeps are those a fresh read of the text finds.
void ExpectLinesAsRead(const TLineListBuffer& b) {
  // The second buffer sees only the final text, so a line start that an incremental edit shifted
  // wrongly shows up as a mismatch. ASSERT stops this helper at the first bad line rather than
  // reporting every line after it.
  TLineListBuffer fresh;
  fresh.SetText(b.Text());
  ASSERT_EQ(b.LineCount(), fresh.LineCount());
  for (int line = 0; line < b.LineCount(); ++line) {
    ASSERT_EQ(b.LineStart(line), fresh.LineStart(line)) << "line " << line;
    ASSERT_EQ(b.Line(line), fresh.Line(line)) << "line " << line;
  }
}

// Inserts one QChar (UTF-16 unit) per call with the typing flag set, as keystrokes would; the undo
// cases show such runs merging into one undo step.
Step Type(const char* text) {
  return [t = QString::fromUtf8(text)](TLineListBuffer& b) {
    for (QChar c : t) b.Insert(QString(c), true);
  };
}
// One Insert call without the typing flag, so the whole text is a single edit and its CR LF line
// ends are normalized like loaded text.
Step Paste(const char* text) {
  return [t = QString::fromUtf8(text)](TLineListBuffer& b) { b.Insert(t); };
}
// Page only matters for PageUp and PageDown; the page cases pass 3 lines.
Step Go(Move move, bool select = false, int page = 1) {
  return [=](TLineListBuffer& b) { b.MoveCaret(move, select, page); };
}
// With select true the anchor stays put, so At(1) then At(4, true) selects positions 1 to 4 with
// the caret at 4.
Step At(int pos, bool select = false) {
  return [=](TLineListBuffer& b) { b.SetCaret(pos, select); };
}
const Step kBackspace = [](TLineListBuffer& b) { b.Backspace(); };
const Step kDelete = [](TLineListBuffer& b) { b.Delete(); };
const Step kUndo = [](TLineListBuffer& b) { b.Undo(); };
const Step kRedo = [](TLineListBuffer& b) { b.Redo(); };

// Expected text, caret and anchor after all steps; caret equals anchor when nothing is left
// selected.
struct EditCase {
  const char* name;
  const char* text;
  std::vector<Step> steps;
  const char* expected;
  int caret;
  int anchor;
};

// Each case gets its own buffer, so no undo history or caret carries over between cases, and
// SCOPED_TRACE tags any failure with the case name.
void RunCases(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLineListBuffer b;
    b.SetText(QString::fromUtf8(c.text));
    for (const Step& step : c.steps) step(b);
    EXPECT_EQ(Str(b.Text()), c.expected);
    EXPECT_EQ(b.Caret(), c.caret);
    EXPECT_EQ(b.Anchor(), c.anchor);
    ExpectLinesAsRead(b);
  }
}

// SetText turns CR LF, a lone CR, U+2028 and U+2029 into a single line feed and U+00A0 into a
// space. A text with N line ends has N+1 lines, so even empty text counts as one line.
TEST(LineListBufferTest, TextComesBackAsAPlainTextEditGivesIt) {
  struct Case {
    const char* name;
    QString in;
    const char* out;
    int lines;
  };
  // In "CR before CR LF" the first CR is a lone line end and the CR LF a second one, so "1\r\r\n2"
  // becomes "1\n\n2" with three lines.
  const Case cases[] = {
      {"empty", QString(), "", 1},
      {"one line", QStringLiteral("13800000001"), "13800000001", 1},
      {"a trailing line end keeps an empty last line", QStringLiteral("1\n2\n"), "1\n2\n", 3},
      {"only a line end", QStringLiteral("\n"), "\n", 2},
      {"empty lines inside", QStringLiteral("1\n\n2"), "1\n\n2", 3},
      {"CR LF", QStringLiteral("1\r\n2\r\n"), "1\n2\n", 3},
      {"a lone CR", QStringLiteral("1\r2"), "1\n2", 2},
      {"a CR at the end", QStringLiteral("1\r\n2\r"), "1\n2\n", 3},
      {"CR before CR LF", QStringLiteral("1\r\r\n2"), "1\n\n2", 3},
      {"paragraph separator", QStringLiteral("1") + QChar(0x2029) + QStringLiteral("2"), "1\n2", 2},
      {"line separator", QStringLiteral("1") + QChar(0x2028) + QStringLiteral("2"), "1\n2", 2},
      {"no-break space", QStringLiteral("1") + QChar(0xA0) + QStringLiteral("2"), "1 2", 1},
      {"tab and Chinese kept", QStringLiteral("张三\t138"), "张三\t138", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLineListBuffer b;
    b.SetText(c.in);
    EXPECT_EQ(Str(b.Text()), c.out);
    EXPECT_EQ(b.LineCount(), c.lines);
    EXPECT_EQ(b.Caret(), 0);
    EXPECT_FALSE(b.HasSelection());
  }
}

TEST(LineListBufferTest, ALongListIsReadLineByLine) {
  QString text;
  for (int i = 0; i < 90000; ++i) text += QString::number(13000000000LL + i) + u'\n';
  TLineListBuffer b;
  b.SetText(text);
  EXPECT_EQ(b.Text(), text);
  EXPECT_EQ(b.LineCount(), 90001);
  EXPECT_EQ(b.Line(45678), QStringLiteral("13000045678"));
  EXPECT_EQ(b.LineOf(b.LineStart(89999) + 5), 89999);
  EXPECT_EQ(b.LineLength(90000), 0);
  // An edit in the middle moves the starts of every line after it.
  b.SetCaret(b.LineStart(100) + 11);
  b.Delete();
  EXPECT_EQ(b.LineCount(), 90000);
  EXPECT_EQ(b.Line(100), QStringLiteral("1300000010013000000101"));
  EXPECT_EQ(b.Line(89998), QStringLiteral("13000089999"));
  ExpectLinesAsRead(b);
}

TEST(LineListBufferTest, TypingAndDeleting) {
  // Positions count UTF-16 units. In "a😀" the emoji is two units, so DocEnd is 3 and one Backspace
  // leaves the caret at 1. The pasted "x\r\ny\r\n" becomes four units "x\ny\n", so the caret ends
  // at 1 + 4 = 5.
  RunCases({
      {"typing into an empty list", "", {Type("138")}, "138", 3, 3},
      {"Enter splits the line", "13800000001", {At(5), Type("\n")}, "13800\n000001", 6, 6},
      {"Backspace at a line start joins it to the line before", "1\n2", {At(2), kBackspace}, "12", 1, 1},
      {"Delete at a line end joins the next line", "1\n2", {At(1), kDelete}, "12", 1, 1},
      {"Backspace at the start changes nothing", "12", {kBackspace}, "12", 0, 0},
      {"Delete at the end changes nothing", "12", {At(2), kDelete}, "12", 2, 2},
      {"typing replaces the selection", "abcdef", {At(1), At(4, true), Type("X")}, "aXef", 2, 2},
      {"Backspace removes the selection across lines", "ab\ncd", {At(1), At(4, true), kBackspace}, "ad", 1, 1},
      {"a pasted CR LF list is split into lines", "12\n34", {At(1), Paste("x\r\ny\r\n")}, "1x\ny\n2\n34", 5, 5},
      {"a paste replaces the selection", "1\n2\n3", {At(2), At(3, true), Paste("a\nb")}, "1\na\nb\n3", 5, 5},
      {"Backspace takes a surrogate pair whole", "a😀", {Go(Move::DocEnd), kBackspace}, "a", 1, 1},
      {"Delete takes a surrogate pair whole", "😀b", {kDelete}, "b", 0, 0},
      {"Ctrl+Backspace removes the word before", "abc 138", {Go(Move::DocEnd),
                                                              [](TLineListBuffer& b) { b.DeleteWordBack(); }},
       "abc ", 4, 4},
      {"Ctrl+Delete removes the word after and its space", "abc 138", {[](TLineListBuffer& b) {
                                                                          // From position 0 the word "abc" and the space after
                                                                          // it go together, leaving "138" with the caret
                                                                          // unmoved.
                                                                          b.DeleteWordForward();
                                                                        }},
       "138", 0, 0},
  });
}

TEST(LineListBufferTest, CaretMovesAndSelections) {
  // In the Down case the caret starts at column 5 of "abcdef", passes the one-character line "x"
  // and lands at column 5 of the third line: 9 + 5 = 14. So the wanted column outlives the short
  // line. In "张三 13800000001,x" the digits run from 3 to 13, so SelectWord(6) selects 3 to 14 and
  // stops at the comma.
  RunCases({
      {"Shift+Right across a line end", "ab\ncd", {At(1), Go(Move::Right, true), Go(Move::Right, true)}, "ab\ncd", 3,
       1},
      {"Right without Shift ends a selection at its end", "abcd", {At(3), At(1, true), Go(Move::Right)}, "abcd", 3, 3},
      {"Left without Shift ends a selection at its start", "abcd", {At(1), At(3, true), Go(Move::Left)}, "abcd", 1, 1},
      {"Right steps over a surrogate pair", "😀b", {Go(Move::Right)}, "😀b", 2, 2},
      {"Down keeps the column over a short line", "abcdef\nx\nabcdef", {At(5), Go(Move::Down), Go(Move::Down)},
       "abcdef\nx\nabcdef", 14, 14},
      {"Up from the first line stays on it", "abc\nd", {At(2), Go(Move::Up)}, "abc\nd", 2, 2},
      {"Down from the last line stays on it", "abc\nd", {At(5), Go(Move::Down)}, "abc\nd", 5, 5},
      {"PageDown goes a page of lines", "0\n1\n2\n3\n4", {Go(Move::PageDown, false, 3)}, "0\n1\n2\n3\n4", 6, 6},
      {"PageUp stops at the first line", "0\n1\n2\n3\n4", {At(8), Go(Move::PageUp, true, 3), Go(Move::PageUp, true, 3)},
       "0\n1\n2\n3\n4", 0, 8},
      {"Home and End of the line", "ab\ncde\nf", {At(4), Go(Move::LineEnd), Go(Move::LineStart, true)}, "ab\ncde\nf",
       3, 6},
      {"Ctrl+Home and Ctrl+End", "ab\ncd", {At(2), Go(Move::DocEnd), Go(Move::DocStart, true)}, "ab\ncd", 0, 5},
      {"word moves stop at word starts and line ends", "138 0000\nabc",
       {Go(Move::WordRight), Go(Move::WordRight), Go(Move::WordRight)}, "138 0000\nabc", 9, 9},
      {"word moves back", "138 0000\nabc", {Go(Move::DocEnd), Go(Move::WordLeft), Go(Move::WordLeft),
                                             Go(Move::WordLeft)},
       "138 0000\nabc", 4, 4},
      {"a double click selects the number", "张三 13800000001,x",
       {[](TLineListBuffer& b) { b.SelectWord(6); }}, "张三 13800000001,x", 14, 3},
      {"a double click at a line end selects the word before", "ab cd\nx",
       {[](TLineListBuffer& b) { b.SelectWord(5); }}, "ab cd\nx", 5, 3},
      {"a double click on an empty line selects nothing", "a\n\nb", {[](TLineListBuffer& b) { b.SelectWord(2); }},
       "a\n\nb", 2, 2},
      {"a triple click selects the line with its end", "a\nbb\nc", {[](TLineListBuffer& b) { b.SelectLine(3); }},
       "a\nbb\nc", 5, 2},
      {"a triple click on the last line", "a\nbb", {[](TLineListBuffer& b) { b.SelectLine(3); }}, "a\nbb", 4, 2},
      {"select all", "a\nbb", {[](TLineListBuffer& b) { b.SelectAll(); }}, "a\nbb", 4, 0},
  });
  // Selected text across a line end keeps the line feed as part of the text.
  TLineListBuffer b;
  b.SetText(QStringLiteral("ab\ncd"));
  b.SetCaret(1);
  b.SetCaret(4, true);
  EXPECT_EQ(Str(b.SelectedText()), "b\nc");
}

TEST(LineListBufferTest, UndoAndRedo) {
  // "Enter ends the typed step": undoing "1\n2" first removes only "2", then the line end goes as
  // its own step, and "1" only on a third undo. A replaced selection is restored with its caret 3
  // and anchor 1. Typing after an undo clears what Redo could have restored, so Redo then changes
  // nothing.
  RunCases({
      {"keys typed in a row are one step", "", {Type("138"), kUndo}, "", 0, 0},
      {"and come back in one step", "", {Type("138"), kUndo, kRedo}, "138", 3, 3},
      {"Enter ends the typed step", "", {Type("1\n2"), kUndo}, "1\n", 2, 2},
      {"Enter is its own step", "", {Type("1\n2"), kUndo, kUndo}, "1", 1, 1},
      {"a caret move ends the typed step", "", {Type("1"), At(0), Type("2"), kUndo}, "1", 0, 0},
      {"Backspace comes back with the caret after it", "ab", {At(2), kBackspace, kUndo}, "ab", 2, 2},
      {"a replaced selection comes back selected", "abcd", {At(1), At(3, true), Type("X"), kUndo}, "abcd", 3, 1},
      {"a multi-line paste goes whole", "1\n2", {At(1), Paste("a\nb\n"), kUndo}, "1\n2", 1, 1},
      {"redo after undo of a paste", "1\n2", {At(1), Paste("a\nb\n"), kUndo, kRedo}, "1a\nb\n\n2", 5, 5},
      {"a new edit drops what could be redone", "", {Type("a"), kUndo, Type("b"), kRedo}, "b", 1, 1},
      {"undo with nothing done changes nothing", "12", {At(1), kUndo}, "12", 1, 1},
  });
  TLineListBuffer b;
  b.Insert(QStringLiteral("x"));
  b.SetText(QStringLiteral("1"));
  // An Insert before SetText leaves no undo step behind once the text is replaced.
  EXPECT_FALSE(b.CanUndo()) << "setting the text forgets the history";
}

TEST(LineListBufferTest, UndoHistoryKeepsTheNewestEdits) {
  TLineListBuffer b;
  // Each Insert without the typing flag is its own step, so there are 100 more steps than the
  // history keeps.
  const int edits = static_cast<int>(TLineListBuffer::kUndoLimit) + 100;
  for (int i = 0; i < edits; ++i) b.Insert(QStringLiteral("\n"));
  // Undo returns false once nothing is left to undo, which ends the loop.
  while (b.Undo()) {
  }
  // The 100 oldest line feeds cannot be undone, so 100 line ends remain and give 101 lines.
  EXPECT_EQ(b.LineCount(), 101);
  EXPECT_FALSE(b.CanUndo());
  EXPECT_TRUE(b.CanRedo());
  ExpectLinesAsRead(b);
}

}  // namespace
}  // namespace quillon
