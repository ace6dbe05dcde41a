/*
 * Paints a progress bar in one of three shapes. It first draws a background in the border and bar
 * colours, then a filled element whose length is proportional to the position between min and max.
 * BarElementRect and TriangleElementPoints do the arithmetic on plain rectangles without any
 * widget. The bar widget keeps the range, position, orientation, shape and colours, repaints on
 * each change, and draws through DrawBackground and then DrawBarElement. The progress-bar subclass
 * makes the whole widget the bar and can fill a rectangular element with a stretched picture
 * instead of the colour.
 */
#include "skin/skin_progress_bar.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdint>

#include "skin/skin_data.h"
#include "skin/sys_utils.h"

namespace quillon::skin {

namespace {

// A rectangle in the painter's outline convention: a one-pixel pen drawn
// around QRect(x, y, w - 1, h - 1) covers exactly the pixels of `r`.
QRect OutlineRect(const TRect& r) { return QRect(r.Left, r.Top, RectWidth(r) - 1, RectHeight(r) - 1); }

// Qt takes corner radii where the corner's ellipse size is given.
void DrawRoundRect(QPainter& painter, const TRect& r, int ellipse) {
  const qreal radius = ellipse / 2.0;
  painter.drawRoundedRect(OutlineRect(r), radius, radius);
}

void SetPenAndBrush(QPainter& painter, TColor pen, TColor brush) {
  const QColor pen_color = ColorToQColor(pen);
  const QColor brush_color = ColorToQColor(brush);
  // An invalid colour turns off the pen or brush instead of painting with it.
  painter.setPen(pen_color.isValid() ? QPen(pen_color, 1) : QPen(Qt::NoPen));
  painter.setBrush(brush_color.isValid() ? QBrush(brush_color) : QBrush(Qt::NoBrush));
}

}  // namespace

std::optional<TRect> BarElementRect(const TRect& bar, int min, int max, int position,
                                    TKZBarOrientation orientation) {
  // The element lives inside a one-pixel margin of the bar.
  const TRect inner{bar.Left + 1, bar.Top + 1, bar.Right - 1, bar.Bottom - 1};
  const int w = RectWidth(inner);
  const int h = RectHeight(inner);
  // Nothing is drawn for an empty interior, an empty or inverted range, or a position at or below
  // min.
  if (w <= 0 || h <= 0 || max <= min || position <= min) return std::nullopt;
  // 64 bits: a long side times a wide range does not fit in an int.
  const std::int64_t range = static_cast<std::int64_t>(max) - min;
  // A position above max is capped at the full length.
  const std::int64_t done = std::min<std::int64_t>(static_cast<std::int64_t>(position) - min, range);
  TRect element = inner;
  if (orientation == dbHorizontal) {
    // Example: inner width 148, range 0 to 100 and position 50 give 74 pixels from the left. The
    // division rounds down, so a very small position can give 0 and draw nothing.
    const int length = static_cast<int>(w * done / range);
    if (length <= 0) return std::nullopt;
    element.Right = inner.Left + length;
  } else {
    const int length = static_cast<int>(h * done / range);
    if (length <= 0) return std::nullopt;
    // A vertical element grows upward from the inner bottom.
    element.Top = inner.Bottom - length;
  }
  return element;
}

// For a horizontal bar the triangle's height grows in proportion to its distance from the inner
// left, reaching the full inner height when the element spans the whole inner width.
// BarElementRect has already ensured that w and h are above 0.
TTrianglePoints TriangleElementPoints(const TRect& inner, const TRect& element, TKZBarOrientation orientation) {
  const int w = RectWidth(inner);
  const int h = RectHeight(inner);
  if (orientation == dbHorizontal) {
    const int r = element.Right;
    return {{QPoint(inner.Left, inner.Bottom - 1), QPoint(r - 1, inner.Bottom - 1),
             QPoint(r - 1, inner.Bottom - h * (r - inner.Left) / w)}};
  }
  // The vertical triangle is anchored at the inner right edge and widens toward its top edge in
  // the same proportion.
  const int t = element.Top;
  return {{QPoint(inner.Right - 1, inner.Bottom - 1), QPoint(inner.Right - 1, t),
           QPoint(inner.Right - w * (inner.Bottom - t) / h, t)}};
}

// ---- TKZSkinCustomBar

TKZSkinCustomBar::TKZSkinCustomBar(QWidget* parent) : QWidget(parent) { resize(150, 22); }

void TKZSkinCustomBar::SetMax(int value) {
  // A max below min is ignored.
  if (value == max_ || value < min_) return;
  max_ = value;
  update();
}

void TKZSkinCustomBar::SetMin(int value) {
  if (value == min_) return;
  // Negative minimums become 0.
  value = std::max(value, 0);
  // A range upside down would turn every length negative.
  if (value > max_) return;
  min_ = value;
  // Changing the minimum moves the position to it.
  SetPosition(min_);
  update();
}

void TKZSkinCustomBar::SetPosition(int value) {
  if (value == position_) return;
  // The value is clamped into min..max before it is stored and OnChange is called.
  position_ = std::clamp(value, min_, max_);
  update();
  if (OnChange) OnChange();
}

void TKZSkinCustomBar::SetOrientation(TKZBarOrientation value) {
  if (value == orientation_) return;
  orientation_ = value;
  update();
}

void TKZSkinCustomBar::SetBarShape(TKZShapeType value) {
  if (value == shape_) return;
  shape_ = value;
  update();
}

void TKZSkinCustomBar::SetBorderColor(TColor value) {
  if (value == border_color_) return;
  border_color_ = value;
  update();
}

void TKZSkinCustomBar::SetElementColor(TColor value) {
  if (value == element_color_) return;
  element_color_ = value;
  update();
}

void TKZSkinCustomBar::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  update();
}

void TKZSkinCustomBar::ApplySkin(const TDataFormSkinObject* window_skin) {
  // No skin description has a progress-bar element, so this finds nothing
  // in any skin loaded from a file; the bar keeps its own colours.
  if (!FindSkinObject(window_skin, TKZSkinProgressBar::kSkinKind, skin_id_name_)) return;
  update();
}

void TKZSkinCustomBar::DrawElement(QPainter& painter, const TRect& rect) {
  // The base element is a plain fill with the brush set by SetPenAndBrush, so a rectangular
  // element has no outline.
  painter.fillRect(ToQRect(rect), painter.brush());
}

void TKZSkinCustomBar::PaintBar(QPainter& painter) {
  painter.save();
  // Antialiasing is off, so outlines and fills land on whole pixels. save and restore give the
  // caller back its painter state.
  painter.setRenderHint(QPainter::Antialiasing, false);
  DrawBackground(painter);
  DrawBarElement(painter);
  painter.restore();
}

void TKZSkinCustomBar::DrawBackground(QPainter& painter) {
  const TRect r = GetBarRect();
  if (RectIsEmpty(r)) return;
  // The corner ellipses scale with the shorter side. A 150 by 22 bar uses 22 / 4 = 5 for the outer
  // rounded rect and 20 / 4 = 5 for the inner one.
  const int a = std::min(RectWidth(r), RectHeight(r));
  SetPenAndBrush(painter, border_color_, color_);
  switch (shape_) {
    case dstRectangle:
      painter.drawRect(OutlineRect(r));
      break;
    case dstRoundRect:
      DrawRoundRect(painter, r, a / 4);
      DrawRoundRect(painter, {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, (a - 2) / 4);
      break;
    case dstTriangle: {
      QPolygon triangle;
      if (orientation_ == dbHorizontal) {
        triangle << QPoint(r.Left, r.Bottom - 1) << QPoint(r.Right - 1, r.Bottom - 1) << QPoint(r.Right - 1, r.Top);
      } else {
        triangle << QPoint(r.Right - 1, r.Bottom - 1) << QPoint(r.Right - 1, r.Top + 1)
                 << QPoint(r.Left + 1, r.Top + 1);
      }
      painter.drawPolygon(triangle);
      painter.setBrush(Qt::NoBrush);
      painter.drawPolygon(triangle);
      break;
    }
  }
}

void TKZSkinCustomBar::DrawBarElement(QPainter& painter) {
  const TRect bar = GetBarRect();
  const std::optional<TRect> element = BarElementRect(bar, min_, max_, position_, orientation_);
  if (!element) return;
  // The same inner rectangle that BarElementRect uses, needed here for the round corners and the
  // triangle's slope.
  const TRect inner{bar.Left + 1, bar.Top + 1, bar.Right - 1, bar.Bottom - 1};
  SetPenAndBrush(painter, border_color_, element_color_);
  switch (shape_) {
    case dstRectangle:
      DrawElement(painter, *element);
      break;
    case dstRoundRect:
      DrawRoundRect(painter, *element, std::min(RectWidth(inner), RectHeight(inner)) / 4);
      break;
    case dstTriangle: {
      const TTrianglePoints points = TriangleElementPoints(inner, *element, orientation_);
      painter.drawPolygon(points.P, 3);
      break;
    }
  }
}

bool TKZSkinCustomBar::event(QEvent* event) {
  // Every skin message is consumed. Only a refresh for this bar's skin data that names a form
  // leads to a lookup and a repaint.
  if (TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
    if (IsRefreshFor(*message, skin_data_.get()) && message->LParam() != 0) {
      ApplySkin(WindowSkinFromParam(message->LParam()));
      update();
    }
    return true;
  }
  return QWidget::event(event);
}

void TKZSkinCustomBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  PaintBar(painter);
}

// ---- TKZSkinProgressBar

TKZSkinProgressBar::TKZSkinProgressBar(QWidget* parent) : TKZSkinCustomBar(parent) {}

void TKZSkinProgressBar::SetElementPicture(const TKZGDIPPicture& picture) {
  element_picture_.Assign(&picture);
  update();
}

// The whole widget is the bar.
TRect TKZSkinProgressBar::GetBarRect() const { return {0, 0, width(), height()}; }

void TKZSkinProgressBar::DrawElement(QPainter& painter, const TRect& rect) {
  // The picture replaces the colour only for the rectangle shape; round and triangle elements keep
  // the element colour.
  if (!element_picture_.Empty() && BarShape() == dstRectangle) {
    element_picture_.DrawStretched(painter, rect);
    return;
  }
  TKZSkinCustomBar::DrawElement(painter, rect);
}

}  // namespace quillon::skin
