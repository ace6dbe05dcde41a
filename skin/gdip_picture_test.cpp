/*
 * Exercises TKZGDIPPicture and TKZStreamAdapter from outside, and saves a screenshot of the skin
 * drawing helpers. Most picture tests load one of three 16 x 16 test files, draw it on a white
 * canvas and probe chosen pixels, or attach an EventLog and compare the order of OnChange and
 * OnClear calls. The adapter tests wrap byte arrays or devices and check position, growth,
 * resizing and chunked copying into a Target device that records every write it is offered.
 * Sampler paints pictures, frame sides and arrows at fixed places, and the test hands that widget
 * to SaveAndCheckScreenshot.
 */
#include "skin/gdip_picture.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QWidget>

#include <cstring>
#include <string>
#include <vector>

#include "screenshot_check.h"
#include "skin/sys_utils.h"
#include "testdata.h"

namespace quillon::skin {
namespace {

using testing::TestData;

// TestData yields a filesystem path; it is turned into a QString because the picture's file loader
// and QFile take Qt strings.
QString Path(const char* name) { return QString::fromStdString(TestData(name).string()); }

QByteArray Bytes(const char* name) {
  QFile file(Path(name));
  // EXPECT rather than ASSERT, because ASSERT returns from the function and this one returns a
  // value. A file that fails to open is reported, and the read after it comes back empty, so the
  // caller's comparison fails too.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

// Every drawing test starts from this all-white canvas, so any pixel a picture leaves untouched
// reads as kWhite.
QImage White(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

// Compares red, green and blue only, ignoring alpha; a tolerance absorbs rounding from scaling,
// blending and JPEG decoding.
bool Near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kMagenta(255, 0, 255);
const QColor kWhite(255, 255, 255);
// Blue at about half alpha over white: red and green fall to roughly 255 × 0.5 ≈ 128, and blue
// stays 255.
const QColor kHalfBlueOnWhite(128, 128, 255);
const QColor kGreen(0, 192, 0);

// Records what a picture tells its owner, in order.
struct EventLog {
  // Names of callbacks in the order they fired; a test compares the whole vector, so both order
  // and count matter.
  std::vector<std::string> events;
  void Watch(TKZGDIPPicture& picture) {
    // Both callbacks capture `this`, so every notification lands in this log's vector.
    picture.OnChange = [this](TKZGDIPPicture&) { events.push_back("change"); };
    picture.OnClear = [this](TKZGDIPPicture&) { events.push_back("clear"); };
  }
};

TEST(TKZGDIPPicture, EmptyAtCreation) {
  TKZGDIPPicture picture;
  EXPECT_TRUE(picture.Empty());
  EXPECT_EQ(picture.Width(), 0);
  EXPECT_EQ(picture.Height(), 0);
  // A fresh picture already has a keying colour (clFuchsia), though keying stays off until
  // SetTransparent(true).
  EXPECT_EQ(picture.TransparentColor(), clFuchsia);
  EXPECT_FALSE(picture.Transparent());
}

TEST(TKZGDIPPicture, ReadsEachFormatAtItsSize) {
  for (const char* name : {"alpha.png", "photo.jpg", "magenta.bmp"}) {
    TKZGDIPPicture picture;
    picture.LoadFromFile(Path(name));
    EXPECT_FALSE(picture.Empty()) << name;
    EXPECT_EQ(picture.Width(), 16) << name;
    EXPECT_EQ(picture.Height(), 16) << name;
    // Only the .bmp file counts as a bitmap, and that flag decides whether Draw scales the picture
    // or keeps its own size.
    EXPECT_EQ(picture.IsBitmap(), std::string(name) == "magenta.bmp") << name;
    // The picture keeps the file's bytes exactly as read, not a re-encoding of them.
    EXPECT_EQ(picture.Data(), Bytes(name)) << name;
  }
}

// How each picture is drawn: what lands where on a white canvas.
TEST(TKZGDIPPicture, DrawsBitmapsAtTheirSizeAndScalesTheRest) {
  // One pixel to read after drawing and the colour expected there, within a tolerance of 4.
  struct Probe {
    int x, y;
    QColor color;
  };
  enum Op { kDraw, kStretched };
  struct Case {
    const char* name;
    const char* file;
    Op op;
    bool transparent;
    TRect rect;
    std::vector<Probe> probes;
  };
  // Each case gives the rectangle as left, top, right, bottom. A probe at x = right or y = bottom
  // sits just outside it and must stay white, which shows the right and bottom edges are
  // exclusive.
  const Case cases[] = {
      {"PNG at its size blends its alpha", "alpha.png", kDraw, false, {0, 0, 16, 16},
       {{2, 2, kRed}, {12, 2, kHalfBlueOnWhite}, {16, 0, kWhite}}},
      {"PNG at its size, moved", "alpha.png", kDraw, false, {4, 6, 20, 22},
       {{3, 6, kWhite}, {4, 6, kRed}, {19, 21, kHalfBlueOnWhite}, {20, 21, kWhite}}},
      {"PNG scaled into 32 x 24", "alpha.png", kDraw, false, {0, 0, 32, 24},
       {{0, 0, kRed}, {14, 23, kRed}, {31, 23, kHalfBlueOnWhite}, {32, 0, kWhite}, {0, 24, kWhite}}},
      {"PNG stretched alike", "alpha.png", kStretched, false, {0, 0, 32, 24},
       {{0, 0, kRed}, {31, 23, kHalfBlueOnWhite}, {32, 23, kWhite}}},
      {"JPEG scaled into 32 x 24", "photo.jpg", kDraw, false, {0, 0, 32, 24},
       {{0, 0, kGreen}, {31, 23, kGreen}, {32, 23, kWhite}, {31, 24, kWhite}}},
      {"BMP stays 16 x 16 at the top-left", "magenta.bmp", kDraw, false, {0, 0, 32, 24},
       {{0, 0, kBlue}, {15, 15, kBlue}, {8, 8, kMagenta}, {16, 0, kWhite}, {0, 16, kWhite}, {31, 23, kWhite}}},
      {"BMP keys magenta out only when transparent", "magenta.bmp", kDraw, true, {0, 0, 32, 24},
       {{0, 0, kBlue}, {4, 4, kWhite}, {8, 8, kWhite}, {11, 11, kWhite}, {12, 12, kBlue}}},
      {"BMP stretched fills the rectangle", "magenta.bmp", kStretched, false, {0, 0, 32, 24},
       {{0, 0, kBlue}, {31, 23, kBlue}, {16, 12, kMagenta}, {32, 0, kWhite}, {0, 24, kWhite}}},
      {"BMP stretched and keyed", "magenta.bmp", kStretched, true, {0, 0, 32, 24},
       {{0, 0, kBlue}, {16, 12, kWhite}, {31, 23, kBlue}}},
  };
  for (const Case& c : cases) {
    TKZGDIPPicture picture;
    picture.LoadFromFile(Path(c.file));
    picture.SetTransparent(c.transparent);
    // The 40 x 30 canvas is larger than every rectangle, so probes just past the drawn area still
    // read the white ground.
    QImage canvas = White(40, 30);
    QPainter painter(&canvas);
    if (c.op == kDraw) {
      picture.Draw(painter, c.rect);
    } else {
      picture.DrawStretched(painter, c.rect);
    }
    // The painter is ended before pixels are read, so all drawing has been flushed to the image.
    painter.end();
    for (const Probe& p : c.probes) {
      EXPECT_PRED3(Near, canvas.pixelColor(p.x, p.y), p.color, 4)
          << c.name << " at (" << p.x << ", " << p.y << ")";
    }
  }
}

TEST(TKZGDIPPicture, TheTransparentColourChoosesWhatIsKeyed) {
  TKZGDIPPicture picture;
  picture.LoadFromFile(Path("magenta.bmp"));
  picture.SetTransparent(true);
  QImage canvas = White(16, 16);
  {
    QPainter painter(&canvas);
    // Both draws use the same canvas. With magenta keyed, only the blue rim lands, and the magenta
    // centre stays white.
    picture.Draw(painter, {0, 0, 16, 16});  // keyed once with magenta
    picture.SetTransparentColor(RGBColor(0, 0, 255));
    picture.Draw(painter, {0, 0, 16, 16});  // now blue goes, magenta stays
  }
  // The centre comes from the second draw, where blue was keyed and magenta drawn. The corner
  // comes from the first draw, because the second left blue out.
  EXPECT_EQ(canvas.pixelColor(8, 8), kMagenta);
  EXPECT_EQ(canvas.pixelColor(0, 0), kBlue);  // from the first draw
  // A clean canvas shows that the new colour alone now decides the keying: the blue corner is left
  // white.
  QImage fresh = White(16, 16);
  {
    QPainter painter(&fresh);
    picture.Draw(painter, {0, 0, 16, 16});
  }
  EXPECT_EQ(fresh.pixelColor(0, 0), kWhite);
  EXPECT_EQ(fresh.pixelColor(8, 8), kMagenta);
}

// A source rectangle (left, top, right, bottom in picture pixels) is scaled into the destination.
// For example, {4, 4, 8, 8} is 4 x 4 pixels and fills the 8 x 8 destination, so each source pixel
// covers two destination pixels per side.
TEST(TKZGDIPPicture, DrawPartTakesTheSourceRectangle) {
  struct Case {
    TRect source;
    TRect dest;
    QColor inside;
  };
  const Case cases[] = {
      {{4, 4, 12, 12}, {0, 0, 8, 8}, kMagenta},
      {{0, 0, 4, 4}, {0, 0, 8, 8}, kBlue},
      {{4, 4, 8, 8}, {0, 0, 8, 8}, kMagenta},  // scaled up twice
  };
  TKZGDIPPicture picture;
  picture.LoadFromFile(Path("magenta.bmp"));
  picture.SetTransparent(true);  // parts are drawn as they are, never keyed
  for (const Case& c : cases) {
    QImage canvas = White(10, 10);
    QPainter painter(&canvas);
    // The destination comes before the source in the argument list.
    picture.DrawPart(painter, c.dest, c.source);
    painter.end();
    EXPECT_EQ(canvas.pixelColor(0, 0), c.inside);
    EXPECT_EQ(canvas.pixelColor(7, 7), c.inside);
    // The destination is right-exclusive at 8, so pixel (8, 8) stays the canvas white.
    EXPECT_EQ(canvas.pixelColor(8, 8), kWhite);
  }
}

// Each case starts from a loaded bitmap and attaches the log only after that load, so only the
// operation's own notifications are recorded. The expected orders differ per operation:
// Assign(nullptr) reports change then clear, LoadFromFile reports clear then change, and a missing
// file, a null stream or ReadData report nothing.
TEST(TKZGDIPPicture, NotifiesInTheOrderOfEachOperation) {
  struct Case {
    const char* name;
    std::function<void(TKZGDIPPicture&)> operation;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"assign none", [](TKZGDIPPicture& p) { p.Assign(nullptr); }, {"change", "clear"}},
      {"load from file", [](TKZGDIPPicture& p) { p.LoadFromFile(Path("alpha.png")); }, {"clear", "change"}},
      {"load from stream",
       [](TKZGDIPPicture& p) {
         QByteArray bytes = Bytes("photo.jpg");
         QBuffer buffer(&bytes);
         buffer.open(QIODevice::ReadOnly);
         p.LoadFromStream(&buffer);
       },
       {"change"}},
      {"load from no stream", [](TKZGDIPPicture& p) { p.LoadFromStream(nullptr); }, {}},
      {"assign a picture",
       [](TKZGDIPPicture& p) {
         TKZGDIPPicture other;
         other.LoadFromFile(Path("photo.jpg"));
         p.Assign(&other);
       },
       {"change"}},
      {"assign an image", [](TKZGDIPPicture& p) { p.Assign(QImage(3, 2, QImage::Format_RGB32)); }, {"change"}},
      {"read stored data",
       [](TKZGDIPPicture& p) {
         QByteArray bytes = Bytes("photo.jpg");
         QBuffer buffer(&bytes);
         buffer.open(QIODevice::ReadOnly);
         p.ReadData(buffer);
       },
       {}},
      {"a missing file", [](TKZGDIPPicture& p) { p.LoadFromFile(Path("no-such.png")); }, {}},
  };
  for (const Case& c : cases) {
    TKZGDIPPicture picture;
    picture.LoadFromFile(Path("magenta.bmp"));
    EventLog log;
    log.Watch(picture);
    c.operation(picture);
    EXPECT_EQ(log.events, c.events) << c.name;
  }
}

// Every case starts from a loaded PNG and must end with no size. Drawing afterwards, in all three
// ways, must leave the canvas white.
TEST(TKZGDIPPicture, EndsEmptyWhenItsNewContentHoldsNoPicture) {
  struct Case {
    const char* name;
    std::function<void(TKZGDIPPicture&)> operation;
  };
  const Case cases[] = {
      {"a missing file, without raising", [](TKZGDIPPicture& p) { p.LoadFromFile(Path("no-such.png")); }},
      {"an empty stream",
       [](TKZGDIPPicture& p) {
         QBuffer empty;
         empty.open(QIODevice::ReadOnly);
         p.LoadFromStream(&empty);
       }},
      {"empty bytes", [](TKZGDIPPicture& p) { p.LoadFromBytes({}); }},
      {"bytes that are no picture", [](TKZGDIPPicture& p) { p.LoadFromBytes("not a picture at all"); }},
      {"a cut-off PNG", [](TKZGDIPPicture& p) { p.LoadFromBytes(Bytes("alpha.png").left(40)); }},
      // Qt's reader makes up the rows a bitmap lacks.
      {"a BMP one row short", [](TKZGDIPPicture& p) { p.LoadFromBytes(Bytes("magenta.bmp").chopped(48)); }},
      {"a BMP whose header claims 1000 rows over 118 bytes",
       [](TKZGDIPPicture& p) {
         // Keeps only the first 118 bytes, then writes the little-endian value 1000 into bytes 22
         // and 23 of the BMP header: 1000 & 0xFF is 232 in the low byte, and 1000 >> 8 is 3 in the
         // high byte.
         QByteArray bytes = Bytes("magenta.bmp").left(118);
         bytes[22] = static_cast<char>(1000 & 0xFF);
         bytes[23] = static_cast<char>(1000 >> 8);
         p.LoadFromBytes(bytes);
       }},
      {"a BMP 262160 pixels wide, which Qt cannot scale",
       [](TKZGDIPPicture& p) {
         p.LoadFromBytes(QByteArray::fromBase64(
             "Qk02AwAAAAAAADYAAAAoAAAAEAAEAPr///8BABgAAAAAAAAA/wAA/4AA//8A//8A//8AAP//AA=="));
       }},
      {"assign none", [](TKZGDIPPicture& p) { p.Assign(nullptr); }},
      {"assign an empty picture",
       [](TKZGDIPPicture& p) {
         TKZGDIPPicture empty;
         p.Assign(&empty);
       }},
  };
  for (const Case& c : cases) {
    TKZGDIPPicture picture;
    picture.LoadFromFile(Path("alpha.png"));
    // ASSERT stops this test if the starting picture is not loaded, since every check below relies
    // on the operation being what empties it.
    ASSERT_FALSE(picture.Empty());
    c.operation(picture);
    EXPECT_TRUE(picture.Empty()) << c.name;
    EXPECT_EQ(picture.Width(), 0) << c.name;
    EXPECT_EQ(picture.Height(), 0) << c.name;
    QImage canvas = White(20, 20);
    QPainter painter(&canvas);
    picture.Draw(painter, {0, 0, 20, 20});
    picture.DrawStretched(painter, {0, 0, 20, 20});
    picture.DrawPart(painter, {0, 0, 20, 20}, {0, 0, 16, 16});
    painter.end();
    EXPECT_EQ(canvas.pixelColor(2, 2), kWhite) << c.name << ": drew a picture it does not hold";
  }
}

// libpng fills in what a text chunk's length claims before it finds the
// bytes missing: 1.8 GB for this picture of a few hundred bytes.
TEST(TKZGDIPPicture, APngChunkLongerThanTheBytesAfterItIsRefusedUnread) {
  QByteArray bytes = Bytes("alpha.png");
  // Inserts the 16 bytes 12 bytes before the end, which in a PNG is just ahead of the closing
  // chunk (4-byte length, 4-byte type, 4-byte CRC). The new tEXt chunk's length field claims far
  // more bytes than follow it.
  bytes.insert(bytes.size() - 12, QByteArray("\x70\0\0\0tEXtdate\0now", 16));
  TKZGDIPPicture picture;
  // Loads a picture first, so that an empty result shows the bad bytes replaced it instead of
  // leaving the old content.
  picture.LoadFromFile(Path("alpha.png"));
  picture.LoadFromBytes(bytes);
  EXPECT_TRUE(picture.Empty());
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in KiB, so the bound is 512 MiB. It is the process's peak so far, which
  // also covers every test that ran before this one.
  EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "the peak resident size in KiB";
}

// Loading an empty stream still reports a change, and no clear, even though the picture ends
// empty.
TEST(TKZGDIPPicture, EmptyContentStillTellsTheOwner) {
  TKZGDIPPicture picture;
  picture.LoadFromFile(Path("alpha.png"));
  EventLog log;
  log.Watch(picture);
  QBuffer empty;
  empty.open(QIODevice::ReadOnly);
  picture.LoadFromStream(&empty);
  EXPECT_EQ(log.events, std::vector<std::string>{"change"});
}

TEST(TKZGDIPPicture, StoredDataRoundTripsUnchanged) {
  TKZGDIPPicture source;
  source.LoadFromFile(Path("magenta.bmp"));
  QBuffer stored;
  stored.open(QIODevice::ReadWrite);
  // WriteData writes the held bytes as they are, so for a bitmap the output equals the file.
  source.WriteData(stored);
  EXPECT_EQ(stored.data(), Bytes("magenta.bmp"));

  // The stream is read whole, from its start, wherever it stands.
  stored.seek(10);
  TKZGDIPPicture copy;
  copy.ReadData(stored);
  EXPECT_EQ(copy.Data(), Bytes("magenta.bmp"));
  EXPECT_EQ(copy.Width(), 16);
  EXPECT_FALSE(copy.Empty());

  // SaveToStream also gives back the original file bytes after a ReadData round trip.
  QBuffer saved;
  saved.open(QIODevice::WriteOnly);
  copy.SaveToStream(saved);
  EXPECT_EQ(saved.data(), Bytes("magenta.bmp"));
}

TEST(TKZGDIPPicture, AssignCopiesAPictureAndEncodesAnImage) {
  TKZGDIPPicture source;
  source.LoadFromFile(Path("photo.jpg"));
  TKZGDIPPicture copy;
  copy.Assign(&source);
  // Assigning another picture copies its stored bytes, so the copy holds the same JPEG data.
  EXPECT_EQ(copy.Data(), source.Data());
  EXPECT_EQ(copy.Width(), 16);
  EXPECT_FALSE(copy.Empty());

  QImage image(3, 2, QImage::Format_ARGB32);
  image.fill(QColor(10, 20, 30, 40));
  TKZGDIPPicture encoded;
  encoded.Assign(image);
  // Assigning a QImage encodes it, and the stored data starts with the PNG signature.
  EXPECT_TRUE(encoded.Data().startsWith("\x89PNG"));
  EXPECT_EQ(encoded.Width(), 3);
  EXPECT_EQ(encoded.Height(), 2);
  // Alpha 40 survives because the image is non-premultiplied ARGB32 and the encoding keeps the
  // alpha channel.
  EXPECT_EQ(encoded.Image().pixelColor(1, 1).alpha(), 40);

  // Setting width or height leaves the size unchanged: it comes from the held picture, still 3
  // wide.
  encoded.SetWidth(100);
  encoded.SetHeight(100);
  EXPECT_EQ(encoded.Width(), 3);
}

// ---- The stream adapter

// A target that takes at most `accept` bytes of each write (-1: refuses
// every write) and records what it was offered.
class Target : public QIODevice {
 public:
  // Opens itself write-only at construction, so QIODevice::write reaches writeData without any
  // further setup.
  explicit Target(qint64 accept) : accept_(accept) { open(QIODevice::WriteOnly); }
  std::vector<qint64> offered;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  // Records the offered length before deciding, so a refused write still appears in `offered`.
  qint64 writeData(const char*, qint64 len) override {
    offered.push_back(len);
    if (accept_ < 0) return -1;
    // Takes the smaller of the offer and the limit. For example, a 1 MiB offer against a kMiB / 2
    // limit takes 524288 bytes.
    return std::min(len, accept_);
  }

 private:
  qint64 accept_;
};

// 1048576 bytes, the chunk size the CopyTo cases expect for each write.
constexpr qint64 kMiB = 1 << 20;

TEST(TKZStreamAdapter, CopiesItsSourceWholeAndStartsAtTheBeginning) {
  QByteArray bytes("0123456789");
  QBuffer source(&bytes);
  source.open(QIODevice::ReadOnly);
  source.seek(4);
  // The source stands at position 4, yet the adapter starts at 0 and holds all ten bytes: a device
  // that can seek is copied from its start.
  TKZStreamAdapter adapter(source, QIODevice::ReadWrite);
  EXPECT_EQ(adapter.pos(), 0);
  EXPECT_EQ(adapter.readAll(), QByteArray("0123456789"));
  // The copy is private: writing to it leaves the source alone.
  adapter.seek(0);
  adapter.write("ab");
  EXPECT_EQ(bytes, QByteArray("0123456789"));
  EXPECT_EQ(adapter.data(), QByteArray("ab23456789"));
}

TEST(TKZStreamAdapter, AReaderCannotMakeItGrow) {
  // Built from a byte array without a mode, the adapter cannot seek past its end or write, so its
  // size stays 10.
  TKZStreamAdapter adapter(QByteArray("0123456789"));
  EXPECT_FALSE(adapter.seek(qint64{1} << 30));
  EXPECT_EQ(adapter.size(), 10);
  EXPECT_EQ(adapter.write("ab"), -1);
}

TEST(TKZStreamAdapter, ASourceThatCannotGoBackGivesWhatIsLeft) {
  // A pipe-like source: bytes once read are gone.
  class Pipe : public QIODevice {
   public:
    explicit Pipe(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // Reports the unread remainder plus anything QIODevice has buffered, since a reader checks
    // this count when it cannot seek.
    qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }

   protected:
    qint64 readData(char* data, qint64 max) override {
      const qint64 n = std::min<qint64>(max, bytes_.size() - at_);
      std::memcpy(data, bytes_.constData() + at_, static_cast<std::size_t>(n));
      at_ += n;
      return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

   private:
    QByteArray bytes_;
    qint64 at_ = 0;
  };
  Pipe source("0123456789");
  // Four bytes are consumed before the adapter is built. A sequential source cannot rewind, so the
  // adapter gets only "456789".
  source.read(4);
  TKZStreamAdapter adapter(source);
  EXPECT_EQ(adapter.pos(), 0);
  EXPECT_EQ(adapter.readAll(), QByteArray("456789"));
}

TEST(TKZStreamAdapter, SetSizeCutsAndExtends) {
  TKZStreamAdapter adapter(QByteArray("0123456789"), QIODevice::ReadWrite);
  adapter.seek(8);
  EXPECT_TRUE(adapter.SetSize(4));
  EXPECT_EQ(adapter.size(), 4);
  // Cutting to 4 while positioned at 8 pulls the position back inside the new size.
  EXPECT_LE(adapter.pos(), 4);
  EXPECT_TRUE(adapter.SetSize(6));
  EXPECT_EQ(adapter.size(), 6);
  // A negative size is refused and returns false.
  EXPECT_FALSE(adapter.SetSize(-1));
}

TEST(TKZStreamAdapter, CopyToWritesInChunksAndFailsOnAShortWrite) {
  struct Case {
    const char* name;
    qint64 count;
    qint64 accept;
    bool ok;
    std::vector<qint64> offered;
    qint64 read, written;
  };
  // Source size 3 MiB, chunk size 1 MiB. "Read" counts bytes taken from the adapter; "Written"
  // counts bytes the target accepted. A short or refused write stops the copy after its first
  // chunk: Read is 1 MiB, and Written is whatever the target took (kMiB / 2 or 0). Asking 10 MiB
  // stops at the source's end after three chunks. A count of 0 offers nothing and succeeds.
  const Case cases[] = {
      {"3 MiB in 1 MiB chunks", 3 * kMiB, 3 * kMiB, true, {kMiB, kMiB, kMiB}, 3 * kMiB, 3 * kMiB},
      {"a small count is one write", 1000, kMiB, true, {1000}, 1000, 1000},
      {"a chunk and a half", kMiB + kMiB / 2, kMiB, true, {kMiB, kMiB / 2}, kMiB + kMiB / 2, kMiB + kMiB / 2},
      {"more than there is ends at the end", 10 * kMiB, kMiB, true, {kMiB, kMiB, kMiB}, 3 * kMiB, 3 * kMiB},
      {"a target that takes fewer bytes", 3 * kMiB, kMiB / 2, false, {kMiB}, kMiB, kMiB / 2},
      {"a target that refuses", 3 * kMiB, -1, false, {kMiB}, kMiB, 0},
      {"nothing asked", 0, kMiB, true, {}, 0, 0},
  };
  const QByteArray three_mib(3 * kMiB, 'x');
  for (const Case& c : cases) {
    // A fresh adapter and target for each case, so positions and recorded offers never carry over
    // between cases.
    TKZStreamAdapter adapter(three_mib);
    Target target(c.accept);
    TKZStreamAdapter::TCopyTotals totals;
    EXPECT_EQ(adapter.CopyTo(target, c.count, &totals), c.ok) << c.name;
    EXPECT_EQ(target.offered, c.offered) << c.name;
    EXPECT_EQ(totals.Read, c.read) << c.name;
    EXPECT_EQ(totals.Written, c.written) << c.name;
  }
}

// ---- On screen

// What the skin layer draws, side by side: the three pictures as they are
// drawn, scaled and stretched, a part, frame sides and arrows.
class Sampler : public QWidget {
 public:
  // Two pictures from the same bitmap: keyed_ has keying on, bmp_ keeps magenta visible, so both
  // appear side by side.
  Sampler() {
    png_.LoadFromFile(Path("alpha.png"));
    jpeg_.LoadFromFile(Path("photo.jpg"));
    bmp_.LoadFromFile(Path("magenta.bmp"));
    keyed_.LoadFromFile(Path("magenta.bmp"));
    keyed_.SetTransparent(true);
    resize(500, 150);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ColorToQColor(clBtnFace));
    // A pattern under the pictures shows what they let through.
    for (int x = 0; x < width(); x += 8) painter.fillRect(x, 0, 4, 60, QColor(255, 220, 120));
    // The rectangles are 16 x 16 at "PNG" and 32 x 24 from "scaled" on. Next to each other they
    // show the PNG and JPEG scaled, the BMP at its own size, and the keyed BMP stretched.
    png_.Draw(painter, {10, 10, 26, 26});
    png_.Draw(painter, {80, 10, 112, 34});
    jpeg_.Draw(painter, {150, 10, 182, 34});
    bmp_.Draw(painter, {220, 10, 252, 34});
    keyed_.Draw(painter, {290, 10, 322, 34});
    keyed_.DrawStretched(painter, {360, 10, 408, 46});
    bmp_.DrawPart(painter, {440, 10, 472, 42}, {2, 2, 10, 10});
    // DrawFrameSides returns the rectangle left inside the frame, and that rectangle is filled
    // with the window colour.
    const TRect inner = DrawFrameSides(painter, {10, 70, 90, 110}, clBtnShadow, 15, clWindowText);
    painter.fillRect(ToQRect(inner), ColorToQColor(clWindow));
    int x = 110;
    // Each arrow gets its own 30 x 30 frame, placed 40 pixels apart from x = 110.
    for (int direction : {kArrowLeft, kArrowRight, kArrowUp, kArrowDown}) {
      DrawFrameSides(painter, {x, 75, x + 30, 105}, clWindowText, 15, clWindowText);
      DrawArrow(painter, {x, 75, x + 30, 105}, clWindowText, direction);
      x += 40;
    }
    painter.setPen(ColorToQColor(clWindowText));
    const std::pair<int, const char*> labels[] = {{10, "PNG"},    {80, "scaled"},     {150, "JPEG"},
                                                  {220, "BMP"},   {290, "keyed"},     {360, "stretched"},
                                                  {440, "part"}};
    for (const auto& [left, text] : labels) painter.drawText(left, 58, QString::fromLatin1(text));
    painter.drawText(10, 130, QStringLiteral("frame sides"));
    painter.drawText(110, 130, QStringLiteral("arrows: left, right, up, down"));
    // Drawn last, so the window frame lies over everything painted before it.
    FrameWindow(*this, painter, clHighlight);
  }

 private:
  TKZGDIPPicture png_, jpeg_, bmp_, keyed_;
};

TEST(SkinScreenshot, PicturesFramesAndArrows) {
  Sampler sampler;
  // Saves the widget's image as skin-ground.png in the screenshot directory and checks it there.
  quillon::testing::SaveAndCheckScreenshot(sampler, quillon::testing::ScreenshotDir() / "skin-ground.png");
}

}  // namespace
}  // namespace quillon::skin
