/*
 * A two-button spin control. A left press on a button starts a repeat timer whose first timeout
 * only switches to the faster interval; after that each timeout steps the position by increment_
 * up or down. Releasing over the same button steps once more and fires that button's click
 * callback. The timer sits behind TRepeatTimer so a test can drive it, while TQtRepeatTimer wraps
 * a QTimer. Hot tracking pauses the repeat while the pointer is off the held button and resumes it
 * on return.
 */
#include "skin/skin_updown.h"

#include <QMouseEvent>
#include <QPainter>

#include "skin/sys_utils.h"

namespace quillon::skin {

// ---- TQtRepeatTimer

TQtRepeatTimer::TQtRepeatTimer() {
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (OnTimeout) OnTimeout();
  });
}

void TQtRepeatTimer::Start(int interval_ms) { timer_.start(interval_ms); }

void TQtRepeatTimer::Stop() { timer_.stop(); }

// ---- TKZSkinUpDown

TKZSkinUpDown::TKZSkinUpDown(QWidget* parent, std::unique_ptr<TRepeatTimer> timer)
    : QWidget(parent), timer_(timer ? std::move(timer) : std::make_unique<TQtRepeatTimer>()) {
  // Every timeout of whichever timer was given goes to Tick.
  timer_->OnTimeout = [this] { Tick(); };
  setMouseTracking(true);
  resize(50, 25);
}

void TKZSkinUpDown::SetOrientation(TUDOrientation value) {
  orientation_ = value;
  update();
}

void TKZSkinUpDown::SetPosition(int value) {
  // Out-of-range values are dropped without OnChange, so holding a button at a range end stops
  // stepping silently; an accepted value always fires OnChange, even when it equals the stored
  // one.
  if (value < min_ || value > max_) return;
  position_ = value;
  if (OnChange) OnChange();
}

void TKZSkinUpDown::SetMin(int value) {
  min_ = value;
  // Only the position is pulled into range, with no OnChange and no repaint.
  if (position_ < min_) position_ = min_;
}

void TKZSkinUpDown::SetMax(int value) {
  max_ = value;
  if (position_ > max_) position_ = max_;
}

void TKZSkinUpDown::SetBorderColor(TColor value) {
  if (value == border_color_) return;
  border_color_ = value;
  update();
}

void TKZSkinUpDown::SetColor(TColor value) {
  color_ = value;
  update();
}

TRect TKZSkinUpDown::ButtonRect(int index) const {
  const int w = width();
  const int h = height();
  // Index 0 is the increment button: the top half when vertical, the right half when horizontal; a
  // 40 × 20 vertical control gives {0, 0, 40, 10} and {0, 10, 40, 20}.
  if (orientation_ == udVertical) return index == 0 ? TRect{0, 0, w, h / 2} : TRect{0, h / 2, w, h};
  return index == 0 ? TRect{w / 2, 0, w, h} : TRect{0, 0, w / 2, h};
}

int TKZSkinUpDown::ButtonAt(const QPoint& point) const {
  for (int i = 0; i < 2; ++i) {
    // Edges count and button 0 is tried first, so the line both rects share belongs to the
    // increment button.
    if (PointInRectInclusive(ButtonRect(i), point)) return i;
  }
  return kNone;
}

void TKZSkinUpDown::SetHot(int index) {
  if (index == hot_) return;
  if (hot_ != kNone) {
    buttons_[hot_].Hot = false;
    // Leaving the held button pauses the repeat.
    if (buttons_[hot_].Pressed) timer_->Stop();
  }
  if (index != kNone) {
    buttons_[index].Hot = true;
    // Back over the held button: the repeat picks up again soon.
    if (buttons_[index].Pressed) timer_->Start(kReenterMs);
  }
  previous_hot_ = hot_;
  hot_ = index;
  update();
}

void TKZSkinUpDown::Tick() {
  // The first timeout, after kFirstDelayMs, only switches to kRepeatMs; stepping starts with the
  // next one.
  if (first_delay_) {
    first_delay_ = false;
    timer_->Start(kRepeatMs);
    return;
  }
  Step(repeat_);
}

void TKZSkinUpDown::Step(int direction) {
  // 2 steps up and 1 down, as mousePressEvent sets them; the 0 left after release does nothing.
  if (direction == 2) SetPosition(position_ + increment_);
  if (direction == 1) SetPosition(position_ - increment_);
}

void TKZSkinUpDown::mousePressEvent(QMouseEvent* event) {
  const int index = ButtonAt(event->position().toPoint());
  if (index == kNone || event->button() != Qt::LeftButton) return;
  pressed_ = index;
  buttons_[index].Hot = true;
  buttons_[index].Pressed = true;
  hot_ = index;
  update();
  // With increment_ 0 there is nothing to repeat, so the timer stays off.
  if (increment_ != 0) {
    repeat_ = index == 0 ? 2 : 1;
    first_delay_ = true;
    timer_->Start(kFirstDelayMs);
  }
}

void TKZSkinUpDown::mouseMoveEvent(QMouseEvent* event) {
  int index = ButtonAt(event->position().toPoint());
  // While a button is held, any other place counts as no button, so the held button cools and
  // SetHot pauses the repeat.
  if (pressed_ != kNone && index != pressed_) index = kNone;
  SetHot(index);
}

void TKZSkinUpDown::mouseReleaseEvent(QMouseEvent* event) {
  if (pressed_ == kNone || event->button() != Qt::LeftButton) return;
  const int index = pressed_;
  if (increment_ != 0) timer_->Stop();
  repeat_ = 0;
  first_delay_ = false;
  pressed_ = kNone;
  buttons_[index].Pressed = false;
  // Released off the button, it is no longer hot, so below neither a step nor a callback happens.
  if (ButtonAt(event->position().toPoint()) != index) {
    buttons_[index].Hot = false;
    if (hot_ == index) hot_ = kNone;
  }
  update();
  if (!buttons_[index].Hot) return;
  if (index == 0) {
    if (increment_ != 0) SetPosition(position_ + increment_);
    if (OnUpButtonClick) OnUpButtonClick();
  } else {
    if (increment_ != 0) SetPosition(position_ - increment_);
    if (OnDownButtonClick) OnDownButtonClick();
  }
}

void TKZSkinUpDown::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hot_ = previous_hot_ = kNone;
}

void TKZSkinUpDown::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hot_ = previous_hot_ = kNone;
  // Leaving clears both hot flags and repaints, whereas entering only resets the indices.
  buttons_[0].Hot = buttons_[1].Hot = false;
  update();
}

bool TKZSkinUpDown::event(QEvent* event) {
  if (TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
    if (IsRefreshFor(*message, skin_data_.get())) {
      update();
      PassToChildren(*this, *message);
    }
    // All skin messages are consumed here; only a refresh for this control's skin data repaints
    // and is passed on to the children.
    return true;
  }
  return QWidget::event(event);
}

void TKZSkinUpDown::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const int all_sides = kSideLeft | kSideTop | kSideRight | kSideBottom;
  for (int i = 0; i < 2; ++i) {
    const TButton& button = buttons_[i];
    const TRect rect = ButtonRect(i);
    const TRect inner = DrawFrameSides(painter, rect, border_color_, all_sides, border_color_);
    // Hot and pressed outranks hot, which outranks the plain colour; an invalid colour or an empty
    // inner rect skips the fill.
    const TColor fill = button.Hot && button.Pressed ? kHotPressedColor : button.Hot ? kHotColor : color_;
    const QColor c = ColorToQColor(fill);
    if (c.isValid() && !RectIsEmpty(inner)) painter.fillRect(ToQRect(inner), c);
    int direction = 0;
    if (orientation_ == udVertical) {
      // The arrow is drawn over the whole button rect and points right on the horizontal increment
      // button, which is the right half.
      direction = i == 0 ? kArrowUp : kArrowDown;
    } else {
      direction = i == 0 ? kArrowRight : kArrowLeft;
    }
    DrawArrow(painter, rect, clBlack, direction);
  }
}

}  // namespace quillon::skin
