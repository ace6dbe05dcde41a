// The picture crop editor's geometry and pixels, without a window: a picture
// shown in a fixed view that scrolls, a selection frame of one of five sizes
// over it, zoom, fit, quarter turns and the cut-out under the frame. The
// dialog (ui_edit_head_image.h) draws this state and feeds it the user's
// presses, drags and scrolls.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>
#include <string>

#include "core/mms/graphic.h"

namespace quillon {

inline constexpr int kCropViewWidth = 383;
inline constexpr int kCropViewHeight = 298;
// The dialog's and the view's colour; also what fills a turned picture's
// corners and the parts of a cut-out beyond the picture.
inline constexpr QRgb kCropBackground = 0xFFF1FAFA;
inline constexpr int kCropPreviewSize = 120;
// "放大" stops here: each press would otherwise allocate a picture a fifth
// larger, without end.
inline constexpr int kCropMaxSide = 8192;
inline constexpr std::int64_t kCropMaxPixels = 50'000'000;
// Files whose decoded picture would take more than this are not loaded.
inline constexpr int kCropReadLimitMB = 160;

struct TCropSize {
  const char* Text;
  int Width;
  int Height;
};
inline constexpr TCropSize kCropSizes[] = {
    {"80x80", 80, 80}, {"100x100", 100, 100}, {"128×128", 128, 128}, {"176×220", 176, 220}, {"240×320", 240, 320},
};
inline constexpr int kDefaultCropSize = 1;

// The picture of a file, by its lower-cased extension (".gif", ".jpg" or
// ".jpeg", ".png", ".bmp"), drawn opaque over white in 32 bits. A null
// image for another extension, a file that cannot be read, is cut short or
// is too large (a side past kCropMaxSide, or more than kCropReadLimitMB of
// pixels). Safe on any thread.
QImage ReadCropPicture(const std::string& file);

// `source` turned by `degrees` in 16.16 fixed point, nearest neighbour: the
// result is (W|c| + H|s|) >> 16 by (W|s| + H|c|) >> 16, filled with
// `background` where no source pixel lands. Pixels are taken at their
// centres, so -90 is an exact clockwise quarter turn.
QImage RotateBitmap(const QImage& source, double degrees, QRgb background);

// The cut-out as a picture the MMS content model takes
// (TFramePicture::SetEditedBitmap): an opaque bitmap of the same pixels.
TGraphic GraphicFromCutOut(const QImage& cut_out);

class THeadImageCrop {
 public:
  THeadImageCrop();

  // Reads the file (ReadCropPicture) and shows it: SetPicture.
  void LoadFile(const std::string& file);
  // The picture read from `file` becomes the base and the shown picture,
  // the angle 0; picture and frame are centred.
  void SetPicture(QImage picture, const std::string& file);
  // "图片编辑", or "图片编辑-<file name>" once a file is loaded.
  std::string Caption() const;

  // "放大" (1.1) and "缩小" (0.9): the base picture at the current angle,
  // scaled to trunc(factor x) the size shown. False, and nothing changes,
  // when there is no picture or the new size would be empty or past the
  // limits.
  bool Zoom(double factor);
  // "自适应": alternately to the frame's height and its width.
  void Fit();
  // "旋转": a quarter turn clockwise.
  void Rotate();
  // "原图": the base picture as loaded, unturned.
  void Original();
  // The frame size of kCropSizes[index].
  void SetSizeIndex(int index);

  // Dragging the frame: the pointer's place inside the frame, then its
  // places in the view; the cut-out follows at the end.
  void BeginDrag(QPoint in_frame);
  void DragTo(QPoint in_view);
  void EndDrag();
  bool Dragging() const { return dragging_; }

  // The view scrolled to these positions (clamped to the ranges): the
  // frame keeps its place in the view and cuts anew.
  void ScrollTo(int horizontal, int vertical);

  const QImage& Base() const { return base_; }
  const QImage& Shown() const { return shown_; }
  int Angle() const { return angle_; }
  int SizeIndex() const { return size_index_; }
  // Where the shown picture's top left corner is in the view.
  QPoint PictureOrigin() const;
  QPoint ScrollPosition() const { return scroll_; }
  // The largest scroll positions (0 along an axis the picture fits).
  QPoint ScrollMaximum() const;
  // The frame in view coordinates.
  QRect Selection() const { return frame_; }
  // What lies under the frame, of the frame's size; null without a picture.
  const QImage& CutOut() const { return cut_out_; }

 private:
  void CentrePicture();
  void UpdateSelection(bool centre);
  // The base picture at the current angle (kept until the angle changes).
  const QImage& TurnedBase();
  void ShowScaled(int width, int height);

  QImage base_;
  QImage shown_;
  std::optional<QImage> turned_base_;
  int turned_angle_ = 0;
  std::string file_name_;
  int angle_ = 0;
  bool fit_height_next_ = true;
  int size_index_ = kDefaultCropSize;
  QPoint scroll_;
  QPoint remembered_;  // the frame's top left as last placed, before clamping
  QRect frame_;
  bool dragging_ = false;
  QPoint drag_offset_;
  QImage cut_out_;
};

}  // namespace quillon
