#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/sheet/workbook.h"
#include "core/sheet/xls_reply.h"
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

// The program's side of a sheet's reply: a shared text comes with the
// first cell that shows it and is held once; a reply that breaks the
// protocol is a damaged file, and the bound of text counts a shared text
// once.
TEST(XlsReply, SheetOfAReply) {
  struct Cell {
    std::size_t row, col, ref;
    const char* text;  // nullptr: none follows
  };
  const auto reply = [](std::size_t merges, std::initializer_list<Cell> cells) {
    std::string out;
    sheet::PutNumber(out, merges);
    for (std::size_t i = 0; i < merges; ++i) {
      for (std::size_t v : {0, 0, 1, 0}) sheet::PutNumber(out, v);
    }
    for (const Cell& c : cells) {
      for (std::size_t v : {c.row, c.col, c.ref}) sheet::PutNumber(out, v);
      if (c.text) sheet::PutText(out, c.text);
    }
    return out;
  };
  const std::string long_text(100, 'x');
  // Row 0: an own text, a shared text brought; row 1: the shared text
  // again and a second one brought; row 2: both shown again.
  const std::string good = reply(1, {{0, 0, 0, "客户"},
                                     {0, 1, 1, long_text.c_str()},
                                     {1, 0, 1, nullptr},
                                     {1, 2, 2, "共享"},
                                     {2, 1, 2, nullptr},
                                     {2, 2, 1, nullptr}});
  // The text held: 6 + 100 + 6 bytes; as the cells show it, 418.
  TSheetLoad held;
  held.Limits.MaxTextBytes = 112;
  struct Case {
    const char* name;
    std::string reply;
    TSheetLoad load;
    const char* refused;  // nullptr: read
  } cases[] = {
      {"cells, shared texts and a merged range", good, {}, nullptr},
      {"the same against a bound of the text held", good, held, nullptr},
      {"a reference past the shared texts sent", reply(0, {{0, 0, 2, "x"}}), {}, "文件已损坏或格式不受支持"},
      {"a text cut short", reply(0, {{0, 0, 0, "abc"}}).substr(0, 18), {}, "文件已损坏或格式不受支持"},
      {"a cell cut short", good.substr(0, good.size() - 2), {}, "文件已损坏或格式不受支持"},
      {"more merged ranges than the reply holds", reply(2, {}).substr(0, 20), {}, "文件已损坏或格式不受支持"},
      {"a shared text past the bound", reply(0, {{0, 0, 1, long_text.c_str()}}),
       [] {
         TSheetLoad load;
         load.Limits.MaxTextBytes = 99;
         return load;
       }(),
       "文件过大（文字超过0MB）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const TSheet read = sheet::XlsSheetOfReply("book.xls", c.reply, c.load);
      ASSERT_EQ(c.refused, nullptr) << "read";
      EXPECT_EQ(read.Rows(), (SheetRows{{"客户", long_text}, {long_text, "", "共享"}, {"", "共享", long_text}}));
      EXPECT_EQ(read.Merges(), (std::vector<TMergedRange>{{0, 0, 1, 0}}));
    } catch (const SheetError& e) {
      ASSERT_NE(c.refused, nullptr) << e.what();
      EXPECT_THAT(e.what(), HasSubstr(c.refused));
    }
  }
}

}  // namespace
}  // namespace quillon
