// A cursor file (".cur") read from its bytes: the picture through Qt's icon
// reader, the hot spot from the file's own directory entry, which Qt's
// reader does not hand out.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>

#include <optional>

namespace quillon::skin {

struct TCursorFile {
  QImage Image;
  QPoint HotSpot;
};

// The first picture of the file and its hot spot (kept inside the picture).
// None for anything that is not a readable cursor file: an icon, an
// animated cursor, a damaged or empty file.
std::optional<TCursorFile> ReadCursorFile(const QByteArray& bytes);

}  // namespace quillon::skin
