/*
 * Tests the message dialog helpers by driving each modal dialog from a callback that WithModal
 * runs on the dialog once it shows, then comparing the number the helper returned. Do and Click
 * build those callbacks from the keys, the close button and button clicks a user can give. The
 * tests check each preset's captions and results, which button Enter presses for a default number,
 * the text Ctrl+C copies, the layout's sizes and positions, and the helpers that take their own
 * captions and position.
 */
#include "gui/msg_box.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "modal_helper.h"

namespace quillon {
namespace {

using testing::ModalAs;
using testing::WithModal;

// What a user can do to the dialog.
enum class Act { kEscape, kClose, kEnter };

// Enter goes to the focused widget when there is one, so the button that holds the focus, not the
// dialog, decides which result Enter gives.
std::function<void(QWidget*)> Do(Act act) {
  return [act](QWidget* w) {
    switch (act) {
      case Act::kEscape: QTest::keyClick(w, Qt::Key_Escape); break;
      case Act::kClose: w->close(); break;
      case Act::kEnter: QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return); break;
    }
  };
}

// `position` counts from 1, as the results the dialog returns do; the assertion stops a click past
// the last button before the index reads out of range.
std::function<void(QWidget*)> Click(int position) {
  return [position](QWidget* w) {
    auto* dialog = ModalAs<TMessageDialog>(w);
    ASSERT_GE(dialog->Buttons().size(), position);
    QTest::mouseClick(dialog->Buttons()[position - 1], Qt::LeftButton);
  };
}

// Every preset: its captions in order, each button's result, and the
// negative answer that Escape and the close button give.
TEST(MsgBox, PresetsButtonsAndResults) {
  // `negative` is the result Escape and the close button give; presets 9 and -1 show no buttons,
  // so no click is tried and leaving gives 0.
  struct Case {
    int preset;
    QStringList captions;
    int negative;
  } cases[] = {
      {0, {"确定"}, 1},
      {1, {"退出", "取消"}, 2},
      {2, {"删除", "取消"}, 2},
      {3, {"确定", "取消"}, 2},
      {4, {"复制", "移动", "取消"}, 3},
      {5, {"清空", "取消"}, 2},
      {6, {"发送", "取消"}, 2},
      {7, {"重发", "取消"}, 2},
      {8, {"是", "否"}, 2},
      {9, {}, 0},
      {-1, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    QStringList shown;
    QString title;
    // Rejecting the dialog here gives the same answer as Escape, so this first run checks the
    // title, the captions and the negative answer at once.
    int result = WithModal(
        [&](QWidget* w) {
          auto* dialog = ModalAs<TMessageDialog>(w);
          title = dialog->windowTitle();
          for (auto* b : dialog->Buttons()) shown << b->text();
          dialog->reject();
        },
        [&] { return MsgBox("消息", c.preset, kMsgIconQuestion); });
    EXPECT_EQ(title, "提示");
    EXPECT_EQ(shown, c.captions);
    EXPECT_EQ(result, c.negative);

    // Button i returns i: for preset 4, "取消" is the third button, so clicking it returns 3, the
    // same number Escape gives.
    for (int i = 1; i <= c.captions.size(); ++i)
      EXPECT_EQ(WithModal(Click(i), [&] { return MsgBox("消息", c.preset); }), i) << "button " << i;
    EXPECT_EQ(WithModal(Do(Act::kEscape), [&] { return MsgBox("消息", c.preset); }), c.negative) << "Escape";
    EXPECT_EQ(WithModal(Do(Act::kClose), [&] { return MsgBox("消息", c.preset); }), c.negative) << "close";
  }
}

TEST(MsgBox, DefaultNumberFocusesTheButtonEnterPresses) {
  // A default number of 0 leaves the focus on the first button, so Enter returns 1; otherwise
  // Enter returns the number given, counted from 1.
  struct Case {
    int preset;
    int default_number;
    int enter;
  } cases[] = {
      {3, 2, 2},  // a question focusing "取消"
      {3, 0, 1},  // plain: the first button
      {4, 3, 3},
      {2, 2, 2},
      {0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.preset << "/" << c.default_number);
    EXPECT_EQ(WithModal(Do(Act::kEnter), [&] { return MsgBox("确认？", c.preset, kMsgIconQuestion, c.default_number); }),
              c.enter);
  }
  // The focused button is the one Enter pressed, and Escape still says no.
  EXPECT_EQ(WithModal(Do(Act::kEscape), [] { return MsgBox("确认？", 3, kMsgIconQuestion, 2); }), 2);
}

TEST(MsgBox, CtrlCCopiesTitleTextAndButtons) {
  QGuiApplication::clipboard()->clear();
  WithModal(
      [](QWidget* w) {
        // Pressed while a button has the focus, as a user would.
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_C, Qt::ControlModifier);
        w->close();
      },
      [] { return MsgBox("是否删除选中的记录?", 2, kMsgIconQuestion, 2); });
  // The copied text puts a 27-dash rule around the title, the message and the button row, and each
  // caption in the row is followed by three spaces.
  const QString rule(27, '-');
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            rule + "\n提示\n" + rule + "\n是否删除选中的记录?\n" + rule + "\n删除   取消   \n" + rule + "\n");
}

TEST(MsgBox, LayoutFollowsTextAndCaptions) {
  // Short text: the button row sets the width; the row is centred.
  TMessageDialog short_text("好", "提示", kMsgIconWarning, 2, 0, MsgBoxCaptions(4));
  const auto& buttons = short_text.Buttons();
  ASSERT_EQ(buttons.size(), 3);
  // geometry().right() is the last pixel inside the button, so the +1 gives the row's full width
  // from the first button's left edge.
  const int row = buttons.back()->geometry().right() - buttons.front()->x() + 1;
  EXPECT_EQ(short_text.width(), row + 32);
  // The left margin equals the right one within a pixel, which is what a centred row means when
  // the width is odd.
  EXPECT_NEAR(buttons.front()->x(), short_text.width() - 1 - buttons.back()->geometry().right(), 1);
  for (auto* b : buttons) {
    EXPECT_EQ(b->width(), 80);
    EXPECT_GE(b->height(), 23);
    EXPECT_EQ(b->y(), short_text.MessageLabel()->geometry().bottom() + 1 + 15);
  }
  EXPECT_EQ(short_text.MessageLabel()->pos(), QPoint(64, 16));
  EXPECT_GE(short_text.MessageLabel()->height(), 32);

  // A long text widens the dialog to the label's width + 80.
  TMessageDialog long_text(QString(60, QChar(0x957F)), "提示", kMsgIconWarning, 0, 0, MsgBoxCaptions(0));
  EXPECT_GT(long_text.MessageLabel()->width(), 300);
  EXPECT_EQ(long_text.width(), long_text.MessageLabel()->width() + 80);

  // A long caption widens its own button only.
  const QString caption = "这是一个很长很长很长的按钮标题";
  TMessageDialog wide_button("文本", "标题", kMsgIconNone, 1, 0, {caption, "取消"});
  EXPECT_EQ(wide_button.Buttons()[0]->width(), QFontMetrics(wide_button.font()).horizontalAdvance(caption) + 20);
  EXPECT_EQ(wide_button.Buttons()[1]->width(), 80);
  EXPECT_EQ(wide_button.windowTitle(), "标题");
}

// As these cases show, the fourth argument picks which caption leaving the dialog gives: 2 gives
// 3, the result of "返回"; 5 points past the three captions, so Escape gives 0.
TEST(MsgBox, AnyCaptionsWithTheirOwnCancelButtonAndPosition) {
  const QStringList captions{"保存", "不保存", "返回"};
  EXPECT_EQ(WithModal(Do(Act::kEscape),
                      [&] { return MessageDlgButtons("保存修改？", "保存", kMsgIconQuestion, 2, 0, captions); }),
            3);
  EXPECT_EQ(WithModal(Do(Act::kClose),
                      [&] { return MessageDlgButtons("保存修改？", "保存", kMsgIconQuestion, 2, 0, captions); }),
            3);
  // No such cancel button: leaving the dialog presses nothing.
  EXPECT_EQ(WithModal(Do(Act::kEscape),
                      [&] { return MessageDlgButtons("保存修改？", "保存", kMsgIconQuestion, 5, 0, captions); }),
            0);

  QPoint where;
  // The dialog's position is read while it shows; MessageDlgButtonsPos must have placed it at the
  // point it was given.
  WithModal(
      [&](QWidget* w) {
        where = w->pos();
        w->close();
      },
      [&] { return MessageDlgButtonsPos("文本", "标题", kMsgIconNone, 0, 0, {"确定"}, 30, 40); });
  EXPECT_EQ(where, QPoint(30, 40));
}

}  // namespace
}  // namespace quillon
