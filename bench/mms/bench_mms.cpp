// The MMS's two heavy steps:
//  - a photo-sized 4000x3000 24-bit BMP (made by ImageMagick's `convert`)
//    turned into its JPEG part by TFrameFactory::CreatePicture, against
//    `cjpeg` (libjpeg-turbo) on the same file at the same quality. Target: at
//    most 2 times cjpeg's time; each side's best of several runs counts;
//  - the requests of a 10-frame message for 100000 numbers: the numbers cut
//    into batches of 1000 and each batch's action-110 document built.
//
//   bench_mms [runs]     (exit status 1 when the ratio is above the target)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "core/mms/frame_list.h"
#include "core/mms/mms_agent.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quillon;
constexpr double kTargetRatio = 2.0;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

double Best(int runs, const std::function<void()>& step) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    step();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// A small photo-like picture for the frames of the message.
std::string WriteFramePicture(const fs::path& dir, int n) {
  TGraphic g;
  g.Class = TGraphicClass::Bitmap;
  g.Width = 176;
  g.Height = 144;
  for (int y = 0; y < g.Height; ++y) {
    for (int x = 0; x < g.Width; ++x) {
      const auto r = static_cast<std::uint32_t>((x * 7 + n * 31) & 0xFF);
      const auto gr = static_cast<std::uint32_t>((y * 5 + x * y / 17) & 0xFF);
      const auto b = static_cast<std::uint32_t>(((x ^ y) * 3 + n) & 0xFF);
      g.Pixels.push_back(0xFF000000u | (r << 16) | (gr << 8) | b);
    }
  }
  const fs::path path = dir / ("frame" + std::to_string(n) + ".jpg");
  std::ofstream(path, std::ios::binary) << SaveGraphic(g, TGraphicClass::Jpeg);
  return path.string();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path dir = fs::temp_directory_path() / ("bench_mms-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};

  // ------------------------------------------------------------ BMP -> JPEG
  const fs::path bmp = dir / "photo.bmp";
  std::printf("making a 4000x3000 BMP with ImageMagick...\n");
  if (!Shell("convert -size 4000x3000 plasma:fractal -seed 7 -blur 0x1 -type TrueColor BMP3:'" + bmp.string() +
             "'")) {
    std::fprintf(stderr, "ImageMagick's convert failed (Debian package imagemagick)\n");
    return 2;
  }
  TFrameNames names;
  TFrameFactory factory(names);
  std::size_t jpeg_size = 0;
  const double ours = Best(runs, [&] {
    auto part = factory.CreatePicture(bmp.string());
    if (!part) {
      std::fprintf(stderr, "CreatePicture failed\n");
      std::exit(2);
    }
    jpeg_size = part->Data().size();
  });
  const std::string cjpeg = "cjpeg -quality " + std::to_string(kJpegQuality) + " -outfile '" +
                            (dir / "cjpeg.jpg").string() + "' '" + bmp.string() + "'";
  const double theirs = Best(runs, [&] {
    if (!Shell(cjpeg)) {
      std::fprintf(stderr, "cjpeg failed (Debian package libjpeg-turbo-progs)\n");
      std::exit(2);
    }
  });
  const double ratio = ours / theirs;
  std::printf("BMP -> JPEG part: %.3f s (%zu bytes), cjpeg: %.3f s (%ju bytes), ratio %.2f (target <= %.1f)\n",
              ours, jpeg_size, theirs, static_cast<std::uintmax_t>(fs::file_size(dir / "cjpeg.jpg")), ratio,
              kTargetRatio);

  // ------------------------------------------------------ requests, 100000
  TFrameList list(factory, dir.string() + "/");
  for (int i = 0; i < 10; ++i) list.AddMixFrame(WriteFramePicture(dir, i), "第" + std::to_string(i + 1) + "帧的文字");
  TMMSSendInfo job;
  job.Subject = "bench";
  job.MsgID = "0123456789ABCDEF0123456789ABCDEF";
  job.Files = list.BuildFileInfo().Files;
  std::string numbers;
  for (int i = 0; i < 100000; ++i) numbers += std::to_string(13000000000LL + i) + "\r\n";
  job.RevMobile = numbers;
  TActionAuth auth;
  auth.LoginName = "bench";
  auth.Password = "secret";
  auth.Clock = [] { return TLocalTime{2026, 12, 14, 12, 0, 0}; };
  std::size_t bytes = 0;
  const double requests = Best(runs, [&] {
    const std::vector<std::string> all = TMMSSendThread::SplitNumbers(job.RevMobile);
    TMMSSendInfo copy = job;
    bytes = 0;
    for (std::size_t i = 0; i * TMMSSendThread::kBatchSize < all.size(); ++i) {
      copy.RevMobile = TMMSSendThread::JoinBatch(all, i);
      bytes += BuildMMSSendXML(auth, copy).size();
    }
  });
  std::printf("requests of a 10-frame message (%lld bytes of parts) for 100000 numbers: %.3f s, 100 documents, %zu bytes\n",
              static_cast<long long>(list.GetTotalSize()), requests, bytes);
  return ratio <= kTargetRatio ? 0 : 1;
}
