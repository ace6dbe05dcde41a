// .xlsx workbooks read by a program whose folder holds no
// libquillon_archive.so (this test is built into a folder of its own): the
// user is told which file is missing, the log why, and nothing crashes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/config/paths.h"
#include "core/sheet/workbook.h"
#include "platform/file_io.h"
#include "platform/module.h"
#include "platform/temp_dir.h"

namespace quillon {
namespace {

TEST(WithoutTheArchiveModule, AnXlsxWorkbookNamesTheModule) {
  const std::string module = platform::ExecutableFolder() + "libquillon_archive.so";
  ASSERT_FALSE(std::filesystem::exists(module)) << "the test must run without the module beside it";
  platform::TempDir home("sheet-no-module");
  ::setenv("QUILLON_HOME", home.path().c_str(), 1);
  ASSERT_EQ(ProgramDir(), home.path().string() + "/");
  // Read as an .xlsx package by its signature; never opened without the module.
  const std::string book = (home / "book.xlsx").string();
  ASSERT_TRUE(platform::WriteFileBytes(book, std::string("PK\3\4", 4)));

  const std::string message = "无法读取Excel文件“" + book + "”：解压组件无法加载：libquillon_archive.so";
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      GetExcelSheetNames(book);
      ADD_FAILURE() << "the sheet names were read";
    } catch (const SheetError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    try {
      ReadSheet(book, 0);
      ADD_FAILURE() << "the sheet was read";
    } catch (const SheetError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  std::ifstream in(ProgramDir() + "Error.Log", std::ios::binary);
  const std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(log.find("xlsx文件读取: 无法加载 " + module + ": "), std::string::npos) << log;
}

}  // namespace
}  // namespace quillon
