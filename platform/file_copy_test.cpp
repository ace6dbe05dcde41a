// Streaming copies that replace a file only when whole and accepted, and
// folder trees removed without following links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <algorithm>
#include <functional>

#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be read compares as "<unreadable>", so a failed read shows up as a readable
// mismatch instead of an exception from an empty optional.
std::string Slurp(const fs::path& p) { return ReadFileBytes(p).value_or("<unreadable>"); }

// lstat, so a link gives its own inode, not its target's; a missing path gives 0.
ino_t Inode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Takes the names by value so sorting leaves the caller's list alone; the tests use it to show
// that no temporary file was left beside the target.
bool OnlyFiles(const fs::path& folder, std::vector<std::string> names) {
  std::vector<std::string> there;
  for (const auto& e : fs::directory_iterator(folder)) there.push_back(e.path().filename().string());
  std::sort(there.begin(), there.end());
  std::sort(names.begin(), names.end());
  return there == names;
}

TEST(CopyFileAtomically, KeepsTheModeAndReplacesOnlyWhatItMayAccept) {
  TempDir tmp("copy");
  const fs::path src = tmp / "prog", dst = tmp / "out";
  // Larger than one read, so the copy is stitched from several.
  std::string big(200000, 'x');
  big[123456] = 'y';
  ASSERT_TRUE(WriteFileBytes(src, big));
  fs::permissions(src, fs::perms(0755));
  ASSERT_TRUE(WriteFileBytes(dst, "old"));

  std::string error;
  // A refusing accept must leave the old target and remove the temporary copy.
  EXPECT_FALSE(CopyFileAtomically(src, dst, &error, [](const fs::path&) { return false; }));
  EXPECT_NE(error.find("does not match"), std::string::npos) << error;
  EXPECT_EQ(Slurp(dst), "old");
  EXPECT_TRUE(OnlyFiles(tmp.path(), {"prog", "out"}));

  fs::path seen;
  // The callback gets the temporary copy's path, so comparing it with dst shows the check ran
  // before the rename.
  ASSERT_TRUE(CopyFileAtomically(src, dst, &error, [&](const fs::path& copy) {
    seen = copy;
    return Slurp(copy) == big;
  })) << error;
  EXPECT_EQ(Slurp(dst), big);
  EXPECT_NE(seen, dst) << "judged before it replaced the file";
  EXPECT_EQ(fs::status(dst).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_TRUE(OnlyFiles(tmp.path(), {"prog", "out"}));

  // A missing source fails before anything is created, so dst keeps the last good copy.
  EXPECT_FALSE(CopyFileAtomically(tmp / "missing", dst, &error));
  EXPECT_EQ(Slurp(dst), big);
}

TEST(CopyFileAtomically, AFolderThatRefusesWritingKeepsItsFile) {
  TempDir tmp("copyro");
  const fs::path src = tmp / "src", folder = tmp / "ro", dst = folder / "out";
  fs::create_directory(folder);
  ASSERT_TRUE(WriteFileBytes(src, "new"));
  ASSERT_TRUE(WriteFileBytes(dst, "old"));
  // tmp and src stay readable to nobody; dst itself is writable, so only the 0555 folder can
  // refuse the temporary file.
  fs::permissions(tmp.path(), fs::perms(0755));
  fs::permissions(src, fs::perms(0644));
  fs::permissions(dst, fs::perms(0666));
  fs::permissions(folder, fs::perms(0555));
  // The superuser writes anywhere: the copy then runs as nobody.
  const pid_t child = ::fork();
  if (child == 0) {
    // setgroups goes first because it needs privilege that setresuid gives up; exit 3 tells a
    // failed drop apart from a copy that succeeded (1).
    if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                            ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(3);
    }
    ::_exit(CopyFileAtomically(src, dst) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Made writable again before any assertion can return early, so the folder can still be cleaned
  // up.
  fs::permissions(folder, fs::perms(0755));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: copied anyway, 3: could not become nobody";
  EXPECT_EQ(Slurp(dst), "old");
  EXPECT_TRUE(OnlyFiles(folder, {"out"}));
}

// A move replaces what a copy would replace, and nothing else: the source
// stays where it was whenever the target refuses.
TEST(MoveFileAtomically, TakesTheSourcesPlaceUnderTheCopysRules) {
  TempDir tmp("move");
  fs::permissions(tmp.path(), fs::perms(0755));
  struct Case {
    const char* name;
    std::function<void(const fs::path& target)> arrange;
    bool moved;
  };
  const std::vector<Case> cases = {
      {"a new name", [](const fs::path&) {}, true},
      {"over a file", [](const fs::path& t) { ASSERT_TRUE(WriteFileBytes(t, "old")); }, true},
      {"a read-only file stays",
       [](const fs::path& t) {
         ASSERT_TRUE(WriteFileBytes(t, "old"));
         fs::permissions(t, fs::perms(0444));
       },
       false},
      {"a folder stays", [](const fs::path& t) { fs::create_directory(t); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = tmp / "src", dst = tmp / c.name;
    ASSERT_TRUE(WriteFileBytes(src, "new"));
    // The set-uid bit must be dropped by the move, leaving 0755.
    ASSERT_EQ(::chmod(src.c_str(), 04755), 0);
    // The same inode afterwards shows a rename, not a copy.
    const ino_t inode = Inode(src);
    c.arrange(dst);
    std::string error;
    EXPECT_EQ(MoveFileAtomically(src, dst, &error), c.moved) << error;
    if (c.moved) {
      EXPECT_EQ(Slurp(dst), "new");
      EXPECT_EQ(Inode(dst), inode) << "the file itself, not a copy";
      EXPECT_EQ(fs::status(dst).permissions() & fs::perms::mask, fs::perms(0755)) << "no set-id bit";
      EXPECT_FALSE(fs::exists(src));
    } else {
      // A read-only file and a folder are both refused by the target check with "cannot write".
      EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
      EXPECT_EQ(Slurp(src), "new");
    }
    std::error_code ec;
    // The error code absorbs the moved cases, where src is already gone.
    fs::remove(src, ec);
  }
  EXPECT_EQ(Slurp(tmp / "a read-only file stays"), "old");

  // A link is followed: the file behind it is replaced, the link stays.
  ASSERT_TRUE(WriteFileBytes(tmp / "real", "old"));
  // The relative link target resolves inside tmp, beside the link.
  fs::create_symlink("real", tmp / "link");
  ASSERT_TRUE(WriteFileBytes(tmp / "src", "new"));
  EXPECT_TRUE(MoveFileAtomically(tmp / "src", tmp / "link"));
  EXPECT_TRUE(fs::is_symlink(tmp / "link"));
  EXPECT_EQ(Slurp(tmp / "real"), "new");

  std::string error;
  EXPECT_FALSE(MoveFileAtomically(tmp / "missing", tmp / "out", &error));
  EXPECT_NE(error.find("cannot move"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(tmp / "out"));

  // Another file system: nothing moves, the caller copies instead.
  struct stat shm {}, here {};
  // rename fails across devices, so this part needs /dev/shm to exist on a different device from
  // tmp.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(tmp.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  TempDir elsewhere("/dev/shm/move");
  ASSERT_TRUE(WriteFileBytes(tmp / "src", "new"));
  EXPECT_FALSE(MoveFileAtomically(tmp / "src", elsewhere / "out", &error));
  EXPECT_EQ(Slurp(tmp / "src"), "new");
  EXPECT_FALSE(fs::exists(elsewhere / "out"));
}

TEST(HardLinkFile, NamesOnlyARegularFileAndReplacesAFileInTheWay) {
  TempDir tmp("hardlink");
  const fs::path file = tmp / "file", other = tmp / "other";
  ASSERT_TRUE(WriteFileBytes(file, "bytes"));
  ASSERT_TRUE(WriteFileBytes(other, "other"));
  fs::create_symlink(other, tmp / "symlink");
  fs::create_directory(tmp / "folder");
  struct Case {
    const char* name;
    fs::path from, to;
    bool linked;
  };
  const std::vector<Case> cases = {
      {"a new name", file, tmp / "second", true},
      {"over a stale file", file, tmp / "stale", true},
      {"a link is never followed", tmp / "symlink", tmp / "via-link", false},
      {"no such file", tmp / "missing", tmp / "none", false},
      {"a folder is never replaced", file, tmp / "folder", false},
  };
  // Made before the loop so that the second case links over an existing file.
  ASSERT_TRUE(WriteFileBytes(tmp / "stale", "stale"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(HardLinkFile(c.from, c.to, &error), c.linked);
    if (c.linked) {
      EXPECT_TRUE(fs::equivalent(c.from, c.to));
      // symlink_status: the new name must be a regular file, not a symbolic link.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.to)));
    } else {
      EXPECT_NE(error.find("cannot link"), std::string::npos) << error;
    }
  }
  // The refused link case must leave no name behind, not even a dangling link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "via-link")));
  EXPECT_TRUE(fs::is_directory(tmp / "folder"));
  // file, second and stale: three names for one inode.
  EXPECT_EQ(fs::hard_link_count(file), 3u);
  // The link was not followed, so the file behind it was neither linked nor changed.
  EXPECT_EQ(Slurp(other), "other");
}

TEST(DeleteFolderTree, RemovesReadOnlyEntriesAndNeverFollowsALink) {
  TempDir tmp("tree");
  const fs::path tree = tmp / "tree", outside = tmp / "outside";
  fs::create_directories(tree / "a/b");
  fs::create_directories(outside / "keep");
  ASSERT_TRUE(WriteFileBytes(outside / "keep/file", "precious"));
  ASSERT_TRUE(WriteFileBytes(tree / "a/ro.txt", "x"));
  // A read-only file and a folder without write permission, both of which the deletion must still
  // get through.
  fs::permissions(tree / "a/ro.txt", fs::perms(0444));
  fs::permissions(tree / "a/b", fs::perms(0555));
  // Links from inside the tree to a folder and a file outside it; they must be removed as links.
  fs::create_directory_symlink(outside / "keep", tree / "a/link");
  fs::create_symlink(outside / "keep/file", tree / "filelink");

  // symlink_status sees a link, not a folder, so nothing is deleted through it.
  EXPECT_FALSE(DeleteFolderTree(tree / "a/link")) << "a link to a folder is no folder";
  EXPECT_TRUE(DeleteFolderTree(tree));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(Slurp(outside / "keep/file"), "precious");
  // Once the tree is gone, symlink_status finds no folder and the call returns false.
  EXPECT_FALSE(DeleteFolderTree(tree)) << "already gone";
}

}  // namespace
}  // namespace quillon::platform
