#include "skin/gdip_picture.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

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

std::uint32_t Unsigned(const QByteArray& b, qsizetype at, int width) {
  std::uint32_t value = 0;
  for (int i = width; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(b[at + i]);
  return value;
}

struct BitmapHeader {
  QSize size;              // as the header gives it
  std::uint64_t needs = 0;  // the bytes the file must have
};

// What a bitmap's header says: its size, and how many bytes the file holds
// when its pixels are all there (the last row's padding may be left out).
// Nullopt for a header this cannot read; the decoder then judges alone.
std::optional<BitmapHeader> ReadBitmapHeader(const QByteArray& b) {
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  const std::uint64_t data_at = Unsigned(b, 10, 4);
  const std::uint32_t header = Unsigned(b, 14, 4);
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = 0, image_size = 0;
  if (header == 12) {
    width = Unsigned(b, 18, 2);
    height = Unsigned(b, 20, 2);
    bits = Unsigned(b, 24, 2);
  } else if (header >= 40 && b.size() >= 54) {
    width = static_cast<std::int32_t>(Unsigned(b, 18, 4));
    height = static_cast<std::int32_t>(Unsigned(b, 22, 4));
    bits = Unsigned(b, 28, 2);
    compression = Unsigned(b, 30, 4);
    image_size = Unsigned(b, 34, 4);
  } else {
    return std::nullopt;
  }
  height = height < 0 ? -height : height;
  if (width <= 0 || height == 0 || width > TKZGDIPPicture::kMaxSide || height > TKZGDIPPicture::kMaxSide) {
    return std::nullopt;
  }
  BitmapHeader out;
  out.size = QSize(static_cast<int>(width), static_cast<int>(height));
  constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
  if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
    const std::uint64_t row_bits = static_cast<std::uint64_t>(width) * bits;
    const std::uint64_t stride = (row_bits + 31) / 32 * 4;
    out.needs = data_at + stride * static_cast<std::uint64_t>(height - 1) + (row_bits + 7) / 8;
  } else {
    // Run lengths and embedded pictures: the header's data size.
    out.needs = data_at + std::max<std::uint32_t>(image_size, 1);
  }
  return out;
}

// Whether a chunk of a PNG claims more bytes than follow it. libpng sets
// aside what a chunk's length says before it reads the chunk, up to 2 GiB
// for a text chunk, and only then finds the bytes missing; a chunk after
// the pixels still fails the whole picture. The chunks are walked as libpng
// reads them, up to the end chunk.
bool PngChunkRunsPastEnd(const QByteArray& b) {
  const std::uint64_t size = static_cast<std::uint64_t>(b.size());
  for (std::uint64_t at = 8; at + 8 <= size;) {
    const auto big_endian = [&](std::uint64_t from) {
      std::uint32_t value = 0;
      for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(b[static_cast<qsizetype>(from) + i]);
      return value;
    };
    const std::uint64_t length = big_endian(at);
    if (at + 12 + length > size) return true;
    if (b.mid(static_cast<qsizetype>(at + 4), 4) == "IEND") return false;
    at += 12 + length;
  }
  return false;
}

Decoded Decode(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  TKZStreamAdapter stream(bytes);
  QImageReader reader(&stream);
  // The picture is drawn as it is stored: no rotation from metadata and no
  // colour conversion from an embedded profile.
  reader.setAutoTransform(false);
  // Asked before reading: the reader tells the format it detected only
  // while the device is still at the start.
  const QByteArray format = reader.format();
  const bool bitmap = format == "bmp";
  if (format == "png" && PngChunkRunsPastEnd(bytes)) return {};
  // A side that the header claims too long is refused before decoding, and
  // checked again on the result, which some readers size differently.
  const QSize claimed = reader.size();
  if (claimed.width() > TKZGDIPPicture::kMaxSide || claimed.height() > TKZGDIPPicture::kMaxSide) return {};
  // A cut-off bitmap decodes without complaint, its missing rows made up:
  // it is refused like any other damaged picture.
  const std::optional<BitmapHeader> header = bitmap ? ReadBitmapHeader(bytes) : std::nullopt;
  if (header && static_cast<std::uint64_t>(bytes.size()) < header->needs) return {};
  QImage image;
  if (!reader.read(&image) || image.isNull() || image.width() > TKZGDIPPicture::kMaxSide ||
      image.height() > TKZGDIPPicture::kMaxSide || (header && image.size() != header->size)) {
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
