// The MMS's heavy step: a photo-sized 4000x3000 24-bit BMP (made by
// ImageMagick's `convert`) turned into its JPEG part by
// TFrameFactory::CreatePicture, against `cjpeg` (libjpeg-turbo) on the same
// file at the same quality. Both sides are whole processes that read the
// BMP and write the JPEG; medians of interleaved runs. Goal: at most 2
// times cjpeg's time.
//
//   bench_mms [runs]     (exit status 1 when a goal is missed)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <unistd.h>

#include "core/mms/frame_list.h"
#include "core/mms/mms_agent.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quillon;
constexpr double kTargetRatio = 2.0;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The child's side: the picture part of the BMP, written to `out`.
int Child(const std::string& bmp, const std::string& out) {
  TFrameNames names;
  TFrameFactory factory(names);
  auto part = factory.CreatePicture(bmp);
  if (!part) return 1;
  std::ofstream(out, std::ios::binary) << part->Data();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--picture") return Child(argv[2], argv[3]);
  const int runs = argc > 1 ? std::max(bench::kMinRuns, std::atoi(argv[1])) : bench::kMinRuns;
  const platform::TempDir dir("bench_mms");

  // ------------------------------------------------------------ BMP -> JPEG
  const fs::path bmp = dir / "photo.bmp";
  std::printf("making a 4000x3000 BMP with ImageMagick...\n");
  if (!Shell("convert -size 4000x3000 plasma:fractal -seed 7 -blur 0x1 -type TrueColor BMP3:'" + bmp.string() +
             "'")) {
    std::fprintf(stderr, "ImageMagick's convert failed (Debian package imagemagick)\n");
    return 2;
  }
  const std::string ours_jpeg = (dir / "ours.jpg").string(), cjpeg_jpeg = (dir / "cjpeg.jpg").string();
  bool ok = true;
  const auto timing = bench::InterleavedMedianMs(
      runs, [] {}, [&] { ok = bench::RunSelf({"--picture", bmp.string(), ours_jpeg}) && ok; },
      [&] {
        ok = bench::RunQuiet({"cjpeg", "-quality", std::to_string(kJpegQuality), "-outfile", cjpeg_jpeg, bmp.string()}) &&
             ok;
      });
  std::error_code ec;
  const auto ours_size = fs::file_size(ours_jpeg, ec), cjpeg_size = fs::file_size(cjpeg_jpeg, ec);
  bench::Verdicts verdicts;
  verdicts.Holds("both wrote a JPEG (ours " + std::to_string(ours_size) + " bytes, cjpeg " +
                     std::to_string(cjpeg_size) + ")",
                 ok && ours_size > 0 && cjpeg_size > 0);
  verdicts.TimeRatio("4000x3000 BMP to its JPEG part (a process)", timing.ours_ms,
                     "cjpeg at the same quality (a process)", timing.yardstick_ms, kTargetRatio);
  return verdicts.ExitStatus();
}
