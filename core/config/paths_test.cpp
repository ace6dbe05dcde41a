#include "core/config/paths.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(JoinPath, AddsExactlyOneSeparatorAndTrims) {
  struct Case {
    const char *folder, *name, *want;
  } cases[] = {
      {"/a ", "b", "/a/b"},
      {"/a/", "b", "/a/b"},
      {"/a/", "", "/a/"},
      {"/a", "", "/a/"},
      {"", "b", "/b"},
      {" /a", " b ", "/a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.want) << c.folder << "|" << c.name;
}

TEST(ProgramDir, EndsWithASeparator) {
  ASSERT_FALSE(ProgramDir().empty());
  EXPECT_EQ(ProgramDir().back(), '/');
  EXPECT_EQ(DataDir(), ProgramDir() + "Data/");
}

}  // namespace
}  // namespace quillon
