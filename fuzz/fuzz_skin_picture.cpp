// A skin picture read from bytes, as a skin file's pictures are: whatever
// the bytes hold, the picture is either empty with size 0 x 0 or holds an
// image of its size, and every way of drawing it stays inside its canvas.
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "fuzz_support.h"
#include "skin/gdip_picture.h"

using namespace quillon;
using namespace quillon::skin;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A picture that claims a huge size is refused before it is allocated.
  QImageReader::setAllocationLimit(8);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TKZGDIPPicture picture;
  int changes = 0;
  picture.OnChange = [&](TKZGDIPPicture&) { ++changes; };
  picture.LoadFromBytes(bytes);
  FUZZ_CHECK(changes == 1);
  FUZZ_CHECK(picture.Data() == bytes);
  FUZZ_CHECK(picture.Empty() == picture.Image().isNull());
  if (picture.Empty()) {
    FUZZ_CHECK(picture.Width() == 0 && picture.Height() == 0);
  } else {
    FUZZ_CHECK(picture.Width() == picture.Image().width() && picture.Height() == picture.Image().height());
  }

  QImage canvas(24, 16, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    picture.Draw(painter, {0, 0, 24, 16});
    picture.DrawStretched(painter, {2, 2, 10, 9});
    picture.DrawPart(painter, {0, 0, 8, 8}, {1, 1, 5, 7});
    picture.SetTransparent(true);
    picture.Draw(painter, {3, 3, 20, 12});
    picture.DrawStretched(painter, {0, 0, 24, 16});
  }

  // Stored and read back, the bytes and the answer are the same.
  QBuffer stored;
  stored.open(QIODevice::ReadWrite);
  picture.WriteData(stored);
  TKZGDIPPicture copy;
  copy.ReadData(stored);
  FUZZ_CHECK(copy.Data() == bytes);
  FUZZ_CHECK(copy.Empty() == picture.Empty());
  return 0;
}
