/*
 * A scrolling plain-text editor widget that draws a TLineListBuffer line by line. Keys, input
 * method events, mouse clicks and drags, and the context menu all become buffer calls. An edit
 * goes through Edited, which refreshes the scroll ranges, scrolls to the caret, restarts the blink
 * and emits textChanged; a caret move alone goes through CaretMoved. The vertical scroll bar
 * counts lines, so its value is the first visible line. The horizontal one counts pixels against
 * widest_, the widest line measured so far, which only grows until the text, font or style
 * changes. Two basic timers drive caret blinking and auto-scrolling while a drag is held outside
 * the view.
 */
#include "gui/line_list_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace quillon {
namespace {

// Around the text, as a text document's margin.
constexpr int kMargin = 4;

using Move = TLineListBuffer::Move;

// One row of the key table: a standard key, the buffer move it makes, and whether it extends the
// selection.
struct Navigation {
  QKeySequence::StandardKey key;
  Move move;
  bool select;
};

// HandleKey and event scan this table in order. The start/end of block keys give the same moves as
// start/end of line.
constexpr Navigation kNavigation[] = {
    {QKeySequence::MoveToNextChar, Move::Right, false},
    {QKeySequence::SelectNextChar, Move::Right, true},
    {QKeySequence::MoveToPreviousChar, Move::Left, false},
    {QKeySequence::SelectPreviousChar, Move::Left, true},
    {QKeySequence::MoveToNextWord, Move::WordRight, false},
    {QKeySequence::SelectNextWord, Move::WordRight, true},
    {QKeySequence::MoveToPreviousWord, Move::WordLeft, false},
    {QKeySequence::SelectPreviousWord, Move::WordLeft, true},
    {QKeySequence::MoveToNextLine, Move::Down, false},
    {QKeySequence::SelectNextLine, Move::Down, true},
    {QKeySequence::MoveToPreviousLine, Move::Up, false},
    {QKeySequence::SelectPreviousLine, Move::Up, true},
    {QKeySequence::MoveToNextPage, Move::PageDown, false},
    {QKeySequence::SelectNextPage, Move::PageDown, true},
    {QKeySequence::MoveToPreviousPage, Move::PageUp, false},
    {QKeySequence::SelectPreviousPage, Move::PageUp, true},
    {QKeySequence::MoveToStartOfLine, Move::LineStart, false},
    {QKeySequence::SelectStartOfLine, Move::LineStart, true},
    {QKeySequence::MoveToEndOfLine, Move::LineEnd, false},
    {QKeySequence::SelectEndOfLine, Move::LineEnd, true},
    {QKeySequence::MoveToStartOfBlock, Move::LineStart, false},
    {QKeySequence::SelectStartOfBlock, Move::LineStart, true},
    {QKeySequence::MoveToEndOfBlock, Move::LineEnd, false},
    {QKeySequence::SelectEndOfBlock, Move::LineEnd, true},
    {QKeySequence::MoveToStartOfDocument, Move::DocStart, false},
    {QKeySequence::SelectStartOfDocument, Move::DocStart, true},
    {QKeySequence::MoveToEndOfDocument, Move::DocEnd, false},
    {QKeySequence::SelectEndOfDocument, Move::DocEnd, true},
};

// Editing shortcuts that event() claims from the window only while the edit is writable;
// navigation, SelectAll and Copy are claimed even when it is read-only.
constexpr QKeySequence::StandardKey kCommands[] = {
    QKeySequence::SelectAll, QKeySequence::Copy,   QKeySequence::Cut,
    QKeySequence::Paste,     QKeySequence::Undo,   QKeySequence::Redo,
    QKeySequence::Delete,    QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
};

bool IsEnter(const QKeyEvent* e) {
  // Shift+Enter still counts as Enter; Ctrl, Alt or Meta with Enter is left to shortcuts.
  return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
         !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool IsBackspace(const QKeyEvent* e) {
  // Only Shift or the keypad flag may accompany it. Ctrl+Backspace is caught earlier in HandleKey
  // by DeleteStartOfWord.
  return e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
}

// Redo by either of the usual keys, whatever the platform's scheme says.
bool IsRedo(const QKeyEvent* e) {
  // The keypad flag is dropped so the exact comparisons below still match keys from a numeric
  // keypad.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  return e->matches(QKeySequence::Redo) || (e->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
         (e->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier));
}

// Printable text of a key, not a shortcut (Ctrl alone is a shortcut; Ctrl
// with Alt is AltGr on some keyboards).
bool IsTyping(const QKeyEvent* e) {
  const QString text = e->text();
  // isPrint rejects control characters that some keys deliver as their text.
  if (text.isEmpty() || !text.at(0).isPrint()) return false;
  const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  // Plain, Shift, Alt or Meta keys type; Ctrl alone does not, but Ctrl with Alt does.
  return !(mods & Qt::ControlModifier) || (mods & Qt::AltModifier);
}

}  // namespace

// The vertical single step of 1 scrolls one line, since that scroll bar counts lines.
// UpdateScrollBars sets ranges for the empty buffer.
TLineListEdit::TLineListEdit(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);
  UpdateScrollBars();
}

void TLineListEdit::setPlainText(const QString& text) {
  buffer_.SetText(text);
  TextReplaced();
}

// Takes a buffer already filled elsewhere and moves it in, then resets the view as setPlainText
// does.
void TLineListEdit::setText(TLineListBuffer ready) {
  buffer_ = std::move(ready);
  TextReplaced();
}

// Any composing text and any drag belong to the old text, so both are dropped. widest_ restarts at
// 0 so the horizontal range fits the new text. Scrolling back to the top comes before
// MeasureVisibleLines, so the lines measured are those about to be shown.
void TLineListEdit::TextReplaced() {
  preedit_.clear();
  dragging_ = false;
  widest_ = 0;
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  MeasureVisibleLines();
  RestartBlink();
  viewport()->update();
  updateMicroFocus();
  emit textChanged();
}

void TLineListEdit::setReadOnly(bool on) {
  if (read_only_ == on) return;
  read_only_ = on;
  // Read-only turns the input method off. RestartBlink then stops the blink timer and leaves the
  // caret undrawn.
  setAttribute(Qt::WA_InputMethodEnabled, !on);
  preedit_.clear();
  RestartBlink();
}

void TLineListEdit::setPlaceholderText(const QString& text) {
  placeholder_ = text;
  viewport()->update();
}

void TLineListEdit::setCursorPosition(int pos, bool keep_anchor) {
  buffer_.SetCaret(pos, keep_anchor);
  CaretMoved();
}

// At least 1, so the divisions by line height elsewhere never divide by zero.
int TLineListEdit::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int TLineListEdit::VisibleLines() const {
  // Example: a 108 px viewport with 20 px lines gives (108 - 8) / 20 = 5 whole lines; never fewer
  // than 1.
  return std::max(1, (viewport()->height() - 2 * kMargin) / LineHeight());
}

int TLineListEdit::firstVisibleLine() const { return verticalScrollBar()->value(); }

// Pixel width of the first column units of the line; column 0 or less is 0 without measuring.
qreal TLineListEdit::ColumnX(int line, int column) const {
  if (column <= 0) return 0;
  return QFontMetricsF(font()).horizontalAdvance(buffer_.Line(line).left(column).toString());
}

// Composing text is drawn at the caret, so the caret sits after it. The top is relative to the
// first visible line and may fall outside the viewport.
QRect TLineListEdit::cursorRect() const {
  const int line = buffer_.LineOf(buffer_.Caret());
  qreal x = ColumnX(line, buffer_.ColumnOf(buffer_.Caret()));
  if (!preedit_.isEmpty()) x += QFontMetricsF(font()).horizontalAdvance(preedit_);
  const int left = kMargin - horizontalScrollBar()->value() + static_cast<int>(std::floor(x));
  const int top = kMargin + (line - firstVisibleLine()) * LineHeight();
  const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
  return QRect(left, top, width, LineHeight());
}

int TLineListEdit::PositionAt(QPoint p) const {
  // A point in the top margin gives row -1. The clamp then puts clicks above or below the text on
  // the first or last line.
  const int row = p.y() < kMargin ? -1 : (p.y() - kMargin) / LineHeight();
  const int line = std::clamp(firstVisibleLine() + row, 0, lineCount() - 1);
  const qreal x = p.x() - kMargin + horizontalScrollBar()->value();
  // The column whose left edge is nearest: the last one left of x, or the
  // next when x is past the middle of its character.
  int low = 0;
  int high = buffer_.LineLength(line);
  // Finds the largest column whose left edge is at or left of x. mid rounds up, so low = mid
  // always moves and the loop ends. Each probe measures one prefix, so a click costs a logarithmic
  // number of measurements.
  while (low < high) {
    const int mid = (low + high + 1) / 2;
    if (ColumnX(line, mid) <= x) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  if (low < buffer_.LineLength(line)) {
    const qreal left = ColumnX(line, low);
    const qreal right = ColumnX(line, low + 1);
    // Example: "ab" with 10 px characters and x = 14 gives low 1; 14 - 10 = 4 is not past 20 - 14
    // = 6, so the column stays 1. At x = 16 it becomes 2.
    if (x - left > right - x) ++low;
  }
  return buffer_.PositionAt(line, low);
}

// Measures only the visible lines, one more below, and the caret's line, so a long list is never
// measured whole. The scroll bars are only redone when the widest width actually grew.
void TLineListEdit::MeasureVisibleLines() {
  const QFontMetricsF metrics(font());
  const int first = firstVisibleLine();
  const int last = std::min(lineCount(), first + VisibleLines() + 1);
  qreal widest = widest_;
  for (int line = first; line < last; ++line) {
    widest = std::max(widest, metrics.horizontalAdvance(buffer_.Line(line).toString()));
  }
  const int caret_line = buffer_.LineOf(buffer_.Caret());
  widest = std::max(widest, metrics.horizontalAdvance(buffer_.Line(caret_line).toString()));
  if (widest != widest_) {
    widest_ = widest;
    UpdateScrollBars();
  }
}

void TLineListEdit::UpdateScrollBars() {
  const int visible = VisibleLines();
  QScrollBar* v = verticalScrollBar();
  v->setPageStep(visible);
  // The top line can go no further than lineCount - visible, so the last page fills the view
  // instead of scrolling into empty space.
  v->setRange(0, std::max(0, lineCount() - visible));
  QScrollBar* h = horizontalScrollBar();
  const int caret = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
  // Margins and caret width are added so a caret at the end of the widest line can be scrolled
  // into view.
  const int content = static_cast<int>(std::ceil(widest_)) + 2 * kMargin + caret;
  h->setPageStep(viewport()->width());
  h->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
  h->setRange(0, std::max(0, content - viewport()->width()));
}

// Vertical scrolling comes first. MeasureVisibleLines then measures the newly shown lines and may
// widen the horizontal range before its value is set, since QScrollBar clamps values to its range.
void TLineListEdit::EnsureCaretVisible() {
  const int line = buffer_.LineOf(buffer_.Caret());
  QScrollBar* v = verticalScrollBar();
  const int visible = VisibleLines();
  if (line < v->value()) {
    v->setValue(line);
  } else if (line >= v->value() + visible) {
    v->setValue(line - visible + 1);
  }
  MeasureVisibleLines();
  QScrollBar* h = horizontalScrollBar();
  const int x = static_cast<int>(std::floor(ColumnX(line, buffer_.ColumnOf(buffer_.Caret()))));
  // The room left for x keeps the whole caret inside the viewport, not only its left edge.
  const int room = viewport()->width() - 2 * kMargin - cursorRect().width();
  if (x < h->value()) {
    h->setValue(x);
  } else if (x > h->value() + room) {
    h->setValue(x - room);
  }
}

// After any change the caret is shown solid. The timer toggles it every half flash time, giving
// one on/off cycle per flash time. A flash time of 0 means no blinking.
void TLineListEdit::RestartBlink() {
  caret_on_ = true;
  const int flash = QApplication::cursorFlashTime();
  if (hasFocus() && !read_only_ && flash > 0) {
    blink_.start(flash / 2, this);
  } else {
    blink_.stop();
  }
  viewport()->update();
}

void TLineListEdit::CaretMoved() {
  EnsureCaretVisible();
  RestartBlink();
  updateMicroFocus();
}

// A false result means the buffer call changed nothing, so no scrolling, repaint or textChanged
// follows.
void TLineListEdit::Edited(bool changed) {
  if (!changed) return;
  UpdateScrollBars();
  CaretMoved();
  emit textChanged();
}

// Selecting all leaves the scroll position where it is.
void TLineListEdit::selectAll() {
  buffer_.SelectAll();
  RestartBlink();
  updateMicroFocus();
}

void TLineListEdit::copy() {
  if (buffer_.HasSelection()) QGuiApplication::clipboard()->setText(buffer_.SelectedText());
}

void TLineListEdit::cut() {
  if (read_only_ || !buffer_.HasSelection()) return;
  // The text is copied before RemoveSelection clears the selection it comes from.
  copy();
  Edited(buffer_.RemoveSelection());
}

void TLineListEdit::paste() {
  if (read_only_) return;
  const QString text = QGuiApplication::clipboard()->text();
  // An empty clipboard skips Insert, so no empty edit is recorded.
  if (!text.isEmpty()) Edited(buffer_.Insert(text));
}

void TLineListEdit::undo() {
  if (!read_only_) Edited(buffer_.Undo());
}

void TLineListEdit::redo() {
  if (!read_only_) Edited(buffer_.Redo());
}

QMenu* TLineListEdit::createStandardContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("qt_edit_menu"));
  const bool selected = buffer_.HasSelection();
  const bool editable = !read_only_;
  // Qt's own words for these, translated when the program loads Qt's
  // translations.
  const auto add = [&](const char* text, const char* name, QKeySequence::StandardKey key, bool enabled,
                       void (TLineListEdit::*slot)()) {
    // The native shortcut text follows a tab, as menus show it, and is left off when the platform
    // has no sequence for the key.
    QString label = QCoreApplication::translate("QWidgetTextControl", text);
    const QKeySequence sequence(key);
    if (!sequence.isEmpty()) label += u'\t' + sequence.toString(QKeySequence::NativeText);
    QAction* action = menu->addAction(label);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, slot);
  };
  if (editable) {
    add("&Undo", "edit-undo", QKeySequence::Undo, buffer_.CanUndo(), &TLineListEdit::undo);
    add("&Redo", "edit-redo", QKeySequence::Redo, buffer_.CanRedo(), &TLineListEdit::redo);
    menu->addSeparator();
    add("Cu&t", "edit-cut", QKeySequence::Cut, selected, &TLineListEdit::cut);
  }
  add("&Copy", "edit-copy", QKeySequence::Copy, selected, &TLineListEdit::copy);
  if (editable) {
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    add("&Paste", "edit-paste", QKeySequence::Paste, clip && clip->hasText(), &TLineListEdit::paste);
    // Delete has no standard shortcut shown, so it is added without the helper and removes only
    // the selection.
    QAction* remove = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Delete"));
    remove->setObjectName(QStringLiteral("edit-delete"));
    remove->setEnabled(selected);
    connect(remove, &QAction::triggered, this, [this] { Edited(buffer_.RemoveSelection()); });
  }
  menu->addSeparator();
  // Select All is offered only when there is text to select.
  add("Select All", "select-all", QKeySequence::SelectAll, !buffer_.IsEmpty(), &TLineListEdit::selectAll);
  return menu;
}

// Navigation, SelectAll and Copy work even read-only; everything after the read-only check returns
// false then, so the base class gets those keys. The word deletes are matched before IsBackspace
// and Enter before IsTyping, so their keys never reach the later, broader tests.
bool TLineListEdit::HandleKey(QKeyEvent* e) {
  for (const Navigation& n : kNavigation) {
    if (!e->matches(n.key)) continue;
    const int page = VisibleLines();
    if (n.move == Move::PageDown || n.move == Move::PageUp) {
      // The view turns a page with the caret.
      QScrollBar* v = verticalScrollBar();
      // Scrolling by a page before moving the caret keeps the caret at the same row on screen, as
      // long as the scroll bar's range allows it.
      v->setValue(v->value() + (n.move == Move::PageDown ? page : -page));
    }
    buffer_.MoveCaret(n.move, n.select, page);
    CaretMoved();
    return true;
  }
  if (e->matches(QKeySequence::SelectAll)) {
    selectAll();
    return true;
  }
  if (e->matches(QKeySequence::Copy)) {
    copy();
    return true;
  }
  if (read_only_) return false;
  if (e->matches(QKeySequence::Cut)) {
    cut();
  } else if (e->matches(QKeySequence::Paste)) {
    paste();
  } else if (e->matches(QKeySequence::Undo)) {
    undo();
  } else if (IsRedo(e)) {
    redo();
  } else if (e->matches(QKeySequence::Delete)) {
    Edited(buffer_.Delete());
  } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
    Edited(buffer_.DeleteWordBack());
  } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
    Edited(buffer_.DeleteWordForward());
  } else if (IsBackspace(e)) {
    Edited(buffer_.Backspace());
  } else if (IsEnter(e)) {
    Edited(buffer_.Insert(QStringLiteral("\n"), true));
  } else if (IsTyping(e)) {
    Edited(buffer_.Insert(e->text(), true));
  } else {
    return false;
  }
  return true;
}

bool TLineListEdit::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    // Keys the edit uses itself come to it before the window's shortcuts.
    auto* key = static_cast<QKeyEvent*>(e);
    // The set below mirrors the keys HandleKey acts on, so any key it would use is accepted here
    // and arrives as a key press.
    bool ours = std::any_of(std::begin(kNavigation), std::end(kNavigation),
                            [key](const Navigation& n) { return key->matches(n.key); }) ||
                key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy);
    if (!read_only_) {
      ours = ours || IsBackspace(key) || IsEnter(key) || IsTyping(key) || IsRedo(key) ||
             std::any_of(std::begin(kCommands), std::end(kCommands),
                         [key](QKeySequence::StandardKey k) { return key->matches(k); });
    }
    if (ours) {
      e->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

void TLineListEdit::keyPressEvent(QKeyEvent* e) {
  if (HandleKey(e)) {
    e->accept();
  } else {
    QAbstractScrollArea::keyPressEvent(e);
  }
}

// replacementStart is relative to the caret. The range is selected first, so the Insert of the
// commit string replaces it, and an empty commit with a replacement just deletes. The preedit
// string is never put in the buffer; it is kept only for drawing.
void TLineListEdit::inputMethodEvent(QInputMethodEvent* e) {
  if (read_only_) {
    e->ignore();
    return;
  }
  bool changed = false;
  const bool replaces = e->replacementLength() > 0;
  if (replaces) {
    const int from = buffer_.Caret() + e->replacementStart();
    buffer_.SetCaret(from);
    buffer_.SetCaret(from + e->replacementLength(), true);
  }
  if (replaces || !e->commitString().isEmpty()) changed = buffer_.Insert(e->commitString(), true);
  preedit_ = e->preeditString();
  if (changed) {
    Edited(true);
  } else {
    // An input method event that changed no text still repositions and repaints, because the
    // preedit may have changed.
    CaretMoved();
  }
  e->accept();
}

// Positions reported to the input method are columns within the caret's line, and the surrounding
// text is that line alone. An anchor on another line is reported at the caret.
QVariant TLineListEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
  const int caret = buffer_.Caret();
  const int line = buffer_.LineOf(caret);
  switch (query) {
    case Qt::ImEnabled:
      return !read_only_;
    case Qt::ImCursorRectangle:
      return QRectF(cursorRect().translated(viewport()->pos()));
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return buffer_.ColumnOf(caret);
    case Qt::ImAnchorPosition:
      return buffer_.LineOf(buffer_.Anchor()) == line ? buffer_.ColumnOf(buffer_.Anchor()) : buffer_.ColumnOf(caret);
    case Qt::ImSurroundingText:
      return buffer_.Line(line).toString();
    case Qt::ImCurrentSelection:
      return buffer_.SelectedText();
    case Qt::ImHints:
      return static_cast<int>(inputMethodHints());
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TLineListEdit::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const QPalette& pal = palette();
  const QFontMetricsF metrics(font());
  const int height = LineHeight();
  const int first = firstVisibleLine();
  const qreal left = kMargin - horizontalScrollBar()->value();
  // Centres the font's height inside the line height, so the baseline sits at the same offset in
  // every row.
  const qreal ascent = metrics.ascent() + (height - metrics.height()) / 2;
  // The placeholder shows only for empty text with nothing being composed.
  if (buffer_.IsEmpty() && preedit_.isEmpty() && !placeholder_.isEmpty()) {
    painter.setPen(pal.color(QPalette::PlaceholderText));
    painter.drawText(QPointF(left, kMargin + ascent), placeholder_);
  }
  const int from = buffer_.SelectionStart();
  const int to = buffer_.SelectionEnd();
  const int caret_line = buffer_.LineOf(buffer_.Caret());
  for (int line = first; line < lineCount(); ++line) {
    const int top = kMargin + (line - first) * height;
    // Rows are drawn only down to the viewport's bottom edge, so the cost follows the view's
    // height, not the list's length.
    if (top >= viewport()->height()) break;
    const int start = buffer_.LineStart(line);
    const int length = buffer_.LineLength(line);
    QString text = buffer_.Line(line).toString();
    const QPointF baseline(left, top + ascent);
    // The caret's line with composing text is drawn with the preedit spliced in at the caret and
    // no selection highlight.
    if (line == caret_line && !preedit_.isEmpty()) {
      // The input method's text at the caret, underlined until committed.
      const int column = buffer_.ColumnOf(buffer_.Caret());
      const qreal x = left + ColumnX(line, column);
      text.insert(column, preedit_);
      painter.setPen(pal.color(QPalette::Text));
      painter.drawText(baseline, text);
      const qreal under = top + ascent + metrics.underlinePos();
      painter.drawLine(QPointF(x, under), QPointF(x + metrics.horizontalAdvance(preedit_), under));
      continue;
    }
    painter.setPen(pal.color(QPalette::Text));
    painter.drawText(baseline, text);
    // The selected part (and the line end when it is selected too) drawn
    // again over the highlight.
    if (from < to && from <= start + length && to > start) {
      const int a = std::max(from - start, 0);
      const int b = std::min(to - start, length);
      qreal x1 = left + ColumnX(line, b);
      if (to > start + length) x1 += metrics.horizontalAdvance(u' ');
      const QRectF band(left + ColumnX(line, a), top, x1 - left - ColumnX(line, a), height);
      painter.fillRect(band, pal.color(QPalette::Highlight));
      painter.save();
      painter.setClipRect(band);
      painter.setPen(pal.color(QPalette::HighlightedText));
      painter.drawText(baseline, text);
      painter.restore();
    }
  }
  // The caret is drawn last, over text and highlight, and only while focused, visible in its blink
  // and editable.
  if (hasFocus() && caret_on_ && !read_only_) painter.fillRect(cursorRect(), pal.color(QPalette::Text));
}

void TLineListEdit::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // A new size changes how many lines fit, the page steps and which lines are visible, so ranges
  // and measurements are redone.
  UpdateScrollBars();
  MeasureVisibleLines();
}

void TLineListEdit::scrollContentsBy(int, int dy) {
  // Only vertical scrolling brings new lines into view to be measured. The repaint is needed
  // either way, since drawing offsets come from both scroll bars.
  if (dy != 0) MeasureVisibleLines();
  viewport()->update();
  updateMicroFocus();
}

void TLineListEdit::DragTo(QPoint p) {
  drag_point_ = p;
  // Clamping in PositionAt maps a point outside the view to the nearest line or column. CaretMoved
  // then scrolls toward it.
  buffer_.SetCaret(PositionAt(p), true);
  CaretMoved();
  // Held still outside, the list goes on scrolling (timerEvent).
  if (viewport()->rect().contains(p)) {
    drag_scroll_.stop();
  } else if (!drag_scroll_.isActive()) {
    drag_scroll_.start(50, this);
  }
}

// A third click counts only within the double-click interval and drag distance of the last double
// click. That record is cleared at once, so a fourth click starts a new sequence. Shift+click
// extends the selection from the anchor.
void TLineListEdit::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(e);
    return;
  }
  const QPoint p = e->position().toPoint();
  const bool third_click = since_double_click_.isValid() &&
                           since_double_click_.elapsed() < QApplication::doubleClickInterval() &&
                           (p - double_click_at_).manhattanLength() < QApplication::startDragDistance();
  since_double_click_.invalidate();
  if (third_click) {
    buffer_.SelectLine(PositionAt(p));
  } else {
    buffer_.SetCaret(PositionAt(p), e->modifiers() & Qt::ShiftModifier);
    dragging_ = true;
  }
  CaretMoved();
  e->accept();
}

void TLineListEdit::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_ && (e->buttons() & Qt::LeftButton)) {
    DragTo(e->position().toPoint());
    e->accept();
    return;
  }
  QAbstractScrollArea::mouseMoveEvent(e);
}

void TLineListEdit::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    dragging_ = false;
    drag_scroll_.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // On platforms with a selection clipboard, the selection is offered there when the button is
    // released.
    if (buffer_.HasSelection() && clipboard->supportsSelection()) {
      clipboard->setText(buffer_.SelectedText(), QClipboard::Selection);
    }
    e->accept();
    return;
  }
  QAbstractScrollArea::mouseReleaseEvent(e);
}

void TLineListEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseDoubleClickEvent(e);
    return;
  }
  const QPoint p = e->position().toPoint();
  // The drag ends here so a following mouse move cannot replace the word selection. The time and
  // place are kept for detecting a third click.
  buffer_.SelectWord(PositionAt(p));
  dragging_ = false;
  since_double_click_.start();
  double_click_at_ = p;
  CaretMoved();
  e->accept();
}

void TLineListEdit::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu(this);
  // The menu deletes itself once closed, since nothing else keeps it.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
  e->accept();
}

void TLineListEdit::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  RestartBlink();
}

void TLineListEdit::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  blink_.stop();
  // A drag cannot continue without focus, so both the drag and its scroll timer end with the
  // blink.
  dragging_ = false;
  drag_scroll_.stop();
  viewport()->update();
}

void TLineListEdit::timerEvent(QTimerEvent* e) {
  // Every 50 ms while a drag is held outside the view, the last point is applied again. After each
  // scroll the same point maps to a line further along, so the list keeps moving.
  if (e->timerId() == drag_scroll_.timerId()) {
    if (dragging_) {
      DragTo(drag_point_);
    } else {
      drag_scroll_.stop();
    }
    return;
  }
  if (e->timerId() != blink_.timerId()) {
    QAbstractScrollArea::timerEvent(e);
    return;
  }
  caret_on_ = !caret_on_;
  // Only the caret's rectangle, a pixel wider on each side, is repainted for a blink.
  viewport()->update(cursorRect().adjusted(-1, 0, 1, 0));
}

void TLineListEdit::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  // Font and style changes alter line height, character widths and caret width, so measured widths
  // restart and the scroll ranges are rebuilt.
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
    widest_ = 0;
    UpdateScrollBars();
    MeasureVisibleLines();
    viewport()->update();
  }
}

}  // namespace quillon
