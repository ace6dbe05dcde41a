// The geometry of a skinned form's frame, as plain functions over sizes,
// skins and screens: the frame's rectangles, the system buttons' places and
// their press-and-release rules, the hit test, the size limits, the
// maximized rectangle, and the frame picture with the window outline it
// gives. TKZSkinForm (skin_form.h) puts them on a window.
#pragma once

#include <QImage>
#include <QRegion>
#include <QSize>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "skin/skin_objects.h"
#include "skin/sys_utils.h"

namespace quillon::skin {

// Thickness of the frame around the client area; Top is the caption's height.
struct TFormBorderSizes {
  std::uint8_t Left = 2;
  std::uint8_t Top = 30;
  std::uint8_t Right = 3;
  std::uint8_t Bottom = 3;
  friend bool operator==(const TFormBorderSizes&, const TFormBorderSizes&) = default;
};

// Size limits; 0 is no limit.
struct TFormConstraints {
  int MaxHeight = 0;
  int MaxWidth = 0;
  int MinHeight = 0;
  int MinWidth = 0;
  friend bool operator==(const TFormConstraints&, const TFormConstraints&) = default;
};

// Which system buttons show and act (a set: or them together).
enum TKZBorderIcon : int {
  diSystemMenu = 1,
  diMinimize = 2,
  diMaximize = 4,
  diCustom = 8,
  diHelp = 16,
  diclose = 32,
};
inline constexpr int kDefaultBorderIcons = diSystemMenu | diMinimize | diMaximize | diclose;

// What a point of the window is, numbered as the Windows hit-test codes.
enum class THitCode : int {
  Transparent = -1,
  Client = 1,
  Caption = 2,
  Left = 10,
  Right = 11,
  Top = 12,
  TopLeft = 13,
  TopRight = 14,
  Bottom = 15,
  BottomLeft = 16,
  BottomRight = 17,
  Object = 19,
};
inline bool IsBorderHit(THitCode code) {
  return static_cast<int>(code) >= 10 && static_cast<int>(code) <= 17;
}
// The window edges a border hit resizes; none for any other code.
Qt::Edges HitEdges(THitCode code);

// ---- Rectangles

struct TFrameRects {
  TRect Inner;
  TRect Caption;
  TRect TopStrip;
  TRect LeftStrip;
  TRect RightStrip;
  TRect BottomStrip;
  TRect Centre;
};

// The client area, the caption and the four strips of the outline; the
// strips stop one pixel short of the window's right and bottom edges.
TFrameRects ComputeFrameRects(QSize window, const TFormBorderSizes& borders, const TDataFormSkinObject& skin);

// The system buttons, right to left: close, maximize/restore, custom,
// minimize. A button not shown has an empty rectangle.
struct TSysButtonRects {
  TRect Close;
  TRect Max;
  TRect Custom;
  TRect Min;
  // The caption ends at the leftmost button.
  int CaptionRight = 0;
};
TSysButtonRects LayoutSystemButtons(QSize window, const TFormBorderSizes& borders, int border_icons,
                                    const TDataFormSkinObject& skin, int margin_top, int margin_right);

// ---- Hit test

struct THitTestInput {
  QPoint Point;  // window coordinates
  QSize Window;
  TFormBorderSizes Borders;
  int HitWidth = 10;
  int HitHeight = 10;
  TRect Caption;  // up to the leftmost system button
  bool Minimized = false;
  bool Maximized = false;
  bool ButtonHot = false;
  bool InSizeMoveLoop = false;
  bool AdjustFormSize = true;
};
THitCode FrameHitTest(const THitTestInput& input);

// ---- Size limits and the maximized rectangle

// The form's limits after a skin is applied: a window skin other than
// "NormalWindow" raises the minima and fills unset maxima; "NormalWindow"
// takes all four of the skin's values when none is set. The minimum
// height then holds at least the caption, the bottom border and 15 pixels.
TFormConstraints ApplyConstraints(std::string_view skin_id_name, TFormConstraints constraints,
                                  const TDataFormSkinObject& skin, const TFormBorderSizes& borders);

// Where a maximized form goes: the work area (or, with `full_screen`, the
// whole) of the monitor nearest to `form`. A work area that is the whole
// primary screen loses a pixel on every side, so that a desktop panel set
// to hide itself can still be reached.
TRect MaximizeRect(const TRect& form, bool full_screen);

// ---- System buttons

enum class TSysButton { None, Close, Max, Custom, Min };

// The hot and pressed buttons of a frame, and what a release does.
class TSysButtonTracker {
 public:
  void SetRects(const TSysButtonRects& rects) { rects_ = rects; }
  const TSysButtonRects& Rects() const { return rects_; }

  // The button under `point`; none above the window's first row.
  TSysButton ButtonAt(QPoint point) const;
  TRect RectOf(TSysButton button) const;

  // Each returns true when the frame should be repainted.
  bool UpdateHot(QPoint point, bool force, bool left_button_down);
  bool Press(QPoint point, bool on_border, bool left_button_down);
  bool Track(QPoint point, bool left_button_down);
  // The button that acts (only a left release over the pressed button).
  TSysButton Release(std::optional<QPoint> point, bool left, bool left_button_down);
  // Forgets hot and pressed (shown again, minimized).
  void Clear();

  TSysButton Hot() const { return hot_; }
  TSysButton PressedButton() const { return pressed_button_; }
  bool Pressed() const { return pressed_; }

 private:
  TSysButtonRects rects_;
  TSysButton hot_ = TSysButton::None;
  TSysButton pressed_button_ = TSysButton::None;
  bool pressed_ = false;
};

// ---- Frame picture and outline

// Where a background piece goes in a window of `window` size, laid out on a
// design of dw x dh (the window skin's minimum size).
TRect PlacePiece(const TDataSkinObject& piece, QSize window, int dw, int dh);

// The frame picture, its four strips and the outline they give. Kept by the
// skinned form between rebuilds; the benchmark drives it alone.
class TFrameBuilder {
 public:
  // Composes the frame picture for `window`: magenta outside the pieces,
  // then every visible piece. Nothing when the picture already has that
  // size; true when it composed.
  bool Compose(QSize window, const TDataFormSkinObject& skin);
  // Forgets the picture, so that the next Compose composes.
  void Clear();

  // Rectangles, picture when `new_bitmap`, then the outline: the centre
  // joined with the strips' pixels that are not magenta. None when there is
  // no picture (nothing changes then).
  std::optional<QRegion> Rebuild(QSize window, const TFormBorderSizes& borders, const TDataFormSkinObject& skin,
                                 bool new_bitmap);

  const QImage& Frame() const { return frame_; }
  // The frame picture with its magenta made transparent, for painting.
  const QImage& Keyed();
  const TFrameRects& Rects() const { return rects_; }
  enum TStrip { kTop, kLeft, kRight, kBottom };
  const QImage& Strip(TStrip strip) const { return strips_[strip]; }

 private:
  void CutStrips();

  QImage frame_;
  QImage keyed_;
  QImage strips_[4];
  TFrameRects rects_;
  bool rebuilding_ = false;
};

// ---- Controls made from elements

enum class TSkinControlKind { None, Button, PageControl, WinButton, Panel, ButtonGroup, Image };
TSkinControlKind SkinControlKind(std::string_view element_kind_name);

// A button group's kind and alignment texts ("Vertical", "left", ...;
// case ignored); anything else is horizontal and centred.
enum class TSkinGroupKind { Horizontal, Vertical };
enum class TSkinGroupAlign { Left, Right, Top, Bottom, Center };
TSkinGroupKind SkinGroupKind(std::string_view text);
TSkinGroupAlign SkinGroupAlign(std::string_view text);

}  // namespace quillon::skin
