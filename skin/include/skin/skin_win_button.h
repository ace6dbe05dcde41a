// The focusable skinned push button: pictures from a TKZButtonPictures set,
// the glyph-and-caption layout of a classic bitmap button (layout, margin,
// spacing), an optional border, a focus rectangle, a modal result and
// exclusive groups. Skins make it from "WinButton" elements.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "skin/skin_button.h"

namespace quillon::skin {

enum class TButtonBorder { bbNone, bbSingle, bbButton };
enum class TBtnSize { bszNeither, bszButtonToBitmap, bszStretchToButton, bszTileToButton };
enum class TButtonStyle { bsAutoDetect, bsWin31, bsNew };

// ---- Geometry (no window needed)

struct TWinButtonLayoutInput {
  QSize Client;   // the inner area
  QSize Picture;  // 0 x 0 without a picture
  TBtnSize ButtonSize = TBtnSize::bszStretchToButton;
  QSize Caption;  // the measured single-line caption, 0 x 0 when empty
  TButtonLayout Layout = TButtonLayout::blGlyphLeft;
  int Margin = -1;
  int Spacing = 4;
};

// Glyph (empty when it has no size) and caption, relative to the inner
// area's top-left corner.
TButtonLayoutResult WinButtonLayout(const TWinButtonLayoutInput& input);

// The border's width: none 0, single 1, a button face 2 in the new style
// and 3 in the old one.
int WinButtonBorderWidth(TButtonBorder border, bool new_style);

// The size a window button takes for its pictures; none when it keeps its own.
std::optional<QSize> WinButtonAutoSize(TBtnSize size, TButtonBorder border, bool new_style, QSize normal_picture);

// The picture a window button draws in `state` (pictures' slot), none when
// it draws none; `embossed` when the disabled look is made from Normal.
struct TWinButtonPicture {
  std::optional<TKZButtonPictures::TSlot> Slot;
  bool Embossed = false;
  friend bool operator==(const TWinButtonPicture&, const TWinButtonPicture&) = default;
};
TWinButtonPicture WinButtonPicture(const TKZButtonPictures& pictures, TKZButtonState state, bool hover,
                                   bool is_default);

// Whether a release at `pos` counts as on the button: the row just below it
// does, the column just right of it does not.
inline bool WinButtonReleaseInside(QPoint pos, QSize client) {
  return pos.x() >= 0 && pos.x() < client.width() && pos.y() >= 0 && pos.y() <= client.height();
}

// The 8 x 8 brush of a selected face (button face, white where row and
// column have the same parity). Window buttons share one, made when the
// first needs it and freed with the last of them.
std::shared_ptr<const QImage> WinButtonDither();

// `Normal`'s shape, embossed: white one pixel right and down, then shadow.
QImage EmbossedPicture(const QImage& normal, const QColor& shadow);

class TKZSkinWinButton : public QWidget {
  Q_OBJECT

 public:
  explicit TKZSkinWinButton(QWidget* parent = nullptr);
  ~TKZSkinWinButton() override;

  TKZButtonPictures& Pictures() { return pictures_; }
  const TKZButtonPictures& Pictures() const { return pictures_; }
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TButtonBorder ButtonBorder() const { return border_; }
  void SetButtonBorder(TButtonBorder value);
  TBtnSize ButtonSize() const { return button_size_; }
  void SetButtonSize(TBtnSize value);
  TButtonStyle ButtonStyle() const { return button_style_; }
  void SetButtonStyle(TButtonStyle value);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout value);
  int Margin() const { return margin_; }
  // Values below -1 are refused.
  void SetMargin(int value);
  int Spacing() const { return spacing_; }
  void SetSpacing(int value);
  int CaptionDownOffset() const { return caption_down_offset_; }
  void SetCaptionDownOffset(int value);
  bool ShowDownPattern() const { return show_down_pattern_; }
  void SetShowDownPattern(bool value);
  bool ShowFocus() const { return show_focus_; }
  void SetShowFocus(bool value);
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int value) { modal_result_ = value; }
  int GroupIndex() const { return group_index_; }
  void SetGroupIndex(int value);
  bool Select() const { return select_; }
  void SetSelect(bool value);
  bool Default() const { return default_; }
  void SetDefault(bool value);
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TColor SingleBorderColor() const { return single_border_color_; }

  TKZSkinData* SkinData() const { return skin_data_.get(); }
  void SetSkinData(TKZSkinData* data) { skin_data_ = data; }
  const std::string& SkinIDName() const { return skin_id_name_; }
  void SetSkinIDName(const std::string& id) { skin_id_name_ = id; }

  std::function<void()> OnClick;
  std::function<void()> OnDblClick;

  TKZButtonState State() const { return state_; }
  bool Hover() const { return hover_; }
  bool Pressing() const { return pressing_; }
  bool NewStyle() const { return button_style_ != TButtonStyle::bsWin31; }

  void ApplySkin(const TDataFormSkinObject* form_skin);
  void Click();

  // Layout tests measure with fixed sizes.
  void SetTextMeasure(std::unique_ptr<TTextMeasure> measure);

  QSize sizeHint() const override { return {70, 24}; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void AutoSize();
  void TellGroup();
  void Finish(bool click);
  void UpdateShortcut();
  QSize MeasureCaption() const;
  TRect PaintFace(QPainter& painter);

  TKZButtonPictures pictures_;
  TColor color_ = clBtnFace;
  TButtonBorder border_ = TButtonBorder::bbNone;
  TBtnSize button_size_ = TBtnSize::bszStretchToButton;
  TButtonStyle button_style_ = TButtonStyle::bsAutoDetect;
  TButtonLayout layout_ = TButtonLayout::blGlyphLeft;
  int margin_ = -1;
  int spacing_ = 4;
  int caption_down_offset_ = 1;
  bool show_down_pattern_ = true;
  bool show_focus_ = false;
  int modal_result_ = 0;
  int group_index_ = 0;
  bool select_ = false;
  bool default_ = false;
  QString caption_;
  TSkinDataRef skin_data_;
  std::string skin_id_name_;

  TKZButtonState state_ = TKZButtonState::dbsNormal;
  bool hover_ = false;
  bool focused_ = false;
  bool pressing_ = false;
  bool applying_skin_ = false;
  bool sizing_ = false;
  TColor single_border_color_ = clBlack;
  std::unique_ptr<TTextMeasure> measure_;
  QShortcut* shortcut_ = nullptr;
  // Keeps the shared dither brush alive while any window button lives.
  std::shared_ptr<const QImage> dither_;
};

}  // namespace quillon::skin
