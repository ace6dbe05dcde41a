/*
 * Provides three skinned widgets. A panel paints chosen border sides, then a stretched picture or
 * a plain colour, then a caption; an image draws one picture at its own size, centred or
 * stretched; a button group, built on the panel, places its child buttons in a row or column and
 * scrolls them with two buttons of its own. On a skin refresh meant for its own skin data, each
 * widget looks up its element by id in the form's window skin and takes colours or pictures from
 * it, and the panel passes the message on to its children. The group keeps an ordered list of weak
 * pointers to its buttons; CollectButtons rebuilds the list and LayOutButtons places the buttons
 * using the numbers from LayOutButtonGroup.
 */
#include "skin/skin_panel.h"

#include <QChildEvent>
#include <QPainter>

#include "skin/skin_data.h"

namespace quillon::skin {

namespace {

// Maps the two alignment enums to Qt flags for one line with tabs expanded. A value matching no
// case adds no alignment bit for that axis.
int QtTextFlags(TKZHorzAlign horizontal, TKZVertAlign vertical) {
  int flags = Qt::TextSingleLine | Qt::TextExpandTabs;
  switch (horizontal) {
    case haLeftJustify: flags |= Qt::AlignLeft; break;
    case haRightJustify: flags |= Qt::AlignRight; break;
    case haCenter: flags |= Qt::AlignHCenter; break;
  }
  switch (vertical) {
    case vaTop: flags |= Qt::AlignTop; break;
    case vaBottom: flags |= Qt::AlignBottom; break;
    case vaCenter: flags |= Qt::AlignVCenter; break;
  }
  return flags;
}

}  // namespace

// ---- TKZSkinCustomPanel

// Qt paints the parent beneath every panel, so that a see-through one
// needs nothing of its own and an opaque one simply covers it.
TKZSkinCustomPanel::TKZSkinCustomPanel(QWidget* parent) : QWidget(parent) { MakeSeeThrough(*this); }

void TKZSkinCustomPanel::SetBorderColor(TColor value) {
  border_color_ = value;
  // painting_ is true only while PaintPanel runs, so a colour set during painting queues no
  // further repaint.
  if (!painting_) update();
}

void TKZSkinCustomPanel::SetBackgroundPicture(const TKZGDIPPicture& picture) {
  background_.Assign(&picture);
  update();
}

void TKZSkinCustomPanel::SetBorderFrames(int sides) {
  // Bits other than the four side flags are dropped.
  border_frames_ = sides & (kSideLeft | kSideTop | kSideRight | kSideBottom);
  update();
}

void TKZSkinCustomPanel::SetBorderWidth(int width) {
  // Negative widths are ignored. A width of 0 turns the border off, because PaintPanel draws a
  // border only when the width is above 0.
  if (width < 0 || width == border_width_) return;
  border_width_ = width;
  update();
}

void TKZSkinCustomPanel::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  update();
  for (QObject* object : children()) {
    if (auto* child = qobject_cast<QWidget*>(object)) child->update();
  }
}

void TKZSkinCustomPanel::SetAlignment(TKZHorzAlign value) {
  alignment_ = value;
  update();
}

void TKZSkinCustomPanel::SetVerticalAlignment(TKZVertAlign value) {
  vertical_alignment_ = value;
  update();
}

void TKZSkinCustomPanel::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TKZSkinCustomPanel::SetColor(TColor value) {
  color_ = value;
  update();
}

void TKZSkinCustomPanel::ApplySkin(const TDataFormSkinObject* window_skin) {
  // Does nothing while painting. The element is looked up by kind and skin_id_name_. If it is
  // missing, or the panel has no skin data, nothing changes; otherwise only the border colour and
  // the background picture are taken.
  if (painting_) return;
  const auto* element = dynamic_cast<const TDataSkinPanel*>(FindSkinObject(window_skin, kSkinKind, skin_id_name_));
  if (!element || !skin_data_) return;
  border_color_ = element->BorderColor;
  background_.Assign(&element->BackgroundPicture);
}

void TKZSkinCustomPanel::PaintPanel(QPainter& painter) {
  painting_ = true;
  const int w = width();
  const int h = height();
  // content starts as the whole panel and shrinks by the border width on each drawn side; the fill
  // or picture goes only inside it. Example: 100 by 30 with 2-pixel borders on all sides leaves
  // {2, 2, 98, 28}.
  TRect content{0, 0, w, h};
  // A transparent panel draws no border, and its content keeps the full size.
  if (border_width_ > 0 && !transparent_) {
    const QColor color = ColorToQColor(border_color_);
    const int bw = border_width_;
    painter.save();
    // With an invalid colour the sides are not stroked, but the content still shrinks by the
    // border width.
    painter.setPen(color.isValid() ? QPen(color, bw, Qt::SolidLine, Qt::FlatCap) : QPen(Qt::NoPen));
    // A one-pixel line sits on its coordinate; a wider one is centred on it.
    if (border_frames_ & kSideLeft) {
      painter.drawLine(QPointF(0.5 * (bw - 1), 0), QPointF(0.5 * (bw - 1), h));
      content.Left += bw;
    }
    if (border_frames_ & kSideTop) {
      painter.drawLine(QPointF(0, 0.5 * (bw - 1)), QPointF(w, 0.5 * (bw - 1)));
      content.Top += bw;
    }
    if (border_frames_ & kSideRight) {
      // For a 100-wide panel with a border width of 2, the right line's centre is at 98.5.
      painter.drawLine(QPointF(w - 1 - 0.5 * (bw - 1), 0), QPointF(w - 1 - 0.5 * (bw - 1), h));
      content.Right -= bw;
    }
    if (border_frames_ & kSideBottom) {
      painter.drawLine(QPointF(0, h - 1 - 0.5 * (bw - 1)), QPointF(w, h - 1 - 0.5 * (bw - 1)));
      content.Bottom -= bw;
    }
    painter.restore();
  }
  if (!transparent_) {
    // A non-empty picture is stretched over the content. Otherwise the colour fills it; an invalid
    // colour fills nothing, so the parent shows through.
    if (!background_.Empty()) {
      background_.DrawStretched(painter, content);
    } else {
      const QColor fill = ColorToQColor(color_);
      if (fill.isValid()) painter.fillRect(ToQRect(content), fill);
    }
  }
  // A caption of only whitespace is skipped. The caption is laid out in the whole widget rect, not
  // the content, and is drawn even when the panel is transparent.
  if (!caption_.trimmed().isEmpty()) {
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(rect(), QtTextFlags(alignment_, vertical_alignment_), caption_);
  }
  painting_ = false;
}

bool TKZSkinCustomPanel::event(QEvent* event) {
  // Every skin message is consumed here. Only a refresh for this panel's own skin data, with a
  // form in LParam, is acted on, and it is then passed on so skinned children refresh from the
  // same form.
  if (TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
    if (IsRefreshFor(*message, skin_data_.get()) && message->LParam() != 0) {
      ApplySkin(WindowSkinFromParam(message->LParam()));
      update();
      PassToChildren(*this, *message);
    }
    return true;
  }
  return QWidget::event(event);
}

void TKZSkinCustomPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  PaintPanel(painter);
}

// ---- TKZSkinImage

TKZSkinImage::TKZSkinImage(QWidget* parent) : QWidget(parent) {}

void TKZSkinImage::SetPicture(const TKZGDIPPicture& picture) {
  picture_.Assign(&picture);
  update();
}

void TKZSkinImage::SetStretch(bool value) {
  stretch_ = value;
  update();
}

void TKZSkinImage::SetCenter(bool value) {
  center_ = value;
  update();
}

void TKZSkinImage::ApplySkin(const TDataFormSkinObject* window_skin) {
  const auto* element =
      dynamic_cast<const TDataPictureSkinObject*>(FindSkinObject(window_skin, kSkinKind, skin_id_name_));
  if (!element || !skin_data_) return;
  picture_.Assign(&element->Picture);
  update();
}

bool TKZSkinImage::event(QEvent* event) {
  if (TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
    if (IsRefreshFor(*message, skin_data_.get()) && message->LParam() != 0) {
      ApplySkin(WindowSkinFromParam(message->LParam()));
      update();
    }
    return true;
  }
  return QWidget::event(event);
}

void TKZSkinImage::paintEvent(QPaintEvent* /*event*/) {
  // An empty picture paints nothing, leaving whatever lies beneath.
  if (picture_.Empty()) return;
  QPainter painter(this);
  if (stretch_) {
    picture_.DrawStretched(painter, {0, 0, width(), height()});
    return;
  }
  const int pw = picture_.Width();
  const int ph = picture_.Height();
  // Centring uses integer halves and goes negative when the picture is larger than the widget. For
  // example, an 8 by 4 picture in a 20 by 12 widget starts at (6, 4).
  const int x = center_ ? (width() - pw) / 2 : 0;
  const int y = center_ ? (height() - ph) / 2 : 0;
  // A target the size of the picture draws it unscaled.
  picture_.DrawStretched(painter, {x, y, x + pw, y + ph});
}

}  // namespace quillon::skin

namespace quillon::skin {

// ---- TKZSkinButtonGroup

TKZSkinButtonGroup::TKZSkinButtonGroup(QWidget* parent) : TKZSkinCustomPanel(parent) {
  resize(120, 36);
  const auto make_scroll_button = [this](const char* name, const char* skin_id, const QString& hint, bool down) {
    auto* button = new TKZSkinButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->SetSkinIDName(skin_id);
    button->setToolTip(hint);
    // The scroll buttons start hidden and outside the widget. LayOutButtons places and shows them
    // only when the layout asks for scrolling.
    button->setGeometry(-14, -14, 13, 13);
    button->hide();
    // Both buttons share Scroll; down picks the direction.
    button->OnClick = [this, down] { Scroll(down); };
    return button;
  };
  up_ = make_scroll_button(kUpName, "UpButton", QStringLiteral("向前一个"), false);
  down_ = make_scroll_button(kDownName, "DownButton", QStringLiteral("向下一个"), true);
}

void TKZSkinButtonGroup::SetKind(TButtonsPanelKind value) {
  if (value == kind_) return;
  kind_ = value;
  // The alignment is converted to one that suits the new kind before the buttons are collected and
  // laid out again.
  align_ = AlignForNewKind(align_);
  CollectButtons();
  LayOutButtons();
}

void TKZSkinButtonGroup::SetButtonAlign(TKZButtonAlign value) {
  // An alignment that does not suit the current kind is ignored, as bpLeft is for a horizontal
  // group.
  if (value == align_ || !AlignFitsKind(kind_, value)) return;
  align_ = value;
  LayOutButtons();
}

void TKZSkinButtonGroup::SetSkinData(TKZSkinData* data) {
  // The two scroll buttons get the same skin data as the group.
  TKZSkinCustomPanel::SetSkinData(data);
  up_->SetSkinData(data);
  down_->SetSkinData(data);
}

void TKZSkinButtonGroup::ApplySkin(const TDataFormSkinObject* window_skin) {
  // While guard_ is set, LayOutButtons returns at once. The layout that CollectButtons queues runs
  // later, after guard_ is cleared again.
  guard_ = true;
  const auto* element =
      dynamic_cast<const TDataSkinButtonGroup*>(FindSkinObject(window_skin, kGroupSkinKind, SkinIDName()));
  if (element && SkinData()) {
    SetBorderColor(element->BorderColor);
    SetBackgroundPicture(element->BackgroundPicture);
  }
  CollectButtons();
  guard_ = false;
}

std::vector<TKZSkinButton*> TKZSkinButtonGroup::Buttons() const {
  std::vector<TKZSkinButton*> buttons;
  for (const QPointer<TKZSkinButton>& button : buttons_) {
    // QPointer becomes null when its button is deleted, so deleted buttons drop out here.
    if (button) buttons.push_back(button);
  }
  return buttons;
}

void TKZSkinButtonGroup::CollectButtons() {
  std::vector<TKZSkinButton*> children;
  std::vector<int> order_indexes;
  for (QObject* object : this->children()) {
    auto* button = qobject_cast<TKZSkinButton*>(object);
    // The scroll buttons are left out by pointer, and any other button carrying their object names
    // is left out as well.
    if (!button || button == up_ || button == down_) continue;
    const QString name = button->objectName();
    if (name == QLatin1String(kUpName) || name == QLatin1String(kDownName)) continue;
    // A hidden button counts only if the layout hid it. A button hidden from outside stays out of
    // the list, while one scrolled out of view stays in.
    if (button->isHidden() && !hidden_by_layout_.count(button)) continue;
    children.push_back(button);
    order_indexes.push_back(button->OrderIndex());
  }
  buttons_.clear();
  // ButtonListOrder returns indexes into children, and order_indexes matches children position for
  // position.
  for (const int child : ButtonListOrder(order_indexes)) buttons_.emplace_back(children[static_cast<std::size_t>(child)]);
  // The layout is queued rather than run, so it comes after the current event has finished.
  QMetaObject::invokeMethod(this, [this] { LayOutButtons(); }, Qt::QueuedConnection);
}

void TKZSkinButtonGroup::LayOutButtons() {
  // The early return also stops the resize below from re-entering through resizeEvent.
  if (guard_) return;
  const std::vector<TKZSkinButton*> buttons = Buttons();
  TGroupLayoutInput in;
  in.Kind = kind_;
  in.Align = align_;
  in.Width = width();
  in.Height = height();
  in.ButtonWidth = button_width_;
  in.ButtonHeight = button_height_;
  in.Count = static_cast<int>(buttons.size());
  in.Shown = shown_;
  in.ScrollWidth = up_->width();
  in.ScrollHeight = up_->height();
  const TGroupLayout layout = LayOutButtonGroup(in);
  // The first-shown index comes back from the layout and is kept even when LaidOut is false, as it
  // is for bpNone.
  shown_ = layout.Shown;
  if (!layout.LaidOut) return;
  guard_ = true;
  if (layout.Width != width() || layout.Height != height()) resize(layout.Width, layout.Height);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    TKZSkinButton* button = buttons[i];
    // layout.Buttons holds one optional place per button, in the same order. An empty place hides
    // the button and records it in hidden_by_layout_, so CollectButtons still keeps it.
    if (const std::optional<TRect>& place = layout.Buttons[i]) {
      // In a column, a drop-down button becomes a plain button.
      if (kind_ == bpVertical && button->ButtonStyle() == TKZButtonStyle::dbsDropDown) {
        button->SetButtonStyle(TKZButtonStyle::dbsButton);
      }
      button->setGeometry(ToQRect(*place));
      hidden_by_layout_.erase(button);
      button->show();
    } else {
      hidden_by_layout_.insert(button);
      button->hide();
    }
  }
  if (layout.ScrollShown) {
    up_->setGeometry(ToQRect(layout.Up));
    down_->setGeometry(ToQRect(layout.Down));
    up_->show();
    down_->show();
    // Raised so they stay above any group button they overlap.
    up_->raise();
    down_->raise();
  } else {
    up_->hide();
    down_->hide();
  }
  guard_ = false;
}

void TKZSkinButtonGroup::Scroll(bool down) {
  const int count = static_cast<int>(Buttons().size());
  // Example: with three 32-wide buttons in a 120-wide row, a down click moves the start from 0 to
  // 1, and button 1 moves from x 33 to x 0.
  shown_ = down ? ScrollDown(shown_, count) : ScrollUp(shown_);
  LayOutButtons();
}

bool TKZSkinButtonGroup::event(QEvent* event) {
  // A button added or taken away joins or leaves the list.
  if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
    // A removed child is dropped from hidden_by_layout_. The collection is queued because on
    // ChildAdded the child may not yet be fully constructed, so qobject_cast to TKZSkinButton
    // could still fail.
    if (event->type() == QEvent::ChildRemoved) hidden_by_layout_.erase(static_cast<QChildEvent*>(event)->child());
    const bool handled = TKZSkinCustomPanel::event(event);
    QMetaObject::invokeMethod(this, [this] { CollectButtons(); }, Qt::QueuedConnection);
    return handled;
  }
  return TKZSkinCustomPanel::event(event);
}

void TKZSkinButtonGroup::resizeEvent(QResizeEvent* event) {
  TKZSkinCustomPanel::resizeEvent(event);
  // Every resize reflows the buttons, except the resize that LayOutButtons makes itself while
  // guard_ is set.
  LayOutButtons();
}

}  // namespace quillon::skin
