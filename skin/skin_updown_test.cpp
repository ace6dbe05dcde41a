#include "skin/skin_updown.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

namespace quillon::skin {
namespace {

// A repeat timer on a clock the test moves.
class FakeTimer : public TRepeatTimer {
 public:
  void Start(int interval_ms) override {
    interval_ = interval_ms;
    due_ = now_ + interval_ms;
    running_ = true;
  }
  void Stop() override { running_ = false; }
  // Moves the clock by `ms`, elapsing the timer as often as it falls due.
  void Advance(int ms) {
    const long end = now_ + ms;
    while (running_ && due_ <= end) {
      now_ = due_;
      due_ = now_ + interval_;
      if (OnTimeout) OnTimeout();
    }
    now_ = end;
  }
  bool running_ = false;

 private:
  long now_ = 0;
  long due_ = 0;
  int interval_ = 0;
};

// A move with no button held, delivered whether or not the widget shows.
void Move(QWidget* widget, const QPoint& point) {
  QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &move);
}

struct UpDownFixture {
  UpDownFixture() {
    auto owned = std::make_unique<FakeTimer>();
    timer = owned.get();
    updown = std::make_unique<TKZSkinUpDown>(nullptr, std::move(owned));
    updown->resize(40, 20);
    updown->OnChange = [this] { ++changes; };
    updown->OnUpButtonClick = [this] { ++up_clicks; };
    updown->OnDownButtonClick = [this] { ++down_clicks; };
  }
  FakeTimer* timer;
  std::unique_ptr<TKZSkinUpDown> updown;
  int changes = 0;
  int up_clicks = 0;
  int down_clicks = 0;
};

TEST(SkinUpDown, HoldingStepsAfterTheFirstDelayThenEveryTenthSecond) {
  UpDownFixture f;
  const QPoint up(20, 3);  // vertical: the upper half increments
  QTest::mousePress(f.updown.get(), Qt::LeftButton, {}, up);
  struct Step {
    int advance_ms;
    int position;
  };
  // The 500-ms tick only switches the timer to 100 ms.
  for (const Step s : {Step{499, 0}, Step{1, 0}, Step{99, 0}, Step{1, 1}, Step{100, 2}, Step{50, 2}}) {
    f.timer->Advance(s.advance_ms);
    EXPECT_EQ(f.updown->Position(), s.position);
  }
  QTest::mouseRelease(f.updown.get(), Qt::LeftButton, {}, up);
  EXPECT_EQ(f.updown->Position(), 3);  // one more on release over the button
  EXPECT_EQ(f.up_clicks, 1);
  EXPECT_FALSE(f.timer->running_);
  EXPECT_EQ(f.changes, 3);

  // The lower half steps down; released elsewhere it neither steps nor clicks.
  const QPoint down(20, 15);
  QTest::mousePress(f.updown.get(), Qt::LeftButton, {}, down);
  f.timer->Advance(700);
  EXPECT_EQ(f.updown->Position(), 1);
  Move(f.updown.get(), up);  // over the other button: none is hot
  EXPECT_EQ(f.updown->HotIndex(), TKZSkinUpDown::kNone);
  EXPECT_FALSE(f.timer->running_);
  QTest::mouseRelease(f.updown.get(), Qt::LeftButton, {}, up);
  EXPECT_EQ(f.updown->Position(), 1);
  EXPECT_EQ(f.down_clicks, 0);
}

TEST(SkinUpDown, PositionOutsideTheRangeIsIgnored) {
  UpDownFixture f;
  f.updown->SetMax(3);
  f.updown->SetPosition(3);
  EXPECT_EQ(f.changes, 1);
  for (int outside : {4, -1, 100}) f.updown->SetPosition(outside);
  EXPECT_EQ(f.updown->Position(), 3);
  EXPECT_EQ(f.changes, 1);
  // Holding up at the top steps no further and tells nobody.
  QTest::mousePress(f.updown.get(), Qt::LeftButton, {}, QPoint(5, 2));
  f.timer->Advance(1000);
  QTest::mouseRelease(f.updown.get(), Qt::LeftButton, {}, QPoint(5, 2));
  EXPECT_EQ(f.updown->Position(), 3);
  EXPECT_EQ(f.changes, 1);
  EXPECT_EQ(f.up_clicks, 1);
  // A range that shrinks pulls the position in, silently.
  f.updown->SetMax(2);
  EXPECT_EQ(f.updown->Position(), 2);
  f.updown->SetMin(5);
  f.updown->SetMax(9);
  EXPECT_EQ(f.updown->Position(), 5);
  EXPECT_EQ(f.changes, 1);
}

TEST(SkinUpDown, ButtonsSplitTheControlByOrientation) {
  UpDownFixture f;
  EXPECT_EQ(f.updown->ButtonRect(0), (TRect{0, 0, 40, 10}));
  EXPECT_EQ(f.updown->ButtonRect(1), (TRect{0, 10, 40, 20}));
  f.updown->SetOrientation(udHorizontal);
  EXPECT_EQ(f.updown->ButtonRect(1), (TRect{0, 0, 20, 20}));
  EXPECT_EQ(f.updown->ButtonRect(0), (TRect{20, 0, 40, 20}));
  // Edges count: the shared edge belongs to the increment button.
  EXPECT_EQ(f.updown->ButtonAt(QPoint(20, 5)), 0);
  EXPECT_EQ(f.updown->ButtonAt(QPoint(19, 5)), 1);
  EXPECT_EQ(f.updown->ButtonAt(QPoint(41, 5)), TKZSkinUpDown::kNone);
}

TEST(SkinUpDown, ColoursFollowHotAndPressed) {
  UpDownFixture f;
  f.updown->SetColor(RGBColor(255, 255, 255));
  auto fill = [&](int x, int y) { return f.updown->grab().toImage().pixelColor(x, y); };
  EXPECT_EQ(fill(3, 3), QColor(255, 255, 255));
  Move(f.updown.get(), QPoint(3, 3));
  EXPECT_EQ(fill(3, 3), ColorToQColor(TKZSkinUpDown::kHotColor));
  QTest::mousePress(f.updown.get(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(fill(3, 3), ColorToQColor(TKZSkinUpDown::kHotPressedColor));
  EXPECT_EQ(fill(3, 15), QColor(255, 255, 255));
  EXPECT_EQ(fill(0, 0), ColorToQColor(13871990));
  QTest::mouseRelease(f.updown.get(), Qt::LeftButton, {}, QPoint(3, 3));
}

}  // namespace
}  // namespace quillon::skin
