// Macros of file-list paths and addresses, and the confinement that keeps
// a server's file list from naming targets outside the update's folders.
#include "updater/path_macros.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/temp_dir.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

// Each test gets a scratch tree with the five folders of a run and one folder outside them.
class PathMacros : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp places "outside" beside the run's folders and reaches it from inside app through two
    // links, so the cases can check that links leading out are refused.
    for (const char* d : {"app/setup", "upd", "me", "doc", "tmp", "outside"}) fs::create_directories(tmp_ / d);
    std::ofstream(tmp_ / "outside/secret") << "x";
    fs::create_directory_symlink(tmp_ / "outside", tmp_ / "app/plugins");
    fs::create_symlink(tmp_ / "outside/secret", tmp_ / "app/a.dll");
    c_.App = Dir("app");
    c_.TmpUpdate = Dir("upd");
    c_.Updater = Dir("me");
    c_.Documents = Dir("doc");
    c_.Temp = Dir("tmp");
    c_.DefServer = "http://dl.example/upd/";
  }
  // Each folder gets a trailing slash, the form MacroContextOf gives.
  std::string Dir(const char* name) const { return (tmp_ / name).string() + "/"; }

  platform::TempDir tmp_{"macros"};
  TMacroContext c_;
};

TEST_F(PathMacros, ExpandsAndConfinesPaths) {
  struct Case {
    std::string text;
    std::string expected;  // relative to the scratch folder; empty: refused
  } cases[] = {
      {"{APP}setup\\a.dll", "app/setup/a.dll"},
      {"{app}\\setup\\a.dll", "app/setup/a.dll"},
      {"{app}/setup/a.dll", "app/setup/a.dll"},
      {"x{tmp}a.txt", "tmp/a.txt"},
      {"{tmpupdate}pkg\\new\\b.dat", "upd/pkg/new/b.dat"},
      {"{CF}Meridel", "me/Meridel"},
      {"{userstartup}x.desktop", "me/x.desktop"},
      {"{doc}report.txt", "doc/report.txt"},
      {"{app}setup\\..\\b.dll", "app/b.dll"},
      {"{foo}a.txt", ""},
      {"{sys}kernel.so", ""},
      {"{win}a.ini", ""},
      {"{pf}x\\a.exe", ""},
      {"{app}..\\outside\\secret", ""},
      {"{app}setup\\..\\..\\outside\\x", ""},
      {"{app}\\\\..\\outside\\x", ""},
      {"{app}plugins\\evil.so", ""},  // a link on the way that leads out
      {"{app}a.dll", ""},             // the target itself a link that leads out
      {"{app}", ""},                  // the folder is no file
      {"/etc/passwd", ""},
      {"setup\\a.dll", ""},           // relative
      {"", ""},
      {"{app}a\tb", ""},
  };
  for (const auto& k : cases) {
    std::string why;
    const auto got = ExpandPathMacro(k.text, c_, &why);
    // Every refused case must also say why.
    if (k.expected.empty()) {
      EXPECT_FALSE(got) << k.text << " gave " << got.value_or("");
      EXPECT_FALSE(why.empty()) << k.text;
    } else {
      // value_or puts the reason into the failure message when a case is refused.
      EXPECT_EQ(got.value_or("<refused: " + why + ">"), (tmp_ / k.expected).string()) << k.text;
    }
  }
}

TEST_F(PathMacros, TakesAbsolutePathsOnlyInsideAFolderOfTheRun) {
  EXPECT_EQ(ExpandPathMacro(Dir("doc") + "a.txt", c_).value_or(""), Dir("doc") + "a.txt");
  // Backslashes in an absolute path become slashes: ".../me/sub\\a.txt" comes back as
  // ".../me/sub/a.txt".
  EXPECT_EQ(ExpandPathMacro(Dir("me") + "sub\\a.txt", c_).value_or(""), Dir("me") + "sub/a.txt");
  EXPECT_FALSE(ExpandPathMacro(Dir("outside") + "a.txt", c_));
  // app/plugins is the link to outside, so this path is refused even though it lies under the app
  // folder.
  EXPECT_FALSE(ExpandPathMacro(Dir("app") + "plugins/a.txt", c_));
}

TEST_F(PathMacros, AFolderMayBeItsMacroFolderOnlyWhenAsked) {
  // The result keeps the folder's trailing slash, since lexically_normal leaves it.
  EXPECT_EQ(ExpandPathMacro("{tmpupdate}", c_, nullptr, true).value_or(""), Dir("upd"));
  EXPECT_FALSE(ExpandPathMacro("{tmpupdate}", c_, nullptr, false));
  TMacroContext no_app = c_;
  no_app.App.clear();
  // With App cleared, {app} names no folder, so its lines are refused.
  EXPECT_FALSE(ExpandPathMacro("{app}a.dll", no_app)) << "no main program folder";
}

TEST_F(PathMacros, ExpandsAddresses) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {"{defserver}/pkg.zip", "http://dl.example/upd/pkg.zip"},
      {"{DefServer}\\sub\\pkg.zip", "http://dl.example/upd/sub/pkg.zip"},
      {"{defserver}pkg.zip?a=b\\c", "http://dl.example/upd/pkg.zip?a=b\\c"},
      {"https://m.example/a.zip", "https://m.example/a.zip"},
      {"{app}a.zip", std::nullopt},
      {"{foo}a.zip", std::nullopt},
  };
  // {app} is a path macro, so an address refuses it like an unknown one.
  for (const auto& k : cases) EXPECT_EQ(ExpandUrlMacro(k.text, c_), k.expected) << k.text;
  TMacroContext none = c_;
  none.DefServer.clear();
  // With no server chosen, {defserver} is refused.
  EXPECT_FALSE(ExpandUrlMacro("{defserver}a.zip", none));
}

TEST(PathMacroContext, TakesTheRunsFolders) {
  // MakeUpdatePubVar puts UpdateDir under the updater folder, so {tmpupdate} becomes
  // /opt/q/UpdateDir/.
  TUpdatePubVar v = MakeUpdatePubVar("/opt/q/", "Meridel");
  v.MainProgramDir = "/opt/q/";
  const TMacroContext c = MacroContextOf(v, "http://s.example/d");
  EXPECT_EQ(c.App, "/opt/q/");
  EXPECT_EQ(c.TmpUpdate, "/opt/q/UpdateDir/");
  EXPECT_EQ(c.Updater, "/opt/q/");
  EXPECT_EQ(c.DefServer, "http://s.example/d/");
  // Documents and Temp come from the system, so only their form is checked.
  ASSERT_FALSE(c.Documents.empty());
  EXPECT_EQ(c.Documents.back(), '/');
  ASSERT_FALSE(c.Temp.empty());
  struct stat st {};
  // lstat does not follow links, so the temporary folder must itself be a directory, private to
  // the current user with mode 0700.
  ASSERT_EQ(::lstat(c.Temp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

}  // namespace
}  // namespace quillon::updater
