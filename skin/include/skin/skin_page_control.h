// The skinned page control: a widget of its own that keeps its sheets in a
// stack and paints everything itself (a background picture, a tab picture
// per state, rotated captions for tabs at the sides, an outline around the
// page and the selected tab), with its own scroller when the tabs do not fit.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "skin/gdip_picture.h"
#include "skin/skin_button.h"
#include "skin/skin_control.h"
#include "skin/skin_page_geometry.h"
#include "skin/skin_types.h"
#include "skin/skin_updown.h"

namespace quillon::skin {

class TKZSkinPageControl;

class TKZSkinCustomTabSheet : public QWidget {
 public:
  // Joins `control` as its last page.
  explicit TKZSkinCustomTabSheet(TKZSkinPageControl* control = nullptr);
  // Leaves its page control first.
  ~TKZSkinCustomTabSheet() override;

  TKZSkinPageControl* PageControl() const { return control_; }
  void SetPageControl(TKZSkinPageControl* control);
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  bool TabVisible() const { return tab_visible_; }
  void SetTabVisible(bool visible);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  // The place among its control's pages; -1 without a control.
  int PageIndex() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TKZSkinPageControl;
  TKZSkinPageControl* control_ = nullptr;
  QString caption_;
  bool tab_visible_ = true;
  TColor color_ = clBtnFace;
};

class TKZSkinTabSheet : public TKZSkinCustomTabSheet {
 public:
  using TKZSkinCustomTabSheet::TKZSkinCustomTabSheet;
};

class TKZSkinPageControl : public QWidget {
 public:
  static constexpr std::string_view kSkinKind = "TDataSkinPageControl";

  explicit TKZSkinPageControl(QWidget* parent = nullptr);
  ~TKZSkinPageControl() override;

  // ---- Pages
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TKZSkinCustomTabSheet* Page(int index) const;
  TKZSkinCustomTabSheet* ActivePage() const { return active_; }
  int ActivePageIndex() const;
  // Shows the page and hides the others; OnChange fires when it changed.
  void SetActivePage(TKZSkinCustomTabSheet* page);
  void SetActivePageIndex(int index);
  // The active page's place among the visible tabs; -1 when its tab is hidden.
  int TabIndex() const;
  std::function<void()> OnChange;

  // ---- The tab control's own properties
  TTabPosition TabPosition() const { return position_; }
  void SetTabPosition(TTabPosition value);
  TTabStyle Style() const { return style_; }
  void SetStyle(TTabStyle value);
  // Tabs at the sides always run in several lines, as the desktop's tab
  // control has them: no scroller, and no first tab made narrower.
  bool MultiLine() const { return multi_line_ || position_ == tpLeft || position_ == tpRight; }
  void SetMultiLine(bool value);
  // A fixed tab length along the strip; 0 sizes each tab by its caption.
  int TabWidth() const { return tab_width_; }
  void SetTabWidth(int value);
  // 0 or less takes DefaultItemHeight.
  int TabHeight() const { return tab_height_; }
  void SetTabHeight(int value);

  // ---- Own properties
  int DefaultItemHeight() const { return default_item_height_; }
  void SetDefaultItemHeight(int value);
  TKZSkinData* SkinData() const { return skin_data_.get(); }
  void SetSkinData(TKZSkinData* data) { skin_data_ = data; }
  const std::string& SkinIDName() const { return skin_id_name_; }
  void SetSkinIDName(std::string name) { skin_id_name_ = std::move(name); }
  TKZButtonPictures& TabPictures() { return tab_pictures_; }
  TKZGDIPPicture& BackgroundPicture() { return background_; }
  TKZGDIPPicture& TabSheetPicture() { return tab_sheet_picture_; }
  TColor BorderColor() const { return border_color_; }
  void SetBorderColor(TColor value);
  bool BorderVisible() const { return border_visible_; }
  void SetBorderVisible(bool value);
  // False draws "&" in captions as itself, not as an accelerator mark.
  bool ShowShowAccelChar() const { return show_accel_char_; }
  void SetShowShowAccelChar(bool value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);

  // After a stored form is read: the tab height, or DefaultItemHeight when
  // it is 0 or less, becomes the items' height.
  void Loaded();
  // The tab pictures, background, sheet picture and border colour of the
  // window skin's page-control element with this control's id.
  void ApplySkin(const TDataFormSkinObject* window_skin);

  // ---- Geometry, as painted
  int ItemHeight() const { return item_height_; }
  TRect PageArea() const;
  // Per visible tab, in the order of the pages.
  std::vector<TRect> TabItemRects() const;
  TKZSkinUpDown* Scroller() const { return scroller_; }
  int FirstShownTab() const { return first_shown_; }

  void PaintControl(QPainter& painter);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  friend class TKZSkinCustomTabSheet;
  void InsertPage(TKZSkinCustomTabSheet* page);
  void RemovePage(TKZSkinCustomTabSheet* page);
  // The tab strip as the desktop's control lays it out now.
  TTabStrip Strip() const;
  std::vector<TKZSkinCustomTabSheet*> VisibleTabs() const;
  // Sheets to the page area, the active one shown; the scroller checked.
  void Realign();
  void UpdateScroller();
  void ScrollerChanged();
  void ShowActiveTab();
  int TabAt(const QPoint& point) const;
  void PaintTabs(QPainter& painter, const std::vector<TRect>& items);
  void PaintOutline(QPainter& painter, const std::vector<TRect>& items);

  std::vector<TKZSkinCustomTabSheet*> pages_;
  TKZSkinCustomTabSheet* active_ = nullptr;
  TTabPosition position_ = tpTop;
  TTabStyle style_ = tsTabs;
  bool multi_line_ = false;
  int tab_width_ = 0;
  int tab_height_ = 0;
  int default_item_height_ = 20;
  int item_height_ = 20;
  TSkinDataRef skin_data_;
  std::string skin_id_name_;
  TKZButtonPictures tab_pictures_;
  TKZGDIPPicture background_;
  TKZGDIPPicture tab_sheet_picture_;
  TColor border_color_ = 13871990;
  bool border_visible_ = true;
  bool show_accel_char_ = false;
  TColor color_ = clBtnFace;
  bool applying_skin_ = false;
  QPointer<TKZSkinUpDown> scroller_;
  int first_shown_ = 0;  // the first visible tab the strip shows
  int hot_tab_ = -1;
  bool destroying_ = false;
};

}  // namespace quillon::skin
