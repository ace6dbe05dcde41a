// The skinned progress bar: a framed background in one of three shapes and
// an element whose length follows the position, in a colour or as a
// stretched picture.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "skin/gdip_picture.h"
#include "skin/skin_control.h"
#include "skin/skin_types.h"

namespace quillon::skin {

enum TKZBarOrientation : int { dbHorizontal, dbVertical };
enum TKZShapeType : int { dstRectangle, dstRoundRect, dstTriangle };

// The element's rectangle inside the bar rectangle `bar`: the interior (one
// pixel in) cut to the fraction (position - min) / (max - min), measured
// from the interior's left edge, or upward from its bottom edge. None when
// nothing is to be drawn: an empty interior, max equal to min, or a length
// of 0.
std::optional<TRect> BarElementRect(const TRect& bar, int min, int max, int position,
                                    TKZBarOrientation orientation);

// The triangle element's three corners for the element rectangle `element`
// inside the interior `inner` (which must not be empty): the rising edge
// keeps the background triangle's slope.
struct TTrianglePoints {
  QPoint P[3];
};
TTrianglePoints TriangleElementPoints(const TRect& inner, const TRect& element, TKZBarOrientation orientation);

class TKZSkinCustomBar : public QWidget {
 public:
  explicit TKZSkinCustomBar(QWidget* parent = nullptr);

  int Max() const { return max_; }
  int Min() const { return min_; }
  int Position() const { return position_; }
  TKZBarOrientation Orientation() const { return orientation_; }
  TKZShapeType BarShape() const { return shape_; }
  TColor BorderColor() const { return border_color_; }
  TColor ElementColor() const { return element_color_; }
  TColor Color() const { return color_; }
  TKZSkinData* SkinData() const { return skin_data_.get(); }
  const std::string& SkinIDName() const { return skin_id_name_; }

  // Accepted when different and not below Min.
  void SetMax(int value);
  // Accepted when different and not above Max; a negative value becomes 0.
  // Position then moves to Min.
  void SetMin(int value);
  // A value different from the current one is clamped into [Min, Max] and
  // stored, and OnChange fires, even when clamping gives the stored value.
  void SetPosition(int value);
  void SetOrientation(TKZBarOrientation value);
  void SetBarShape(TKZShapeType value);
  void SetBorderColor(TColor value);
  void SetElementColor(TColor value);
  void SetColor(TColor value);
  void SetSkinData(TKZSkinData* data) { skin_data_ = data; }
  void SetSkinIDName(std::string name) { skin_id_name_ = std::move(name); }

  std::function<void()> OnChange;

  // The rectangle the bar is drawn in.
  virtual TRect GetBarRect() const = 0;
  // Takes the colours from the window skin's progress-bar element, when it
  // has one.
  virtual void ApplySkin(const TDataFormSkinObject* window_skin);

  // Draws the bar into `painter` (widget coordinates).
  void PaintBar(QPainter& painter);

 protected:
  // Fills the rectangle with the current brush.
  virtual void DrawElement(QPainter& painter, const TRect& rect);

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawBackground(QPainter& painter);
  void DrawBarElement(QPainter& painter);

  int max_ = 100;
  int min_ = 0;
  int position_ = 0;
  TKZBarOrientation orientation_ = dbHorizontal;
  TKZShapeType shape_ = dstRectangle;
  TColor border_color_ = 13871990;
  TColor element_color_ = 10053171;
  TColor color_ = clWindow;
  TSkinDataRef skin_data_;
  std::string skin_id_name_;
};

class TKZSkinProgressBar : public TKZSkinCustomBar {
 public:
  // The element kind ApplySkin asks the window skin for.
  static constexpr std::string_view kSkinKind = "TDataProgressBar";

  explicit TKZSkinProgressBar(QWidget* parent = nullptr);

  TKZGDIPPicture& ElementPicture() { return element_picture_; }
  // Copies the picture and repaints.
  void SetElementPicture(const TKZGDIPPicture& picture);

  TRect GetBarRect() const override;

 protected:
  // The element picture stretched into the rectangle for the rectangle
  // shape, when there is one; else the fill.
  void DrawElement(QPainter& painter, const TRect& rect) override;

 private:
  TKZGDIPPicture element_picture_;
};

}  // namespace quillon::skin
