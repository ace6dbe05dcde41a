// The real programs on a real X server of the test's own (Xvfb), as a user
// at a desktop meets them: quillon logged in through its login dialog with
// the daily assistant up, ended by SIGTERM through its close query; the
// walk through every module and provider page (display_walk), with and
// without OpenGL; quillon as another user with the browser's sandbox on;
// Meridel's wizard and the add-in host's login dialog. The offscreen
// platform of the other window tests has no OpenGL and no window system,
// and cannot show a fault that only a display brings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/demo_home.h"
#include "kzcommon/stream.h"
#include "other_user.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "tools/provider_sim/simulator.h"
#include "x_display.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DescribeStatus;
using testing::TProgram;
using testing::WaitForWindow;

fs::path BinDir() {
  const char* dir = std::getenv("QUILLON_BIN_DIR");
  return dir ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path();
}

class OnADisplay : public ::testing::Test {
 protected:
  OnADisplay() {
    sim_.Start();
    TServerSettings settings = sim_.Settings();
    sim::PointWebAddressesAtDemo(sim_.BaseUrl(), settings);
    std::string error;
    const std::string home = home_.path().string() + "/";
    EXPECT_TRUE(PrepareProgramFolder(home, settings, BinDir().string(), &error)) << error;
    EXPECT_TRUE(platform::WriteFileAtomically(home_.path() / "web.ini", sim::DemoWebIni(sim_.BaseUrl())));
  }

  void SetUp() override { ASSERT_FALSE(x_.Display().empty()) << x_.Error(); }

  // What every program started here runs with.
  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {"DISPLAY=" + x_.Display(), "QT_QPA_PLATFORM=xcb",
                                    "QUILLON_HOME=" + home_.path().string(),
                                    // The account's lock and the programs' sockets, apart
                                    // from any other run of the programs on this machine.
                                    "XDG_RUNTIME_DIR=" + runtime_.path().string(),
                                    // A link meant for the desktop's browser starts nothing here.
                                    "BROWSER=/bin/true"};
    // As root, Chromium runs only without its sandbox; the pages are the
    // simulator's own.
    if (::geteuid() == 0) env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    return env;
  }

  int DemoCalls(const std::string& file) const {
    int n = 0;
    for (const auto& call : sim_.Calls()) n += call.Service == "demo" && call.Operation == file;
    return n;
  }

  // Logs in as demo / demo123 through the login dialog, typed as a user
  // types, and waits for the assistant's window and page.
  void LogInAndWaitForTheAssistant(TProgram& program) {
    const std::string login = WaitForWindow(x_.Display(), "用户登录", 30s);
    ASSERT_FALSE(login.empty()) << program.Output();
    ASSERT_TRUE(testing::TypeInto(x_.Display(), login, "demo", {"Tab"}));
    ASSERT_TRUE(testing::TypeInto(x_.Display(), login, "demo123", {"Return"}));
    ASSERT_FALSE(WaitForWindow(x_.Display(), "Quillon-小秘书", 30s).empty()) << program.Output();
    ASSERT_TRUE(testing::WaitUntil([&] { return DemoCalls("portal.html") > 0; }, 30s)) << program.Output();
    // The program used to die a few seconds after the page had come.
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(program.Running()) << program.Output();
  }

  // SIGTERM asks to close as the close button does; the close query's
  // "退出" is the first button.
  void CloseThroughTheCloseQuery(TProgram& program) {
    program.Signal(SIGTERM);
    const std::string query = WaitForWindow(x_.Display(), "提示", 20s);
    ASSERT_FALSE(query.empty()) << program.Output();
    ASSERT_TRUE(testing::PressKeys(x_.Display(), query, {"Return"}));
    const auto status = program.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "still running after the close was confirmed:\n" << program.Output();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << program.Output();
    EXPECT_EQ(testing::CrashLines(program.Output()), "");
  }

  testing::TXServer x_;
  sim::ProviderSimulator sim_;
  platform::TempDir home_{"quillon-display-home"};
  platform::TempDir runtime_{"quillon-display-run"};  // 0700, as a runtime folder must be
};

TEST_F(OnADisplay, QuillonKeepsRunningWithTheAssistantUpAndEndsThroughItsCloseQuery) {
  TProgram quillon(BinDir() / "quillon", {}, Environment());
  ASSERT_TRUE(quillon.Started());
  LogInAndWaitForTheAssistant(quillon);
  CloseThroughTheCloseQuery(quillon);
}

// The walk through every module button and provider page; with OpenGL, and
// on a display that has none (the pages are then drawn in software).
TEST_F(OnADisplay, EveryModuleAndProviderPageShowsAndTheProgramEndsWithItsWindow) {
  for (const bool gl : {true, false}) {
    SCOPED_TRACE(gl ? "with OpenGL" : "without OpenGL");
    sim_.ClearCalls();
    std::vector<std::string> env = Environment();
    if (!gl) env.push_back("QT_XCB_GL_INTEGRATION=none");
    // The screens of the pass with OpenGL, for a person to look at.
    if (gl) {
      const fs::path screenshots = BinDir().parent_path() / "screenshots";
      fs::create_directories(screenshots);
      env.push_back("QUILLON_SCREENSHOT_DIR=" + screenshots.string());
    }
    TProgram walk(BinDir() / "display_walk", {}, env);
    ASSERT_TRUE(walk.Started());
    const auto status = walk.Wait(240s);
    ASSERT_TRUE(status.has_value()) << "the walk did not end:\n" << walk.Output();
    const std::string output = walk.Output();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << output;
    EXPECT_EQ(testing::CrashLines(output), "");
    EXPECT_EQ(output.find("failed:"), std::string::npos) << output;
    for (const char* step :
         {"ok: the assistant's page loads", "ok: module button 个性化短信", "ok: module button 客户管理",
          "ok: module button 历史日志", "ok: module button 营销短信", "ok: the account page loads",
          "ok: the offers page loads", "ok: the chosen trade reaches the marketing page",
          "ok: the MMS material page loads", "ok: the crop editor shows the picture",
          "ok: the picture goes into the frame", "ended with 0"}) {
      EXPECT_NE(output.find(step), std::string::npos) << step << "\n" << output;
    }
    for (const char* page : {"portal.html", "offers.html", "trades.html", "material.html", "spring.jpg"}) {
      EXPECT_GT(DemoCalls(page), 0) << page;
    }
  }
}

TEST_F(OnADisplay, QuillonRunsAsAnotherUserWithTheBrowsersSandboxOn) {
  std::string why;
  const auto user = platform::testing::FindOtherUser(&why);
  if (!user) GTEST_SKIP() << why;
  const fs::path quillon = BinDir() / "quillon";
  if (!platform::testing::ReadableByOtherUser(*user, {quillon}).size()) {
    GTEST_SKIP() << quillon << " cannot be read by the other user";
  }
  // Its program folder and home are its own.
  platform::TempDir home("quillon-display-other");
  fs::permissions(home.path(), fs::perms(0755));
  for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
    ASSERT_EQ(::chown(entry.path().c_str(), user->uid, user->gid), 0);
  }
  ASSERT_EQ(::chown(home_.path().c_str(), user->uid, user->gid), 0);
  ASSERT_EQ(::chown(home.path().c_str(), user->uid, user->gid), 0);
  std::vector<std::string> env = {"DISPLAY=" + x_.Display(), "QT_QPA_PLATFORM=xcb",
                                  "QUILLON_HOME=" + home_.path().string(), "HOME=" + home.path().string(),
                                  "BROWSER=/bin/true", "XDG_RUNTIME_DIR", "QTWEBENGINE_DISABLE_SANDBOX"};
  // setpriv starts it as that user, with no other group.
  TProgram program("/usr/bin/setpriv",
                   {"--reuid=" + std::to_string(user->uid), "--regid=" + std::to_string(user->gid),
                    "--clear-groups", "--", quillon.string()},
                   env);
  ASSERT_TRUE(program.Started());
  LogInAndWaitForTheAssistant(program);
  EXPECT_EQ(program.Output().find("Sandboxing disabled"), std::string::npos) << program.Output();
  CloseThroughTheCloseQuery(program);
}

// Meridel's skinned wizard on the display: its error page, as an update
// server without a version file leaves it, and "确定" ends it.
TEST_F(OnADisplay, MeridelsWizardShowsAndEnds) {
  platform::TempDir folder("quillon-display-meridel");
  for (const char* file : {"Meridel", "libKZCommon.so", "libquillon_http.so", "libquillon_archive.so", "quillon"}) {
    fs::copy_file(BinDir() / file, folder.path() / file);
  }
  fs::copy(BinDir() / "Skin", folder.path() / "Skin", fs::copy_options::recursive);
  TProgram meridel(folder.path() / "Meridel",
                   {(folder.path() / "quillon").string(), "0", "manual", sim_.UpdateFilesUrl() + "VerInfo.inf"},
                   {"DISPLAY=" + x_.Display(), "QT_QPA_PLATFORM=xcb", "QUILLON_HOME=",
                    "XDG_RUNTIME_DIR=" + runtime_.path().string()});
  ASSERT_TRUE(meridel.Started());
  const std::string wizard = WaitForWindow(x_.Display(), "Quillon 升级", 30s);
  ASSERT_FALSE(wizard.empty()) << meridel.Output();
  ASSERT_TRUE(testing::WaitUntil([&] { return sim_.Calls().size() > 0; }, 20s));
  std::this_thread::sleep_for(1s);
  // "确定" has the focus.
  ASSERT_TRUE(testing::PressKeys(x_.Display(), wizard, {"space"}));
  const auto status = meridel.Wait(30s);
  ASSERT_TRUE(status.has_value()) << meridel.Output();
  EXPECT_EQ(DescribeStatus(*status), "exit 0") << meridel.Output();
  EXPECT_EQ(testing::CrashLines(meridel.Output()), "");
}

// The add-in host's login dialog on the display; the user cancels it.
TEST_F(OnADisplay, TheAddInsLoginDialogShowsAndCancels) {
  platform::TempDir folder("quillon-display-addin");
  for (const char* file : {"quillon-addin", "libQuillonAddIn.so", "libKZCommon.so", "libquillon_http.so", "quillon"}) {
    fs::copy_file(BinDir() / file, folder.path() / file);
  }
  fs::copy_file(home_.path() / "IMServerCfg.db", folder.path() / "IMServerCfg.db");
  const fs::path cells = folder.path() / "cells.csv";
  ASSERT_TRUE(platform::WriteFileBytes(cells, "13800000001\r\n13800000002\r\n"));
  fs::permissions(cells, fs::perms::owner_read | fs::perms::owner_write);
  TProgram host(folder.path() / "quillon-addin", {"--mode", "ExcelSend", "--cells", cells.string()},
                {"DISPLAY=" + x_.Display(), "QT_QPA_PLATFORM=xcb", "QUILLON_HOME=",
                 "XDG_RUNTIME_DIR=" + runtime_.path().string()});
  ASSERT_TRUE(host.Started());
  const std::string dialog = WaitForWindow(x_.Display(), "3GQuillon-用户验证", 30s);
  ASSERT_FALSE(dialog.empty()) << host.Output();
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(testing::PressKeys(x_.Display(), dialog, {"Escape"}));
  const auto status = host.Wait(30s);
  ASSERT_TRUE(status.has_value()) << host.Output();
  EXPECT_EQ(DescribeStatus(*status), "exit 0") << host.Output();
  EXPECT_EQ(testing::CrashLines(host.Output()), "");
  EXPECT_FALSE(fs::exists(folder.path() / "exceladdtmp.txt")) << "nothing is handed off without a login";
}

}  // namespace
}  // namespace quillon
