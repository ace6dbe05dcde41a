// The frame case: composing a skinned form's frame picture and its outline
// at 50 sizes from 800 x 600 to 1920 x 1080, against Qt doing the plain
// work on the same sizes and pieces in the same run: QPainter::drawImage of
// every piece into a QImage, and QRegion(QBitmap::fromImage(...)) of each
// strip's mask. Goal: the median of the interleaved runs (each every size
// once) at most twice Qt's.
#include "frame_case.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "skin/form_frame.h"
#include "support/bench_support.h"

namespace quillon::skin::bench_frame {

namespace {

constexpr double kGoalRatio = 2.0;
constexpr int kSizes = 50;
// Pixels of this magenta key colour lie outside the form's outline. The Qt side fills its frame
// with it, and strips are masked on it, so pixels that no piece covers drop out of the region.
const QRgb kKey = qRgb(255, 0, 255);

// Vertical gradient: each row is one colour, blended from `from` at row 0 to `to` at the last row
// with t = y / (h - 1). For h = 600, row 599 gives t = 1, which is `to` exactly. When h is 1, t is
// 0, so the division is never by zero.
QImage Gradient(int w, int h, QColor from, QColor to) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const double t = h > 1 ? static_cast<double>(y) / (h - 1) : 0;
    const QRgb c = qRgb(from.red() + (to.red() - from.red()) * t, from.green() + (to.green() - from.green()) * t,
                        from.blue() + (to.blue() - from.blue()) * t);
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = c;
  }
  return image;
}

// The caption band: rounded top corners, the key colour outside them.
QImage Caption(int w, int h) {
  QImage image = Gradient(w, h, QColor(0x38, 0x68, 0xB8), QColor(0x20, 0x50, 0xA0));
  // A corner pixel is keyed when its squared distance from (8, 8) exceeds 64, that is, outside a
  // circle of radius 8. For example, (0, 0) gives 128 and is keyed, while (4, 4) gives 32 and is
  // kept. The right corner mirrors this through w - 1 - x.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int dx = 8 - x;
      const int dy = 8 - y;
      if (dx * dx + dy * dy > 64) {
        image.setPixel(x, y, kKey);
        image.setPixel(w - 1 - x, y, kKey);
      }
    }
  }
  return image;
}

// One background picture, laid out on the 800 x 600 minimum form, with its anchor flags and
// whether it is scaled into its rectangle.
struct Piece {
  QImage image;
  int left, top, width, height, anchors;
  bool stretch;
};

}  // namespace

bool Run(int runs, bench::Verdicts& verdicts) {
  // QBitmap is a pixmap: it needs a GUI application, offscreen here.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static, because QGuiApplication keeps argc and argv by reference for its whole lifetime.
  static int argc = 1;
  static char name[] = "bench_skin";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QGuiApplication> app;
  // An application that already exists is reused. Only one made here is owned by `app` and
  // destroyed when Run returns.
  if (!QGuiApplication::instance()) app = std::make_unique<QGuiApplication>(argc, argv);
  // A body anchored on all sides, the caption band, 4-pixel left, right and bottom borders, and an
  // unanchored 120 x 40 picture drawn at its own size.
  std::vector<Piece> pieces{
      {Gradient(800, 600, QColor(0xF4, 0xF6, 0xFA), QColor(0xC8, 0xD4, 0xE8)), 0, 0, 800, 600,
       akLeft | akTop | akRight | akBottom, true},
      {Caption(800, 30), 0, 0, 800, 30, akLeft | akTop | akRight, true},
      {Gradient(4, 570, QColor(0x20, 0x50, 0xA0), QColor(0x10, 0x30, 0x70)), 0, 30, 4, 570,
       akLeft | akTop | akBottom, true},
      {Gradient(4, 570, QColor(0x20, 0x50, 0xA0), QColor(0x10, 0x30, 0x70)), 796, 30, 4, 570,
       akRight | akTop | akBottom, true},
      {Gradient(800, 4, QColor(0x10, 0x30, 0x70), QColor(0x10, 0x30, 0x70)), 0, 596, 800, 4,
       akLeft | akRight | akBottom, true},
      {Gradient(120, 40, QColor(0xE0, 0xA0, 0x20), QColor(0x60, 0x30, 0x00)), 340, 280, 120, 40, 0, false},
  };
  // The minimum size matches the pieces' 800 x 600 layout, and the border fields match `borders`
  // below.
  TDataFormSkinObject skin("NormalWindow");
  skin.MinWidth = 800;
  skin.MinHeight = 600;
  skin.LeftWidth = 4;
  skin.TopHeight = 30;
  skin.RightWidth = 4;
  skin.BottomHeight = 4;
  for (const Piece& p : pieces) {
    auto object = std::make_unique<TDataPictureSkinObject>("piece");
    object->Picture.Assign(p.image);
    object->Left = p.left;
    object->Top = p.top;
    object->Width = p.width;
    object->Height = p.height;
    object->Anchors = p.anchors;
    object->Stretch = p.stretch;
    skin.Backgrounds.push_back(std::move(object));
  }
  const TFormBorderSizes borders{4, 30, 4, 4};

  std::vector<QSize> sizes;
  // Sizes step evenly by integer division: i = 0 gives 800 x 600, i = 1 gives 822 x 609, and i =
  // 49 gives 1920 x 1080.
  for (int i = 0; i < kSizes; ++i) {
    sizes.emplace_back(800 + (1920 - 800) * i / (kSizes - 1), 600 + (1080 - 600) * i / (kSizes - 1));
  }

  // Rectangle counts keep each side's result in use and prove at the end that both sides produced
  // an outline.
  long long ours_rects = 0;
  const auto ours = [&](QSize size) {
    TFrameBuilder builder;
    // When no region is returned, it adds nothing to the count.
    const std::optional<QRegion> region = builder.Rebuild(size, borders, skin, true);
    ours_rects += region ? region->rectCount() : 0;
  };

  long long qt_rects = 0;
  const auto qt = [&](QSize size) {
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(kKey);
    {
      QPainter painter(&frame);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      for (const auto& piece : skin.Backgrounds) {
        const TRect at = PlacePiece(*piece, size, skin.MinWidth, skin.MinHeight);
        const QImage& image = piece->Picture.Image();
        // Stretched pieces are scaled into their placed rectangle. Others are drawn at its
        // top-left corner at their own size.
        if (piece->Stretch) {
          painter.drawImage(ToQRect(at), image);
        } else {
          painter.drawImage(QPoint(at.Left, at.Top), image);
        }
      }
    }
    const TFrameRects r = ComputeFrameRects(size, borders, skin);
    // The centre counts whole. Only the four border strips get masks, and an empty strip is
    // skipped.
    QRegion region(ToQRect(r.Centre));
    for (const TRect& strip : {r.TopStrip, r.LeftStrip, r.RightStrip, r.BottomStrip}) {
      if (RectIsEmpty(strip)) continue;
      const QImage part = frame.copy(ToQRect(strip));
      // MaskOutColor leaves key pixels out of the bitmap's region. The region is then shifted from
      // strip coordinates to frame coordinates.
      region += QRegion(QBitmap::fromImage(part.createMaskFromColor(kKey, Qt::MaskOutColor)))
                    .translated(strip.Left, strip.Top);
    }
    qt_rects += region.rectCount();
  };

  // There is no setup step. Each run composes every size once, on each side in turn.
  const bench::MedianPair ms = bench::InterleavedMedianMs(
      runs, [] {},
      [&] {
        for (const QSize& size : sizes) ours(size);
      },
      [&] {
        for (const QSize& size : sizes) qt(size);
      });
  // A zero count means one side produced no outline at all. The case then fails without giving a
  // verdict.
  if (ours_rects == 0 || qt_rects == 0) return false;
  verdicts.TimeRatio("frame compose + outline at " + std::to_string(kSizes) + " sizes, 800 x 600 to 1920 x 1080",
                     ms.ours_ms, "drawImage + QRegion(QBitmap)", ms.yardstick_ms, kGoalRatio);
  return true;
}

}  // namespace quillon::skin::bench_frame
