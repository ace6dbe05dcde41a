/*
 * Pins the path helpers' behaviour: JoinPath trims spaces and joins with exactly one slash,
 * ProgramDir follows QUILLON_HOME and ends with a slash, and UserDirFor gives a folder only to
 * jids that name one folder.
 */
#include "core/config/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
  // The streamed folder|name pair identifies the failing case.
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.want) << c.folder << "|" << c.name;
}

TEST(ProgramDir, FollowsQuillonHomeAndEndsWithASeparator) {
  ASSERT_FALSE(ProgramDir().empty());
  EXPECT_EQ(ProgramDir().back(), '/');
  // This expects the runner to set QUILLON_HOME, and since ProgramDir is cached, the variable must
  // be set before any earlier call in the process.
  EXPECT_EQ(ProgramDir(), JoinPath(std::getenv("QUILLON_HOME"), ""));
  EXPECT_EQ(DataDir(), ProgramDir() + "Data/");
}

TEST(UserDir, OnlyForJidsThatNameOneFolder) {
  EXPECT_EQ(UserDirFor("alice@example.com"), DataDir() + "alice@example.com/");
  EXPECT_EQ(UserDirFor("张三"), DataDir() + "张三/");
  // Each bad jid is echoed on failure; the UTF-8 name above shows that non-ASCII jids are
  // accepted.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "a\nb"}) {
    EXPECT_FALSE(UserDirFor(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillon
