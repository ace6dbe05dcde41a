// The login dialog and the main window after a login against the provider
// simulator, rendered offscreen to PNGs under the build folder's
// "screenshots" (or main-window.png as QUILLON_SCREENSHOT names it, with
// login-dialog.png beside it).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/program_pages.h"
#include "e2e_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

fs::path BuildBin() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path ScreenshotPath() {
  if (const char* path = std::getenv("QUILLON_SCREENSHOT"); path && *path) return path;
  return BuildBin().parent_path() / "screenshots" / "main-window.png";
}

// Saves the widget beside the main window's picture and checks that it is
// no blank rectangle: text, fields and bars give many colours, none of
// them covering nearly all of it.
void SaveAndCheck(QWidget& widget, const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(widget.grab().save(QString::fromStdString(path.string()), "PNG")) << path;
  const QImage shot(QString::fromStdString(path.string()));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), widget.size());
  std::map<QRgb, int> colours;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) ++colours[shot.pixel(x, y)];
  int most = 0;
  for (const auto& [rgb, n] : colours) most = std::max(most, n);
  EXPECT_GT(colours.size(), 16u);
  EXPECT_LT(most, shot.width() * shot.height() * 95 / 100);
}

class MainWindowScreenshot : public testing::ProviderFixture {};

TEST_F(MainWindowScreenshot, AfterALoginAgainstTheSimulator) {
  platform::TempDir program, locks;
  std::string error;
  ASSERT_TRUE(PrepareProgramFolder(testing::Folder(program), sim_.Settings(), BuildBin().string(), &error)) << error;
  context_.LoginState().Update([](T3GInfo& l) { l.NoCommandLine = 1; });

  TfrmQuillon::Options options;
  options.ProgramDir = testing::Folder(program);
  options.LockDir = locks.path();
  options.Services = Services();
  options.OnLoginShown = [](TfrmSMSLogin& d) {
    SaveAndCheck(d, ScreenshotPath().parent_path() / "login-dialog.png");
    d.cboUserName->setCurrentText("demo");
    d.edtUserPwd->setText("demo123");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  };
  TfrmQuillon window(context_, dispatcher_, std::move(options));
  RegisterProgramPages(window, context_);
  EXPECT_TRUE(window.btnOnline->isEnabled());
  ASSERT_TRUE(window.StartUp());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "Quillon-演示用户");
  EXPECT_EQ(CallsOf("GetUserInfo"), 1);
  EXPECT_EQ(CallsOf("DoAction", 250), 1);

  EXPECT_EQ(window.size(), QSize(980, 680));
  SaveAndCheck(window, ScreenshotPath());
}

}  // namespace
}  // namespace quillon
