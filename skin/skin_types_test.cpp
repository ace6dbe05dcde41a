/*
 * Tests the TColor conversions: byte order, the round trip, invalid values, and system colours
 * read from a temporarily changed application palette. It also tests the TRect to QRect conversion
 * with its exclusive right and bottom edges, and skin message delivery to a widget that answers
 * the messages as a skinned control does.
 */
#include "skin/skin_types.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace quillon::skin {
namespace {

TEST(ColorToQColor, ReadsRedFromTheLowByte) {
  struct Case {
    TColor color;
    QColor expected;
  };
  const Case cases[] = {
      {clFuchsia, QColor(255, 0, 255)},
      {RGBColor(1, 2, 3), QColor(1, 2, 3)},
      {0x0000FF, QColor(255, 0, 0)},
      {0xFF0000, QColor(0, 0, 255)},
      {13871990, QColor(0x76, 0xAB, 0xD3)},
      {clGray, QColor(128, 128, 128)},
  };
  for (const Case& c : cases) {
    // Each case runs both ways, so ColorFromQColor must exactly undo ColorToQColor for plain RGB
    // values.
    EXPECT_EQ(ColorToQColor(c.color), c.expected) << std::hex << c.color;
    EXPECT_EQ(ColorFromQColor(c.expected), c.color) << std::hex << c.color;
  }
}

TEST(ColorToQColor, NoColourIsInvalid) {
  // clNone, clDefault, a system index with no palette role and a value above 24 bits must all give
  // an invalid QColor.
  for (TColor color : {clNone, clDefault, SystemColor(0x7F), static_cast<TColor>(0x01000000)}) {
    EXPECT_FALSE(ColorToQColor(color).isValid()) << std::hex << color;
  }
}

TEST(ColorToQColor, SystemColoursFollowTheApplicationPalette) {
  // The palette is saved and put back at the end so later tests see the original; EXPECT failures
  // do not leave the test early, so the restore always runs.
  const QPalette saved = QApplication::palette();
  QPalette palette = saved;
  palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 1, 1));
  palette.setColor(QPalette::Active, QPalette::Dark, QColor(2, 2, 2));
  palette.setColor(QPalette::Active, QPalette::Base, QColor(3, 3, 3));
  palette.setColor(QPalette::Active, QPalette::Text, QColor(4, 4, 4));
  palette.setColor(QPalette::Active, QPalette::Highlight, QColor(5, 5, 5));
  palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(6, 6, 6));
  palette.setColor(QPalette::Active, QPalette::Link, QColor(7, 7, 7));
  QApplication::setPalette(palette);
  // Every role gets a different grey, so a colour mapped to the wrong role shows up as a wrong
  // number.
  const std::pair<TColor, int> cases[] = {{clBtnFace, 1}, {clBtnShadow, 2},      {clWindow, 3},  {clWindowText, 4},
                                          {clHighlight, 5}, {clHighlightText, 6}, {clHotLight, 7}};
  for (const auto& [color, grey] : cases) EXPECT_EQ(ColorToQColor(color), QColor(grey, grey, grey)) << std::hex << color;
  QApplication::setPalette(saved);
}

TEST(TRect, RightAndBottomLieOutsideItAndInsideQRect) {
  // Right 12 and bottom 8 are exclusive, giving width 12 − 2 = 10 and height 8 − 3 = 5, while
  // QRect's inclusive right and bottom come out one less, at 11 and 7.
  const TRect r{2, 3, 12, 8};
  const QRect q = ToQRect(r);
  EXPECT_EQ(q.width(), 10);
  EXPECT_EQ(q.height(), 5);
  EXPECT_EQ(q.right(), 11);
  EXPECT_EQ(q.bottom(), 7);
  EXPECT_EQ(FromQRect(q), r);
  // A null QRect has width and height 0 and maps back to a TRect of zeros.
  EXPECT_EQ(FromQRect(QRect()), (TRect{0, 0, 0, 0}));
}

// A control that answers skin messages the way the controls do.
class Receiver : public QWidget {
 public:
  // Number and both arguments of each skin message received, in arrival order.
  std::vector<std::tuple<int, std::intptr_t, std::intptr_t>> seen;

 protected:
  bool event(QEvent* e) override {
    // Every skin message is consumed, but only the query gets an answer, so the other messages
    // return 0 to their sender.
    if (TSkinMessageEvent* m = TSkinMessageEvent::From(e)) {
      seen.emplace_back(m->Message(), m->WParam(), m->LParam());
      if (m->Message() == CM_SKIN_QUERY) m->SetResult(kSkinQueryAnswer);
      return true;
    }
    return QWidget::event(e);
  }
};

TEST(SkinMessage, ArrivesAtOnceWithItsNumberAndArguments) {
  Receiver receiver;
  int data = 0;
  const TSkinMessage messages[] = {WM_SKIN_TAB_REPAINT,     WM_SKIN_CHANGED,      WM_SKIN_REFRESH, WM_SKIN_ALPHA,
                                   WM_SKIN_WINBUTTON_GROUP, WM_SKIN_BUTTON_GROUP, WM_SKIN_NOTIFY};
  for (TSkinMessage m : messages) {
    receiver.seen.clear();
    EXPECT_EQ(SendSkinMessage(&receiver, m, ToParam(&data), 200), 0);
    ASSERT_EQ(receiver.seen.size(), 1u) << m;
    EXPECT_EQ(std::get<0>(receiver.seen[0]), static_cast<int>(m));
    EXPECT_EQ(FromParam<int>(std::get<1>(receiver.seen[0])), &data);
    EXPECT_EQ(std::get<2>(receiver.seen[0]), 200);
  }
}

TEST(SkinMessage, OnlyASkinnedControlAnswersTheQuery) {
  Receiver skinned;
  QWidget plain;
  EXPECT_EQ(SendSkinMessage(&skinned, CM_SKIN_QUERY), kSkinQueryAnswer);
  EXPECT_TRUE(IsSkinControl(&skinned));
  EXPECT_FALSE(IsSkinControl(&plain));
  EXPECT_FALSE(IsSkinControl(nullptr));
}

TEST(SkinMessage, OtherEventsAreNoSkinMessages) {
  QEvent plain(QEvent::User);
  // Carries a skin message number but is a plain QEvent, so From must reject it.
  QEvent same_number(static_cast<QEvent::Type>(WM_SKIN_REFRESH));
  EXPECT_EQ(TSkinMessageEvent::From(&plain), nullptr);
  EXPECT_EQ(TSkinMessageEvent::From(&same_number), nullptr);
  EXPECT_EQ(TSkinMessageEvent::From(nullptr), nullptr);
}

}  // namespace
}  // namespace quillon::skin
