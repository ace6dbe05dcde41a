/*
 * A push button that draws itself from up to six state pictures and a caption, in one of three
 * border styles. Painting picks a picture slot with WinButtonPicture, lays glyph and caption out
 * inside the face with WinButtonLayout, and composes everything in an offscreen image before
 * drawing it once. Buttons with a nonzero group index act like radio buttons: selecting one sends
 * WM_SKIN_WINBUTTON_GROUP to every sibling, and a selected sibling in the same group drops its
 * selection. A click can come from the mouse, Space, Return or the caption's mnemonic, and may
 * close the nearest dialog with modal_result_ before OnClick runs.
 */
#include "skin/skin_win_button.h"

#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

#include "skin/skin_data.h"
#include "skin/skin_form_source.h"

namespace quillon::skin {

// ---- Geometry

TButtonLayoutResult WinButtonLayout(const TWinButtonLayoutInput& input) {
  // The picture's size enters the layout only for bszNeither; for every other size the glyph
  // counts as 0 and the caption is laid out alone.
  const bool has_picture = !input.Picture.isEmpty() && input.ButtonSize == TBtnSize::bszNeither;
  const int gw = has_picture ? input.Picture.width() : 0;
  const int gh = has_picture ? input.Picture.height() : 0;
  const int tw = input.Caption.width();
  const int th = input.Caption.height();
  const int cw = input.Client.width();
  const int ch = input.Client.height();
  const bool horizontal =
      input.Layout == TButtonLayout::blGlyphLeft || input.Layout == TButtonLayout::blGlyphRight;

  // Along the layout's axis.
  const int client = horizontal ? cw : ch;
  const int glyph = horizontal ? gw : gh;
  const int caption = horizontal ? tw : th;
  int spacing = input.Spacing;
  int margin = input.Margin;
  // With only one of glyph or caption there is no gap to leave between them.
  if (caption == 0 || glyph == 0) spacing = 0;
  if (margin == -1 && spacing == -1) {
    // Both automatic: the free length is split in three; with client 100, glyph 16 and caption 40,
    // (100 − 56) / 3 = 14, so the glyph starts at 14 and the caption at 14 + 16 + 14 = 44.
    margin = spacing = (client - glyph - caption) / 3;
  } else if (margin == -1) {
    // Margin automatic: glyph, gap and caption are centred as one block; with client 100, glyph
    // 16, spacing 4 and caption 40, margin = 50 − 60 / 2 = 20.
    margin = client / 2 - (glyph + spacing + caption) / 2;
  } else if (spacing == -1) {
    // Spacing automatic: the caption is centred in what remains after margin and glyph; with
    // margin 4 it is (100 − 4 − 16) / 2 − 20 = 20, placing the caption from 40 to 80 around 60,
    // the middle of 20 to 100.
    spacing = (client - margin - glyph) / 2 - caption / 2;
  }
  int glyph_at = 0;
  int caption_at = 0;
  if (input.Layout == TButtonLayout::blGlyphLeft || input.Layout == TButtonLayout::blGlyphTop) {
    glyph_at = margin;
    caption_at = margin + glyph + spacing;
  } else {
    // Glyph right or bottom: the glyph is measured back from the far end and the caption is placed
    // before it.
    glyph_at = client - margin - glyph;
    caption_at = glyph_at - spacing - caption;
  }

  TButtonLayoutResult result;
  if (horizontal) {
    // Across the axis each item is centred on its own, so glyph and caption may start at different
    // offsets.
    const int gy = ch / 2 - gh / 2;
    const int ty = ch / 2 - th / 2;
    // No glyph rect is set without a picture, but Text is always set, even for an empty caption.
    if (gw > 0 && gh > 0) result.Glyph = {glyph_at, gy, glyph_at + gw, gy + gh};
    result.Text = {caption_at, ty, caption_at + tw, ty + th};
  } else {
    const int gx = cw / 2 - gw / 2;
    const int tx = cw / 2 - tw / 2;
    if (gw > 0 && gh > 0) result.Glyph = {gx, glyph_at, gx + gw, glyph_at + gh};
    result.Text = {tx, caption_at, tx + tw, caption_at + th};
  }
  return result;
}

int WinButtonBorderWidth(TButtonBorder border, bool new_style) {
  switch (border) {
    case TButtonBorder::bbNone: return 0;
    case TButtonBorder::bbSingle: return 1;
    case TButtonBorder::bbButton: return new_style ? 2 : 3;
  }
  return 0;
}

std::optional<QSize> WinButtonAutoSize(TBtnSize size, TButtonBorder border, bool new_style, QSize normal_picture) {
  if (size != TBtnSize::bszButtonToBitmap || normal_picture.isEmpty()) return std::nullopt;
  // Border on both sides: a 32 × 32 picture with bbButton gives 36 × 36 in new style and 38 × 38
  // in old style.
  const int b = 2 * WinButtonBorderWidth(border, new_style);
  return QSize(normal_picture.width() + b, normal_picture.height() + b);
}

TWinButtonPicture WinButtonPicture(const TKZButtonPictures& pictures, TKZButtonState state, bool hover,
                                   bool is_default) {
  using S = TKZButtonState;
  using P = TKZButtonPictures;
  const bool disabled = state == S::dbsDisabled;
  // After this return, every state but disabled has a normal picture, so the kNormal fallbacks
  // below always name a filled slot; a disabled button with only a disabled picture still gets
  // that picture.
  if (pictures.Normal().Empty() && (pictures.Disabled().Empty() || !disabled)) return {};
  switch (state) {
    case S::dbsDown: return {pictures.Down().Empty() ? P::kNormal : P::kDown, false};
    case S::dbsDisabled:
      if (!pictures.Disabled().Empty()) return {P::kDisabled, false};
      // Without a disabled picture the normal one is used, flagged to be drawn embossed.
      return {P::kNormal, true};
    case S::dbsSelect:
      if (!pictures.Select().Empty()) return {P::kSelect, false};
      // Selected falls back to the down picture, then to normal.
      return {pictures.Down().Empty() ? P::kNormal : P::kDown, false};
    default:
      // Other states prefer hover, then default, then normal.
      if (hover && !pictures.Hover().Empty()) return {P::kHover, false};
      if (is_default && !pictures.Default().Empty()) return {P::kDefault, false};
      return {P::kNormal, false};
  }
}

std::shared_ptr<const QImage> WinButtonDither() {
  // The weak pointer shares one pattern among all buttons holding it; once every holder has let
  // go, the next call rebuilds it with the palette's current button face.
  static std::weak_ptr<const QImage> shared;
  if (std::shared_ptr<const QImage> dither = shared.lock()) return dither;
  auto image = std::make_shared<QImage>(8, 8, QImage::Format_RGB32);
  const QRgb face = ColorToQColor(clBtnFace).rgb();
  for (int y = 0; y < 8; ++y) {
    // An 8 × 8 checkerboard: white where x and y have the same parity, button face elsewhere.
    for (int x = 0; x < 8; ++x) image->setPixel(x, y, (x % 2) == (y % 2) ? qRgb(255, 255, 255) : face);
  }
  std::shared_ptr<const QImage> dither = std::move(image);
  shared = dither;
  return dither;
}

QImage EmbossedPicture(const QImage& normal, const QColor& shadow) {
  // One pixel larger each way to make room for the offset copy; a null source yields this
  // transparent 1 × 1 image.
  QImage result(normal.width() + 1, normal.height() + 1, QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  if (normal.isNull()) return result;
  const QImage source = normal.convertToFormat(QImage::Format_ARGB32);
  // Every pixel with any alpha becomes solid colour: first white shifted by (1, 1), then the
  // shadow unshifted on top, so white shows only along the lower and right edges.
  for (int pass = 0; pass < 2; ++pass) {
    const QRgb colour = pass == 0 ? qRgb(255, 255, 255) : shadow.rgb();
    const int d = pass == 0 ? 1 : 0;
    for (int y = 0; y < source.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
      for (int x = 0; x < source.width(); ++x) {
        if (qAlpha(line[x]) > 0) result.setPixel(x + d, y + d, colour);
      }
    }
  }
  return result;
}

// ---- The window button

TKZSkinWinButton::TKZSkinWinButton(QWidget* parent) : QWidget(parent) {
  resize(70, 24);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  // Picture changes made inside ApplySkin are ignored here, and the refresh handler repaints
  // afterwards; any other change refits a bitmap-sized button and repaints.
  pictures_.OnChange = [this] {
    if (applying_skin_) return;
    if (button_size_ == TBtnSize::bszButtonToBitmap) AutoSize();
    update();
  };
}

TKZSkinWinButton::~TKZSkinWinButton() = default;

void TKZSkinWinButton::SetTextMeasure(std::unique_ptr<TTextMeasure> measure) {
  measure_ = std::move(measure);
  update();
}

// The generated setters store the value and repaint only when it changes.
#define QUILLON_STORE_IF_CHANGED(Setter, Type, field) \
  void TKZSkinWinButton::Setter(Type value) {         \
    if (field == value) return;                       \
    field = value;                                    \
    update();                                         \
  }
QUILLON_STORE_IF_CHANGED(SetCaptionDownOffset, int, caption_down_offset_)
QUILLON_STORE_IF_CHANGED(SetLayout, TButtonLayout, layout_)
QUILLON_STORE_IF_CHANGED(SetSpacing, int, spacing_)
QUILLON_STORE_IF_CHANGED(SetShowDownPattern, bool, show_down_pattern_)
QUILLON_STORE_IF_CHANGED(SetShowFocus, bool, show_focus_)
QUILLON_STORE_IF_CHANGED(SetColor, TColor, color_)
#undef QUILLON_STORE_IF_CHANGED

void TKZSkinWinButton::SetMargin(int value) {
  // −1 asks WinButtonLayout for an automatic margin, so it is the lowest value accepted.
  if (value < -1 || value == margin_) return;
  margin_ = value;
  update();
}

void TKZSkinWinButton::SetButtonBorder(TButtonBorder value) {
  border_ = value;
  // AutoSize reads border_, button_size_ and NewStyle(), so each of these setters refits the size.
  AutoSize();
  update();
}

void TKZSkinWinButton::SetButtonSize(TBtnSize value) {
  button_size_ = value;
  AutoSize();
  update();
}

void TKZSkinWinButton::SetButtonStyle(TButtonStyle value) {
  button_style_ = value;
  AutoSize();
  update();
}

void TKZSkinWinButton::SetDefault(bool value) {
  default_ = value;
  update();
}

void TKZSkinWinButton::SetCaption(const QString& caption) {
  caption_ = caption;
  // The mnemonic shortcut is rebuilt from the new caption.
  UpdateShortcut();
  update();
}

void TKZSkinWinButton::AutoSize() {
  // resize can deliver a resizeEvent that calls AutoSize again; sizing_ stops that nested call.
  if (sizing_) return;
  const TKZGDIPPicture& normal = pictures_.Normal();
  const std::optional<QSize> size =
      WinButtonAutoSize(button_size_, border_, NewStyle(), QSize(normal.Width(), normal.Height()));
  // Only bszButtonToBitmap with a normal picture yields a size.
  if (size && *size != this->size()) {
    sizing_ = true;
    resize(*size);
    sizing_ = false;
  }
  update();
}

void TKZSkinWinButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A bitmap-sized button is snapped back to picture size plus border after any resize from
  // outside.
  AutoSize();
}

void TKZSkinWinButton::SetGroupIndex(int value) {
  group_index_ = value;
  // Group index 0 means no group, and an ungrouped button is never selected.
  if (group_index_ == 0) select_ = false;
  TellGroup();
}

void TKZSkinWinButton::SetSelect(bool value) {
  if (group_index_ == 0) {
    select_ = false;
    return;
  }
  // A selected button ignores both true and false here, so a click on it leaves it selected; only
  // a group message from another button clears it.
  if (value == select_ || select_) return;
  select_ = value;
  state_ = value ? TKZButtonState::dbsSelect : TKZButtonState::dbsNormal;
  update();
  // The siblings are told only after this button's selection and state are updated.
  if (value) TellGroup();
}

void TKZSkinWinButton::TellGroup() {
  QWidget* parent = parentWidget();
  // Ungrouped, or without a parent through which to reach siblings, the state simply returns to
  // normal.
  if (group_index_ == 0 || !parent) {
    state_ = TKZButtonState::dbsNormal;
    return;
  }
  const QObjectList children = parent->children();
  for (QObject* child : children) {
    if (child != this) {
      // Every child of the parent is told, not only buttons; the group index travels in the first
      // argument and this button in the second.
      SendSkinMessage(child, WM_SKIN_WINBUTTON_GROUP, group_index_, ToParam(static_cast<QObject*>(this)));
    }
  }
}

void TKZSkinWinButton::Finish(bool click) {
  if (group_index_ != 0) {
    if (click) {
      // In a group a click toggles, but SetSelect only lets it go from unselected to selected.
      SetSelect(!select_);
    } else {
      state_ = select_ ? TKZButtonState::dbsSelect : TKZButtonState::dbsNormal;
    }
  }
  // repaint rather than update, so the released look is drawn before the click handlers run.
  repaint();
  if (click) Click();
}

void TKZSkinWinButton::Click() {
  if (modal_result_ != 0) {
    // Walks up to the nearest dialog but stops at the first top-level window, so no dialog beyond
    // this window is closed; OnClick still runs when no dialog is found.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
      if (auto* dialog = qobject_cast<QDialog*>(w)) {
        dialog->done(modal_result_);
        break;
      }
      if (w->isWindow()) break;
    }
  }
  if (OnClick) OnClick();
}

// ---- Painting

QSize TKZSkinWinButton::MeasureCaption() const {
  if (caption_.isEmpty()) return {};
  const int flags = Qt::TextSingleLine | Qt::TextShowMnemonic;
  // An injected measure takes precedence over the widget's font; the single-line, mnemonic flags
  // match how paintEvent draws the caption.
  if (measure_) return measure_->Measure(caption_, rect(), flags);
  return TFontTextMeasure(font()).Measure(caption_, rect(), flags);
}

TRect TKZSkinWinButton::PaintFace(QPainter& painter) {
  // Returns the face's inner rect, where picture and caption go.
  TRect r{0, 0, width(), height()};
  switch (border_) {
    case TButtonBorder::bbNone:
      // The parent shows through: Qt composes it under this widget.
      break;
    case TButtonBorder::bbSingle: {
      const QColor face = ColorToQColor(color_);
      if (face.isValid()) painter.fillRect(ToQRect(r), face);
      const QColor frame = ColorToQColor(single_border_color_);
      if (frame.isValid()) {
        painter.save();
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen covers one pixel more than the size given, so width − 1
        // keeps the frame on the outer ring; a 70 × 24 button leaves inner {1, 1, 69, 23}.
        painter.drawRect(r.Left, r.Top, RectWidth(r) - 1, RectHeight(r) - 1);
        painter.restore();
      }
      r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
      break;
    }
    case TButtonBorder::bbButton: {
      const int bevel = NewStyle() ? 1 : 2;
      const bool down = state_ == TKZButtonState::dbsDown || state_ == TKZButtonState::dbsSelect;
      const QColor face = ColorToQColor(color_);
      const QBrush fill(face.isValid() ? face : palette().color(QPalette::Button));
      // A down or selected button is drawn sunken, and the face falls back to the palette's button
      // colour when color_ converts to an invalid colour.
      qDrawShadePanel(&painter, ToQRect(r), palette(), down, bevel, &fill);
      // The inner rect shrinks by bevel plus one: 70 × 24 in new style gives {2, 2, 68, 22}.
      r = {r.Left + bevel + 1, r.Top + bevel + 1, r.Right - bevel - 1, r.Bottom - bevel - 1};
      if (focused_ && show_focus_) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = ToQRect(r);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
      }
      break;
    }
  }
  return r;
}

void TKZSkinWinButton::paintEvent(QPaintEvent* /*event*/) {
  using S = TKZButtonState;
  // changeEvent repaints on EnabledChange, so the state catches up with the enabled flag here, and
  // a pending press is dropped on disable.
  if (!isEnabled()) {
    state_ = S::dbsDisabled;
    pressing_ = false;
  } else if (state_ == S::dbsDisabled) {
    state_ = select_ ? S::dbsSelect : S::dbsNormal;
  }
  // Drawing goes to a transparent image first; with bbNone the unpainted pixels stay transparent
  // and the parent shows through.
  QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
  buffer.fill(Qt::transparent);
  QPainter painter(&buffer);
  const TRect inner = PaintFace(painter);

  if (state_ == S::dbsSelect && show_down_pattern_ && border_ != TButtonBorder::bbNone) {
    if (!dither_) dither_ = WinButtonDither();
    const int b = NewStyle() ? 1 : 2;
    const int k = NewStyle() ? 2 : 1;
    // The dither covers the sunken face; in new style with inner {2, 2, 68, 22} it runs from (1,
    // 1) to (66, 20) inclusive.
    painter.fillRect(QRect(QPoint(inner.Left - b, inner.Top - b),
                           QPoint(inner.Right - k + b - 1, inner.Bottom - k + b - 1)),
                     QBrush(*dither_));
  }

  const TWinButtonPicture choice = WinButtonPicture(pictures_, state_, hover_, default_);
  const TKZGDIPPicture* picture = choice.Slot ? &pictures_.Picture(*choice.Slot) : nullptr;
  const QSize picture_size = picture ? QSize(picture->Width(), picture->Height()) : QSize();
  const QSize caption = MeasureCaption();
  const TButtonLayoutResult layout = WinButtonLayout(
      {QSize(RectWidth(inner), RectHeight(inner)), picture_size, button_size_, caption, layout_, margin_, spacing_});
  if (picture) {
    TRect target;
    // Glyph positions are relative to the inner rect, hence the offset; other sizes stretch the
    // picture over the whole inner rect.
    if (button_size_ == TBtnSize::bszNeither || button_size_ == TBtnSize::bszButtonToBitmap) {
      const int x = inner.Left + layout.Glyph.Left;
      const int y = inner.Top + layout.Glyph.Top;
      target = {x, y, x + picture_size.width(), y + picture_size.height()};
    } else {
      target = inner;
    }
    if (choice.Embossed) {
      const QImage embossed = EmbossedPicture(picture->Image(), ColorToQColor(clBtnShadow));
      // The embossed image is one pixel larger each way, so the target grows by one as well.
      painter.drawImage(QRect(target.Left, target.Top, RectWidth(target) + 1, RectHeight(target) + 1), embossed);
    } else {
      picture->DrawStretched(painter, target);
    }
  }

  if (!caption_.isEmpty()) {
    const int flags = Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextShowMnemonic;
    QRect text = ToQRect(layout.Text).translated(inner.Left, inner.Top);
    painter.setFont(font());
    painter.setBrush(Qt::NoBrush);
    // Disabled text is drawn twice, a white copy one pixel down and right under a grey one.
    if (state_ == S::dbsDisabled) {
      painter.setPen(Qt::white);
      painter.drawText(text.translated(1, 1), flags, caption_);
      painter.setPen(ColorToQColor(clGray));
      painter.drawText(text, flags, caption_);
    } else {
      if (state_ == S::dbsDown || state_ == S::dbsSelect) {
        // The shift gives down and selected captions a pressed look.
        text.translate(caption_down_offset_, caption_down_offset_);
      }
      painter.setPen(palette().color(QPalette::ButtonText));
      painter.drawText(text, flags, caption_);
    }
    if (focused_ && show_focus_) {
      QStyleOptionFocusRect option;
      option.initFrom(this);
      // The focus frame sits 2 pixels outside the caption.
      option.rect = text.adjusted(-2, -2, 2, 2);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
  }
  // The buffer's painter ends before the buffer is drawn onto the widget.
  painter.end();
  QPainter(this).drawImage(0, 0, buffer);
}

// ---- Keyboard, mouse and messages

void TKZSkinWinButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Return and Enter click at once, without the pressed look or any group handling.
    Click();
    return;
  }
  // Auto-repeats are ignored so that holding Space presses once; a selected button keeps its
  // selected look.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    if (isEnabled()) {
      if (!select_) {
        state_ = TKZButtonState::dbsDown;
        repaint();
      }
      pressing_ = true;
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

void TKZSkinWinButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    if (pressing_) {
      pressing_ = false;
      state_ = TKZButtonState::dbsNormal;
      // A Space release always counts as a click, wherever the pointer is.
      Finish(true);
    }
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void TKZSkinWinButton::mousePressEvent(QMouseEvent* event) {
  if (isEnabled() && !hasFocus() && isVisible()) setFocus(Qt::MouseFocusReason);
  // A window that is not active keeps the focus for this button until it is.
  const bool focused = hasFocus() || window()->focusWidget() == this;
  // Only the left button presses, and only once this button holds focus.
  if (event->button() == Qt::LeftButton && isEnabled() && focused) {
    if (!select_) {
      state_ = TKZButtonState::dbsDown;
      repaint();
    }
    pressing_ = true;
  }
}

void TKZSkinWinButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // The double click is handled as a second press so the next release completes a click;
  // OnDblClick fires only for a selected button.
  mousePressEvent(event);
  if (event->button() == Qt::LeftButton && select_ && OnDblClick) OnDblClick();
}

void TKZSkinWinButton::mouseMoveEvent(QMouseEvent* event) {
  if (!pressing_) return;
  using S = TKZButtonState;
  const bool inside = WinButtonReleaseInside(event->position().toPoint(), size());
  // A selected button keeps its look; otherwise it shows down while the pointer is inside and
  // normal outside.
  const S next = select_ ? S::dbsSelect : (inside ? S::dbsDown : S::dbsNormal);
  if (next != state_) {
    state_ = next;
    repaint();
  }
}

void TKZSkinWinButton::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressing_) return;
  pressing_ = false;
  // TellGroup runs before Finish; for an ungrouped button it resets state_ to normal, which Finish
  // then leaves as it is.
  TellGroup();
  Finish(WinButtonReleaseInside(event->position().toPoint(), size()));
}

void TKZSkinWinButton::enterEvent(QEnterEvent* /*event*/) {
  hover_ = true;
  // Only the hover picture depends on hover_, so without one the repaint is skipped.
  if (!pictures_.Hover().Empty()) update();
}

void TKZSkinWinButton::leaveEvent(QEvent* /*event*/) {
  hover_ = false;
  if (!pictures_.Hover().Empty()) update();
}

void TKZSkinWinButton::focusInEvent(QFocusEvent* event) {
  focused_ = true;
  update();
  QWidget::focusInEvent(event);
}

void TKZSkinWinButton::focusOutEvent(QFocusEvent* event) {
  focused_ = false;
  update();
  QWidget::focusOutEvent(event);
}

void TKZSkinWinButton::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    // Each of these changes alters the state, font, colours or style that get drawn, so they
    // trigger a repaint.
    case QEvent::StyleChange: update(); break;
    default: break;
  }
  QWidget::changeEvent(event);
}

void TKZSkinWinButton::UpdateShortcut() {
  // The old shortcut, a child of this widget, is deleted before a new one is made; a caption
  // without a mnemonic leaves none.
  delete shortcut_;
  shortcut_ = nullptr;
  const QKeySequence key = QKeySequence::mnemonic(caption_);
  if (key.isEmpty()) return;
  shortcut_ = new QShortcut(key, this);
  shortcut_->setContext(Qt::WindowShortcut);
  // The mnemonic works anywhere in the button's window, but clicks only while the button is
  // enabled.
  connect(shortcut_, &QShortcut::activated, this, [this] {
    if (isEnabled()) Click();
  });
}

void TKZSkinWinButton::ApplySkin(const TDataFormSkinObject* form_skin) {
  const auto* element = dynamic_cast<const TDataWinButtonSkinObject*>(
      FindSkinObject(form_skin, TDataWinButtonSkinObject::kKind, skin_id_name_));
  // With no element under this control's skin id, or no skin data, the pictures stay as they are.
  if (!element || !skin_data_) return;
  applying_skin_ = true;
  single_border_color_ = element->BorderColor;
  pictures_.SetPicture(TKZButtonPictures::kNormal, &element->NormalPicture);
  pictures_.SetPicture(TKZButtonPictures::kHover, &element->HoverPicture);
  pictures_.SetPicture(TKZButtonPictures::kDown, &element->DownPicture);
  pictures_.SetPicture(TKZButtonPictures::kSelect, &element->SelectPicture);
  pictures_.SetPicture(TKZButtonPictures::kDisabled, &element->DisabledPicture);
  pictures_.SetPicture(TKZButtonPictures::kDefault, &element->DefaultPicture);
  applying_skin_ = false;
}

bool TKZSkinWinButton::event(QEvent* event) {
  if (TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
    if (message->Message() == WM_SKIN_REFRESH) {
      if (IsRefreshFor(*message, skin_data_.get())) {
        // A nonzero second argument is a TSkinFormSource whose current form skin applies; zero
        // falls back to the "NormalWindow" form skin of the control's own data.
        const TDataFormSkinObject* form_skin =
            message->LParam() != 0 ? FromParam<TSkinFormSource>(message->LParam())->CurrentFormSkin()
                                   : skin_data_.get()->FindFormSkin("NormalWindow");
        ApplySkin(form_skin);
        update();
      }
      return true;
    }
    if (message->Message() == WM_SKIN_WINBUTTON_GROUP) {
      auto* sender = qobject_cast<TKZSkinWinButton*>(FromParam<QObject>(message->LParam()));
      // Only a selected button of the same group drops its selection, and only when the sender is
      // another win button that is itself selected.
      if (sender && sender != this && message->WParam() == group_index_ && select_ && sender->Select()) {
        select_ = false;
        state_ = TKZButtonState::dbsNormal;
        update();
      }
      // Both messages are consumed whether acted on or not; other skin messages go on to
      // QWidget::event.
      return true;
    }
  }
  return QWidget::event(event);
}

}  // namespace quillon::skin
