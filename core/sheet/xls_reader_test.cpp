#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/sheet/workbook.h"
#include "platform/isolated_run.h"
#include "platform/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr char kCopyRuns[] = "QUILLON_TEST_WITHOUT_READER";

// A program whose reader program is missing (a copy of this test in a
// folder of its own) reads no .xls file and says so as it does for a
// damaged one: an error, not a crash.
TEST(XlsReader, WithoutTheReaderProgramAWorkbookCannotBeRead) {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  const std::string tiny = std::string(src ? src : ".") + "/core/sheet/testdata/tiny.xls";
  if (std::getenv(kCopyRuns)) {
    ASSERT_FALSE(fs::exists(platform::ProgramBesideThisOne(platform::kReaderProgram)));
    for (int sheet : {-1, 0}) {
      try {
        if (sheet < 0) {
          GetExcelSheetNames(tiny);
        } else {
          ReadSheet(tiny, static_cast<std::size_t>(sheet));
        }
        ADD_FAILURE() << "read without the reader program";
      } catch (const SheetError& e) {
        EXPECT_THAT(e.what(), HasSubstr("文件已损坏或格式不受支持"));
      }
    }
    return;
  }
  const fs::path self = fs::read_symlink("/proc/self/exe");
  platform::TempDir dir("xls-reader-test");
  fs::copy_file(self, dir / self.filename());
  // The libraries of ours that the copy loads from its own folder.
  for (const fs::directory_entry& e : fs::directory_iterator(self.parent_path())) {
    if (e.path().extension() == ".so") fs::create_symlink(e.path(), dir / e.path().filename());
  }
  ::setenv(kCopyRuns, "1", 1);
  const platform::TIsolatedRun run =
      platform::RunIsolated(dir / self.filename(),
                            {"--gtest_filter=XlsReader.WithoutTheReaderProgramAWorkbookCannotBeRead"},
                            std::chrono::minutes(2), std::size_t{1} << 20);
  ::unsetenv(kCopyRuns);
  EXPECT_EQ(run.outcome, platform::TIsolatedRun::Outcome::kDone) << "the copy failed or crashed";
  EXPECT_THAT(run.output, HasSubstr("[  PASSED  ] 1 test."));
}

}  // namespace
}  // namespace quillon
