// An editable list of one item per line (numbers to send to, one a line),
// for lists of 100000 lines: the text lives in a TLineListBuffer, lines do
// not wrap, all lines are one height and only the lines in view are measured
// and drawn, so setting, reading and counting a long list takes a few
// milliseconds. It answers to the names of a plain-text edit's calls
// (setPlainText, toPlainText, clear, textChanged, setReadOnly, ...), with
// the editing a user expects of one: caret, mouse and keyboard selection,
// typing and input-method text, clipboard, undo and redo, the standard
// pop-up menu.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPoint>
#include <QString>

#include "gui/line_list_buffer.h"

class QMenu;

namespace quillon {

class TLineListEdit : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TLineListEdit(QWidget* parent = nullptr);

  // As a plain-text edit: the text comes back as set, with its line ends
  // made "\n" (TLineListBuffer::Normalized); setting it clears the undo
  // history and puts the caret at the start. Each emits textChanged once.
  void setPlainText(const QString& text);
  QString toPlainText() const { return buffer_.Text(); }
  // As setPlainText with a text made ready elsewhere (TLineListBuffer::
  // SetText, on a worker for a long list): the edit takes it as it is.
  void setText(TLineListBuffer ready);
  void clear() { setPlainText(QString()); }

  // The number of lines, as a text document counts its blocks: an empty
  // text is one line, and a "\n" at the end starts an empty last line.
  int lineCount() const { return buffer_.LineCount(); }
  QString lineText(int line) const { return buffer_.Line(line).toString(); }

  void setReadOnly(bool on);
  bool isReadOnly() const { return read_only_; }
  void setPlaceholderText(const QString& text);
  QString placeholderText() const { return placeholder_; }

  // The caret and selection, for those who place them from outside.
  const TLineListBuffer& buffer() const { return buffer_; }
  void setCursorPosition(int pos, bool keep_anchor = false);
  QString selectedText() const { return buffer_.SelectedText(); }
  // The caret's rectangle in the viewport.
  QRect cursorRect() const;
  // The line shown at the top.
  int firstVisibleLine() const;

  void selectAll();
  void copy();
  void cut();
  void paste();
  void undo();
  void redo();
  // Undo, Redo, Cut, Copy, Paste, Delete, Select All, each enabled as the
  // text, selection, clipboard and read-only state allow (read-only: Copy
  // and Select All only). The caller owns the menu.
  QMenu* createStandardContextMenu(QWidget* parent = nullptr);

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 signals:
  void textChanged();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  // After the whole text was replaced: view, scroll bars and caret anew.
  void TextReplaced();
  int LineHeight() const;
  int VisibleLines() const;  // whole lines that fit in the viewport
  qreal ColumnX(int line, int column) const;
  int PositionAt(QPoint viewport_point) const;
  // Keeps the widest line measured so far for the horizontal scroll range:
  // the lines in view and the caret's.
  void MeasureVisibleLines();
  void UpdateScrollBars();
  void EnsureCaretVisible();
  // After the caret moved or the text changed: caret shown, view follows.
  void CaretMoved();
  void Edited(bool changed);
  bool HandleKey(QKeyEvent* e);
  void RestartBlink();
  // Extends a mouse selection to the point; past the edge of the view the
  // list scrolls towards it.
  void DragTo(QPoint viewport_point);

  TLineListBuffer buffer_;
  QString placeholder_;
  QString preedit_;  // input-method text not yet committed
  bool read_only_ = false;
  bool caret_on_ = true;
  bool dragging_ = false;
  qreal widest_ = 0;  // pixels, of the lines measured since the last set
  QBasicTimer blink_;
  QBasicTimer drag_scroll_;  // while the pointer is held outside the view
  QPoint drag_point_;
  QElapsedTimer since_double_click_;
  QPoint double_click_at_;
};

}  // namespace quillon
