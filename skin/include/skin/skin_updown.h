// The skinned up-down: two buttons side by side or one above the other,
// each framed and filled by its state, with an arrow; holding one repeats
// its step after a first delay.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "skin/skin_control.h"
#include "skin/skin_types.h"

namespace quillon::skin {

enum TUDOrientation : int { udHorizontal, udVertical };

// The up-down's repeat timer, apart so that tests can run it on their own
// clock.
class TRepeatTimer {
 public:
  virtual ~TRepeatTimer() = default;
  // (Re)starts with this interval; each elapse calls OnTimeout.
  virtual void Start(int interval_ms) = 0;
  virtual void Stop() = 0;
  std::function<void()> OnTimeout;
};

// The timer of the running program.
class TQtRepeatTimer : public TRepeatTimer {
 public:
  TQtRepeatTimer();
  void Start(int interval_ms) override;
  void Stop() override;

 private:
  QTimer timer_;
};

class TKZSkinUpDown : public QWidget {
 public:
  // Button 0 steps up, button 1 down.
  static constexpr int kNone = -1;
  static constexpr int kFirstDelayMs = 500;
  static constexpr int kRepeatMs = 100;
  static constexpr int kReenterMs = 50;
  static constexpr TColor kHotPressedColor = 11899781;
  static constexpr TColor kHotColor = 13811126;

  explicit TKZSkinUpDown(QWidget* parent = nullptr, std::unique_ptr<TRepeatTimer> timer = nullptr);

  bool UseSkinSize() const { return use_skin_size_; }
  TUDOrientation Orientation() const { return orientation_; }
  int Increment() const { return increment_; }
  int Position() const { return position_; }
  int Min() const { return min_; }
  int Max() const { return max_; }
  TKZSkinData* SkinData() const { return skin_data_.get(); }
  const std::string& SkinIDName() const { return skin_id_name_; }
  TColor BorderColor() const { return border_color_; }
  TColor Color() const { return color_; }

  // Kept for stored forms; the buttons always split the control in two.
  void SetUseSkinSize(bool value) { use_skin_size_ = value; }
  void SetOrientation(TUDOrientation value);
  void SetIncrement(int value) { increment_ = value; }
  // Ignored outside [Min, Max]; otherwise stored, and OnChange fires.
  void SetPosition(int value);
  // Both pull Position inside the range without OnChange.
  void SetMin(int value);
  void SetMax(int value);
  void SetSkinData(TKZSkinData* data) { skin_data_ = data; }
  void SetSkinIDName(std::string name) { skin_id_name_ = std::move(name); }
  void SetBorderColor(TColor value);
  void SetColor(TColor value);

  std::function<void()> OnChange;
  std::function<void()> OnUpButtonClick;
  std::function<void()> OnDownButtonClick;

  // The button's rectangle (0 or 1) in widget coordinates.
  TRect ButtonRect(int index) const;
  int HotIndex() const { return hot_; }
  int PressedIndex() const { return pressed_; }
  bool ButtonHot(int index) const { return buttons_[index].Hot; }
  bool ButtonPressed(int index) const { return buttons_[index].Pressed; }

  // The button under the point, edges counted in; kNone outside both.
  int ButtonAt(const QPoint& point) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct TButton {
    bool Hot = false;
    bool Pressed = false;
  };

  void SetHot(int index);
  void Tick();
  void Step(int direction);

  std::unique_ptr<TRepeatTimer> timer_;
  bool use_skin_size_ = false;
  TUDOrientation orientation_ = udVertical;
  int increment_ = 1;
  int position_ = 0;
  int min_ = 0;
  int max_ = 100;
  TSkinDataRef skin_data_;
  std::string skin_id_name_;
  TColor border_color_ = 13871990;
  TColor color_ = clBtnFace;
  TButton buttons_[2];
  int hot_ = kNone;
  int previous_hot_ = kNone;
  int pressed_ = kNone;
  int repeat_ = 0;  // 0 none, 1 down, 2 up
  bool first_delay_ = false;
};

}  // namespace quillon::skin
