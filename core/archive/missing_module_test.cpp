// The archive calls in a program whose folder holds no libquillon_archive.so
// (this test is built into a folder of its own): each fails as a bad
// archive would, says why, and nothing crashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/archive/archive.h"
#include "platform/module.h"
#include "platform/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

std::string TestData(const std::string& name) {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  return std::string(src ? src : ".") + "/core/archive/testdata/" + name;
}

TEST(WithoutTheArchiveModule, EveryCallFailsAndNamesTheModule) {
  const std::string module = platform::ExecutableFolder() + "libquillon_archive.so";
  ASSERT_FALSE(fs::exists(module)) << "the test must run without the module beside it";
  platform::TempDir target("archive-no-module");
  // A sound archive: with the module it unpacks (core_archive_test).
  const std::string rar = TestData("test.rar");

  EXPECT_FALSE(ExtractArchive(rar, target.path().string()));
  EXPECT_FALSE(ExtractRar(rar, target.path().string()));
  EXPECT_FALSE(ExtractZip(rar, target.path().string(), true));
  EXPECT_EQ(ExtractCab(rar, target.path().string()), -1);
  EXPECT_TRUE(fs::is_empty(target.path()));

  // The loader's reason, for the caller's log.
  const std::string why = ArchiveModuleError();
  EXPECT_EQ(why.rfind("无法加载 " + module + ": ", 0), 0u) << why;
  EXPECT_GT(why.size(), ("无法加载 " + module + ": ").size()) << why;

  const TZipEntries entries = ReadZipEntries(rar, {"a.txt"}, 1 << 20);
  EXPECT_EQ(entries.Failure.Error, TZipReadError::kModule);
  EXPECT_EQ(entries.Failure.Detail, why);
  EXPECT_TRUE(entries.Entries.empty());

  TZipEntryReader reader(rar, "a.txt");
  EXPECT_EQ(reader.Failure().Error, TZipReadError::kModule);
  EXPECT_EQ(reader.Failure().Detail, why);
  EXPECT_FALSE(reader.Found());
  char buffer[16];
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0);
}

}  // namespace
}  // namespace quillon
