// The list edit on the offscreen platform: the mouse, the keys, the
// clipboard and the pop-up menu as a user works them.
#include "gui/line_list_edit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screenshot_check.h"

namespace quillon {
namespace {

// gtest prints std::string values in failure messages, so every text comparison converts the
// QString first.
std::string Str(const QString& s) { return s.toStdString(); }

// Builds `count` 11-digit lines counting up from 13800000000, joined with no trailing newline, so
// line i starts at position 12 * i; Numbers(2) is "13800000000\n13800000001", 23 characters.
QString Numbers(int count) {
  QStringList lines;
  for (int i = 0; i < count; ++i) lines << QString::number(13800000000LL + i);
  return lines.join(u'\n');
}

// Each test gets a new edit, owned by edit_ and destroyed after the test, shown at 240 by 160 as
// the active, focused window.
class LineListEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_ = std::make_unique<TLineListEdit>();
    edit_->resize(240, 160);
    edit_->show();
    QApplication::setActiveWindow(edit_.get());
    edit_->setFocus();
    // Processing events lets showing, activation and focus take effect, so key clicks reach the
    // edit and cursorRect is measured in a laid-out viewport.
    QApplication::processEvents();
  }
  // Where the caret would be drawn at `pos`: the middle of its left edge.
  QPoint PointOf(int pos) {
    // The caret moves to `pos` only so cursorRect can be read, then goes back, so asking for a
    // point leaves the caret where the test put it.
    const int before = edit_->buffer().Caret();
    edit_->setCursorPosition(pos);
    const QPoint p = edit_->cursorRect().center();
    edit_->setCursorPosition(before);
    return p;
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(edit_.get(), key, mods); }
  // The event is built directly so that a move can carry the held-button state: `button` is the
  // left button for a press or release and none for a move, while `buttons` is the held state,
  // which a release gives as none.
  void SendMouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, edit_->viewport()->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(edit_->viewport(), &e);
  }
  // Both rectangles are in viewport coordinates, so the caret counts as in view only when its
  // whole rectangle fits inside.
  void ExpectCaretInView() {
    EXPECT_TRUE(edit_->viewport()->rect().contains(edit_->cursorRect())) << "caret outside the view";
  }

  std::unique_ptr<TLineListEdit> edit_;
};

TEST_F(LineListEditTest, ClicksPlaceTheCaretAndShiftClickSelects) {
  edit_->setPlainText(QStringLiteral("13800000001\n13900000002\n\n张三李四"));
  struct Case {
    const char* name;
    int target;  // a caret position whose place is clicked
    QPoint offset;
    int caret;
  };
  const Case cases[] = {
      {"inside the first line", 4, {}, 4},
      {"start of the second line", 12, {}, 12},
      {"an empty line", 24, {}, 24},
      {"between Chinese characters", 27, {}, 27},
      {"a little right of a character boundary stays on it", 3, {1, 0}, 3},
      {"far right of a line: its end", 0, {200, 0}, 11},
      {"left of the text: the line start", 16, {-200, 0}, 12},
      {"below the last line: on the last line", 26, {0, 60}, 26},
  };
  // The cases share one text and run in order, and each plain click must leave nothing selected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint at = PointOf(c.target) + c.offset;
    QTest::mouseClick(edit_->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(edit_->buffer().Caret(), c.caret);
    EXPECT_FALSE(edit_->buffer().HasSelection());
  }
  QTest::mouseClick(edit_->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(2));
  QTest::mouseClick(edit_->viewport(), Qt::LeftButton, Qt::ShiftModifier, PointOf(15));
  EXPECT_EQ(Str(edit_->selectedText()), "800000001\n139");
}

TEST_F(LineListEditTest, DraggingSelectsAndScrollsPastTheEdge) {
  // 200 lines are far taller than the 160-pixel view, so there is room to scroll.
  edit_->setPlainText(Numbers(200));
  const QPoint from = PointOf(3);
  const QPoint to = PointOf(12 + 5);
  SendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
  SendMouse(QEvent::MouseMove, to, Qt::LeftButton);
  EXPECT_EQ(Str(edit_->selectedText()), "00000000\n13800");
  // Below the view the list follows the pointer down.
  const QPoint below(20, edit_->viewport()->height() + 30);
  // One move below the bottom edge already scrolls the view.
  SendMouse(QEvent::MouseMove, below, Qt::LeftButton);
  const int first = edit_->firstVisibleLine();
  EXPECT_GT(first, 0);
  // Held there, it goes on scrolling.
  EXPECT_TRUE(QTest::qWaitFor([&] { return edit_->firstVisibleLine() > first; }, 2000));
  SendMouse(QEvent::MouseButtonRelease, below, Qt::NoButton);
  const int stopped = edit_->firstVisibleLine();
  // 150 ms with the pointer still below the view would give running scrolling time to move again,
  // so the first visible line must not change.
  QTest::qWait(150);
  EXPECT_EQ(edit_->firstVisibleLine(), stopped) << "the release stops the scrolling";
  // The anchor stays where the button went down, and the caret has followed the pointer past the
  // start of the first line now shown.
  EXPECT_EQ(edit_->buffer().Anchor(), 3);
  EXPECT_GT(edit_->buffer().Caret(), edit_->buffer().LineStart(edit_->firstVisibleLine()));
  ExpectCaretInView();
  // A move with the button up selects nothing more.
  const int caret = edit_->buffer().Caret();
  // A move taken as a drag would pull the caret up near the view's top; with no button held it
  // must stay put.
  SendMouse(QEvent::MouseMove, QPoint(5, 5), Qt::NoButton);
  EXPECT_EQ(edit_->buffer().Caret(), caret);
}

TEST_F(LineListEditTest, DoubleClickSelectsTheNumberAndATripleClickTheLine) {
  // 张 and 三 are positions 0 and 1, the space is 2, the number runs from 3 to 13 and its newline is
  // 14, so position 6 lies inside the number.
  edit_->setPlainText(QStringLiteral("张三 13800000001\n13900000002"));
  const QPoint inside = PointOf(6);
  QTest::mouseDClick(edit_->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  EXPECT_EQ(Str(edit_->selectedText()), "13800000001");
  // This click follows the double-click at the same point and counts as a third click, so the
  // whole line is selected with its newline.
  QTest::mouseClick(edit_->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  EXPECT_EQ(Str(edit_->selectedText()), "张三 13800000001\n");
}

TEST_F(LineListEditTest, KeysEditTheList) {
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
  };
  struct Case {
    const char* name;
    const char* text;
    int caret;
    const char* typed;
    std::vector<Key> keys;
    const char* expected;
    int expected_caret;
    int expected_anchor;
  };
  // Each case sets `text`, puts the caret at `caret`, types `typed` and presses `keys`; an anchor
  // equal to the caret means nothing is selected. In "Up and Down" the caret starts at column 2 of
  // "123" and the last Up ends on 5, the end of the one-character line "4". In "Ctrl+Home and
  // Ctrl+End" Ctrl+End goes to 5 and Ctrl+Shift+Home selects back to 0, which leaves the anchor at
  // 5.
  const Case cases[] = {
      {"typing and Enter", "", 0, "138", {{Qt::Key_Return}, {Qt::Key_1}}, "138\n1", 5, 5},
      {"keypad Enter splits too", "1382", 3, "", {{Qt::Key_Enter, Qt::KeypadModifier}}, "138\n2", 4, 4},
      {"Backspace at a line start joins", "1\n2", 2, "", {{Qt::Key_Backspace}}, "12", 1, 1},
      {"Delete", "123", 0, "", {{Qt::Key_Delete}}, "23", 0, 0},
      {"Shift+Left then typing replaces", "123", 3, "", {{Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_9}}, "129", 3, 3},
      {"Shift+Down selects to the next line", "12\n34", 1, "", {{Qt::Key_Down, Qt::ShiftModifier}}, "12\n34", 4, 1},
      {"Home and End", "12\n34", 4, "", {{Qt::Key_Home}, {Qt::Key_End, Qt::ShiftModifier}}, "12\n34", 5, 3},
      {"Ctrl+Home and Ctrl+End", "12\n34", 1, "", {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier}},
       "12\n34", 0, 5},
      {"Up and Down", "123\n4\n567", 2, "", {{Qt::Key_Down}, {Qt::Key_Down}, {Qt::Key_Up}}, "123\n4\n567", 5, 5},
      {"Ctrl+A then Delete", "1\n2", 0, "", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Delete}}, "", 0, 0},
      {"Ctrl+Z takes back the typed number", "1\n", 2, "138", {{Qt::Key_Z, Qt::ControlModifier}}, "1\n", 2, 2},
      {"Ctrl+Y brings it again", "1\n", 2, "138", {{Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Y, Qt::ControlModifier}},
       "1\n138", 5, 5},
      {"Ctrl+Shift+Z brings it again", "1\n", 2, "138",
       {{Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}}, "1\n138", 5, 5},
      {"Ctrl+Backspace removes the word", "1 138", 5, "", {{Qt::Key_Backspace, Qt::ControlModifier}}, "1 ", 2, 2},
      {"a control key types nothing", "1", 1, "", {{Qt::Key_B, Qt::ControlModifier}}, "1", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Text and caret are set again for every case, so no case depends on the edits of another.
    edit_->setPlainText(QString::fromUtf8(c.text));
    edit_->setCursorPosition(c.caret);
    // In the undo cases the three typed digits go and come back as one step: a single Ctrl+Z
    // removes all of "138".
    QTest::keyClicks(edit_.get(), QString::fromUtf8(c.typed));
    for (const Key& k : c.keys) Press(k.key, k.mods);
    EXPECT_EQ(Str(edit_->toPlainText()), c.expected);
    EXPECT_EQ(edit_->buffer().Caret(), c.expected_caret);
    EXPECT_EQ(edit_->buffer().Anchor(), c.expected_anchor);
  }
}

TEST_F(LineListEditTest, ClipboardKeysCutCopyAndPaste) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  edit_->setPlainText(QStringLiteral("13800000001\n13900000002"));
  // Positions 12 to 23 are the whole second line without a newline, as the copied text shows.
  edit_->setCursorPosition(12);
  edit_->setCursorPosition(23, true);
  Press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Str(clipboard->text()), "13900000002");
  // The cut keeps the newline in front of the cut line, so the text ends with an empty line.
  Press(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Str(edit_->toPlainText()), "13800000001\n");
  // The clipboard holds CRLF line ends, one of them trailing; the paste turns each CRLF into a
  // single newline, which gives four lines, the last one empty.
  clipboard->setText(QStringLiteral("13700000003\r\n13600000004\r\n"));
  Press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Str(edit_->toPlainText()), "13800000001\n13700000003\n13600000004\n");
  EXPECT_EQ(edit_->lineCount(), 4);
  // One Ctrl+Z takes back the whole two-line paste.
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Str(edit_->toPlainText()), "13800000001\n");
}

TEST_F(LineListEditTest, WindowShortcutsDoNotTakeTheEditsKeys) {
  // A separate window is built while the fixture's edit stays open; the new edit is a child of
  // `window` and is deleted with it.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new TLineListEdit(&window);
  layout->addWidget(edit);
  int fired = 0;
  auto* select_all = new QAction(&window);
  select_all->setShortcut(QKeySequence::SelectAll);
  window.addAction(select_all);
  QObject::connect(select_all, &QAction::triggered, [&] { ++fired; });
  window.show();
  QApplication::setActiveWindow(&window);
  edit->setFocus();
  edit->setPlainText(QStringLiteral("1\n2"));
  // The edit keeps Ctrl+A for itself: the window's select-all action never fires, and the edit's
  // whole text is selected.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(Str(edit->selectedText()), "1\n2");
}

TEST_F(LineListEditTest, PopupMenuItemsFollowTheState) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The fields set up the state before the menu is built: `select` selects all, `edited` types a 9
  // so there is something to undo, `clip` fills or clears the clipboard, and `read_only` is set
  // last so that the setup edits still go through.
  struct Case {
    const char* name;
    const char* text;
    bool select;
    bool edited;
    const char* clip;  // null: an empty clipboard
    bool read_only;
    std::vector<std::string> enabled;  // in menu order
    std::vector<std::string> disabled;
  };
  // In the read-only case the menu has only copy and select-all, both enabled, and nothing
  // disabled, so the editing items are left out, not greyed.
  const Case cases[] = {
      {"empty list, empty clipboard", "", false, false, nullptr, false, {},
       {"edit-undo", "edit-redo", "edit-cut", "edit-copy", "edit-paste", "edit-delete", "select-all"}},
      {"text and clipboard", "1\n2", false, false, "3", false, {"edit-paste", "select-all"},
       {"edit-undo", "edit-redo", "edit-cut", "edit-copy", "edit-delete"}},
      {"a selection", "1\n2", true, false, nullptr, false, {"edit-cut", "edit-copy", "edit-delete", "select-all"},
       {"edit-undo", "edit-redo", "edit-paste"}},
      {"after an edit", "1\n2", false, true, nullptr, false, {"edit-undo", "select-all"},
       {"edit-redo", "edit-cut", "edit-copy", "edit-paste", "edit-delete"}},
      {"read-only with a selection", "1\n2", true, false, "3", true, {"edit-copy", "select-all"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read-only is lifted first because the case before may have left it on, and setPlainText and
    // typing must work.
    edit_->setReadOnly(false);
    edit_->setPlainText(QString::fromUtf8(c.text));
    if (c.edited) QTest::keyClick(edit_.get(), Qt::Key_9);
    if (c.select) edit_->selectAll();
    if (c.clip) {
      clipboard->setText(QString::fromUtf8(c.clip));
    } else {
      clipboard->clear();
    }
    edit_->setReadOnly(c.read_only);
    // The menu is owned here and deleted at the end of each case; separators are skipped and every
    // other item is sorted by whether it is enabled, keeping menu order.
    std::unique_ptr<QMenu> menu(edit_->createStandardContextMenu());
    std::vector<std::string> enabled, disabled;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      (a->isEnabled() ? enabled : disabled).push_back(Str(a->objectName()));
    }
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(disabled, c.disabled);
  }
  // Leaves the edit writable after the last case, which is read-only.
  edit_->setReadOnly(false);
}

TEST_F(LineListEditTest, PopupMenuItemsAct) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  edit_->setPlainText(QStringLiteral("13800000001\n13900000002"));
  // Each trigger builds a fresh menu so the item's state matches the edit at that moment; an
  // ASSERT failure inside the lambda only leaves the lambda, not the test.
  const auto trigger = [this](const char* name) {
    std::unique_ptr<QMenu> menu(edit_->createStandardContextMenu());
    QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
  };
  trigger("select-all");
  EXPECT_EQ(edit_->selectedText(), edit_->toPlainText());
  edit_->setCursorPosition(12);
  edit_->setCursorPosition(23, true);
  trigger("edit-copy");
  EXPECT_EQ(Str(clipboard->text()), "13900000002");
  // Delete removes the selected line and leaves the caret at 12 on an empty last line, which is
  // where the paste puts "137".
  trigger("edit-delete");
  EXPECT_EQ(Str(edit_->toPlainText()), "13800000001\n");
  clipboard->setText(QStringLiteral("137"));
  trigger("edit-paste");
  EXPECT_EQ(Str(edit_->toPlainText()), "13800000001\n137");
  trigger("edit-undo");
  EXPECT_EQ(Str(edit_->toPlainText()), "13800000001\n");
  trigger("edit-redo");
  EXPECT_EQ(Str(edit_->toPlainText()), "13800000001\n137");
  edit_->setCursorPosition(0);
  // Selects 0 to 11, the first number without its newline, so the cut leaves that newline and
  // "137".
  edit_->setCursorPosition(11, true);
  trigger("edit-cut");
  EXPECT_EQ(Str(edit_->toPlainText()), "\n137");
  EXPECT_EQ(Str(clipboard->text()), "13800000001");
}

TEST_F(LineListEditTest, ReadOnlyRefusesEditsButCopies) {
  edit_->setPlainText(QStringLiteral("1\n2"));
  edit_->setReadOnly(true);
  // The spy counts textChanged from here on, so any edit that got through would show as a count
  // above zero.
  QSignalSpy changed(edit_.get(), &TLineListEdit::textChanged);
  // With "9" on the clipboard, a paste that got through would change the text.
  QGuiApplication::clipboard()->setText(QStringLiteral("9"));
  QTest::keyClicks(edit_.get(), QStringLiteral("38"));
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete}) Press(key);
  Press(Qt::Key_V, Qt::ControlModifier);
  // A committed input-method string is how Chinese text arrives, so it must be refused as well.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("张"));
  QApplication::sendEvent(edit_.get(), &commit);
  EXPECT_EQ(Str(edit_->toPlainText()), "1\n2");
  EXPECT_EQ(changed.count(), 0);
  // While read-only the edit also tells the input method it takes no text.
  EXPECT_FALSE(edit_->inputMethodQuery(Qt::ImEnabled).toBool());
  // Select-all and copy still work: the whole text replaces the "9" on the clipboard.
  Press(Qt::Key_A, Qt::ControlModifier);
  Press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Str(QGuiApplication::clipboard()->text()), "1\n2");
  Press(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Str(edit_->toPlainText()), "1\n2");
}

TEST_F(LineListEditTest, TextChangedOnceForEachChange) {
  // The cases run in order on one edit, each starting from what the one before left, and the spy
  // is cleared before each of them.
  QSignalSpy changed(edit_.get(), &TLineListEdit::textChanged);
  struct Case {
    const char* name;
    std::function<void()> act;
    int emitted;
  };
  const Case cases[] = {
      {"setting the text", [&] { edit_->setPlainText(QStringLiteral("1\n2\n3")); }, 1},
      {"setting it again unchanged", [&] { edit_->setPlainText(QStringLiteral("1\n2\n3")); }, 1},
      {"moving the caret", [&] { Press(Qt::Key_Down, Qt::ShiftModifier); }, 0},
      {"a typed key over the selection", [&] { Press(Qt::Key_5); }, 1},
      {"Backspace at the start", [&] {
         // There is nothing before position 0, so Backspace changes nothing and signals nothing.
         edit_->setCursorPosition(0);
         Press(Qt::Key_Backspace);
       },
       0},
      {"a paste of two lines", [&] {
         QGuiApplication::clipboard()->setText(QStringLiteral("7\n8"));
         Press(Qt::Key_V, Qt::ControlModifier);
       },
       1},
      {"undo", [&] { Press(Qt::Key_Z, Qt::ControlModifier); }, 1},
      {"undo with nothing left", [&] {
         while (edit_->buffer().CanUndo()) edit_->undo();
         // The undos that empty the stack send their own signals, so the spy is cleared before the
         // one undo whose count matters.
         changed.clear();
         edit_->undo();
       },
       0},
      {"clear", [&] { edit_->clear(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changed.clear();
    c.act();
    EXPECT_EQ(changed.count(), c.emitted);
  }
}

TEST_F(LineListEditTest, InputMethodTextIsTypedWhenCommitted) {
  edit_->setPlainText(QStringLiteral("1\n"));
  edit_->setCursorPosition(2);
  QSignalSpy changed(edit_.get(), &TLineListEdit::textChanged);
  // A preedit string with no commit is text still being composed.
  QInputMethodEvent compose(QStringLiteral("zhang"), {});
  QApplication::sendEvent(edit_.get(), &compose);
  EXPECT_EQ(Str(edit_->toPlainText()), "1\n") << "text being composed is not yet the list's";
  EXPECT_EQ(changed.count(), 0);
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("张三"));
  QApplication::sendEvent(edit_.get(), &commit);
  EXPECT_EQ(Str(edit_->toPlainText()), "1\n张三");
  EXPECT_EQ(changed.count(), 1);
  // The surrounding text is only the caret's line, and the cursor position 2 counts within that
  // line, after both characters, not from the start of the whole text.
  EXPECT_EQ(edit_->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("张三"));
  EXPECT_EQ(edit_->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
  EXPECT_TRUE(edit_->inputMethodQuery(Qt::ImEnabled).toBool());
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Str(edit_->toPlainText()), "1\n");
}

TEST_F(LineListEditTest, TheCaretStaysInView) {
  // 1000 numbers of 12 positions each, then a 200-digit last line too long for the 240-pixel view,
  // so Ctrl+End puts the caret at 12200, the size of the text.
  edit_->setPlainText(Numbers(1000) + QStringLiteral("\n") + QString(200, u'9'));
  Press(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(edit_->buffer().Caret(), edit_->toPlainText().size());
  EXPECT_GT(edit_->firstVisibleLine(), 900);
  EXPECT_GT(edit_->horizontalScrollBar()->value(), 0) << "the long last line scrolled to its end";
  ExpectCaretInView();
  // Home goes to the start of the line and scrolls back to 0 horizontally.
  Press(Qt::Key_Home);
  EXPECT_EQ(edit_->horizontalScrollBar()->value(), 0);
  Press(Qt::Key_PageUp);
  ExpectCaretInView();
  Press(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(edit_->firstVisibleLine(), 0);
  ExpectCaretInView();
  // Typing at the end of a list scrolled elsewhere brings the caret back.
  edit_->verticalScrollBar()->setValue(500);
  QTest::keyClicks(edit_.get(), QStringLiteral("7"));
  EXPECT_EQ(edit_->firstVisibleLine(), 0);
}

TEST_F(LineListEditTest, WheelAndScrollBarsMoveTheView) {
  edit_->setPlainText(Numbers(300));
  // The vertical scroll bar counts lines: its maximum is the line count less one page of visible
  // lines, so the last page fills the view.
  EXPECT_EQ(edit_->verticalScrollBar()->maximum(), 300 - edit_->verticalScrollBar()->pageStep());
  const QPoint p(20, 20);
  // An angle delta of -120 is one wheel notch toward the end of the list.
  QWheelEvent wheel(p, edit_->viewport()->mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(edit_->viewport(), &wheel);
  EXPECT_GT(edit_->firstVisibleLine(), 0);
  // A click lands on the line shown there, not on the line at that height
  // before the scroll.
  const int first = edit_->firstVisibleLine();
  // The point (6, 6) is on the top line of the viewport, which after the scroll must be the first
  // visible line.
  QTest::mouseClick(edit_->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  EXPECT_EQ(edit_->buffer().LineOf(edit_->buffer().Caret()), first);
}

TEST_F(LineListEditTest, ALongListRoundTripsAndShows) {
  // The trailing newline makes 90001 lines, the last one empty, and toPlainText must give the text
  // back newline included.
  QString text = Numbers(90000) + u'\n';
  edit_->setPlainText(text);
  EXPECT_EQ(edit_->toPlainText(), text);
  EXPECT_EQ(edit_->lineCount(), 90001);
  Press(Qt::Key_End, Qt::ControlModifier);
  // Typing at the very end fills that empty last line, index 90000.
  QTest::keyClicks(edit_.get(), QStringLiteral("13"));
  EXPECT_EQ(edit_->lineText(90000), QStringLiteral("13"));
  const QImage shot = edit_->grab().toImage();
  EXPECT_FALSE(shot.isNull());
}

TEST_F(LineListEditTest, Screenshot) {
  edit_->resize(260, 200);
  edit_->setPlainText(QStringLiteral("13800000001\n13900000002\n13700000003\n张三 13600000004\n13500000005\n"
                                     "13400000006\n13300000007\n13200000008\n13100000009\n13000000010"));
  edit_->setCursorPosition(14);
  edit_->setCursorPosition(30, true);
  // Pending layout and paint events are handled before the image is taken and compared with the
  // stored one.
  QApplication::processEvents();
  testing::SaveAndCheckScreenshot(*edit_, testing::ScreenshotDir() / "line-list-edit.png");
}

}  // namespace
}  // namespace quillon
