// Confinement of outside paths: the written form and the real one, with
// links that lead out of the folder on the way and at the end.
#include "platform/path_confine.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/temp_dir.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

TEST(PathConfine, JudgesTheWrittenAndTheRealPath) {
  TempDir tmp("confine");
  const fs::path base = tmp / "app";
  const fs::path outside = tmp / "outside";
  fs::create_directories(base / "sub");
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "x";
  fs::create_directory_symlink(outside, base / "linkdir");
  fs::create_symlink(outside / "secret.txt", base / "linkfile");
  fs::create_directory_symlink(base / "sub", base / "inner");

  struct Case {
    std::string path;  // relative to tmp, or absolute when it starts with "/"
    FolderItself itself;
    bool confined;
  } cases[] = {
      {"app/sub/a.dll", FolderItself::kRefused, true},
      {"app/new/deeper/a.dll", FolderItself::kRefused, true},  // not there yet
      {"app/sub/../a.dll", FolderItself::kRefused, true},
      {"app/../outside/a.dll", FolderItself::kRefused, false},
      {"app/sub/../../outside/a.dll", FolderItself::kRefused, false},
      {"/etc/passwd", FolderItself::kRefused, false},
      {"apple/a.dll", FolderItself::kRefused, false},  // shares the prefix only
      {"app/linkdir/a.dll", FolderItself::kRefused, false},
      {"app/linkfile", FolderItself::kRefused, false},
      {"app/inner/a.dll", FolderItself::kRefused, true},
      {"app", FolderItself::kRefused, false},
      {"app/", FolderItself::kAllowed, true},
      {"app/sub/..", FolderItself::kAllowed, true},
  };
  for (const auto& c : cases) {
    const fs::path p = c.path.front() == '/' ? fs::path(c.path) : tmp.path() / c.path;
    EXPECT_EQ(IsConfinedTo(p, base, c.itself), c.confined) << c.path;
    EXPECT_EQ(IsConfinedTo(p, base.string() + "/", c.itself), c.confined) << c.path << " (folder with /)";
  }
  EXPECT_FALSE(IsConfinedTo("app/sub/a.dll", base)) << "a relative path";
}

}  // namespace
}  // namespace quillon::platform
