// The picture crop editor on a photo-sized picture: a 4000x3000 JPEG made by
// ImageMagick's `convert` at run time. It prints the load and times one
// step each of "放大" (x1.1), "旋转" (a quarter turn) and "自适应" (to the
// frame's height) against `convert` doing the same resize or turn of the
// same file in the same run (read and worked, nothing written); medians of
// interleaved runs. Goals: each step no slower than convert; after 40
// presses of "放大" (stopped by the size limit), the peak memory of a
// process that did only that stays under 1 GB; the real dialog (offscreen)
// loading the picture and taking each step holds its window thread no
// longer than kStallGoalMs.
//
//   bench_crop_editor [runs]     (exit status 1 when a goal is missed)
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "pages/head_image_crop.h"
#include "pages/ui_edit_head_image.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"
#include "support/window_stall.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
constexpr double kMaxPeakMB = 1024;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The child's side: load, 40 presses of "放大", the peak memory written to `out`.
int ZoomForty(const std::string& jpeg, const std::string& out) {
  THeadImageCrop crop;
  crop.LoadFile(jpeg);
  if (crop.Shown().isNull()) return 1;
  int done = 0;
  for (int i = 0; i < 40; ++i) done += crop.Zoom(1.1) ? 1 : 0;
  std::ofstream(out) << bench::PeakMB() << " " << done << " " << crop.Shown().width() << "x"
                     << crop.Shown().height() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--zoom40") return ZoomForty(argv[2], argv[3]);
  bench::UseOffscreenPlatform();
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(bench::kMinRuns, std::atoi(argv[1])) : bench::kMinRuns;
  const platform::TempDir dir("bench_crop_editor");

  const std::string jpeg = (dir / "photo.jpg").string();
  std::printf("making a 4000x3000 JPEG with ImageMagick...\n");
  if (!Shell("convert -size 4000x3000 gradient:'#2060c0-#f0d040' -fill '#c02020' -draw 'rectangle 400,300 1800,1500'"
             " -fill '#20a040' -draw 'circle 2800,2000 2800,2600' -attenuate 0.3 +noise Uniform -quality 90 '" +
             jpeg + "'")) {
    std::fprintf(stderr, "ImageMagick's convert failed (Debian package imagemagick)\n");
    return 2;
  }
  bench::Verdicts verdicts;

  THeadImageCrop loaded;
  const double load_ms = bench::MedianMs(runs, [] {}, [&] { loaded.LoadFile(jpeg); });
  std::printf("load of the 4000x3000 JPEG: %.2f ms (median of %d)\n", load_ms, runs);
  if (!verdicts.Holds("the picture loads", loaded.Shown().size() == QSize(4000, 3000))) return verdicts.ExitStatus();

  THeadImageCrop crop;
  const auto prepare = [&] { crop = loaded; };
  struct Step {
    const char* what;
    void (*act)(THeadImageCrop&);
    const char* convert_op;
  };
  const Step steps[] = {
      {"\"放大\" (x1.1)", [](THeadImageCrop& c) { c.Zoom(1.1); }, "-resize 110%"},
      {"\"旋转\" (a quarter turn)", [](THeadImageCrop& c) { c.Rotate(); }, "-rotate 90"},
      {"\"自适应\" (to the frame's height)", [](THeadImageCrop& c) { c.Fit(); }, "-resize x100"},
  };
  for (const Step& step : steps) {
    bool ok = true;
    const auto timing = bench::InterleavedMedianMs(
        runs, prepare, [&] { step.act(crop); },
        [&] { ok = Shell("convert '" + jpeg + "' " + step.convert_op + " null:") && ok; });
    verdicts.Holds(std::string("convert ") + step.convert_op + " ran", ok);
    verdicts.TimeRatio(std::string(step.what) + " on 4000x3000", timing.ours_ms,
                       std::string("convert ") + step.convert_op, timing.yardstick_ms, 1.0);
  }

  const std::string report = (dir / "zoom40.txt").string();
  const bool child_ok = bench::RunSelf({"--zoom40", jpeg, report});
  double peak = -1;
  int done = 0;
  std::string size;
  std::ifstream(report) >> peak >> done >> size;
  std::printf("40 presses of \"放大\": %d took effect, the picture stopped at %s\n", done, size.c_str());
  verdicts.Holds("the zooming process ran", child_ok && peak > 0);
  verdicts.AtMost("peak memory after 40 presses of \"放大\"", peak, kMaxPeakMB, "MB");

  // The dialog: every step on its worker, the window thread free meanwhile.
  Tfrm_UI_EditHeadImage dialog;
  dialog.show();
  bench::WindowStallProbe probe;
  probe.Start();
  bool steps_ok = true;
  const auto step = [&](const std::function<void()>& press) {
    press();
    steps_ok = bench::WaitInEventLoop([&] { return !dialog.Busy(); }, 60000) && steps_ok;
  };
  step([&] { dialog.LoadFile(QString::fromStdString(jpeg)); });
  steps_ok = steps_ok && dialog.Crop().Shown().size() == QSize(4000, 3000);
  for (QPushButton* button : {dialog.btnZoomOut, dialog.btnTurn, dialog.btnAutosize, dialog.btnOldImg}) {
    step([button] { button->click(); });
  }
  for (int v = 0; v < 3000; v += 250) dialog.ScrollBoxShow->verticalScrollBar()->setValue(v);
  bench::WaitInEventLoop([] { return false; }, 50);
  probe.Stop();
  verdicts.Holds("the dialog loaded the picture and took its steps", steps_ok);
  verdicts.AtMost("longest window-thread stall of the dialog (load, 放大, 旋转, 自适应, 原图, scrolling)",
                  probe.LongestMs(), bench::kStallGoalMs, "ms");
  return verdicts.ExitStatus();
}
