/*
 * Skins a top-level QWidget. TKZSkinForm filters the widget's events, and once a TKZSkinData holds
 * a window skin named by skin_id_name_ it makes the widget frameless, sets its contents margins to
 * the border sizes, builds child controls from the skin's elements, and paints frame, icon,
 * caption and system buttons itself. ApplySkin runs the steps in a fixed order, and eventFilter
 * keeps the result current on resize, move, show, activation and skin messages. Mouse events go
 * through HitTest: border hits start a system resize, caption drags start a system move, and
 * system-button hits go to tracker_ and end in DoSysButton. cached_size_, borders_, form_skin_ and
 * tracker_'s rects are shared by frame building, hit testing and painting.
 */
#include "skin/skin_form.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWindow>

#include "skin/skin_page_control.h"
#include "skin/skin_panel.h"
#include "skin/skin_win_button.h"

namespace quillon::skin {

void TSystemWindowMoves::StartMove(QWidget& window) {
  // Without a native window handle (the window not yet created) nothing happens.
  if (QWindow* handle = window.windowHandle()) handle->startSystemMove();
}

void TSystemWindowMoves::StartResize(QWidget& window, Qt::Edges edges) {
  if (QWindow* handle = window.windowHandle()) handle->startSystemResize(edges);
}

namespace {

// 10040064 is a dark blue in the colour layout (blue in the high byte).
constexpr TColor kInactiveCaption = 10040064;

// Both caption fonts start as this bold 9-point family; only their colours differ, white for the
// active window.
QFont CaptionFont() {
  QFont font(QString::fromUtf8("宋体"), 9);
  font.setBold(true);
  return font;
}

// A string of only whitespace counts as blank, as does an empty one.
bool IsBlank(const std::string& text) { return QString::fromStdString(text).trimmed().isEmpty(); }

}  // namespace

// With the form as QObject parent, this object is deleted along with the form.
TKZSkinForm::TKZSkinForm(QWidget* form)
    : QObject(form), form_(form), registration_(form), moves_(std::make_unique<TSystemWindowMoves>()) {
  caption_font_ = {CaptionFont(), clWhite};
  inactive_caption_font_ = {CaptionFont(), kInactiveCaption};
  if (form_) form_->installEventFilter(this);
}

TKZSkinForm::~TKZSkinForm() {
  if (form_) form_->removeEventFilter(this);
  // created_ also holds nested controls. Deleting a panel deletes its buttons, whose QPointers
  // then read null, and deleting null does nothing.
  for (const QPointer<QWidget>& control : created_) delete control.data();
}

// ---- Properties

void TKZSkinForm::SetSkinData(TKZSkinData* data) {
  // Setting the same data again doesn't reapply. Setting null reaches ApplySkin, which returns
  // early and leaves the current frame and controls in place.
  if (data == skin_data_) return;
  skin_data_ = data;
  ApplySkin();
}

void TKZSkinForm::SetBorderIcons(int icons) {
  border_icons_ = icons;
  // Button rects are laid out again only while Active(); otherwise the new icons take effect at
  // the next UpdateRects.
  if (Active()) {
    UpdateRects();
    form_->update();
  }
}

void TKZSkinForm::SetCaptionVisible(bool value) {
  caption_visible_ = value;
  if (form_) form_->update();
}

void TKZSkinForm::SetFormCaptionFont(const TCaptionFont& font) {
  caption_font_ = font;
  if (form_) form_->update();
}

void TKZSkinForm::SetFormInActiveCaptionFont(const TCaptionFont& font) {
  inactive_caption_font_ = font;
  if (form_) form_->update();
}

void TKZSkinForm::SetFormBorderSizes(const TFormBorderSizes& sizes) {
  borders_ = sizes;
  if (Active()) {
    form_->setContentsMargins(borders_.Left, borders_.Top, borders_.Right, borders_.Bottom);
    RebuildFrame(false);
  }
}

void TKZSkinForm::SetSysButtonMarginTop(int value) {
  // A value outside 0 to 10 is dropped silently, and the previous margin stays.
  if (value < 0 || value > 10) return;
  margin_top_ = value;
  if (Active()) UpdateRects();
}

void TKZSkinForm::SetSysButtonMarginRight(int value) {
  // A value outside 0 to 20 is dropped silently.
  if (value < 0 || value > 20) return;
  margin_right_ = value;
  if (Active()) UpdateRects();
}

// ---- Skin

void TKZSkinForm::Attach() {
  if (attached_ || !form_) return;
  // Flags and margins are saved so that Detach can put the window back as it was.
  original_flags_ = form_->windowFlags();
  original_margins_ = form_->contentsMargins();
  const bool visible = form_->isVisible();
  // Changing window flags hides a visible widget in Qt, so it is shown again below.
  form_->setWindowFlags(original_flags_ | Qt::FramelessWindowHint);
  // Needed so MouseMove arrives with no button held, which drives edge cursors and hover pictures.
  form_->setMouseTracking(true);
  if (visible) form_->show();
  attached_ = true;
}

void TKZSkinForm::Detach() {
  if (!attached_ || !form_) return;
  const bool visible = form_->isVisible();
  // Drops the shaped mask that RebuildFrame set.
  form_->clearMask();
  form_->setContentsMargins(original_margins_);
  form_->setWindowFlags(original_flags_);
  if (visible) form_->show();
  attached_ = false;
}

void TKZSkinForm::ApplySkin() {
  if (!skin_data_ || !form_) return;
  // A blank id falls back to NormalWindow. The lookup trims the name, but the stored name stays
  // untrimmed.
  if (IsBlank(skin_id_name_)) skin_id_name_ = "NormalWindow";
  form_skin_ = skin_data_->FindFormSkin(QString::fromStdString(skin_id_name_).trimmed().toStdString());
  // OnSkinChangeBefore and OnSkinChangeAfter fire only when a window skin is found.
  if (!form_skin_) {
    // No such window skin: the window keeps its own frame.
    FreeSkinControls();
    Detach();
    return;
  }
  if (OnSkinChangeBefore) OnSkinChangeBefore(*this);
  Attach();
  // The margins come before the constraints and controls, which are placed inside the borders.
  form_->setContentsMargins(borders_.Left, borders_.Top, borders_.Right, borders_.Bottom);
  FreeSkinControls();
  ApplyFormConstraints();
  // The form is enlarged here only when both sides are below the minimum. For example, 100×500
  // with a 200×300 minimum is not resized by this step.
  if (form_->width() < constraints_.MinWidth && form_->height() < constraints_.MinHeight) {
    form_->resize(constraints_.MinWidth, constraints_.MinHeight);
  }
  // RebuildFrame builds the frame picture at cached_size_, so the size must be taken after the
  // resize above.
  cached_size_ = form_->size();
  CreateSkinControls();
  frame_.Clear();
  RebuildFrame(true);
  RefreshControls();
  if (OnSkinChangeAfter) OnSkinChangeAfter(*this);
}

void TKZSkinForm::ApplyFormConstraints() {
  if (!form_skin_) return;
  constraints_ = ApplyConstraints(skin_id_name_, constraints_, *form_skin_, borders_);
  const TRect most = MaximizeRect();
  form_->setMinimumSize(constraints_.MinWidth, constraints_.MinHeight);
  // A maximum of 0 or less leaves that side bounded by the maximize rect instead.
  form_->setMaximumSize(constraints_.MaxWidth > 0 ? constraints_.MaxWidth : RectWidth(most),
                        constraints_.MaxHeight > 0 ? constraints_.MaxHeight : RectHeight(most));
}

void TKZSkinForm::RefreshControls() {
  if (!form_) return;
  // Walks depth-first through all child widgets, but skips widgets that are windows of their own,
  // together with their subtrees. Each widget gets the skin data and this form as message
  // parameters.
  std::function<void(QWidget&)> visit = [&](QWidget& parent) {
    const QObjectList children = parent.children();
    for (QObject* child : children) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (!widget || widget->isWindow()) continue;
      SendSkinMessage(widget, WM_SKIN_REFRESH, ToParam(skin_data_), ToParam(static_cast<TSkinFormSource*>(this)));
      visit(*widget);
    }
  };
  visit(*form_);
}

void TKZSkinForm::RefreshAfterShow(bool forced) {
  // Only a forced call (from Show) repeats the work; activation changes run it just once.
  if (!forced && refreshed_once_) return;
  ApplyFormConstraints();
  RefreshControls();
  if (refresh_on_size_ && form_) form_->update();
  refreshed_once_ = true;
}

void TKZSkinForm::UpdateRects() {
  if (!form_skin_ || !form_) return;
  tracker_.SetRects(
      LayoutSystemButtons(form_->size(), borders_, border_icons_, *form_skin_, margin_top_, margin_right_));
}

void TKZSkinForm::RebuildFrame(bool new_bitmap) {
  if (!Active()) return;
  if (cached_size_.isEmpty()) cached_size_ = form_->size();
  // With no outline the mask stays as it was, but the button rects are still updated.
  const std::optional<QRegion> outline = frame_.Rebuild(cached_size_, borders_, *form_skin_, new_bitmap);
  UpdateRects();
  if (!outline) return;
  form_->setMask(*outline);
  if (refresh_on_size_) form_->update();
}

// ---- Controls made from elements

QWidget* TKZSkinForm::MakeControl(const TDataSkinObject& element, QWidget* parent) {
  QWidget* control = nullptr;
  // Returns nullptr for elements of no known kind. Otherwise the control is placed, recorded in
  // created_ and, if it is a panel or group, filled with its own buttons.
  switch (SkinControlKind(element.KindName())) {
    case TSkinControlKind::Button: {
      const auto& look = static_cast<const TDataButtonSkinObject&>(element);
      auto* button = new TKZSkinButton(parent);
      button->SetSkinData(skin_data_);
      button->SetSkinIDName(element.Id);
      // The handler is read at call time, so OnSkinButtonStateChange can be set after the controls
      // exist.
      button->OnSkinStateChange = [this](QObject& sender, const std::string& id, TKZButtonState state) {
        if (OnSkinButtonStateChange) OnSkinButtonStateChange(sender, id, state);
      };
      button->setToolTip(QString::fromStdString(look.Hint));
      // Blank text leaves the button's own caption unchanged.
      if (!IsBlank(look.Text)) button->SetCaption(QString::fromStdString(look.Text));
      button->SetTransparent(look.Transparent);
      button->SetGroupIndex(look.GroupIndex);
      button->SetOrderIndex(look.OrderIndex);
      control = button;
      break;
    }
    case TSkinControlKind::WinButton: {
      const auto& look = static_cast<const TDataWinButtonSkinObject&>(element);
      auto* button = new TKZSkinWinButton(parent);
      button->SetSkinData(skin_data_);
      button->SetSkinIDName(element.Id);
      button->setToolTip(QString::fromStdString(look.Hint));
      if (!IsBlank(look.Text)) button->SetCaption(QString::fromStdString(look.Text));
      button->SetGroupIndex(look.GroupIndex);
      control = button;
      break;
    }
    case TSkinControlKind::PageControl: {
      auto* pages = new TKZSkinPageControl(parent);
      pages->SetSkinData(skin_data_);
      pages->SetSkinIDName(element.Id);
      control = pages;
      break;
    }
    case TSkinControlKind::Panel: {
      auto* panel = new TKZSkinPanel(parent);
      panel->SetSkinData(skin_data_);
      panel->SetSkinIDName(element.Id);
      control = panel;
      break;
    }
    case TSkinControlKind::ButtonGroup: {
      const auto& look = static_cast<const TDataSkinButtonGroup&>(element);
      auto* group = new TKZSkinButtonGroup(parent);
      group->SetSkinData(skin_data_);
      group->SetSkinIDName(element.Id);
      group->OnSkinStateChange = [this](QObject& sender, const std::string& id, TKZButtonState state) {
        if (OnSkinButtonStateChange) OnSkinButtonStateChange(sender, id, state);
      };
      group->SetBorderColor(look.BorderColor);
      group->SetBorderWidth(look.BorderWidth);
      // Any kind other than Vertical gives a horizontal group.
      group->SetKind(SkinGroupKind(look.Kind) == TSkinGroupKind::Vertical ? bpVertical : bpHorizontal);
      switch (SkinGroupAlign(look.ButtonAlign)) {
        case TSkinGroupAlign::Left: group->SetButtonAlign(bpLeft); break;
        case TSkinGroupAlign::Right: group->SetButtonAlign(bpRight); break;
        case TSkinGroupAlign::Top: group->SetButtonAlign(bpTop); break;
        case TSkinGroupAlign::Bottom: group->SetButtonAlign(bpBottom); break;
        case TSkinGroupAlign::Center: group->SetButtonAlign(bpCenter); break;
      }
      group->SetButtonHeight(look.ButtonHeight);
      group->SetButtonWidth(look.ButtonWidth);
      control = group;
      break;
    }
    case TSkinControlKind::Image: {
      const auto& look = static_cast<const TDataPictureSkinObject&>(element);
      auto* image = new TKZSkinImage(parent);
      image->SetSkinData(skin_data_);
      image->SetSkinIDName(element.Id);
      image->SetStretch(look.Stretch);
      image->SetPicture(look.Picture);
      control = image;
      break;
    }
    case TSkinControlKind::None:
      return nullptr;
  }
  const bool on_form = parent == form_;
  // Elements on the form are offset by the left and top borders. Buttons inside a panel are placed
  // relative to the panel.
  const QPoint origin = on_form ? QPoint(borders_.Left, borders_.Top) : QPoint();
  control->setGeometry(origin.x() + element.Left, origin.y() + element.Top, element.Width, element.Height);
  // When the skin has no such cursor, the control keeps its default cursor.
  if (const QCursor* cursor = skin_data_->Cursor(element.Cursor)) control->setCursor(*cursor);
  control->setVisible(element.Visible);
  created_.emplace_back(control);
  if (on_form) {
    // Only controls placed on the form are anchored. Their geometry and the form's size are
    // recorded as they were at creation.
    anchored_.push_back({control, control->geometry(), form_->size(), element.Anchors});
  }
  // A panel's or group's buttons, on it.
  if (const auto* container = dynamic_cast<const TDataSkinPanel*>(&element)) {
    for (const auto& button : container->Buttons) {
      if (button->Create) MakeControl(*button, control);
    }
    if (auto* group = qobject_cast<TKZSkinButtonGroup*>(control)) group->CollectButtons();
    control->raise();
  } else if (element.ZOrder > 0) {
    // Raising again and again leaves it where raising once does.
    control->raise();
  }
  return control;
}

void TKZSkinForm::CreateSkinControls() {
  if (!form_skin_ || !form_) return;
  // Elements are made in list order, so a later control stacks above an earlier one unless it is
  // raised.
  for (const auto& element : form_skin_->Elements) {
    if (element->Create) MakeControl(*element, form_);
  }
}

void TKZSkinForm::FreeSkinControls() {
  for (const QPointer<QWidget>& control : created_) delete control.data();
  created_.clear();
  // anchored_ is cleared as well, so LayOutAnchored never touches deleted controls.
  anchored_.clear();
}

void TKZSkinForm::LayOutAnchored() {
  if (!form_) return;
  const QSize now = form_->size();
  for (const TAnchored& a : anchored_) {
    if (!a.control) continue;
    // Each pass starts from the geometry at creation, so resizes don't accumulate. For example, a
    // control made at x=10 with width 50 on a 300-wide form that grows to 340 (dx=40) becomes 90
    // wide with left and right anchors, moves to x=50 with a right anchor only, and stays put
    // otherwise.
    QRect r = a.made;
    const int dx = now.width() - a.client.width();
    const int dy = now.height() - a.client.height();
    if ((a.anchors & akLeft) && (a.anchors & akRight)) {
      r.setWidth(r.width() + dx);
    } else if (a.anchors & akRight) {
      r.moveLeft(r.left() + dx);
    }
    if ((a.anchors & akTop) && (a.anchors & akBottom)) {
      r.setHeight(r.height() + dy);
    } else if (a.anchors & akBottom) {
      r.moveTop(r.top() + dy);
    }
    a.control->setGeometry(r);
  }
}

// ---- Window state

bool TKZSkinForm::Maximized() const { return maximized_; }

bool TKZSkinForm::Minimized() const { return form_ && form_->isMinimized(); }

TRect TKZSkinForm::MaximizeRect() const {
  if (!form_) return {};
  // Worked out from the outer frame geometry, not the client rect.
  return skin::MaximizeRect(FromQRect(form_->frameGeometry()), maximize_on_full_screen_);
}

void TKZSkinForm::Maximize() {
  // OnMaximize fires even when the maximize icon is off and nothing else happens.
  if (OnMaximize) OnMaximize(*this);
  if (!(border_icons_ & diMaximize) || !form_) return;
  // The normal geometry is saved only on the first maximize, so a repeat call doesn't overwrite it
  // with the maximized rect.
  if (!maximized_) normal_geometry_ = form_->geometry();
  const TRect most = MaximizeRect();
  maximized_ = true;
  // Clears the minimized bit so that maximizing from a minimized state shows the window.
  form_->setWindowState((form_->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
  form_->setGeometry(ToQRect(most));
}

void TKZSkinForm::Restore() {
  if (OnRestore) OnRestore(*this);
  if (!(border_icons_ & diMaximize) || !form_) return;
  const bool was_maximized = maximized_;
  maximized_ = false;
  form_->setWindowState(form_->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  // The saved geometry is restored only when the window was maximized; leaving a minimized state
  // keeps its geometry.
  if (was_maximized && normal_geometry_.isValid()) form_->setGeometry(normal_geometry_);
}

void TKZSkinForm::Minimize() {
  if (OnMinimize) OnMinimize(*this);
  // Hot and pressed buttons are cleared even when minimizing isn't allowed.
  tracker_.Clear();
  if (!(border_icons_ & diMinimize) || !form_) return;
  // For the main form, every visible top-level window is minimized, the form included.
  if (main_form_) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
      if (window->isVisible()) window->showMinimized();
    }
  } else if (hide_on_minimize_) {
    form_->hide();
  } else {
    form_->showMinimized();
  }
}

void TKZSkinForm::Close() {
  if (OnClose) OnClose(*this);
  if ((border_icons_ & diclose) && form_) form_->close();
}

void TKZSkinForm::DoSysButton(TSysButton button) {
  switch (button) {
    case TSysButton::Close: Close(); break;
    case TSysButton::Max:
      // The middle button restores from either the maximized or the minimized state, and maximizes
      // otherwise.
      if (Maximized() || Minimized()) {
        Restore();
      } else {
        Maximize();
      }
      break;
    case TSysButton::Min: Minimize(); break;
    case TSysButton::Custom:
      if (OnCustomButtonClick) OnCustomButtonClick(*this);
      break;
    case TSysButton::None: break;
  }
}

// ---- Hit test and mouse

THitCode TKZSkinForm::HitTest(QPoint point) const {
  // Without an active skin, every point counts as client area.
  if (!Active()) return THitCode::Client;
  THitTestInput input;
  input.Point = point;
  input.Window = form_->size();
  input.Borders = borders_;
  input.HitWidth = form_skin_->HitWidth;
  input.HitHeight = form_skin_->HitHeight;
  // The caption runs from the left edge to where the system buttons start, across the height of
  // the top border.
  input.Caption = {0, 0, tracker_.Rects().CaptionRight, borders_.Top};
  input.Minimized = Minimized();
  input.Maximized = Maximized();
  input.ButtonHot = tracker_.ButtonAt(point) != TSysButton::None;
  input.AdjustFormSize = adjust_form_size_;
  return FrameHitTest(input);
}

namespace {

// Sizing cursors for edges and corners; every other hit code gets the arrow.
Qt::CursorShape EdgeCursor(THitCode code) {
  switch (code) {
    case THitCode::Left:
    case THitCode::Right: return Qt::SizeHorCursor;
    case THitCode::Top:
    case THitCode::Bottom: return Qt::SizeVerCursor;
    case THitCode::TopLeft:
    case THitCode::BottomRight: return Qt::SizeFDiagCursor;
    case THitCode::TopRight:
    case THitCode::BottomLeft: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

// Checks run in order: a border hit with the left button starts a system resize; a caption press
// only records the point, unless maximized; a press on a system button goes to tracker_, whatever
// the mouse button.
void TKZSkinForm::MousePress(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const THitCode hit = HitTest(p);
  on_border_ = IsBorderHit(hit);
  const bool left = event->button() == Qt::LeftButton;
  if (left && on_border_) {
    moves_->StartResize(*form_, HitEdges(hit));
    return;
  }
  if (left && hit == THitCode::Caption && !Maximized()) {
    caption_press_ = p;
    return;
  }
  if (hit == THitCode::Object && tracker_.ButtonAt(p) != TSysButton::None) {
    tracker_.Press(p, on_border_, left);
    form_->update();
  }
}

void TKZSkinForm::MouseMove(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const bool left_down = event->buttons().testFlag(Qt::LeftButton);
  // After a caption press, a drag of at least the platform's start-drag distance starts the system
  // move. Releasing the button first just drops the recorded press.
  if (caption_press_) {
    // The move starts once the pointer drags, so that a double click on the
    // caption still arrives.
    if (!left_down) {
      caption_press_.reset();
    } else if ((p - *caption_press_).manhattanLength() >= QApplication::startDragDistance()) {
      caption_press_.reset();
      moves_->StartMove(*form_);
      return;
    }
  }
  // While a system button is held, only its hot state is tracked, and cursors are left alone.
  if (tracker_.Pressed() && left_down) {
    if (tracker_.UpdateHot(p, false, true)) form_->update();
    return;
  }
  const THitCode hit = HitTest(p);
  const bool was_on_border = on_border_;
  on_border_ = IsBorderHit(hit);
  if (on_border_) {
    form_->setCursor(EdgeCursor(hit));
  } else {
    form_->unsetCursor();
  }
  // A repaint happens only when the tracker's state changes or the pointer crosses a border.
  if (tracker_.Track(p, left_down) || was_on_border != on_border_) form_->update();
}

void TKZSkinForm::MouseRelease(QMouseEvent* event) {
  caption_press_.reset();
  // Release returns the button to act on, TSysButton::None when there is none. The repaint comes
  // before the action, since the action may close or hide the form.
  const TSysButton acts = tracker_.Release(event->position().toPoint(), event->button() == Qt::LeftButton, false);
  form_->update();
  DoSysButton(acts);
}

void TKZSkinForm::MouseDoubleClick(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // In Qt a double click takes the place of the second press, so a double click outside the
  // caption, or with another button, is handled as a press.
  if (event->button() != Qt::LeftButton || HitTest(p) != THitCode::Caption) {
    MousePress(event);
    return;
  }
  caption_press_.reset();
  if (Minimized()) {
    Restore();
  } else if (Maximized()) {
    Restore();
  } else if (border_icons_ & diMaximize) {
    Maximize();
  }
}

// ---- Painting

const QImage& TKZSkinForm::Icon() {
  // Computed once and cached. The fallbacks are the window icon, then the application icon, then
  // the style's title-bar icon, at the style's small-icon size, or 16 pixels when the style gives
  // none.
  if (icon_.isNull() && form_) {
    QIcon icon = form_->windowIcon();
    if (icon.isNull()) icon = QApplication::windowIcon();
    if (icon.isNull()) icon = form_->style()->standardIcon(QStyle::SP_TitleBarMenuButton);
    const int side = form_->style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon_ = icon.pixmap(side > 0 ? side : 16).toImage();
  }
  return icon_;
}

void TKZSkinForm::PaintFrame(QPainter& painter) {
  // If the form was resized without a Resize event reaching the filter, the frame is rebuilt at
  // the current size before drawing.
  if (frame_.Frame().size() != form_->size()) {
    cached_size_ = form_->size();
    RebuildFrame(true);
  }
  UpdateRects();
  // The frame picture is also the client area's background.
  painter.drawImage(0, 0, frame_.Keyed());

  if (caption_visible_) {
    int x = borders_.Left;
    const QImage& icon = Icon();
    if ((border_icons_ & diSystemMenu) && !icon.isNull()) {
      // The icon is centred vertically within the top border.
      painter.drawImage(x + 1, (borders_.Top - icon.height()) / 2, icon);
      x += icon.width() + 1;
    }
    const TCaptionFont& font = form_->isActiveWindow() ? caption_font_ : inactive_caption_font_;
    painter.setFont(font.Font);
    painter.setPen(ColorToQColor(font.Color));
    // The text box stops where the system buttons begin, so a long title never runs under them.
    const QRect text(x + 2, 0, tracker_.Rects().CaptionRight - (x + 2), borders_.Top);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, form_->windowTitle());
  }

  // A disabled form shows every button in its normal picture.
  const TSysButton hot = form_->isEnabled() ? tracker_.Hot() : TSysButton::None;
  const bool restore = Maximized() || Minimized();
  const struct {
    TSysButton button;
    const TDataButtonSkinObject& look;
  } buttons[] = {
      {TSysButton::Close, form_skin_->CloseButton},
      {TSysButton::Max, restore ? form_skin_->RestoreButton : form_skin_->MaxButton},
      {TSysButton::Custom, form_skin_->CustomButton},
      {TSysButton::Min, form_skin_->MinButton},
  };
  for (const auto& b : buttons) {
    const TRect rect = tracker_.RectOf(b.button);
    // A button with an empty rect was not laid out and is skipped.
    if (RectIsEmpty(rect)) continue;
    const TKZGDIPPicture* picture = &b.look.NormalPicture;
    // The hover or down picture is used only when the pointer isn't on a border. A missing picture
    // falls back to the normal one.
    if (!on_border_ && b.button == hot) picture = tracker_.Pressed() ? &b.look.DownPicture : &b.look.HoverPicture;
    if (picture->Empty()) picture = &b.look.NormalPicture;
    picture->DrawStretched(painter, rect);
  }
}

// ---- Events

bool TKZSkinForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != form_) return false;
  if (TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
    // Only a skin-changed message for this form's own data (matched through WParam) reapplies the
    // skin, and that message is consumed. Every other skin message passes on to the form.
    if (message->Message() == WM_SKIN_CHANGED && skin_data_ && message->WParam() == ToParam(skin_data_)) {
      frame_.Clear();
      ApplySkin();
      return true;
    }
    if (!Active()) return false;
    if (message->Message() == WM_SKIN_ALPHA) {
      // Only the low byte of LParam is used as the alpha value.
      SetLayeredAlpha(*form_, static_cast<std::uint8_t>(message->LParam() & 0xFF));
    } else if (message->Message() == WM_SKIN_NOTIFY) {
      form_->update();
      const QObjectList children = form_->children();
      for (QObject* child : children) {
        // The notification goes only to the form's direct widget children.
        if (child->isWidgetType()) SendSkinMessage(child, WM_SKIN_NOTIFY, message->WParam(), message->LParam());
      }
    }
    return false;
  }
  if (!Active()) return false;
  switch (event->type()) {
    case QEvent::Resize:
      cached_size_ = form_->size();
      // Below the minimum size the frame isn't rebuilt, but anchored controls still follow the new
      // size.
      if (cached_size_.width() >= constraints_.MinWidth && cached_size_.height() >= constraints_.MinHeight) {
        RebuildFrame(true);
      }
      LayOutAnchored();
      form_->update();
      return false;
    case QEvent::Move:
      // A maximized window is put back at the maximize rect whenever it moves.
      if (maximized_ && !form_->isMinimized()) {
        const QRect most = ToQRect(MaximizeRect());
        if (form_->geometry() != most) form_->setGeometry(most);
      }
      return false;
    case QEvent::Show:
      tracker_.Clear();
      RefreshAfterShow(true);
      form_->update();
      return false;
    case QEvent::ActivationChange:
      RefreshAfterShow(false);
      form_->update();
      return false;
    case QEvent::WindowTitleChange:
    case QEvent::WindowStateChange:
    case QEvent::EnabledChange: form_->update(); return false;
    case QEvent::Paint:
      // The flag stops a nested paint event from drawing while a frame paint is still running.
      if (!painting_) {
        painting_ = true;
        QPainter painter(form_);
        PaintFrame(painter);
        painting_ = false;
      }
      return false;
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The hit is taken before MousePress, which may start a system move. Clicks on the frame are
      // consumed, and client clicks reach the form.
      const bool frame = HitTest(mouse->position().toPoint()) != THitCode::Client;
      MousePress(mouse);
      return frame;
    }
    case QEvent::MouseMove:
      MouseMove(static_cast<QMouseEvent*>(event));
      return false;
    case QEvent::MouseButtonRelease:
      MouseRelease(static_cast<QMouseEvent*>(event));
      return false;
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const bool frame = HitTest(mouse->position().toPoint()) != THitCode::Client;
      MouseDoubleClick(mouse);
      return frame;
    }
    case QEvent::Leave:
      if (!tracker_.Pressed()) {
        // The point (-1, -1) lies outside every button, so hover is cleared, unless a button is
        // held, which keeps its pressed look.
        tracker_.UpdateHot({-1, -1}, false, false);
        form_->update();
      }
      form_->unsetCursor();
      return false;
    default: return false;
  }
}

}  // namespace quillon::skin
