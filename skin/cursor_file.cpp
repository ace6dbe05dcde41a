#include "skin/cursor_file.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace quillon::skin {

namespace {

constexpr int kDirectoryHeader = 6;
constexpr int kDirectoryEntry = 16;

int Word(const QByteArray& bytes, int at) {
  return static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

}  // namespace

std::optional<TCursorFile> ReadCursorFile(const QByteArray& bytes) {
  // The directory: reserved 0, type 2 (a cursor; 1 is an icon), the count,
  // then one entry per picture whose "planes" and "bit count" words hold
  // the hot spot's x and y.
  if (bytes.size() < kDirectoryHeader + kDirectoryEntry) return std::nullopt;
  if (Word(bytes, 0) != 0 || Word(bytes, 2) != 2 || Word(bytes, 4) < 1) return std::nullopt;
  const QPoint hot_spot(Word(bytes, kDirectoryHeader + 4), Word(bytes, kDirectoryHeader + 6));

  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "cur");
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  TCursorFile cursor;
  cursor.HotSpot = QPoint(std::clamp(hot_spot.x(), 0, image.width() - 1), std::clamp(hot_spot.y(), 0, image.height() - 1));
  cursor.Image = std::move(image);
  return cursor;
}

}  // namespace quillon::skin
