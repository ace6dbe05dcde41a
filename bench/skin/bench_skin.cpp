// Two cases. Loading a packed skin of 60 pictures (about 3 MB of PNG) and
// looking up every element, against the work it cannot avoid, measured in
// turns in the same run: reading the same file and decoding the same
// pictures with QImageReader directly, keeping the images as the skin keeps
// its pictures. Goal: at most 1.5 times that. The frame case
// (frame_case.cpp) composes a form's frame and outline. Every figure is the
// median of `runs` interleaved runs (15 when not given, at least 5).
//
//   bench_skin [runs]     (exit status 1 when a goal is missed)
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
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::skin;
constexpr double kGoalRatio = 1.5;
constexpr int kPictures = 60;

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
  const int runs = std::max(argc > 1 ? std::atoi(argv[1]) : 15, bench::kMinRuns);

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

  const bench::MedianPair ms = bench::InterleavedMedianMs(runs, [] {}, load, decode);
  std::printf("packed skin: %d pictures, %.2f MB\n", kPictures, packed.size() / 1e6);
  if (found != kPictures || decoded != kPictures) {
    std::fprintf(stderr, "%d of %d elements found, %d pictures decoded\n", found, kPictures, decoded);
    return 2;
  }
  bench::Verdicts verdicts;
  verdicts.TimeRatio("packed skin load + " + std::to_string(kPictures) + " lookups", ms.ours_ms,
                     "read + QImageReader decode", ms.yardstick_ms, kGoalRatio);
  if (!bench_frame::Run(std::max(bench::kMinRuns, runs / 3), verdicts)) return 2;
  return verdicts.ExitStatus();
}
