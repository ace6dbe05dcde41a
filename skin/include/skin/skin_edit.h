// The skinned single-line edit and the rich edit: no frame of the style's
// own, a one-pixel border in the skin's border colour, elliptic corners for
// the edit, and a see-through mode over the parent.
#pragma once

#include <QLineEdit>
#include <QTextEdit>

#include "skin/skin_control.h"
#include "skin/skin_types.h"

namespace quillon::skin {

enum TKZAlignText : int { taLeftJustify, taRightJustify, taCenter };

// The edit's height for a font of height `font_height` on a desktop whose
// system font is `system_font_height` high and whose window borders are
// `border_height` high: four borders, the font, a quarter of the smaller
// font, and two.
int SkinEditHeight(int font_height, int system_font_height, int border_height = 1);

class TKZSkinEdit : public QLineEdit {
 public:
  explicit TKZSkinEdit(QWidget* parent = nullptr);

  TKZSkinData* SkinData() const { return skin_data_.get(); }
  int RoundX() const { return round_x_; }
  int RoundY() const { return round_y_; }
  TColor BorderColor() const { return border_color_; }
  bool BorderVisible() const { return border_visible_; }
  TKZAlignText AlignText() const { return align_text_; }
  bool Transparent() const { return transparent_; }

  void SetSkinData(TKZSkinData* data) { skin_data_ = data; }
  // The three below rebuild the corner mask and repaint.
  void SetRoundX(int value);
  void SetRoundY(int value);
  void SetBorderColor(TColor value);
  void SetBorderVisible(bool value);
  void SetAlignText(TKZAlignText value);
  // A see-through edit paints no background: its parent shows beneath.
  void SetTransparent(bool value);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The text rectangle (4, 4, width - 5, height + 1), as margins.
  void SetTextRect();
  // The widget's mask: the client rectangle with the elliptic corners.
  void UpdateRegion();
  void ForceHeight();
  void ApplyBackground();

  TSkinDataRef skin_data_;
  int round_x_ = 0;
  int round_y_ = 0;
  TColor border_color_ = 13871990;
  bool border_visible_ = true;
  TKZAlignText align_text_ = taLeftJustify;
  bool transparent_ = false;
};

// Holds plain text: the windows that use it add lines.
class TKZSkinRichEdit : public QTextEdit {
 public:
  explicit TKZSkinRichEdit(QWidget* parent = nullptr);

  TKZSkinData* SkinData() const { return skin_data_.get(); }
  TColor BorderColor() const { return border_color_; }
  bool BorderVisible() const { return border_visible_; }
  bool Transparent() const { return transparent_; }
  // The colour its text area is filled with, and its frame's colour when
  // the border is hidden.
  TColor Color() const { return color_; }

  void SetSkinData(TKZSkinData* data) { skin_data_ = data; }
  void SetBorderColor(TColor value);
  void SetBorderVisible(bool value);
  void SetTransparent(bool value);
  void SetColor(TColor value);

  // The colour the frame is drawn in now.
  TColor FrameColor() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void ApplyBackground();

  TSkinDataRef skin_data_;
  TColor border_color_ = 13871990;
  bool border_visible_ = true;
  bool transparent_ = false;
  TColor color_ = clWindow;
};

}  // namespace quillon::skin
