// The picture of every skin element: it keeps the encoded bytes it was
// given (PNG, JPEG, BMP or anything else Qt's image readers take) and draws
// them, blended where the picture has an alpha channel.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

#include "skin/skin_types.h"

class QIODevice;
class QPainter;

namespace quillon::skin {

// What the image reader reads: a private copy of the bytes, positioned at
// the start after construction, that the copy's owner may change freely.
class TKZStreamAdapter : public QBuffer {
 public:
  // Copies `source` from its first byte to its end (its position is left
  // at the end) and opens the copy. Read-only unless asked otherwise: a
  // writable copy grows to any position it is sent to, so a picture that
  // names an offset far past its end would make the reader allocate it.
  explicit TKZStreamAdapter(QIODevice& source, OpenMode mode = QIODevice::ReadOnly);
  explicit TKZStreamAdapter(const QByteArray& bytes, OpenMode mode = QIODevice::ReadOnly);

  // Cuts or extends the copy; true when it then has exactly that size.
  bool SetSize(qint64 size);

  struct TCopyTotals {
    qint64 Read = 0;
    qint64 Written = 0;
  };
  static constexpr qint64 kCopyChunk = 1 << 20;
  // Copies up to `count` bytes from the current position to `target`, at
  // most kCopyChunk bytes per write. Fails when the target refuses a write
  // or takes fewer bytes than it was offered; the totals tell how far it got.
  bool CopyTo(QIODevice& target, qint64 count, TCopyTotals* totals = nullptr);
};

class TKZGDIPPicture {
 public:
  using TNotifyEvent = std::function<void(TKZGDIPPicture& sender)>;

  // The longest side a picture may have. Qt's raster engine steps through a
  // scaled picture in 16.16 fixed point, which overflows once a side of more
  // than 32767 pixels is drawn into a few (a BMP 262160 pixels wide made it
  // read far outside the image). Interface pictures stay far below this.
  static constexpr int kMaxSide = 16384;

  TKZGDIPPicture() = default;
  TKZGDIPPicture(const TKZGDIPPicture&) = delete;
  TKZGDIPPicture& operator=(const TKZGDIPPicture&) = delete;

  // The change notification, and the one that tells a picture was emptied
  // or replaced by a file's.
  TNotifyEvent OnChange;
  TNotifyEvent OnClear;

  // No source empties the picture (change, then clear). Another picture
  // gives its bytes (change).
  void Assign(const TKZGDIPPicture* source);
  // Any other image: the picture becomes its PNG encoding (change).
  void Assign(const QImage& source);

  // BMP content at its own size at the rectangle's top-left corner, with
  // the transparent colour keyed out when Transparent is set; any other
  // content scaled into the rectangle.
  void Draw(QPainter& painter, const TRect& rect) const;
  // As Draw, but BMP content is scaled into the rectangle too.
  void DrawStretched(QPainter& painter, const TRect& rect) const;
  // The source rectangle of the image (pixels) into the destination.
  void DrawPart(QPainter& painter, const TRect& dest, const TRect& source) const;

  // True when there is no picture to draw.
  bool Empty() const { return empty_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // A picture's size is that of its content; these change nothing.
  void SetWidth(int /*width*/) {}
  void SetHeight(int /*height*/) {}

  // The bytes become the file's (clear, then change). A file that cannot
  // be read leaves the picture empty and raises nothing.
  void LoadFromFile(const QString& path);
  // The bytes become the whole content of the stream (change); none does
  // nothing.
  void LoadFromStream(QIODevice* stream);
  void LoadFromBytes(const QByteArray& bytes);
  // Writes the bytes unchanged.
  void SaveToStream(QIODevice& stream) const;

  // The picture's part of a stored form: the bytes, without notifications.
  void ReadData(QIODevice& stream);
  void WriteData(QIODevice& stream) const { SaveToStream(stream); }

  // Decodes the bytes; false when there are none or they hold no image.
  bool RebuildImage();

  bool Transparent() const { return transparent_; }
  void SetTransparent(bool transparent) { transparent_ = transparent; }
  TColor TransparentColor() const { return transparent_color_; }
  void SetTransparentColor(TColor color);

  const QByteArray& Data() const { return bytes_; }
  // The decoded image (null when empty) and whether it came from a BMP.
  const QImage& Image() const { return image_; }
  bool IsBitmap() const { return bitmap_; }

 private:
  // New bytes: decodes them and sets the empty flag and size from the result.
  void SetContent(QByteArray bytes);
  void Changed();
  void Cleared();
  // The BMP image with the transparent colour keyed out, made once.
  const QImage& KeyedBitmap() const;
  void DrawBitmap(QPainter& painter, const TRect& rect, bool stretch) const;
  void DrawScaled(QPainter& painter, const TRect& rect) const;

  QByteArray bytes_;
  QImage image_;
  bool bitmap_ = false;
  bool empty_ = true;
  int width_ = 0;
  int height_ = 0;
  bool transparent_ = false;
  TColor transparent_color_ = clFuchsia;
  mutable QImage keyed_;
};

}  // namespace quillon::skin
