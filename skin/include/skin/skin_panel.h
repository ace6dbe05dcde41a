// The skinned panel (chosen border sides, a stretched background picture,
// a caption aligned both ways, a see-through mode) and the skinned image,
// whose picture can come from a skin element.
#pragma once

#include <QPointer>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

#include "skin/gdip_picture.h"
#include "skin/skin_button.h"
#include "skin/skin_control.h"
#include "skin/skin_group_layout.h"
#include "skin/skin_types.h"
#include "skin/sys_utils.h"

namespace quillon::skin {

enum TKZHorzAlign : int { haLeftJustify, haRightJustify, haCenter };
enum TKZVertAlign : int { vaTop, vaBottom, vaCenter };

class TKZSkinCustomPanel : public QWidget {
  Q_OBJECT
  // Buttons on a panel ask for it when they look for their element.
  Q_PROPERTY(QString SkinIDName READ SkinIDNameText)

 public:
  // The element kind ApplySkin asks the window skin for.
  static constexpr std::string_view kSkinKind = "TDataSkinPanel";

  explicit TKZSkinCustomPanel(QWidget* parent = nullptr);

  TColor BorderColor() const { return border_color_; }
  TKZSkinData* SkinData() const { return skin_data_.get(); }
  const std::string& SkinIDName() const { return skin_id_name_; }
  QString SkinIDNameText() const { return QString::fromStdString(skin_id_name_); }
  TKZGDIPPicture& BackgroundPicture() { return background_; }
  // A set of TFrameSide bits.
  int BorderFrames() const { return border_frames_; }
  int BorderWidth() const { return border_width_; }
  bool Transparent() const { return transparent_; }
  TKZHorzAlign Alignment() const { return alignment_; }
  TKZVertAlign VerticalAlignment() const { return vertical_alignment_; }
  const QString& Caption() const { return caption_; }
  TColor Color() const { return color_; }

  void SetBorderColor(TColor value);
  virtual void SetSkinData(TKZSkinData* data) { skin_data_ = data; }
  void SetSkinIDName(std::string name) { skin_id_name_ = std::move(name); }
  // Copies the picture.
  void SetBackgroundPicture(const TKZGDIPPicture& picture);
  void SetBorderFrames(int sides);
  void SetBorderWidth(int width);
  // A see-through panel paints only its caption: its parent shows beneath,
  // and its children repaint with it.
  void SetTransparent(bool value);
  void SetAlignment(TKZHorzAlign value);
  void SetVerticalAlignment(TKZVertAlign value);
  void SetCaption(const QString& caption);
  void SetColor(TColor value);

  // Takes the border colour and the background from the window skin's
  // panel element with this panel's id, when there is one and a skin data
  // is set. Not while the panel paints.
  virtual void ApplySkin(const TDataFormSkinObject* window_skin);

  // Draws the panel into `painter` (widget coordinates).
  void PaintPanel(QPainter& painter);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TColor border_color_ = 13871990;
  TSkinDataRef skin_data_;
  std::string skin_id_name_;
  TKZGDIPPicture background_;
  int border_frames_ = kSideLeft | kSideTop | kSideRight | kSideBottom;
  int border_width_ = 0;
  bool transparent_ = false;
  TKZHorzAlign alignment_ = haCenter;
  TKZVertAlign vertical_alignment_ = vaCenter;
  QString caption_;
  TColor color_ = clBtnFace;
  bool painting_ = false;
};

class TKZSkinPanel : public TKZSkinCustomPanel {
  Q_OBJECT

 public:
  using TKZSkinCustomPanel::TKZSkinCustomPanel;
};

// A panel that lines up its skinned buttons in a row or a column, and
// scrolls them with two small buttons when they do not fit. A new group
// has no kind and lays nothing out until one is set.
class TKZSkinButtonGroup : public TKZSkinCustomPanel {
  Q_OBJECT

 public:
  static constexpr std::string_view kGroupSkinKind = "TDataSkinButtonGroup";
  static constexpr const char* kUpName = "UpBtn";
  static constexpr const char* kDownName = "DownBtn";

  explicit TKZSkinButtonGroup(QWidget* parent = nullptr);

  TButtonsPanelKind Kind() const { return kind_; }
  // A new kind maps the alignment (top to left, bottom to right, anything
  // else to centre) and lays out again.
  void SetKind(TButtonsPanelKind value);
  TKZButtonAlign ButtonAlign() const { return align_; }
  // Refused when it does not fit the kind.
  void SetButtonAlign(TKZButtonAlign value);
  int ButtonHeight() const { return button_height_; }
  int ButtonWidth() const { return button_width_; }
  // Stored; the next layout uses them.
  void SetButtonHeight(int value) { button_height_ = value; }
  void SetButtonWidth(int value) { button_width_ = value; }
  TKZSkinButton::TOnSkinStateChange OnSkinStateChange;

  // Also the scroll buttons' skin data.
  void SetSkinData(TKZSkinData* data) override;
  void ApplySkin(const TDataFormSkinObject* window_skin) override;

  // Lists the group's shown skinned buttons by their order index, then
  // lays out once the events queued before have run.
  void CollectButtons();
  // The size rule and the layout, at once.
  void LayOutButtons();

  std::vector<TKZSkinButton*> Buttons() const;
  TShownRange ShownRange() const { return shown_; }
  TKZSkinButton* UpButton() const { return up_; }
  TKZSkinButton* DownButton() const { return down_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Scroll(bool down);

  TButtonsPanelKind kind_ = bpNone;
  TKZButtonAlign align_ = bpCenter;
  int button_height_ = 16;
  int button_width_ = 16;
  std::vector<QPointer<TKZSkinButton>> buttons_;
  // Buttons the layout hid: they stay members of the group.
  std::set<const QObject*> hidden_by_layout_;
  TShownRange shown_;
  bool guard_ = false;
  TKZSkinButton* up_ = nullptr;
  TKZSkinButton* down_ = nullptr;
};

class TKZSkinImage : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::string_view kSkinKind = "TDataPictureSkinObject";

  explicit TKZSkinImage(QWidget* parent = nullptr);

  TKZSkinData* SkinData() const { return skin_data_.get(); }
  const std::string& SkinIDName() const { return skin_id_name_; }
  TKZGDIPPicture& Picture() { return picture_; }
  bool Stretch() const { return stretch_; }
  bool Center() const { return center_; }

  void SetSkinData(TKZSkinData* data) { skin_data_ = data; }
  void SetSkinIDName(std::string name) { skin_id_name_ = std::move(name); }
  void SetPicture(const TKZGDIPPicture& picture);
  void SetStretch(bool value);
  void SetCenter(bool value);

  // The picture of the window skin's picture element with this image's id.
  void ApplySkin(const TDataFormSkinObject* window_skin);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TSkinDataRef skin_data_;
  std::string skin_id_name_;
  TKZGDIPPicture picture_;
  bool stretch_ = false;
  bool center_ = false;
};

}  // namespace quillon::skin
