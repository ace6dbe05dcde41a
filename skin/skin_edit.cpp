#include "skin/skin_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "skin/skin_data.h"
#include "skin/sys_utils.h"

namespace quillon::skin {

namespace {

// Qt takes corner radii where the corner's ellipse size is given.
QPainterPath RoundedRectPath(const QRectF& r, int ellipse_w, int ellipse_h) {
  QPainterPath path;
  path.addRoundedRect(r, ellipse_w / 2.0, ellipse_h / 2.0);
  return path;
}

Qt::Alignment ToQtAlignment(TKZAlignText align) {
  switch (align) {
    case taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    case taLeftJustify: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// Fills the text area with `color`, or with nothing when see-through.
void SetBase(QWidget& widget, bool transparent, TColor color) {
  QPalette palette = widget.palette();
  const QColor c = ColorToQColor(color);
  palette.setColor(QPalette::Base, transparent || !c.isValid() ? QColor(Qt::transparent) : c);
  widget.setPalette(palette);
}

}  // namespace

int SkinEditHeight(int font_height, int system_font_height, int border_height) {
  return 4 * border_height + font_height + std::min(system_font_height, font_height) / 4 + 2;
}

// ---- TKZSkinEdit

TKZSkinEdit::TKZSkinEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  setAlignment(ToQtAlignment(align_text_));
  ForceHeight();
  ApplyBackground();
  SetTextRect();
}

void TKZSkinEdit::SetRoundX(int value) {
  round_x_ = value;
  UpdateRegion();
  update();
}

void TKZSkinEdit::SetRoundY(int value) {
  round_y_ = value;
  UpdateRegion();
  update();
}

void TKZSkinEdit::SetBorderColor(TColor value) {
  border_color_ = value;
  UpdateRegion();
  update();
}

void TKZSkinEdit::SetBorderVisible(bool value) {
  if (value == border_visible_) return;
  border_visible_ = value;
  update();
}

void TKZSkinEdit::SetAlignText(TKZAlignText value) {
  if (value == align_text_) return;
  align_text_ = value;
  setAlignment(ToQtAlignment(value));
  update();
}

void TKZSkinEdit::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  ApplyBackground();
  update();
}

void TKZSkinEdit::ApplyBackground() {
  SetBase(*this, transparent_, clWindow);
  if (transparent_) MakeSeeThrough(*this);
}

void TKZSkinEdit::SetTextRect() {
  // Margins around the contents: the text rectangle reaches one pixel
  // below the bottom edge.
  setTextMargins(4, 4, 5, -1);
}

void TKZSkinEdit::UpdateRegion() {
  if (round_x_ <= 0 && round_y_ <= 0) {
    clearMask();
  } else {
    const QPainterPath path = RoundedRectPath(QRectF(0, 0, width(), height()), round_x_, round_y_);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  }
  SetTextRect();
}

void TKZSkinEdit::ForceHeight() {
  const int font_height = QFontMetrics(font()).height();
  const int system_height = QFontMetrics(QApplication::font()).height();
  setFixedHeight(SkinEditHeight(font_height, system_height));
}

bool TKZSkinEdit::event(QEvent* event) {
  if (TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
    if (IsRefreshFor(*message, skin_data_.get())) {
      update();
      PassToChildren(*this, *message);
    }
    return true;
  }
  return QLineEdit::event(event);
}

void TKZSkinEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (!border_visible_) return;
  if (const TKZSkinData* skin = skin_data_.get()) border_color_ = skin->BorderColor();
  const QColor color = ColorToQColor(border_color_);
  if (!color.isValid()) return;
  QPainter painter(this);
  painter.setPen(QPen(color, 1));
  painter.setBrush(Qt::NoBrush);
  const QRect outline(0, 0, width() - 1, height() - 1);
  if (round_x_ > 0 || round_y_ > 0) {
    painter.drawPath(RoundedRectPath(outline, round_x_, round_y_));
  } else {
    painter.drawRect(outline);
  }
}

void TKZSkinEdit::keyPressEvent(QKeyEvent* event) {
  // The edit holds one line: Enter neither breaks it nor reaches the window.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TKZSkinEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  UpdateRegion();
}

void TKZSkinEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) ForceHeight();
}

// ---- TKZSkinRichEdit

TKZSkinRichEdit::TKZSkinRichEdit(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(false);
  // The frame of our own goes in the pixel of a plain one-pixel box, which
  // the scroll bars keep inside; margins of the viewport alone would put
  // them over the frame's right and bottom edges. The box is painted over
  // in the frame's colour (event()).
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  ApplyBackground();
}

void TKZSkinRichEdit::SetBorderColor(TColor value) {
  border_color_ = value;
  update();
}

void TKZSkinRichEdit::SetBorderVisible(bool value) {
  border_visible_ = value;
  update();
}

void TKZSkinRichEdit::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  ApplyBackground();
  update();
}

void TKZSkinRichEdit::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  ApplyBackground();
  update();
}

void TKZSkinRichEdit::ApplyBackground() {
  SetBase(*this, transparent_, color_);
  SetBase(*viewport(), transparent_, color_);
  // A see-through control has no frame: the box is drawn in no colour.
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, transparent_ ? QColor(Qt::transparent) : QColor(Qt::black));
  setPalette(palette);
  if (transparent_) {
    MakeSeeThrough(*this);
    MakeSeeThrough(*viewport());
  } else {
    viewport()->setAutoFillBackground(true);
  }
}

TColor TKZSkinRichEdit::FrameColor() const {
  if (!border_visible_) return color_;
  if (const TKZSkinData* skin = skin_data_.get()) return skin->BorderColor();
  return border_color_;
}

bool TKZSkinRichEdit::event(QEvent* event) {
  if (TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
    if (IsRefreshFor(*message, skin_data_.get())) {
      update();
      viewport()->update();
      PassToChildren(*this, *message);
    }
    return true;
  }
  const bool handled = QTextEdit::event(event);
  // The scroll area's own paint (the text area paints in its viewport)
  // covers the pixel around the text area that the frame goes in.
  if (event->type() == QEvent::Paint && !transparent_) {
    if (border_visible_ && skin_data_) border_color_ = skin_data_.get()->BorderColor();
    QPainter painter(this);
    FrameWindow(*this, painter, FrameColor());
  }
  return handled;
}

}  // namespace quillon::skin
