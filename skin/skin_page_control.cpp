/*
 * A skinned tab control and its pages. Each TKZSkinCustomTabSheet registers with its
 * TKZSkinPageControl on construction or SetPageControl and leaves on destruction. The control
 * keeps the page list, the active page and the index of the first tab shown in single-line mode.
 * Realign runs after changes to pages, captions, size or style: it clamps the scroll index,
 * creates or drops the TKZSkinUpDown scroller, sizes every page to the page area and shows only
 * the active one. Tab geometry comes from a TTabStrip built from the current state, and skin
 * pictures arrive through WM_SKIN_REFRESH and are drawn in PaintControl.
 */
#include "skin/skin_page_control.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "skin/skin_data.h"
#include "skin/sys_utils.h"

namespace quillon::skin {

namespace {

// The caption as it shows: with accelerator marks, "&&" is one "&" and a
// single "&" only underlines the next letter.
QString ShownCaption(const QString& caption, bool accel_marks) {
  if (!accel_marks) return caption;
  QString shown;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // An '&' followed by a character is dropped and that character kept, so "&&" gives "&" and
    // "&Save" gives "Save"; a trailing '&' is kept.
    if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

}  // namespace

// ---- TKZSkinCustomTabSheet

TKZSkinCustomTabSheet::TKZSkinCustomTabSheet(TKZSkinPageControl* control) : QWidget(control) {
  // The QWidget base has already parented the sheet to control. Registering also makes it active
  // if the control had no active page.
  if (control) {
    control_ = control;
    control->InsertPage(this);
  }
}

TKZSkinCustomTabSheet::~TKZSkinCustomTabSheet() {
  // The control's destructor nulls control_, so a sheet destroyed after that does not call back
  // into the control.
  if (control_) control_->RemovePage(this);
}

void TKZSkinCustomTabSheet::SetPageControl(TKZSkinPageControl* control) {
  if (control == control_) return;
  if (control_) control_->RemovePage(this);
  control_ = control;
  // The sheet becomes a child of its new control, or has no parent when control is nullptr.
  setParent(control);
  if (control) control->InsertPage(this);
}

void TKZSkinCustomTabSheet::SetCaption(const QString& caption) {
  caption_ = caption;
  // Captions set tab widths, so the strip is laid out again.
  if (control_) control_->Realign();
}

void TKZSkinCustomTabSheet::SetTabVisible(bool visible) {
  if (visible == tab_visible_) return;
  tab_visible_ = visible;
  if (control_) control_->Realign();
}

void TKZSkinCustomTabSheet::SetColor(TColor value) {
  color_ = value;
  update();
}

// Position among all pages, hidden tabs included; TabIndex counts only visible tabs.
int TKZSkinCustomTabSheet::PageIndex() const {
  if (!control_) return -1;
  const auto& pages = control_->pages_;
  const auto found = std::find(pages.begin(), pages.end(), this);
  return found == pages.end() ? -1 : static_cast<int>(found - pages.begin());
}

bool TKZSkinCustomTabSheet::event(QEvent* event) {
  if (TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
    // Every skin message is consumed here; only the query gets an answer.
    if (message->Message() == CM_SKIN_QUERY) message->SetResult(kSkinQueryAnswer);
    return true;
  }
  return QWidget::event(event);
}

void TKZSkinCustomTabSheet::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const TRect all{0, 0, width(), height()};
  // The control's tab sheet picture, when set, replaces the sheet's own colour.
  if (control_ && !control_->TabSheetPicture().Empty()) {
    control_->TabSheetPicture().DrawStretched(painter, all);
    return;
  }
  const QColor fill = ColorToQColor(color_);
  // An invalid colour leaves the sheet unpainted.
  if (fill.isValid()) painter.fillRect(ToQRect(all), fill);
}

void TKZSkinCustomTabSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
  // Skinned controls on the sheet may draw from the sheet's picture.
  if (!control_ || !control_->SkinData()) return;
  // Only direct child widgets are told; nested ones get nothing from here.
  for (QObject* object : children()) {
    if (auto* child = qobject_cast<QWidget*>(object)) SendSkinMessage(child, WM_SKIN_TAB_REPAINT);
  }
}

// ---- TKZSkinPageControl

TKZSkinPageControl::TKZSkinPageControl(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // Picture changes repaint at once, except while ApplySkin sets several in a row.
  tab_pictures_.OnChange = [this] {
    if (!applying_skin_) update();
  };
  resize(289, 193);
}

TKZSkinPageControl::~TKZSkinPageControl() {
  // Set first so RemovePage and Realign skip layout work during teardown.
  destroying_ = true;
  // The sheets are children and go with the widget; they need not leave.
  for (TKZSkinCustomTabSheet* page : pages_) page->control_ = nullptr;
  pages_.clear();
}

TKZSkinCustomTabSheet* TKZSkinPageControl::Page(int index) const {
  // Any out-of-range index, -1 included, gives nullptr, which SetActivePage takes as no active
  // page.
  return index >= 0 && index < PageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

int TKZSkinPageControl::ActivePageIndex() const { return active_ ? active_->PageIndex() : -1; }

void TKZSkinPageControl::SetActivePageIndex(int index) { SetActivePage(Page(index)); }

void TKZSkinPageControl::SetActivePage(TKZSkinCustomTabSheet* page) {
  // Pages of another control are ignored. The scroll index is adjusted before Realign so the
  // layout uses it.
  if (page == active_ || (page && page->control_ != this)) return;
  active_ = page;
  ShowActiveTab();
  Realign();
  // The scroller shows how many tabs lie scrolled out.
  if (scroller_) scroller_->SetPosition(first_shown_);
  if (OnChange) OnChange();
  update();
  if (active_) active_->update();
}

int TKZSkinPageControl::TabIndex() const {
  const std::vector<TKZSkinCustomTabSheet*> visible = VisibleTabs();
  const auto found = std::find(visible.begin(), visible.end(), active_);
  return found == visible.end() ? -1 : static_cast<int>(found - visible.begin());
}

void TKZSkinPageControl::InsertPage(TKZSkinCustomTabSheet* page) {
  pages_.push_back(page);
  // The first page added becomes active.
  if (!active_) active_ = page;
  Realign();
}

void TKZSkinPageControl::RemovePage(TKZSkinCustomTabSheet* page) {
  pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
  // Losing the active page falls back to the first remaining one.
  if (active_ == page) active_ = pages_.empty() ? nullptr : pages_.front();
  if (!destroying_) Realign();
}

std::vector<TKZSkinCustomTabSheet*> TKZSkinPageControl::VisibleTabs() const {
  std::vector<TKZSkinCustomTabSheet*> visible;
  for (TKZSkinCustomTabSheet* page : pages_) {
    if (page->TabVisible()) visible.push_back(page);
  }
  return visible;
}

TTabStrip TKZSkinPageControl::Strip() const {
  TTabStrip strip;
  strip.Width = width();
  strip.Height = height();
  strip.Position = position_;
  strip.Style = style_;
  strip.ItemHeight = item_height_;
  strip.FirstShown = first_shown_;
  const QFontMetrics metrics(font());
  for (const TKZSkinCustomTabSheet* page : VisibleTabs()) {
    // Each visible tab's length comes from tab_width_ and the caption's measured width without
    // accelerator marks.
    strip.Widths.push_back(
        TabLength(tab_width_, metrics.horizontalAdvance(ShownCaption(page->Caption(), show_accel_char_))));
  }
  return strip;
}

TRect TKZSkinPageControl::PageArea() const { return DisplayRect(Strip()); }

std::vector<TRect> TKZSkinPageControl::TabItemRects() const { return ItemRects(Strip(), MultiLine()); }

void TKZSkinPageControl::Realign() {
  if (destroying_) return;
  const int visible = static_cast<int>(VisibleTabs().size());
  // Keeps the first shown tab in range: with three visible tabs 5 becomes 2, and with none it
  // becomes 0.
  first_shown_ = std::clamp(first_shown_, 0, std::max(0, visible - 1));
  UpdateScroller();
  const QRect area = ToQRect(PageArea());
  // All pages share the page area; only the active one is visible.
  for (TKZSkinCustomTabSheet* page : pages_) {
    page->setGeometry(area);
    page->setVisible(page == active_);
  }
  update();
}

void TKZSkinPageControl::UpdateScroller() {
  TScrollerCounts counts;
  // In multi-line mode the counts stay default-constructed. Otherwise they come from the item
  // rects, the width and the current scroller width.
  if (!MultiLine()) counts = CountTabsOutside(TabItemRects(), width(), scroller_ ? scroller_->width() : 0);
  if (counts.Hidden == 0) {
    if (scroller_) {
      // It may be the one calling: it goes once its handler is done.
      scroller_->hide();
      scroller_->deleteLater();
      scroller_ = nullptr;
    }
    return;
  }
  if (!scroller_) {
    // The scroller is two items wide and one high, with its position starting at the count already
    // scrolled out and its maximum at the hidden count. Later passes only update the maximum.
    scroller_ = new TKZSkinUpDown(this);
    scroller_->resize(default_item_height_ * 2, default_item_height_);
    scroller_->SetMin(0);
    scroller_->SetMax(counts.Hidden);
    scroller_->SetPosition(counts.ScrolledOut);
    scroller_->SetIncrement(1);
    scroller_->SetSkinData(skin_data_.get());
    scroller_->SetBorderColor(border_color_);
    scroller_->OnChange = [this] { ScrollerChanged(); };
    scroller_->show();
  } else {
    scroller_->SetMax(counts.Hidden);
  }
  // Placed at the strip's right end, at the top for tpTop and at the bottom otherwise.
  scroller_->move(width() - scroller_->width(), position_ == tpTop ? 0 : height() - scroller_->height());
}

void TKZSkinPageControl::ScrollerChanged() {
  if (!scroller_) return;
  // The scroller's position is taken as the first shown tab.
  first_shown_ = scroller_->Position();
  Realign();
}

void TKZSkinPageControl::ShowActiveTab() {
  const int index = TabIndex();
  // Multi-line strips do not scroll, and with no visible active tab there is nothing to bring into
  // view.
  if (index < 0 || MultiLine()) return;
  if (index < first_shown_) {
    first_shown_ = index;
    return;
  }
  // Room is the width minus the scroller and three pixels. Each step scrolls one tab and
  // recomputes the item rects, since they depend on first_shown_. The loop stops once the active
  // tab ends within room or is itself the first shown.
  const int room = width() - (scroller_ ? scroller_->width() : 0) - 3;
  while (first_shown_ < index && TabItemRects()[static_cast<std::size_t>(index)].Right > room) ++first_shown_;
}

void TKZSkinPageControl::SetTabPosition(TTabPosition value) {
  position_ = value;
  Realign();
}

void TKZSkinPageControl::SetStyle(TTabStyle value) {
  style_ = value;
  Realign();
}

void TKZSkinPageControl::SetMultiLine(bool value) {
  multi_line_ = value;
  Realign();
}

void TKZSkinPageControl::SetTabWidth(int value) {
  // Negative widths become 0.
  tab_width_ = std::max(0, value);
  Realign();
}

void TKZSkinPageControl::SetTabHeight(int value) {
  tab_height_ = value;
  // Loaded picks the item height, so a new tab height takes effect here.
  Loaded();
}

void TKZSkinPageControl::SetDefaultItemHeight(int value) {
  if (value == default_item_height_) return;
  default_item_height_ = value;
  // Overrides item_height_ directly, whether or not a tab height is set.
  item_height_ = value;
  Realign();
}

void TKZSkinPageControl::SetBorderColor(TColor value) {
  if (value == border_color_) return;
  border_color_ = value;
  if (scroller_) scroller_->SetBorderColor(value);
  update();
}

void TKZSkinPageControl::SetBorderVisible(bool value) {
  if (value == border_visible_) return;
  border_visible_ = value;
  update();
}

void TKZSkinPageControl::SetShowShowAccelChar(bool value) {
  show_accel_char_ = value;
  Realign();
}

void TKZSkinPageControl::SetColor(TColor value) {
  color_ = value;
  update();
}

void TKZSkinPageControl::Loaded() {
  // A positive tab height wins over the default item height.
  item_height_ = tab_height_ > 0 ? tab_height_ : default_item_height_;
  Realign();
}

void TKZSkinPageControl::ApplySkin(const TDataFormSkinObject* window_skin) {
  const auto* element =
      dynamic_cast<const TDataSkinPageControl*>(FindSkinObject(window_skin, kSkinKind, skin_id_name_));
  const TKZSkinData* skin = skin_data_.get();
  // Without a matching element or skin data nothing changes.
  if (!element || !skin) return;
  // Suppresses the repaint each SetPicture would trigger through OnChange.
  applying_skin_ = true;
  tab_pictures_.SetPicture(TKZButtonPictures::kDefault, &element->DefaultPicture);
  tab_pictures_.SetPicture(TKZButtonPictures::kNormal, &element->NormalPicture);
  tab_pictures_.SetPicture(TKZButtonPictures::kHover, &element->HoverPicture);
  tab_pictures_.SetPicture(TKZButtonPictures::kDown, &element->DownPicture);
  tab_pictures_.SetPicture(TKZButtonPictures::kSelect, &element->SelectPicture);
  background_.Assign(&element->BackgroundPicture);
  tab_sheet_picture_.Assign(&element->TabBackgroundPicture);
  SetBorderColor(skin->BorderColor());
  applying_skin_ = false;
  for (TKZSkinCustomTabSheet* page : pages_) page->update();
}

int TKZSkinPageControl::TabAt(const QPoint& point) const {
  const std::vector<TRect> items = TabItemRects();
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    // Hit-testing uses the same rectangles the tabs are painted in, and the index counts visible
    // tabs only.
    const TRect r = TabPaintRect(items[static_cast<std::size_t>(i)], i, position_, MultiLine());
    if (ToQRect(r).contains(point)) return i;
  }
  return -1;
}

bool TKZSkinPageControl::event(QEvent* event) {
  if (TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
    switch (message->Message()) {
      case CM_SKIN_QUERY:
        message->SetResult(kSkinQueryAnswer);
        break;
      case WM_SKIN_TAB_REPAINT:
        update();
        break;
      case WM_SKIN_REFRESH:
        // Applied only when the message is for this control's skin data and carries a window skin.
        if (IsRefreshFor(*message, skin_data_.get()) && message->LParam() != 0) {
          ApplySkin(WindowSkinFromParam(message->LParam()));
          update();
        }
        break;
      default:
        break;
    }
    // All skin messages are consumed.
    return true;
  }
  return QWidget::event(event);
}

void TKZSkinPageControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Realign();
}

void TKZSkinPageControl::mouseMoveEvent(QMouseEvent* event) {
  // Relies on the mouse tracking set in the constructor to get moves with no button held.
  const int hot = TabAt(event->position().toPoint());
  if (hot == hot_tab_) return;
  hot_tab_ = hot;
  update();
}

void TKZSkinPageControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int index = TabAt(event->position().toPoint());
  if (index >= 0) SetActivePage(VisibleTabs()[static_cast<std::size_t>(index)]);
}

void TKZSkinPageControl::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (hot_tab_ < 0) return;
  hot_tab_ = -1;
  update();
}

void TKZSkinPageControl::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  PaintControl(painter);
}

void TKZSkinPageControl::PaintControl(QPainter& painter) {
  const int w = width();
  const int h = height();
  // Nothing to paint while the control has no area.
  if (w <= 0 || h <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const TRect client{0, 0, w, h};
  if (!background_.Empty()) {
    background_.DrawStretched(painter, client);
  } else {
    const QColor fill = ColorToQColor(color_);
    if (fill.isValid()) painter.fillRect(ToQRect(client), fill);
  }
  const std::vector<TRect> items = TabItemRects();
  // Tabs are drawn only when there are pages; the outline follows when the border is visible.
  if (!pages_.empty()) PaintTabs(painter, items);
  if (border_visible_) PaintOutline(painter, items);
  painter.restore();
}

void TKZSkinPageControl::PaintTabs(QPainter& painter, const std::vector<TRect>& items) {
  const std::vector<TKZSkinCustomTabSheet*> visible = VisibleTabs();
  if (visible.empty()) return;
  const int w = width();
  const int h = height();
  if (!tab_pictures_.Normal().Empty()) {
    // The Normal picture is stretched across the whole tab strip before the tabs are drawn over
    // it.
    tab_pictures_.Normal().DrawStretched(painter, TabStripRect(PageArea(), position_, w, h));
  }
  const int selected = TabIndex();
  const QFontMetrics metrics(font());
  painter.setFont(font());
  for (int i = 0; i < static_cast<int>(visible.size()); ++i) {
    const TRect r = TabPaintRect(items[static_cast<std::size_t>(i)], i, position_, MultiLine());
    // Selected wins over hot, which wins over normal; with no picture the tab gets the control
    // colour.
    const TKZGDIPPicture& picture = i == selected  ? tab_pictures_.Select()
                                    : i == hot_tab_ ? tab_pictures_.Hover()
                                                    : tab_pictures_.Normal();
    if (!picture.Empty()) {
      picture.DrawStretched(painter, r);
    } else {
      const QColor fill = ColorToQColor(color_);
      if (fill.isValid()) painter.fillRect(ToQRect(r), fill);
    }
    painter.setPen(palette().color(visible[static_cast<std::size_t>(i)]->isEnabled() ? QPalette::Active
                                                                                      : QPalette::Disabled,
                                   QPalette::WindowText));
    const QString caption = visible[static_cast<std::size_t>(i)]->Caption();
    const int flags = Qt::TextSingleLine | (show_accel_char_ ? Qt::TextShowMnemonic : 0);
    // Measured on the caption without marks, since a mark shown as an underline takes no width.
    const int tw = metrics.horizontalAdvance(ShownCaption(caption, show_accel_char_));
    const int th = metrics.height();
    const int tab_w = RectWidth(r);
    const int tab_h = RectHeight(r);
    // Side tabs draw rotated text centred in the tab: tpLeft reads bottom to top from the bottom
    // left, tpRight top to bottom from the top right. For tpLeft, a 20 by 80 tab with text 50 wide
    // and 14 high moves the origin to Left + 3, Bottom - 15.
    if (position_ == tpLeft || position_ == tpRight) {
      painter.save();
      if (position_ == tpLeft) {
        painter.translate(r.Left + std::max(0, (tab_w - th) / 2), r.Bottom - std::max(0, (tab_h - tw) / 2));
        painter.rotate(-90);
      } else {
        painter.translate(r.Right - std::max(0, (tab_w - th) / 2), r.Top + std::max(0, (tab_h - tw) / 2));
        painter.rotate(90);
      }
      painter.drawText(QRect(0, 0, tw, th), flags | Qt::AlignLeft | Qt::AlignTop, caption);
      painter.restore();
    } else {
      painter.drawText(ToQRect(r), flags | Qt::AlignCenter, caption);
    }
  }
}

void TKZSkinPageControl::PaintOutline(QPainter& painter, const std::vector<TRect>& items) {
  const QColor color = ColorToQColor(border_color_);
  // An invalid border colour draws no outline.
  if (!color.isValid()) return;
  painter.setPen(QPen(color, 1));
  painter.setBrush(Qt::NoBrush);
  const int selected = TabIndex();
  // With no visible selected tab the whole control is boxed; width - 1 and height - 1 keep the
  // right and bottom lines inside.
  if (selected < 0 || selected >= static_cast<int>(items.size())) {
    painter.drawRect(0, 0, width() - 1, height() - 1);
    return;
  }
  const TRect tab = TabPaintRect(items[static_cast<std::size_t>(selected)], selected, position_, MultiLine());
  // Eight points join the selected tab's edges to the page area, so the outline runs around both.
  const std::array<QPoint, 8> points = OutlinePoints(tab, PageArea(), {0, 0, width(), height()}, position_);
  painter.drawPolygon(points.data(), static_cast<int>(points.size()));
}

}  // namespace quillon::skin
