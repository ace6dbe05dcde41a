// Two cases. Loading a packed skin of 60 pictures (about 3 MB of PNG) and looking up
// every element, against the work it cannot avoid, measured in the same
// run: reading the same file and decoding the same pictures with
// QImageReader directly, keeping the images as the skin keeps its pictures. Target: at most 1.5 times that; each side's best
// of several runs counts.
//
// The frame case (frame_case.cpp) composes a form's frame and outline.
//
//   bench_skin [runs]     (exit status 1 when a ratio is above its target)
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frame_case.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "skin/skin_data.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quillon;
using namespace quillon::skin;
constexpr double kTargetRatio = 1.5;
constexpr int kPictures = 60;

double Seconds(const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A PNG of noise (which does not compress), about 50 KB.
QByteArray NoisePng(std::uint32_t seed) {
  QImage image(128, 100, QImage::Format_ARGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = random.generate();
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

  std::vector<TSkinPackEntry> entries{{"skin.xml", {}}};
  std::string xml = R"(<Skin version="1"><Windows><NormalWindow>)";
  std::vector<std::pair<std::string_view, std::string>> lookups;
  for (int i = 0; i < kPictures; ++i) {
    const std::string name = "images/picture" + std::to_string(i) + ".png";
    const std::string id = "element" + std::to_string(i);
    entries.push_back({name, NoisePng(static_cast<std::uint32_t>(i + 1))});
    if (i % 2 == 0) {
      xml += "<Button id=\"" + id + "\" normalimage=\"" + name + "\" left=\"" + std::to_string(i) + "\"/>";
      lookups.emplace_back(TDataButtonSkinObject::kKind, id);
    } else {
      xml += "<Picture id=\"" + id + "\" image=\"" + name + "\" stretch=\"true\"/>";
      lookups.emplace_back(TDataPictureSkinObject::kKind, id);
    }
  }
  xml += "</NormalWindow></Windows></Skin>";
  entries[0].Data = QByteArray::fromStdString(xml);
  const QByteArray packed = WritePackedSkin(entries);

  platform::TempDir dir("bench-skin");
  const fs::path file = dir / "Default.skn";
  if (!platform::WriteFileBytes(file, packed.toStdString())) {
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return 2;
  }
  // Where each picture lies in the file, for the yardstick.
  std::vector<std::pair<qsizetype, qsizetype>> slices;
  qsizetype offset = packed.size();
  for (auto it = entries.rbegin(); it != entries.rend() - 1; ++it) offset -= it->Data.size();
  for (auto it = entries.begin() + 1; it != entries.end(); ++it) {
    slices.emplace_back(offset, it->Data.size());
    offset += it->Data.size();
  }

  int found = 0;
  const auto load = [&] {
    TKZSkinData data;
    std::string message;
    if (!data.LoadSkinFile(file, &message)) {
      std::fprintf(stderr, "load failed: %s\n", message.c_str());
      std::exit(2);
    }
    const TDataFormSkinObject* window = data.FindFormSkin("NormalWindow");
    found = 0;
    for (const auto& [kind, id] : lookups) found += FindSkinObject(window, kind, id) != nullptr;
  };

  int decoded = 0;
  const auto decode = [&] {
    // Kept, as a skin keeps its pictures, until the step ends.
    const std::string bytes = platform::ReadFileBytes(file).value_or("");
    std::vector<QImage> images;
    for (const auto& [start, size] : slices) {
      QByteArray picture(bytes.data() + start, size);
      QBuffer buffer(&picture);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer);
      images.push_back(reader.read());
    }
    decoded = static_cast<int>(std::count_if(images.begin(), images.end(), [](const QImage& i) { return !i.isNull(); }));
  };

  // The two sides take turns, so that a busy machine slows both alike.
  double ours = 1e9;
  double yardstick = 1e9;
  for (int i = 0; i < runs; ++i) {
    yardstick = std::min(yardstick, Seconds(decode));
    ours = std::min(ours, Seconds(load));
  }

  const double ratio = ours / yardstick;
  std::printf("packed skin: %d pictures, %.2f MB\n", kPictures, packed.size() / 1e6);
  std::printf("load + %d lookups:             %8.2f ms (%d found)\n", kPictures, ours * 1e3, found);
  std::printf("read + QImageReader decode:    %8.2f ms (%d decoded)\n", yardstick * 1e3, decoded);
  std::printf("ratio %.2f (target at most %.1f): %s\n", ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "MISSED");
  if (found != kPictures || decoded != kPictures) return 2;
  const int frame = bench_frame::Run(std::max(1, runs / 5));
  if (frame == 2) return 2;
  return ratio <= kTargetRatio && frame == 0 ? 0 : 1;
}
