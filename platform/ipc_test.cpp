// The pieces programs of one user meet through: the runtime folder, account
// locks, private hand-off files and close signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "platform/close_signals.h"
#include "platform/file_lock.h"
#include "platform/private_file.h"
#include "platform/runtime_dir.h"
#include "platform/temp_dir.h"
#include "scoped_env.h"
#include "test_modes.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

using testing::ModeOf;

using testing::ScopedEnv;

TEST(RuntimeDir, PrivateFolderUnderTheSessionsRuntimeFolder) {
  TempDir runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  fs::path dir = RuntimeDir();
  EXPECT_EQ(dir, runtime / "quillon");
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(RuntimeDir(), dir);  // a second call finds it

  // A folder that others may enter, or a link in its place, is refused.
  fs::permissions(dir, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
  EXPECT_THROW(RuntimeDir(), std::runtime_error);
  fs::remove(dir);
  fs::create_directory_symlink(runtime.path(), dir);
  EXPECT_THROW(RuntimeDir(), std::runtime_error);
}

// Without a session runtime folder the folders are the user's own, under
// his cache folder: a name under the system temp folder could be taken by
// another user first, and would keep the programs from starting.
TEST(RuntimeDir, WithoutTheSessionsRuntimeFolderInTheUsersCacheFolder) {
  TempDir root;
  const fs::path home = root / "home", cache = root / "cache", runtime = root / "run";
  fs::create_directory(home);
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms(0700));  // as the session makes it
  struct Case {
    const char* name;
    std::optional<std::string> runtime_env, cache_env;
    fs::path base;       // where RuntimeDir and PrivateTempDir go
    const char* suffix;  // after "quillon" and "meridel"
  } cases[] = {
      {"the session's runtime folder", runtime.string(), cache.string(), runtime, ""},
      {"no runtime folder: the cache folder", std::nullopt, cache.string(), cache, "-runtime"},
      {"a runtime folder that is not there", (root / "gone").string(), cache.string(), cache, "-runtime"},
      {"a relative runtime folder", std::string("run"), cache.string(), cache, "-runtime"},
      {"no cache folder named: ~/.cache", std::nullopt, std::nullopt, home / ".cache", "-runtime"},
      {"a relative cache folder is no cache folder", std::nullopt, std::string("cache"), home / ".cache",
       "-runtime"},
  };
  ScopedEnv home_env("HOME", home.string());
  // Another user took the old names under the system temp folder first.
  ScopedEnv tmp_env("TMPDIR", root.path().string());
  for (const char* taken : {"quillon-", "meridel-"}) {
    std::ofstream(root / (taken + std::to_string(::getuid()))) << "taken";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", c.runtime_env);
    ScopedEnv cache_env("XDG_CACHE_HOME", c.cache_env);
    fs::path dir, temp;
    ASSERT_NO_THROW(dir = RuntimeDir());
    ASSERT_NO_THROW(temp = PrivateTempDir("meridel"));
    EXPECT_EQ(dir, c.base / (std::string("quillon") + c.suffix));
    EXPECT_EQ(temp, c.base / (std::string("meridel") + c.suffix));
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(ModeOf(temp), 0700u);
    if (c.base != runtime) {
      EXPECT_EQ(ModeOf(c.base), 0700u);  // a cache folder made here is private
    }
  }

  // A cache folder that is there keeps its mode; in it, a folder that others
  // may enter is refused as before.
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv cache_env("XDG_CACHE_HOME", (root / "shared-cache").string());
  fs::create_directory(root / "shared-cache");
  fs::permissions(root / "shared-cache", fs::perms(0755));
  fs::create_directory(root / "shared-cache" / "quillon-runtime");
  fs::permissions(root / "shared-cache" / "quillon-runtime", fs::perms(0755));
  EXPECT_THROW(RuntimeDir(), std::runtime_error);
  EXPECT_EQ(ModeOf(root / "shared-cache"), 0755u);
}

TEST(FileLock, OneHolderUntilReleasedAlsoAcrossPrograms) {
  TempDir dir;
  const fs::path file = dir / "account-u1.lock";
  auto first = FileLock::TryAcquire(file);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_FALSE(FileLock::TryAcquire(file).has_value());

  // Another program sees the lock too.
  pid_t child = ::fork();
  if (child == 0) _exit(FileLock::TryAcquire(file).has_value() ? 1 : 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child got the lock";

  FileLock moved = std::move(*first);
  first.reset();  // a moved-from lock releases nothing
  EXPECT_FALSE(FileLock::TryAcquire(file).has_value());
  { FileLock gone = std::move(moved); }
  EXPECT_TRUE(FileLock::TryAcquire(file).has_value());
  EXPECT_TRUE(FileLock::TryAcquire(dir / "account-u2.lock").has_value());

  fs::create_symlink(file, dir / "link.lock");
  EXPECT_THROW(FileLock::TryAcquire(dir / "link.lock"), std::system_error);
}

TEST(PrivateFile, WrittenForTheOwnerAloneAndReadOnlyWhenStillPrivate) {
  TempDir dir;
  std::string error;
  auto path = CreatePrivateFile(dir.path(), "login-", "Password=a%2Fb\n", &error);
  ASSERT_TRUE(path.has_value()) << error;
  EXPECT_EQ(path->parent_path(), dir.path());
  EXPECT_EQ(path->filename().string().rfind("login-", 0), 0u);
  EXPECT_EQ(ModeOf(*path), 0600u);
  auto other = CreatePrivateFile(dir.path(), "login-", "x");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, *path);

  std::string bytes;
  EXPECT_EQ(ReadPrivateFile(*path, bytes, &error), PrivateRead::kOk);
  EXPECT_EQ(bytes, "Password=a%2Fb\n");

  struct Case {
    const char* what;
    std::function<fs::path()> make;
    PrivateRead expected;
  } cases[] = {
      {"missing", [&] { return dir / "none"; }, PrivateRead::kMissing},
      {"readable by the group",
       [&] {
         std::ofstream(dir / "open") << "x";
         fs::permissions(dir / "open", fs::perms::owner_read | fs::perms::group_read);
         return dir / "open";
       },
       PrivateRead::kRefused},
      {"a link to a private file",
       [&] {
         fs::create_symlink(*path, dir / "link");
         return dir / "link";
       },
       PrivateRead::kRefused},
      {"a folder", [&] { return dir.path(); }, PrivateRead::kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "untouched";
    error.clear();
    EXPECT_EQ(ReadPrivateFile(c.make(), out, &error), c.expected);
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(error.empty());
  }

  EXPECT_FALSE(CreatePrivateFile(dir / "no-such-folder", "login-", "x", &error).has_value());
  EXPECT_FALSE(error.empty());
}

TEST(CloseSignalPipe, EndSignalsArriveAsBytesInsteadOfEndingTheProgram) {
  {
    CloseSignalPipe pipe;
    EXPECT_THROW(CloseSignalPipe(), std::logic_error);
    EXPECT_EQ(pipe.Take(), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(pipe.Take(), SIGTERM);
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(pipe.Take(), SIGINT);
    EXPECT_EQ(pipe.Take(), 0);
  }
  // The previous handlers are back (here: the default one, which ends a child).
  pid_t child = ::fork();
  if (child == 0) {
    ::raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  CloseSignalPipe again;  // installable once more
}

}  // namespace
}  // namespace quillon::platform
