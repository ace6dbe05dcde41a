// Buttons drawn from pictures: the six state pictures a button or tab
// draws from, the windowless skinned button (three-slice background, glyph,
// caption, border sides, optional drop-down arrow and menu, exclusive
// groups), and the geometry both share, as plain functions that tests call
// without a window.
#pragma once

#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "skin/gdip_picture.h"
#include "skin/skin_control.h"
#include "skin/skin_types.h"
#include "skin/sys_utils.h"

class QShortcut;

namespace quillon::skin {

class TKZSkinData;
class TDataFormSkinObject;
class TDataButtonSkinObject;

// The state a button draws in; dbsClick is only ever reported, never drawn.
enum class TKZButtonState { dbsNormal, dbsDefault, dbsHover, dbsDown, dbsDisabled, dbsSelect, dbsClick };

enum class TKZButtonStyle { dbsButton, dbsDropDown };
enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// The sides of a button's border (a set: or them together).
enum TKZBorderFrame : int { bfLeft = kSideLeft, bfTop = kSideTop, bfRight = kSideRight, bfBottom = kSideBottom };
inline constexpr int kAllBorderFrames = bfLeft | bfTop | bfRight | bfBottom;

// Width of the drop-down arrow zone.
inline constexpr int kDropDownWidth = 14;

// The six state pictures with their stretch columns.
class TKZButtonPictures {
 public:
  enum TSlot { kNormal, kDefault, kDisabled, kDown, kSelect, kHover, kSlotCount };

  TKZButtonPictures();
  TKZButtonPictures(const TKZButtonPictures&) = delete;
  TKZButtonPictures& operator=(const TKZButtonPictures&) = delete;

  // Fired when a picture, Transparent or TransparentColor changes; the
  // stretch values change silently.
  std::function<void()> OnChange;

  const TKZGDIPPicture& Picture(TSlot slot) const { return pictures_[slot]; }
  // Copies the picture's bytes (none empties the slot).
  void SetPicture(TSlot slot, const TKZGDIPPicture* picture);
  void SetPicture(TSlot slot, const QImage& image);
  int Stretch(TSlot slot) const { return stretch_[slot]; }
  void SetStretch(TSlot slot, int stretch) { stretch_[slot] = stretch; }

  const TKZGDIPPicture& Normal() const { return pictures_[kNormal]; }
  const TKZGDIPPicture& Default() const { return pictures_[kDefault]; }
  const TKZGDIPPicture& Disabled() const { return pictures_[kDisabled]; }
  const TKZGDIPPicture& Down() const { return pictures_[kDown]; }
  const TKZGDIPPicture& Select() const { return pictures_[kSelect]; }
  const TKZGDIPPicture& Hover() const { return pictures_[kHover]; }

  bool Transparent() const { return transparent_; }
  // Also set on all six pictures.
  void SetTransparent(bool transparent);
  TColor TransparentColor() const { return transparent_color_; }
  void SetTransparentColor(TColor color);

  // Everything of `source` (pictures, stretches, colour, flag); one OnChange.
  void Assign(const TKZButtonPictures& source);

 private:
  void Changed();

  TKZGDIPPicture pictures_[kSlotCount];
  int stretch_[kSlotCount];
  TColor transparent_color_ = clFuchsia;
  bool transparent_ = true;
  int silent_ = 0;
};

// ---- Geometry (no window needed)

// Measures text as the buttons draw it. Layout tests put in fixed sizes so
// that they do not depend on the fonts a machine has.
class TTextMeasure {
 public:
  virtual ~TTextMeasure() = default;
  // The size of `text` drawn with the Qt text flags inside `bounds`.
  virtual QSize Measure(const QString& text, const QRect& bounds, int flags) const = 0;
};

// QFontMetrics of a font.
class TFontTextMeasure : public TTextMeasure {
 public:
  explicit TFontTextMeasure(const QFont& font) : font_(font) {}
  QSize Measure(const QString& text, const QRect& bounds, int flags) const override;

 private:
  QFont font_;
};

struct TSkinButtonLayoutInput {
  QSize Client;
  QSize Glyph;  // 0 x 0 without a glyph
  QString Caption;
  bool ShowCaption = true;
  TButtonLayout Layout = TButtonLayout::blGlyphLeft;
  TAlignment Alignment = TAlignment::taCenter;
  TKZButtonStyle Style = TKZButtonStyle::dbsButton;
  bool RightToLeft = false;
  int TextFlags = 0;  // from SkinButtonTextFlags
};

struct TButtonLayoutResult {
  TRect Glyph;
  TRect Text;
  friend bool operator==(const TButtonLayoutResult&, const TButtonLayoutResult&) = default;
};

// The Qt text flags of a skinned button's caption.
int SkinButtonTextFlags(bool word_wrap, TAlignment alignment, bool show_accel_char, bool right_to_left);

// Where the glyph and the caption go.
TButtonLayoutResult SkinButtonLayout(const TSkinButtonLayoutInput& input, const TTextMeasure& measure);

// One part of a three-slice drawing: source columns into target columns.
struct TPictureSlice {
  TRect Source;
  TRect Dest;
  friend bool operator==(const TPictureSlice&, const TPictureSlice&) = default;
};

// How a picture of `picture` size with stretch column `stretch` fills
// `rect`: three slices when it is narrower, else one stretched over it.
// A stretch column outside the picture is taken as its last column (or its
// first, below 0), so that no slice has a negative width, which Qt would
// draw mirrored or not at all; the stretched last column then reaches the
// right edge. Slices without pixels are left out.
std::vector<TPictureSlice> ButtonPictureSlices(QSize picture, int stretch, const TRect& rect);

// The slot a skinned button draws in `state`: the state's own picture when
// it has one, else Normal.
TKZButtonPictures::TSlot SkinButtonPictureSlot(const TKZButtonPictures& pictures, TKZButtonState state);

struct TSkinButtonStateInput {
  bool Enabled = true;
  bool UnderMouse = false;
  bool Pressed = false;
  bool Default = false;
  bool Select = false;
};
TKZButtonState SkinButtonState(const TSkinButtonStateInput& input);

// Where the drop-down menu opens: `anchor` is the button's bottom-left
// corner on the desktop (bottom-right when reading right to left). When the
// menu would pass the right edge of the work area of the monitor holding the
// anchor (or, with no such monitor, `fallback_limit`), it moves by the
// button's width less its own.
QPoint DropDownMenuPoint(QPoint anchor, int button_width, int menu_width, int fallback_limit);

// ---- The skinned button

class TKZSkinButton : public QWidget {
  Q_OBJECT

 public:
  using TOnSkinStateChange = std::function<void(QObject& sender, const std::string& skin_id, TKZButtonState state)>;
  using TClock = std::function<std::int64_t()>;

  explicit TKZSkinButton(QWidget* parent = nullptr);
  ~TKZSkinButton() override;

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool value);
  int GroupIndex() const { return group_index_; }
  void SetGroupIndex(int value);
  bool Select() const { return select_; }
  void SetSelect(bool value);
  bool Default() const { return default_; }
  void SetDefault(bool value);
  QMenu* DropDownMenu() const { return menu_; }
  void SetDropDownMenu(QMenu* menu);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout value);
  bool ShowCaption() const { return show_caption_; }
  void SetShowCaption(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  TKZButtonStyle ButtonStyle() const { return button_style_; }
  void SetButtonStyle(TKZButtonStyle value);
  bool StandardButton() const { return standard_button_; }
  // Whatever the value, the group index returns to 0.
  void SetStandardButton(bool value);
  TColor BorderColor() const { return border_color_; }
  void SetBorderColor(TColor value);
  TColor ArrowColor() const { return arrow_color_; }
  void SetArrowColor(TColor value);
  int BorderFrames() const { return border_frames_; }
  void SetBorderFrames(int value);
  int BorderSelectFrames() const { return border_select_frames_; }
  void SetBorderSelectFrames(int value);
  bool AlwaysShowBorder() const { return always_show_border_; }
  void SetAlwaysShowBorder(bool value);
  bool ShowAccelChar() const { return show_accel_char_; }
  void SetShowAccelChar(bool value);
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  const TKZGDIPPicture& Glyph() const { return glyph_; }
  void SetGlyph(const TKZGDIPPicture* glyph);

  TKZButtonPictures& Pictures() { return pictures_; }
  const TKZButtonPictures& Pictures() const { return pictures_; }

  TKZSkinData* SkinData() const { return skin_data_.get(); }
  void SetSkinData(TKZSkinData* data) { skin_data_ = data; }
  const std::string& SkinIDName() const { return skin_id_name_; }
  void SetSkinIDName(const std::string& id);
  // The order among the buttons of a button group.
  int OrderIndex() const { return order_index_; }
  void SetOrderIndex(int value) { order_index_ = value; }

  // Events. OnClick is the button's click handler; a drop-down button
  // with one clicks on its body and drops down only from its arrow.
  std::function<void()> OnClick;
  std::function<void(QMenu& menu)> OnDropDown;
  TOnSkinStateChange OnSkinStateChange;

  TKZButtonState State() const { return state_; }
  TKZButtonState PreviousState() const { return previous_state_; }
  bool Pressed() const { return pressed_; }
  bool ClickAllowed() const { return click_allowed_; }

  void UpdateState();
  TButtonLayoutResult CalcLayout() const;
  // The menu below the button; nothing without one.
  void DropDown();
  // The click of a press and release, or of the mnemonic.
  void Click();
  // Takes the look of the button's element from `form_skin` (none: keeps it).
  void ApplySkin(const TDataFormSkinObject* form_skin);

  // Tests replace how the caption is measured and what time it is (ms).
  void SetTextMeasure(std::unique_ptr<TTextMeasure> measure);
  void SetClock(TClock clock) { clock_ = std::move(clock); }

  QSize sizeHint() const override { return {70, 24}; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool UnderMouse() const;
  bool InArrowZone(int x) const;
  void Invalidate();
  void FireState(TKZButtonState state);
  void HandleGroupMessage(std::intptr_t group_index, TKZSkinButton* sender);
  void TellGroup();
  void Release(QPoint pos);
  void MenuClosed();
  void UpdateShortcut();
  void Mnemonic();
  void DrawBorder(QPainter& painter, TRect& rect) const;
  void DrawBackground(QPainter& painter, const TRect& rect);
  void DrawDropDownArrow(QPainter& painter) const;
  void DrawCaption(QPainter& painter, const TRect& text_rect) const;
  std::int64_t Now() const;

  TAlignment alignment_ = TAlignment::taCenter;
  bool word_wrap_ = false;
  int group_index_ = 0;
  bool select_ = false;
  bool default_ = false;
  QPointer<QMenu> menu_;
  TButtonLayout layout_ = TButtonLayout::blGlyphLeft;
  bool show_caption_ = true;
  bool transparent_ = true;
  TKZButtonStyle button_style_ = TKZButtonStyle::dbsButton;
  bool standard_button_ = true;
  TColor border_color_ = 13871990;
  TColor arrow_color_ = 13871990;
  int border_frames_ = 0;
  int border_select_frames_ = kAllBorderFrames;
  bool always_show_border_ = true;
  bool show_accel_char_ = true;
  QString caption_;
  TColor color_ = clBtnFace;
  TKZGDIPPicture glyph_;
  TKZButtonPictures pictures_;
  TSkinDataRef skin_data_;
  std::string skin_id_name_;
  int order_index_ = 0;

  TKZButtonState state_ = TKZButtonState::dbsNormal;
  TKZButtonState previous_state_ = TKZButtonState::dbsNormal;
  bool pressed_ = false;
  bool mouse_inside_ = false;
  bool painting_background_ = false;
  bool applying_skin_ = false;
  bool click_allowed_ = true;
  std::int64_t last_drop_down_ = 0;
  bool dropping_down_ = false;
  const TDataFormSkinObject* form_skin_ = nullptr;
  std::unique_ptr<TTextMeasure> measure_;
  TClock clock_;
  QShortcut* shortcut_ = nullptr;
};

// The element a skinned button in `parent` with `button_id` takes its look
// from: the button of its panel's or group's element when the parent is a
// skinned panel or group, else the window's "TDataButtonSkinObject".
const TDataButtonSkinObject* FindButtonElement(const TDataFormSkinObject* form_skin, const QObject* parent,
                                               const std::string& button_id);

}  // namespace quillon::skin
