// The skinned panel (chosen border sides, a stretched background picture,
// a caption aligned both ways, a see-through mode) and the skinned image,
// whose picture can come from a skin element.
#pragma once

#include <QWidget>

#include <string>

#include "skin/gdip_picture.h"
#include "skin/skin_control.h"
#include "skin/skin_types.h"
#include "skin/sys_utils.h"

namespace quillon::skin {

enum TKZHorzAlign : int { haLeftJustify, haRightJustify, haCenter };
enum TKZVertAlign : int { vaTop, vaBottom, vaCenter };

class TKZSkinCustomPanel : public QWidget {
 public:
  // The element kind ApplySkin asks the window skin for.
  static constexpr std::string_view kSkinKind = "TDataSkinPanel";

  explicit TKZSkinCustomPanel(QWidget* parent = nullptr);

  TColor BorderColor() const { return border_color_; }
  TKZSkinData* SkinData() const { return skin_data_.get(); }
  const std::string& SkinIDName() const { return skin_id_name_; }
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
 public:
  using TKZSkinCustomPanel::TKZSkinCustomPanel;
};

class TKZSkinImage : public QWidget {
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
