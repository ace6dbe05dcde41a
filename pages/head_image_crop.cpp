/*
 * Loads a picture into a head-image crop editor, lets the user scale it, turn it by quarter turns
 * and scroll it in a fixed view, and cuts out the part under a fixed-size frame. ReadCropPicture
 * checks the suffix, the file's and the picture's sizes and a JPEG's completeness before decoding,
 * and flattens any alpha onto white. THeadImageCrop keeps base_ as loaded, shown_ as currently
 * turned and scaled, a cached turned copy of base_, the scroll and the frame. Each step that
 * changes shown_ recentres the scroll, and each step that moves the view or frame ends in
 * UpdateSelection, which clamps the frame and cuts cut_out_ anew.
 */
#include "pages/head_image_crop.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace quillon {
namespace {

// The format comes from the suffix alone, in any case; an unknown suffix gives an empty format,
// which ReadCropPicture refuses.
QByteArray FormatOfFile(const std::string& file) {
  const QString suffix = QFileInfo(QString::fromStdString(file)).suffix().toLower();
  if (suffix == "gif") return "gif";
  if (suffix == "jpg" || suffix == "jpeg") return "jpeg";
  if (suffix == "png") return "png";
  if (suffix == "bmp") return "bmp";
  return {};
}

}  // namespace

QImage ReadCropPicture(const std::string& file) {
  const QByteArray format = FormatOfFile(file);
  if (format.isEmpty()) return {};
  QFile in(QString::fromStdString(file));
  // The file's size is checked before anything is read, so an oversized file is never loaded into
  // memory.
  if (!in.open(QIODevice::ReadOnly) || in.size() > qint64{kCropReadLimitMB} * 1024 * 1024) return {};
  QByteArray bytes = in.readAll();
  const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // A JPEG is refused unless JpegRunsToItsEnd accepts its bytes; this is how a cut-short JPEG
  // loads as no picture.
  if (format == "jpeg" && !JpegRunsToItsEnd(view)) return {};
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  // With detection off, a file whose contents are not in its suffix's format fails to read instead
  // of loading as another format.
  reader.setAutoDetectImageFormat(false);
  // The header's size is checked before anything is allocated for it: the
  // editor holds no picture longer than its side limit (a GIF's logical
  // screen may be far taller than its one small image).
  const auto fits = [](QSize size) {
    // Both sides must be within the side limit, and the decoded 32-bit pixels (4 bytes each)
    // within the same byte limit as the file.
    return size.width() <= kCropMaxSide && size.height() <= kCropMaxSide &&
           qint64{size.width()} * size.height() * 4 <= qint64{kCropReadLimitMB} * 1024 * 1024;
  };
  const QSize size = reader.size();
  // An invalid size means the header gave none; the picture is then checked only after it is read.
  if (size.isValid() && !fits(size)) return {};
  QImage picture;
  if (!reader.read(&picture) || picture.isNull() || !fits(picture.size())) return {};
  // The pixels are taken as they are, without colour management (a PNG's
  // gamma would shift them); untagged, a turned or scaled copy compares
  // equal to its source.
  picture.setColorSpace(QColorSpace());
  // A picture with alpha is drawn over white, so transparent parts come out white and not black.
  if (!picture.hasAlphaChannel()) return picture.convertToFormat(QImage::Format_RGB32);
  QImage opaque(picture.size(), QImage::Format_RGB32);
  opaque.fill(Qt::white);
  QPainter painter(&opaque);
  painter.drawImage(0, 0, picture);
  return opaque;
}

// Normalises the angle to (-180, 180] and keeps sine and cosine as truncated 16.16 fixed point, so
// a quarter turn is exact: -90 gives s = 65536 and c = 0, and a 3 x 2 picture gives rw = 2, rh =
// 3. Each output pixel is mapped back into the source; one that falls outside keeps the
// background.
QImage RotateBitmap(const QImage& source, double degrees, QRgb background) {
  if (source.isNull()) return {};
  double a = std::fmod(degrees, 360.0);
  if (a <= -180.0) a += 360.0;
  if (a > 180.0) a -= 360.0;
  const double t = -a * std::numbers::pi / 180.0;
  const std::int64_t s = static_cast<std::int64_t>(std::trunc(std::sin(t) * 65536.0));
  const std::int64_t c = static_cast<std::int64_t>(std::trunc(std::cos(t) * 65536.0));
  const std::int64_t w = source.width(), h = source.height();
  const std::int64_t rw = (w * std::abs(c) + h * std::abs(s)) >> 16;
  const std::int64_t rh = (w * std::abs(s) + h * std::abs(c)) >> 16;
  if (rw <= 0 || rh <= 0) return {};
  const QImage src = source.convertToFormat(QImage::Format_RGB32);
  QImage out(static_cast<int>(rw), static_cast<int>(rh), QImage::Format_RGB32);
  if (out.isNull()) return {};
  out.fill(background);
  // Coordinates are doubled so that the centres (W / 2, H / 2) and the
  // pixels' own centres are whole numbers; y points up around the centre.
  for (std::int64_t j = 0; j < rh; ++j) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(j)));
    const std::int64_t y2 = rh - 2 * j - 1;
    std::int64_t x2 = 1 - rw;
    std::int64_t sx = c * x2 - s * y2, sy = s * x2 + c * y2;
    // Moving one pixel right adds 2 to the doubled x, so the source point steps by 2c and 2s.
    // Traced for 3 x 2 at -90: at i = 0, j = 0, x2 = -1 and y2 = 2, so sx >> 16 = -2 and sy >> 16
    // = -1; col = (-2 + 3) >> 1 = 0 and line = (2 + 1) >> 1 = 1, the bottom-left pixel.
    for (std::int64_t i = 0; i < rw; ++i, sx += 2 * c, sy += 2 * s) {
      const std::int64_t col = ((sx >> 16) + w) >> 1;
      const std::int64_t line = (h - (sy >> 16)) >> 1;
      if (col < 0 || col >= w || line < 0 || line >= h) continue;
      row[i] = reinterpret_cast<const QRgb*>(src.constScanLine(static_cast<int>(line)))[col];
    }
  }
  return out;
}

TGraphic GraphicFromCutOut(const QImage& cut_out) {
  TGraphic graphic;
  if (cut_out.isNull()) return graphic;
  const QImage pixels = cut_out.convertToFormat(QImage::Format_RGB32);
  graphic.Class = TGraphicClass::Bitmap;
  graphic.Width = pixels.width();
  graphic.Height = pixels.height();
  graphic.Pixels.resize(static_cast<std::size_t>(graphic.Width) * static_cast<std::size_t>(graphic.Height));
  for (int y = 0; y < graphic.Height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    std::uint32_t* dst = graphic.Pixels.data() + static_cast<std::size_t>(y) * graphic.Width;
    // Alpha is forced to opaque whatever the image held; a null cut-out gives the default, empty
    // graphic.
    for (int x = 0; x < graphic.Width; ++x) dst[x] = 0xFF000000u | (row[x] & 0xFFFFFFu);
  }
  return graphic;
}

THeadImageCrop::THeadImageCrop() { UpdateSelection(true); }

void THeadImageCrop::LoadFile(const std::string& file) { SetPicture(ReadCropPicture(file), file); }

// CentrePicture sets the scroll first because centring the frame over the picture reads
// PictureOrigin, which depends on that scroll.
void THeadImageCrop::SetPicture(QImage picture, const std::string& file) {
  angle_ = 0;
  base_ = picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_RGB32);
  shown_ = base_;
  turned_base_.reset();
  file_name_ = QFileInfo(QString::fromStdString(file)).fileName().toStdString();
  CentrePicture();
  UpdateSelection(true);
}

std::string THeadImageCrop::Caption() const {
  return file_name_.empty() ? std::string("图片编辑") : "图片编辑-" + file_name_;
}

// The new size is shown_'s size times the factor, truncated (1000 wide gives 1100, 1210, 1331 over
// three presses). Pixels are taken from the turned base each time, so repeated zooms do not
// resample an earlier result. A size past a limit leaves everything unchanged and returns false.
bool THeadImageCrop::Zoom(double factor) {
  if (shown_.isNull()) return false;
  const auto width = static_cast<std::int64_t>(std::trunc(factor * shown_.width()));
  const auto height = static_cast<std::int64_t>(std::trunc(factor * shown_.height()));
  if (width < 1 || height < 1 || width > kCropMaxSide || height > kCropMaxSide || width * height > kCropMaxPixels) {
    return false;
  }
  ShowScaled(static_cast<int>(width), static_cast<int>(height));
  CentrePicture();
  return true;
}

void THeadImageCrop::Fit() {
  if (shown_.isNull()) return;
  const TCropSize& size = kCropSizes[size_index_];
  std::int64_t width, height;
  // Fit alternates between the frame's height and width, and the turn flips even when the size is
  // refused. A 1000 x 800 picture with a 240 x 320 frame becomes 400 x 320 first, then 240 x 192.
  if (fit_height_next_) {
    height = size.Height;
    width = static_cast<std::int64_t>(std::trunc(double(shown_.width()) / shown_.height() * size.Height));
  } else {
    width = size.Width;
    height = static_cast<std::int64_t>(std::trunc(double(shown_.height()) / shown_.width() * size.Width));
  }
  fit_height_next_ = !fit_height_next_;
  if (width < 1 || height < 1 || width > kCropMaxSide || height > kCropMaxSide || width * height > kCropMaxPixels) {
    return;
  }
  ShowScaled(static_cast<int>(width), static_cast<int>(height));
  CentrePicture();
  UpdateSelection(true);
}

// Turns shown_ itself a quarter turn clockwise, which loses no pixels; angle_ stays in (-360, 0]
// for TurnedBase to use at the next zoom or fit.
void THeadImageCrop::Rotate() {
  if (shown_.isNull()) return;
  shown_ = RotateBitmap(shown_, -90, kCropBackground);
  angle_ -= 90;
  if (angle_ <= -360) angle_ += 360;
  CentrePicture();
}

void THeadImageCrop::Original() {
  if (base_.isNull()) return;
  shown_ = base_;
  angle_ = 0;
  CentrePicture();
}

void THeadImageCrop::SetSizeIndex(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kCropSizes))) return;
  size_index_ = index;
  UpdateSelection(false);
}

void THeadImageCrop::BeginDrag(QPoint in_frame) {
  dragging_ = true;
  drag_offset_ = in_frame;
}

// While dragging, the frame follows the pointer unclamped and the cut-out is not remade; EndDrag
// clamps it and cuts.
void THeadImageCrop::DragTo(QPoint in_view) {
  if (!dragging_) return;
  remembered_ = in_view - drag_offset_;
  frame_.moveTopLeft(remembered_);
}

void THeadImageCrop::EndDrag() {
  if (!dragging_) return;
  dragging_ = false;
  UpdateSelection(false);
}

void THeadImageCrop::ScrollTo(int horizontal, int vertical) {
  const QPoint most = ScrollMaximum();
  // Scrolling is clamped to [0, ScrollMaximum()] on each axis, so a picture no larger than the
  // view never scrolls.
  scroll_ = {std::clamp(horizontal, 0, most.x()), std::clamp(vertical, 0, most.y())};
  UpdateSelection(false);
}

QPoint THeadImageCrop::PictureOrigin() const {
  // On an axis where the picture is smaller than the view, it is centred and the scroll is
  // ignored.
  const int x = shown_.width() < kCropViewWidth ? (kCropViewWidth - shown_.width()) / 2 : -scroll_.x();
  const int y = shown_.height() < kCropViewHeight ? (kCropViewHeight - shown_.height()) / 2 : -scroll_.y();
  return {x, y};
}

QPoint THeadImageCrop::ScrollMaximum() const {
  return {std::max(0, shown_.width() - kCropViewWidth), std::max(0, shown_.height() - kCropViewHeight)};
}

void THeadImageCrop::CentrePicture() {
  scroll_ = {};
  const QPoint most = ScrollMaximum();
  // A 1000-wide picture has a maximum scroll of 617, so it is centred at 308.
  scroll_ = {most.x() / 2, most.y() / 2};
  UpdateSelection(false);
}

void THeadImageCrop::UpdateSelection(bool centre) {
  const TCropSize& size = kCropSizes[size_index_];
  if (centre) {
    const QPoint origin = PictureOrigin();
    // Places the frame's centre over the picture's centre, whether the picture is scrolled or
    // centred in the view.
    remembered_ = {origin.x() - (size.Width - shown_.width()) / 2, origin.y() - (size.Height - shown_.height()) / 2};
  }
  // The view's far edges win over its near ones: a frame taller than the
  // view hangs over its top.
  int left = std::min(std::max(remembered_.x(), 0), kCropViewWidth - size.Width);
  // min is applied after max, so a frame larger than the view ends above or left of it (a 320-high
  // frame gets top -22).
  int top = std::min(std::max(remembered_.y(), 0), kCropViewHeight - size.Height);
  frame_ = QRect(left, top, size.Width, size.Height);

  if (shown_.isNull()) {
    cut_out_ = QImage();
    return;
  }
  const QPoint origin = PictureOrigin();
  const QRect wanted = frame_.translated(-origin);
  QImage cut(size.Width, size.Height, QImage::Format_RGB32);
  cut.fill(kCropBackground);
  // Only the part of the frame over the picture is copied, row by row; the rest keeps the
  // background, and a frame wholly off the picture gives an all-background cut-out.
  const QRect inside = wanted & shown_.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(shown_.constScanLine(y)) + inside.left();
    auto* to = reinterpret_cast<QRgb*>(cut.scanLine(y - wanted.top())) + (inside.left() - wanted.left());
    std::memcpy(to, from, static_cast<std::size_t>(inside.width()) * sizeof(QRgb));
  }
  cut_out_ = std::move(cut);
}

const QImage& THeadImageCrop::TurnedBase() {
  if (angle_ == 0) return base_;
  // The turned base is cached per angle; angle 0 returns base_ itself without a copy.
  if (!turned_base_ || turned_angle_ != angle_) {
    turned_base_ = RotateBitmap(base_, angle_, kCropBackground);
    turned_angle_ = angle_;
  }
  return *turned_base_;
}

void THeadImageCrop::ShowScaled(int width, int height) {
  const QImage& source = TurnedBase();
  shown_ = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
               .convertToFormat(QImage::Format_RGB32);
}

}  // namespace quillon
