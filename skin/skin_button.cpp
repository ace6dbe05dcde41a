/*
 * Draws and drives a skinned push or drop-down button whose background comes from a set of
 * per-state pictures. TKZButtonPictures holds those pictures with a stretch column each and
 * reports edits through OnChange, unless its silent_ counter is raised. The free functions work
 * only on the values they are given: text flags, glyph and caption placement, picture slicing, the
 * state and its fallback picture, and the menu position. TKZSkinButton feeds them from its fields
 * in paintEvent. Its mouse, key and message handlers keep pressed_, mouse_inside_, click_allowed_,
 * last_drop_down_ and the group selection in step, and ApplySkin copies a skin element's pictures
 * into the set.
 */
#include "skin/skin_button.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QShortcut>

#include <algorithm>

#include "skin/skin_data.h"
#include "skin/skin_form_source.h"

namespace quillon::skin {

// ---- Pictures

TKZButtonPictures::TKZButtonPictures() {
  // Each slot starts with stretch column 10 and transparent, and its own change notice is routed
  // to Changed, so an edit to any single picture reaches the set's OnChange.
  for (int i = 0; i < kSlotCount; ++i) {
    stretch_[i] = 10;
    pictures_[i].SetTransparent(true);
    pictures_[i].OnChange = [this](TKZGDIPPicture&) { Changed(); };
  }
}

void TKZButtonPictures::Changed() {
  // silent_ is a counter rather than a flag, so a nested quiet section stays quiet until the
  // outermost one ends.
  if (silent_ == 0 && OnChange) OnChange();
}

void TKZButtonPictures::SetPicture(TSlot slot, const TKZGDIPPicture* picture) {
  // After the copy, the slot's transparency is set again from the set's flag, so that the set's
  // setting wins over whatever the copied picture carried.
  pictures_[slot].Assign(picture);
  pictures_[slot].SetTransparent(transparent_);
}

void TKZButtonPictures::SetPicture(TSlot slot, const QImage& image) {
  pictures_[slot].Assign(image);
  pictures_[slot].SetTransparent(transparent_);
}

void TKZButtonPictures::SetTransparent(bool transparent) {
  transparent_ = transparent;
  for (TKZGDIPPicture& picture : pictures_) picture.SetTransparent(transparent);
  Changed();
}

void TKZButtonPictures::SetTransparentColor(TColor color) {
  transparent_color_ = color;
  Changed();
}

void TKZButtonPictures::Assign(const TKZButtonPictures& source) {
  // The six copies and stretch values are made quietly. The SetTransparent call after silent_
  // drops sends the change notice for the whole copy.
  ++silent_;
  for (int i = 0; i < kSlotCount; ++i) {
    SetPicture(static_cast<TSlot>(i), &source.pictures_[i]);
    stretch_[i] = source.stretch_[i];
  }
  transparent_color_ = source.transparent_color_;
  --silent_;
  SetTransparent(source.transparent_);
}

// ---- Geometry

QSize TFontTextMeasure::Measure(const QString& text, const QRect& bounds, int flags) const {
  // Only the size of the laid-out text is used; the position Qt returns inside bounds is dropped.
  return QFontMetrics(font_).boundingRect(bounds, flags, text).size();
}

int SkinButtonTextFlags(bool word_wrap, TAlignment alignment, bool show_accel_char, bool /*right_to_left*/) {
  // Vertical centring and tab expansion are always on; only wrapping, horizontal alignment and
  // mnemonics vary.
  int flags = Qt::TextExpandTabs | Qt::AlignVCenter;
  if (word_wrap) flags |= Qt::TextWordWrap;
  switch (alignment) {
    case TAlignment::taLeftJustify: flags |= Qt::AlignLeft; break;
    case TAlignment::taRightJustify: flags |= Qt::AlignRight; break;
    case TAlignment::taCenter: flags |= Qt::AlignHCenter; break;
  }
  // Without the flag Qt draws "&" as it is, which is what a caption that
  // marks no accelerator wants.
  if (show_accel_char) flags |= Qt::TextShowMnemonic;
  return flags;
}

namespace {

// Shifts horizontally only; top and bottom are kept.
TRect Moved(const TRect& r, int dx) { return {r.Left + dx, r.Top, r.Right + dx, r.Bottom}; }

}  // namespace

// Places glyph and caption in a 2-pixel inset of the client area. Example: client 100x30, plain
// style, glyph 16x16, caption measured 40x14, blGlyphLeft: the area is 2..98 by 2..28, spare is
// (96-16-40-4)/2 = 18, the glyph is at x 20..36, y 7..23, and the text is at x 40..80, y 8..22.
TButtonLayoutResult SkinButtonLayout(const TSkinButtonLayoutInput& input, const TTextMeasure& measure) {
  TRect area{0, 0, input.Client.width(), input.Client.height()};
  // A drop-down button keeps kDropDownWidth for its arrow: on the left in right-to-left layout, on
  // the right otherwise.
  if (input.Style == TKZButtonStyle::dbsDropDown) {
    if (input.RightToLeft) {
      area.Left += kDropDownWidth;
    } else {
      area.Right -= kDropDownWidth;
    }
  }
  area = {area.Left + 2, area.Top + 2, area.Right - 2, area.Bottom - 2};
  const int gw = std::max(0, input.Glyph.width());
  const int gh = std::max(0, input.Glyph.height());
  const int aw = RectWidth(area);
  const int ah = RectHeight(area);
  const bool has_glyph = gw > 0 && gh > 0;
  const bool vertical = input.Layout == TButtonLayout::blGlyphTop || input.Layout == TButtonLayout::blGlyphBottom;

  TButtonLayoutResult result;
  int shift = 0;
  // Without a caption the glyph is centred alone. With no glyph either, gw and gh are 0 and the
  // glyph rect is empty.
  if (!input.ShowCaption || input.Caption.isEmpty()) {
    result.Glyph = CenterRect(area, gw, gh);
    shift = result.Glyph.Left - 4;
  } else {
    // The caption is measured in what the glyph leaves of the area, so wrapping happens in that
    // narrower or shorter box.
    TRect bounds = area;
    switch (input.Layout) {
      case TButtonLayout::blGlyphLeft: bounds.Left += gw; break;
      case TButtonLayout::blGlyphRight: bounds.Right -= gw; break;
      case TButtonLayout::blGlyphTop: bounds.Top += gh; break;
      case TButtonLayout::blGlyphBottom: bounds.Bottom -= gh; break;
    }
    const QSize text = measure.Measure(input.Caption, ToQRect(bounds), input.TextFlags);
    const int tw = text.width();
    const int th = text.height();
    int gx = 0, gy = 0, tx = 0, ty = 0;
    if (!vertical) {
      // The leftover width is split evenly around glyph, 4-pixel gap and text. It goes negative
      // when the content is wider than the area, and the content then reaches past it.
      const int spare = (aw - gw - tw - 4) / 2;
      if (input.Layout == TButtonLayout::blGlyphLeft) {
        gx = area.Left + spare;
        tx = gx + gw + 4;
      } else {
        gx = area.Right - gw - spare;
        tx = gx - tw - 4;
      }
      gy = area.Top + (ah - gh) / 2;
      ty = area.Top + (ah - th) / 2;
      // In the example above shift is 20 - 4 = 16, so left alignment moves the glyph to x 4 and
      // the text to 24. Without a glyph, shift is gx itself, which puts the text at x 4.
      shift = gx - (has_glyph ? 4 : 0);
    } else {
      const int spare = (ah - gh - th - 4) / 2;
      if (input.Layout == TButtonLayout::blGlyphTop) {
        gy = area.Top + spare;
        ty = gy + gh + 4;
      } else {
        gy = area.Bottom - gh - spare;
        ty = gy - th - 4;
      }
      gx = area.Left + (aw - gw) / 2;
      tx = area.Left + (aw - tw) / 2;
      // In a vertical layout, shift is taken from whichever of glyph and text starts further left.
      shift = std::min(gx, tx) - 4;
    }
    result.Glyph = {gx, gy, gx + gw, gy + gh};
    result.Text = {tx, ty, tx + tw, ty + th};
  }
  // Centre alignment keeps the centred positions; right alignment moves the content by the same
  // shift in the other direction.
  if (input.Alignment == TAlignment::taLeftJustify) {
    result.Glyph = Moved(result.Glyph, -shift);
    result.Text = Moved(result.Text, -shift);
  } else if (input.Alignment == TAlignment::taRightJustify) {
    result.Glyph = Moved(result.Glyph, shift);
    result.Text = Moved(result.Text, shift);
  }
  return result;
}

// Splits a background narrower than rect into three slices, so that only one column of it
// stretches. Example: a picture 20 wide, stretch 10, rect 0..50: columns 0..10 go to 0..10 as they
// are, column 10 is spread over 10..40, and columns 11..20 go to 40..50.
std::vector<TPictureSlice> ButtonPictureSlices(QSize picture, int stretch, const TRect& rect) {
  const int pw = picture.width();
  const int ph = picture.height();
  const int w = RectWidth(rect);
  std::vector<TPictureSlice> slices;
  if (pw <= 0 || ph <= 0 || RectIsEmpty(rect)) return slices;
  // A picture at least as wide as the rect is drawn whole, scaled to the rect.
  if (pw >= w) {
    slices.push_back({{0, 0, pw, ph}, rect});
    return slices;
  }
  // The stretch column is kept inside the picture: stretch 10 on a picture 8 wide uses column 7.
  const int s = std::clamp(stretch, 0, pw - 1);
  const int l = rect.Left;
  // At the last column nothing is left of the picture for the third slice:
  // the stretched column then reaches the right edge.
  const int middle_right = s + 1 < pw ? l + s + w - pw : rect.Right;
  const TPictureSlice all[] = {
      {{0, 0, s, ph}, {l, rect.Top, l + s, rect.Bottom}},
      {{s, 0, s + 1, ph}, {l + s, rect.Top, middle_right, rect.Bottom}},
      {{s + 1, 0, pw, ph}, {middle_right, rect.Top, rect.Right, rect.Bottom}},
  };
  for (const TPictureSlice& slice : all) {
    // Empty slices are dropped; for example, stretch 0 leaves no left slice.
    if (!RectIsEmpty(slice.Source) && !RectIsEmpty(slice.Dest)) slices.push_back(slice);
  }
  return slices;
}

TKZButtonPictures::TSlot SkinButtonPictureSlot(const TKZButtonPictures& pictures, TKZButtonState state) {
  using S = TKZButtonState;
  // A state whose picture is empty falls back to the normal picture, as do dbsNormal and dbsClick.
  if (state == S::dbsSelect && !pictures.Select().Empty()) return TKZButtonPictures::kSelect;
  if (state == S::dbsDisabled && !pictures.Disabled().Empty()) return TKZButtonPictures::kDisabled;
  if (state == S::dbsDown && !pictures.Down().Empty()) return TKZButtonPictures::kDown;
  if (state == S::dbsDefault && !pictures.Default().Empty()) return TKZButtonPictures::kDefault;
  if (state == S::dbsHover && !pictures.Hover().Empty()) return TKZButtonPictures::kHover;
  return TKZButtonPictures::kNormal;
}

// Disabled wins over selected, and selected wins over anything the pointer does. A press counts
// only while the pointer is inside, and a default button shows dbsDefault instead of dbsHover.
TKZButtonState SkinButtonState(const TSkinButtonStateInput& input) {
  using S = TKZButtonState;
  if (!input.Enabled) return S::dbsDisabled;
  if (input.Select) return S::dbsSelect;
  if (input.UnderMouse) {
    if (input.Pressed) return S::dbsDown;
    return input.Default ? S::dbsDefault : S::dbsHover;
  }
  return input.Default ? S::dbsDefault : S::dbsNormal;
}

QPoint DropDownMenuPoint(QPoint anchor, int button_width, int menu_width, int fallback_limit) {
  // The fallback limit is used only when no monitor is found for the anchor.
  const std::optional<TMonitor> monitor = MonitorFromPointEx(anchor);
  const int limit = monitor ? monitor->WorkArea.Right : fallback_limit;
  // A menu that would pass the right limit is aligned by its right edge with the button's.
  // Example: anchor x 1800, button 80, menu 200, limit 1920: 2000 > 1920, so x becomes 1680.
  if (anchor.x() + menu_width > limit) anchor.rx() += button_width - menu_width;
  return anchor;
}

// ---- Element lookup

namespace {

// Blank means empty once whitespace at both ends is trimmed.
bool IsBlank(const std::string& text) { return QString::fromStdString(text).trimmed().isEmpty(); }

}  // namespace

const TDataButtonSkinObject* FindButtonElement(const TDataFormSkinObject* form_skin, const QObject* parent,
                                               const std::string& button_id) {
  if (!form_skin) return nullptr;
  // When the parent is a button group or panel with an id of its own, the button is looked up
  // first among that container's buttons, by id ignoring case. Both kinds are read as
  // TDataSkinPanel.
  if (parent && !IsBlank(button_id)) {
    const char* kind = nullptr;
    if (parent->inherits("quillon::skin::TKZSkinButtonGroup")) {
      kind = "TDataSkinButtonGroup";
    } else if (parent->inherits("quillon::skin::TKZSkinPanel")) {
      kind = "TDataSkinPanel";
    }
    const std::string parent_id = parent->property("SkinIDName").toString().toStdString();
    if (kind && !IsBlank(parent_id)) {
      if (const auto* container = dynamic_cast<const TDataSkinPanel*>(FindSkinObject(form_skin, kind, parent_id))) {
        for (const auto& button : container->Buttons) {
          if (SameTextIgnoringCase(button->Id, button_id)) return button.get();
        }
      }
    }
  }
  // Reached when there is no container, no ids, or no match in the container; the button is then
  // looked up among the form's own button elements.
  return dynamic_cast<const TDataButtonSkinObject*>(
      FindSkinObject(form_skin, TDataButtonSkinObject::kKind, button_id));
}

// ---- The skinned button

namespace {

// Milliseconds since the first call, never 0 (0 means "no drop-down yet").
std::int64_t SteadyMs() {
  // The timer starts at the first call; the language makes this local static initialise once.
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed() + 1;
}

}  // namespace

TKZSkinButton::TKZSkinButton(QWidget* parent) : QWidget(parent) {
  // Mouse tracking delivers mouseMoveEvent with no button held, which hover needs. Picture edits
  // repaint the button except while ApplySkin copies a skin into it.
  resize(70, 24);
  setMouseTracking(true);
  pictures_.OnChange = [this] {
    if (!applying_skin_) Invalidate();
  };
}

TKZSkinButton::~TKZSkinButton() = default;

// clock_, when set, replaces the steady clock used to time drop-downs.
std::int64_t TKZSkinButton::Now() const { return clock_ ? clock_() : SteadyMs(); }

void TKZSkinButton::SetTextMeasure(std::unique_ptr<TTextMeasure> measure) {
  measure_ = std::move(measure);
  update();
}

void TKZSkinButton::Invalidate() {
  // Drawing the background can make pictures send change notices. This keeps those notices from
  // asking for another paint from inside paintEvent.
  if (!painting_background_) update();
}

// Each setter made here stores the value and repaints, with no check whether the value changed.
#define QUILLON_STORE_AND_INVALIDATE(Setter, Type, field) \
  void TKZSkinButton::Setter(Type value) {                \
    field = value;                                        \
    Invalidate();                                         \
  }
QUILLON_STORE_AND_INVALIDATE(SetAlignment, TAlignment, alignment_)
QUILLON_STORE_AND_INVALIDATE(SetWordWrap, bool, word_wrap_)
QUILLON_STORE_AND_INVALIDATE(SetLayout, TButtonLayout, layout_)
QUILLON_STORE_AND_INVALIDATE(SetShowCaption, bool, show_caption_)
QUILLON_STORE_AND_INVALIDATE(SetTransparent, bool, transparent_)
QUILLON_STORE_AND_INVALIDATE(SetBorderColor, TColor, border_color_)
QUILLON_STORE_AND_INVALIDATE(SetArrowColor, TColor, arrow_color_)
QUILLON_STORE_AND_INVALIDATE(SetBorderFrames, int, border_frames_)
QUILLON_STORE_AND_INVALIDATE(SetBorderSelectFrames, int, border_select_frames_)
QUILLON_STORE_AND_INVALIDATE(SetAlwaysShowBorder, bool, always_show_border_)
QUILLON_STORE_AND_INVALIDATE(SetColor, TColor, color_)
#undef QUILLON_STORE_AND_INVALIDATE

void TKZSkinButton::SetShowAccelChar(bool value) {
  // The shortcut depends on both this flag and the caption, so it is rebuilt here and in
  // SetCaption.
  show_accel_char_ = value;
  UpdateShortcut();
  Invalidate();
}

void TKZSkinButton::SetCaption(const QString& caption) {
  caption_ = caption;
  UpdateShortcut();
  Invalidate();
}

void TKZSkinButton::SetGlyph(const TKZGDIPPicture* glyph) {
  glyph_.Assign(glyph);
  Invalidate();
}

void TKZSkinButton::SetDefault(bool value) {
  default_ = value;
  UpdateState();
  Invalidate();
}

void TKZSkinButton::SetDropDownMenu(QMenu* menu) {
  // Cutting the old menu's connections keeps its closing from calling MenuClosed on this button.
  if (menu_) disconnect(menu_, nullptr, this, nullptr);
  menu_ = menu;
  if (menu_) connect(menu_, &QMenu::aboutToHide, this, [this] { MenuClosed(); });
}

void TKZSkinButton::SetGroupIndex(int value) {
  // Drop-down buttons never join a group. Index 0 means no group, and a button outside any group
  // cannot stay selected.
  group_index_ = button_style_ == TKZButtonStyle::dbsDropDown ? 0 : value;
  if (group_index_ == 0) select_ = false;
  TellGroup();
}

void TKZSkinButton::SetButtonStyle(TKZButtonStyle value) {
  if (value == button_style_) return;
  button_style_ = value;
  SetGroupIndex(0);
  // The width grows or shrinks by kDropDownWidth so that the caption area keeps its size when the
  // arrow comes or goes.
  resize(width() + (value == TKZButtonStyle::dbsDropDown ? kDropDownWidth : -kDropDownWidth), height());
  Invalidate();
}

void TKZSkinButton::SetStandardButton(bool value) {
  standard_button_ = value;
  SetGroupIndex(0);
}

void TKZSkinButton::SetSkinIDName(const std::string& id) {
  skin_id_name_ = id;
  // With a form skin already known, the element for the new id is applied at once.
  if (form_skin_) ApplySkin(form_skin_);
  Invalidate();
}

void TKZSkinButton::SetSelect(bool value) {
  if (group_index_ == 0) {
    select_ = false;
    return;
  }
  // A selected button is only cleared by another member of its group.
  if (value == select_ || select_) return;
  select_ = true;
  previous_state_ = state_;
  state_ = TKZButtonState::dbsSelect;
  // A button that was normal is repainted here; other states are left to their own later repaint.
  if (previous_state_ == TKZButtonState::dbsNormal) Invalidate();
  TellGroup();
}

void TKZSkinButton::TellGroup() {
  // The notice goes to every child of the parent, buttons or not; each receiver checks the group
  // index itself.
  QObject* parent = parentWidget();
  if (!parent || group_index_ == 0) return;
  const QObjectList children = parent->children();
  for (QObject* child : children) {
    if (child != this) SendSkinMessage(child, WM_SKIN_BUTTON_GROUP, group_index_, ToParam(static_cast<QObject*>(this)));
  }
}

void TKZSkinButton::HandleGroupMessage(std::intptr_t group_index, TKZSkinButton* sender) {
  // A selected member drops its selection when another member of the same group reports that it is
  // now selected.
  if (!sender || sender == this || group_index != group_index_) return;
  if (select_ && sender->Select()) {
    select_ = false;
    UpdateState();
    Invalidate();
  }
}

bool TKZSkinButton::UnderMouse() const {
  // Qt tells enter and leave only once the button is released; the button
  // follows the pointer itself while it is held.
  return mouse_inside_;
}

void TKZSkinButton::FireState(TKZButtonState state) {
  if (OnSkinStateChange) OnSkinStateChange(*this, skin_id_name_, state);
}

void TKZSkinButton::UpdateState() {
  previous_state_ = state_;
  // The state is computed anew from the flags, and the listener is told each time, even when the
  // state is unchanged.
  state_ = SkinButtonState({isEnabled(), UnderMouse(), pressed_, default_, select_});
  FireState(state_);
}

TButtonLayoutResult TKZSkinButton::CalcLayout() const {
  TSkinButtonLayoutInput input;
  input.Client = size();
  input.Glyph = glyph_.Empty() ? QSize() : QSize(glyph_.Width(), glyph_.Height());
  input.Caption = caption_;
  input.ShowCaption = show_caption_;
  input.Layout = layout_;
  input.Alignment = alignment_;
  input.Style = button_style_;
  input.RightToLeft = layoutDirection() == Qt::RightToLeft;
  input.TextFlags = SkinButtonTextFlags(word_wrap_, alignment_, show_accel_char_, input.RightToLeft);
  // An injected measure wins over the widget's font metrics.
  if (measure_) return SkinButtonLayout(input, *measure_);
  return SkinButtonLayout(input, TFontTextMeasure(font()));
}

bool TKZSkinButton::InArrowZone(int x) const {
  // The arrow zone is the kDropDownWidth strip at the right edge, or at the left edge in
  // right-to-left layout.
  if (layoutDirection() == Qt::RightToLeft) return x <= kDropDownWidth;
  return x >= width() - kDropDownWidth;
}

// ---- Painting

void TKZSkinButton::paintEvent(QPaintEvent* /*event*/) {
  using S = TKZButtonState;
  QPainter painter(this);
  TRect rect{0, 0, width(), height()};
  // paintEvent makes the state agree with the flags before drawing: disabled forces dbsDisabled
  // and drops any press, and a selection in a group forces dbsSelect.
  if (!isEnabled()) {
    if (state_ != S::dbsDisabled) {
      previous_state_ = state_;
      state_ = S::dbsDisabled;
    }
    pressed_ = false;
  } else if (select_ && group_index_ != 0) {
    state_ = S::dbsSelect;
  }
  const bool border_state =
      state_ == S::dbsDefault || state_ == S::dbsHover || state_ == S::dbsDown || state_ == S::dbsDisabled;
  // DrawBorder shrinks rect past the frame, so the fill and background below stay inside the
  // border.
  if (border_state || always_show_border_) DrawBorder(painter, rect);
  if (!transparent_) {
    const QColor color = ColorToQColor(color_);
    if (color.isValid()) painter.fillRect(ToQRect(rect), color);
  }
  // The layout uses the whole widget size, not the rect the border shrank.
  const TButtonLayoutResult layout = CalcLayout();
  DrawBackground(painter, rect);
  if (button_style_ == TKZButtonStyle::dbsDropDown) DrawDropDownArrow(painter);
  if (!glyph_.Empty()) glyph_.DrawStretched(painter, layout.Glyph);
  DrawCaption(painter, layout.Text);
}

void TKZSkinButton::DrawBorder(QPainter& painter, TRect& rect) const {
  // A selected button frames the sides in border_select_frames_; every other state uses
  // border_frames_.
  const int sides = state_ == TKZButtonState::dbsSelect ? border_select_frames_ : border_frames_;
  rect = DrawFrameSides(painter, rect, border_color_, sides, border_color_);
}

void TKZSkinButton::DrawBackground(QPainter& painter, const TRect& rect) {
  painting_background_ = true;
  const TKZButtonPictures::TSlot slot = SkinButtonPictureSlot(pictures_, state_);
  const TKZGDIPPicture& picture = pictures_.Picture(slot);
  if (!picture.Empty()) {
    // A picture at least as wide as the rect is stretched whole; a narrower one is drawn in slices
    // around its stretch column.
    if (picture.Width() >= RectWidth(rect)) {
      picture.DrawStretched(painter, rect);
    } else {
      for (const TPictureSlice& slice :
           ButtonPictureSlices({picture.Width(), picture.Height()}, pictures_.Stretch(slot), rect)) {
        picture.DrawPart(painter, slice.Dest, slice.Source);
      }
    }
  }
  painting_background_ = false;
}

void TKZSkinButton::DrawDropDownArrow(QPainter& painter) const {
  using S = TKZButtonState;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const bool down = state_ == S::dbsDown;
  int x = rtl ? kDropDownWidth : width() - kDropDownWidth;
  // The divider, like the arrow below, moves one pixel while the button is down, which makes it
  // look pressed.
  if (isEnabled() && down) ++x;
  const bool border_state = state_ == S::dbsDefault || state_ == S::dbsHover || down || state_ == S::dbsDisabled;
  // The divider between body and arrow is drawn only for a split button with OnClick, with every
  // frame side drawn and the border showing.
  if (OnClick && border_frames_ == kAllBorderFrames && (border_state || always_show_border_)) {
    const QColor color = ColorToQColor(border_color_);
    if (color.isValid()) painter.fillRect(x - 1, 0, 1, height(), color);
  }
  // The arrow is a filled triangle pointing down. For a 70x24 left-to-right button it has corners
  // (60,12), (57,9) and (63,9).
  int ax = rtl ? 6 : width() - 10;
  int ay = height() / 2;
  if (down) {
    ++ax;
    ++ay;
  }
  const QColor color = ColorToQColor(isEnabled() ? arrow_color_ : clBtnShadow);
  if (!color.isValid()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(color);
  painter.setBrush(color);
  painter.drawPolygon(QPolygon({QPoint(ax, ay), QPoint(ax - 3, ay - 3), QPoint(ax + 3, ay - 3)}));
  painter.restore();
}

void TKZSkinButton::DrawCaption(QPainter& painter, const TRect& text_rect) const {
  if (!show_caption_ || caption_.isEmpty()) return;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  int flags = SkinButtonTextFlags(word_wrap_, alignment_, show_accel_char_, rtl);
  TRect rect = text_rect;
  QString text = caption_;
  painter.save();
  painter.setFont(font());
  // Only a one-line caption wider than the button is cut; a wrapping caption keeps its rect.
  if (!word_wrap_ && RectWidth(rect) > width()) {
    // A caption wider than the button was centred past its left edge; it
    // keeps to the button, with equal room on both sides.
    rect.Left = std::max(rect.Left, 0);
    // The right edge mirrors the left one, so the text keeps equal room on both sides.
    rect.Right = width() - rect.Left;
    flags &= ~Qt::TextExpandTabs;
    // The last argument lets the eliding treat "&" as a marker when mnemonics are shown.
    text = QFontMetrics(font()).elidedText(caption_, Qt::ElideRight, std::max(0, RectWidth(rect)),
                                           flags & Qt::TextShowMnemonic);
  }
  const QColor color = isEnabled() ? palette().color(QPalette::ButtonText) : ColorToQColor(clBtnShadow);
  painter.setPen(color);
  painter.setBrush(Qt::NoBrush);
  painter.drawText(ToQRect(rect), flags, text);
  painter.restore();
}

// ---- Mouse, keyboard and messages

void TKZSkinButton::mousePressEvent(QMouseEvent* event) {
  using S = TKZButtonState;
  // The pointer position is taken from the press, because enter and leave are not reported while a
  // button is held.
  mouse_inside_ = rect().contains(event->position().toPoint());
  const bool left = event->button() == Qt::LeftButton;
  auto recompute = [this] {
    // The state is recomputed only when the button is neither down nor selected, so a press does
    // not overwrite those states.
    if (state_ != S::dbsDown && state_ != S::dbsSelect) {
      UpdateState();
      Invalidate();
    }
  };
  if (button_style_ == TKZButtonStyle::dbsButton) {
    // A plain button only arms pressed_ here; Release decides whether it becomes a click.
    if (left && isEnabled()) pressed_ = true;
    recompute();
    return;
  }
  const int x = event->position().toPoint().x();
  const bool left_alone = event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier;
  // A drop-down press is handled like a plain button when there is no menu, other buttons or
  // modifiers are involved, or it hits the body of a split button that has OnClick.
  const bool plain = !menu_ || !left_alone || (!InArrowZone(x) && OnClick);
  if (plain) {
    // After a drop-down, click_allowed_ is false. The first plain press only re-arms it, so it
    // does not count as a press.
    if (!click_allowed_) {
      click_allowed_ = true;
    } else if (left && isEnabled()) {
      pressed_ = true;
    }
    recompute();
    return;
  }
  // Example: the menu closes at time 5000 and the next press comes at 5040; 40 < 100, so the press
  // is taken as the one that closed the menu and is swallowed.
  if (last_drop_down_ != 0 && Now() - last_drop_down_ < 100) {
    // The press that closed the menu: nothing more.
    click_allowed_ = true;
    last_drop_down_ = 0;
    return;
  }
  recompute();
  // Opening the menu blocks plain clicks until re-armed and stamps the time. Release then clears
  // any press left from before.
  DropDown();
  click_allowed_ = false;
  last_drop_down_ = Now();
  Release(event->position().toPoint());
}

void TKZSkinButton::mouseMoveEvent(QMouseEvent* event) {
  using S = TKZButtonState;
  mouse_inside_ = rect().contains(event->position().toPoint());
  // Moves recompute only when the button is not already hovered, selected or held.
  if (state_ != S::dbsHover && state_ != S::dbsSelect && !pressed_) {
    UpdateState();
    Invalidate();
  }
}

void TKZSkinButton::mouseReleaseEvent(QMouseEvent* event) {
  mouse_inside_ = rect().contains(event->position().toPoint());
  Release(event->position().toPoint());
}

void TKZSkinButton::Release(QPoint pos) {
  if (pressed_) {
    pressed_ = false;
    // The release point is tested against the widget's own rectangle, so a press dragged off the
    // button and released there gives no click.
    const bool inside = pos.x() >= 0 && pos.x() < width() && pos.y() >= 0 && pos.y() < height();
    bool cancelled = false;
    if (group_index_ != 0 && inside) {
      const bool before = select_;
      SetSelect(!select_);
      // Pressing an already selected group member leaves it selected, since only another member
      // clears it; such a release gives no click.
      cancelled = select_ == before;
    }
    UpdateState();
    // repaint draws at once, so the released look shows before OnClick runs and again after
    // whatever the handler changed.
    repaint();
    if (inside && !cancelled) Click();
    UpdateState();
    repaint();
  }
  if (button_style_ == TKZButtonStyle::dbsDropDown) {
    // Releasing a drop-down button outside it re-arms clicks.
    if (!rect().contains(pos)) click_allowed_ = true;
    UpdateState();
    update();
  }
}

void TKZSkinButton::enterEvent(QEnterEvent* /*event*/) {
  using S = TKZButtonState;
  mouse_inside_ = true;
  if (state_ != S::dbsHover && state_ != S::dbsSelect && !pressed_) {
    UpdateState();
    update();
  }
}

void TKZSkinButton::leaveEvent(QEvent* /*event*/) {
  using S = TKZButtonState;
  mouse_inside_ = false;
  if (state_ != S::dbsNormal && state_ != S::dbsSelect && !pressed_) {
    UpdateState();
    update();
  }
}

void TKZSkinButton::changeEvent(QEvent* event) {
  // Enabling or disabling changes the state, so it is recomputed before Qt handles the event.
  if (event->type() == QEvent::EnabledChange) {
    UpdateState();
    Invalidate();
  }
  QWidget::changeEvent(event);
}

void TKZSkinButton::Click() {
  // OnClick runs only for a plain button or when clicks are armed. Listeners still get the
  // dbsClick state either way.
  if (button_style_ == TKZButtonStyle::dbsButton || click_allowed_) {
    if (OnClick) OnClick();
  }
  FireState(TKZButtonState::dbsClick);
}

void TKZSkinButton::DropDown() {
  if (!menu_) return;
  dropping_down_ = true;
  // OnDropDown may fill the menu or remove it through SetDropDownMenu, so the menu is checked
  // again afterwards.
  if (OnDropDown) OnDropDown(*menu_);
  if (!menu_) return;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The menu hangs from the button's bottom-left corner, or its bottom-right corner in
  // right-to-left layout.
  const QPoint anchor = mapToGlobal(QPoint(rtl ? width() : 0, height()));
  const QFontMetrics metrics(menu_->font());
  int widest = 0;
  for (const QAction* action : menu_->actions()) {
    QString text = action->text();
    text.remove(QLatin1Char('&'));
    // The menu width is estimated as the widest action text without "&" plus 56 pixels.
    widest = std::max(widest, metrics.horizontalAdvance(text));
  }
  const QPoint at = DropDownMenuPoint(anchor, width(), widest + 56, WindowWorkAreaWidth(*window()));
  menu_->popup(at);
}

void TKZSkinButton::MenuClosed() {
  dropping_down_ = false;
  // The menu is modal where it was first drawn: its drop-down counts from
  // the moment it closes, so that the press that closed it is recognised.
  last_drop_down_ = Now();
  // A menu closed with the pointer off the button re-arms clicks at once; otherwise the next press
  // does it.
  if (!rect().contains(mapFromGlobal(QCursor::pos()))) click_allowed_ = true;
  UpdateState();
  update();
  if (group_index_ > 0 && !select_) Click();
}

void TKZSkinButton::UpdateShortcut() {
  // The old shortcut is deleted first, so at most one shortcut exists, tied to the caption's "&"
  // letter and active across the window.
  delete shortcut_;
  shortcut_ = nullptr;
  if (!show_accel_char_) return;
  const QKeySequence key = QKeySequence::mnemonic(caption_);
  if (key.isEmpty()) return;
  shortcut_ = new QShortcut(key, this);
  shortcut_->setContext(Qt::WindowShortcut);
  connect(shortcut_, &QShortcut::activated, this, [this] { Mnemonic(); });
}

void TKZSkinButton::Mnemonic() {
  // A shortcut does nothing while the button or its parent is hidden or the button is disabled.
  if (!isEnabled() || !isVisible() || (parentWidget() && !parentWidget()->isVisible())) return;
  // A button that can click clicks; a drop-down button without OnClick opens its menu instead.
  if (button_style_ == TKZButtonStyle::dbsButton || OnClick) {
    Click();
  } else {
    DropDown();
  }
}

void TKZSkinButton::ApplySkin(const TDataFormSkinObject* form_skin) {
  form_skin_ = form_skin;
  // The id "Default", trimmed and in any case, is cleared, so the form's general button element is
  // looked up by an empty id.
  if (SameTextIgnoringCase(QString::fromStdString(skin_id_name_).trimmed().toStdString(), "Default")) {
    skin_id_name_.clear();
  }
  const TDataButtonSkinObject* element = FindButtonElement(form_skin, parentWidget(), skin_id_name_);
  // Nothing is applied without both a skin element and skin data; the previous pictures then stay.
  if (!element || !skin_data_) return;
  // applying_skin_ keeps the six picture copies from each asking for a repaint. The button keeps
  // its glyph when the skin has no icon.
  applying_skin_ = true;
  border_color_ = element->BorderColor;
  pictures_.SetPicture(TKZButtonPictures::kNormal, &element->NormalPicture);
  pictures_.SetPicture(TKZButtonPictures::kHover, &element->HoverPicture);
  pictures_.SetPicture(TKZButtonPictures::kDown, &element->DownPicture);
  pictures_.SetPicture(TKZButtonPictures::kSelect, &element->SelectPicture);
  pictures_.SetPicture(TKZButtonPictures::kDisabled, &element->DisabledPicture);
  pictures_.SetPicture(TKZButtonPictures::kDefault, &element->DefaultPicture);
  if (!element->IconPicture.Empty()) glyph_.Assign(&element->IconPicture);
  previous_state_ = TKZButtonState::dbsNormal;
  applying_skin_ = false;
}

bool TKZSkinButton::event(QEvent* event) {
  if (TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
    switch (message->Message()) {
      case WM_SKIN_REFRESH:
        // A refresh is applied only when it is meant for this button's skin data and carries a
        // form source. Both refresh and group messages count as handled even when ignored.
        if (IsRefreshFor(*message, skin_data_.get()) && message->LParam() != 0) {
          ApplySkin(FromParam<TSkinFormSource>(message->LParam())->CurrentFormSkin());
          update();
        }
        return true;
      case WM_SKIN_BUTTON_GROUP:
        HandleGroupMessage(message->WParam(), qobject_cast<TKZSkinButton*>(FromParam<QObject>(message->LParam())));
        return true;
      default:
        break;
    }
  }
  return QWidget::event(event);
}

}  // namespace quillon::skin
