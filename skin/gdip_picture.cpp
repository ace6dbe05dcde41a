#include "skin/gdip_picture.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <climits>

namespace quillon::skin {

// ---- TKZStreamAdapter

TKZStreamAdapter::TKZStreamAdapter(QIODevice& source, OpenMode mode) {
  QByteArray copy;
  if (source.isOpen()) {
    // A stream that cannot go back gives what is left of it.
    if (!source.isSequential()) source.seek(0);
    copy = source.readAll();
  }
  setData(copy);
  open(mode);
}

TKZStreamAdapter::TKZStreamAdapter(const QByteArray& bytes, OpenMode mode) {
  setData(bytes);
  open(mode);
}

bool TKZStreamAdapter::SetSize(qint64 size) {
  if (size < 0 || size > INT_MAX) return false;
  buffer().resize(static_cast<qsizetype>(size));
  if (pos() > size) seek(size);
  return this->size() == size;
}

bool TKZStreamAdapter::CopyTo(QIODevice& target, qint64 count, TCopyTotals* totals) {
  TCopyTotals done;
  bool ok = true;
  if (count > 0) {
    QByteArray chunk(static_cast<qsizetype>(std::min(count, kCopyChunk)), Qt::Uninitialized);
    qint64 left = count;
    while (left > 0) {
      const qint64 want = std::min<qint64>(left, chunk.size());
      const qint64 got = read(chunk.data(), want);
      if (got <= 0) break;
      done.Read += got;
      left -= got;
      const qint64 put = target.write(chunk.constData(), got);
      if (put < 0) {
        ok = false;
        break;
      }
      done.Written += put;
      if (put < got) {
        ok = false;
        break;
      }
    }
  }
  if (totals) *totals = done;
  return ok;
}

// ---- TKZGDIPPicture

namespace {

struct Decoded {
  QImage image;
  bool bitmap = false;
};

Decoded Decode(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  TKZStreamAdapter stream(bytes);
  QImageReader reader(&stream);
  // The picture is drawn as it is stored: no rotation from metadata and no
  // colour conversion from an embedded profile.
  reader.setAutoTransform(false);
  // Asked before reading: the reader tells the format it detected only
  // while the device is still at the start.
  const bool bitmap = reader.format() == "bmp";
  // A side that the header claims too long is refused before decoding, and
  // checked again on the result, which some readers size differently.
  const QSize claimed = reader.size();
  if (claimed.width() > TKZGDIPPicture::kMaxSide || claimed.height() > TKZGDIPPicture::kMaxSide) return {};
  QImage image = reader.read();
  if (image.isNull() || image.width() > TKZGDIPPicture::kMaxSide || image.height() > TKZGDIPPicture::kMaxSide) {
    return {};
  }
  return {image.convertToFormat(QImage::Format_ARGB32_Premultiplied), bitmap};
}

}  // namespace

void TKZGDIPPicture::SetContent(QByteArray bytes) {
  bytes_ = std::move(bytes);
  RebuildImage();
}

bool TKZGDIPPicture::RebuildImage() {
  Decoded decoded = Decode(bytes_);
  image_ = std::move(decoded.image);
  bitmap_ = decoded.bitmap;
  keyed_ = QImage();
  empty_ = image_.isNull();
  width_ = image_.width();
  height_ = image_.height();
  return !empty_;
}

void TKZGDIPPicture::Changed() {
  if (OnChange) OnChange(*this);
}

void TKZGDIPPicture::Cleared() {
  if (OnClear) OnClear(*this);
}

void TKZGDIPPicture::Assign(const TKZGDIPPicture* source) {
  if (!source) {
    SetContent({});
    Changed();
    Cleared();
    return;
  }
  if (source == this) {
    Changed();
    return;
  }
  bytes_ = source->bytes_;
  image_ = source->image_;
  bitmap_ = source->bitmap_;
  keyed_ = QImage();
  empty_ = source->empty_;
  width_ = source->width_;
  height_ = source->height_;
  Changed();
}

void TKZGDIPPicture::Assign(const QImage& source) {
  QByteArray png;
  if (!source.isNull()) {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!source.save(&buffer, "PNG")) png.clear();
  }
  SetContent(std::move(png));
  Changed();
}

void TKZGDIPPicture::LoadFromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    SetContent({});
    return;
  }
  SetContent(file.readAll());
  Cleared();
  Changed();
}

void TKZGDIPPicture::LoadFromStream(QIODevice* stream) {
  if (!stream) return;
  ReadData(*stream);
  Changed();
}

void TKZGDIPPicture::LoadFromBytes(const QByteArray& bytes) {
  SetContent(bytes);
  Changed();
}

void TKZGDIPPicture::ReadData(QIODevice& stream) {
  if (!stream.isSequential()) stream.seek(0);
  SetContent(stream.readAll());
}

void TKZGDIPPicture::SaveToStream(QIODevice& stream) const { stream.write(bytes_); }

void TKZGDIPPicture::SetTransparentColor(TColor color) {
  transparent_color_ = color;
  keyed_ = QImage();
}

const QImage& TKZGDIPPicture::KeyedBitmap() const {
  if (keyed_.isNull() && !image_.isNull()) {
    keyed_ = image_.convertToFormat(QImage::Format_ARGB32);
    const QColor key = ColorToQColor(transparent_color_);
    if (key.isValid()) {
      const QRgb key_rgb = key.rgb() & 0xFFFFFFu;
      for (int y = 0; y < keyed_.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed_.scanLine(y));
        for (int x = 0; x < keyed_.width(); ++x) {
          if ((line[x] & 0xFFFFFFu) == key_rgb) line[x] = 0;
        }
      }
    }
  }
  return keyed_;
}

void TKZGDIPPicture::DrawBitmap(QPainter& painter, const TRect& rect, bool stretch) const {
  const QImage& image = transparent_ ? KeyedBitmap() : image_;
  if (stretch) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(ToQRect(rect), image);
    painter.restore();
  } else {
    painter.drawImage(QPoint(rect.Left, rect.Top), image);
  }
}

void TKZGDIPPicture::DrawScaled(QPainter& painter, const TRect& rect) const {
  const QRect target = ToQRect(rect);
  if (target.size() == image_.size()) {
    painter.drawImage(target.topLeft(), image_);
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(target, image_);
  painter.restore();
}

void TKZGDIPPicture::Draw(QPainter& painter, const TRect& rect) const {
  if (image_.isNull()) return;
  if (bitmap_) {
    DrawBitmap(painter, rect, false);
  } else {
    DrawScaled(painter, rect);
  }
}

void TKZGDIPPicture::DrawStretched(QPainter& painter, const TRect& rect) const {
  if (image_.isNull()) return;
  if (bitmap_) {
    DrawBitmap(painter, rect, true);
  } else {
    DrawScaled(painter, rect);
  }
}

void TKZGDIPPicture::DrawPart(QPainter& painter, const TRect& dest, const TRect& source) const {
  if (image_.isNull()) return;
  painter.drawImage(ToQRect(dest), image_, ToQRect(source));
}

}  // namespace quillon::skin
