#include "screenshot_check.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <map>

namespace quillon::testing {

std::filesystem::path ScreenshotDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "screenshots";
}

void SaveAndCheckScreenshot(QWidget& widget, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(widget.grab().save(QString::fromStdString(path.string()), "PNG")) << path;
  const QImage shot(QString::fromStdString(path.string()));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), widget.size());
  std::map<QRgb, int> colours;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) ++colours[shot.pixel(x, y)];
  int most = 0;
  for (const auto& [rgb, n] : colours) most = std::max(most, n);
  EXPECT_GT(colours.size(), 16u) << path;
  EXPECT_LT(most, shot.width() * shot.height() * 95 / 100) << path;
}

}  // namespace quillon::testing
