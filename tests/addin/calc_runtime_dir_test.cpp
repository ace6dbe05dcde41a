// The Calc script writes the selection into the runtime folder and the
// add-in's host takes it from there: both find the same folder, by the same
// rule, in every environment, and refuse the same folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/runtime_dir.h"
#include "platform/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

void SetEnv(const char* name, const std::optional<std::string>& value) {
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

// What the script's rule gives: the folder, or "refused: ..." when it
// raised.
std::string ScriptRuntimeDir() {
  const char* command =
      "/usr/bin/python3 -c 'import os, sys\n"
      "sys.path.insert(0, os.environ[\"QUILLON_CALC_SCRIPTS\"])\n"
      "import quillon_addin\n"
      "try:\n"
      "    print(quillon_addin._runtime_dir(), end=\"\")\n"
      "except (OSError, RuntimeError) as e:\n"
      "    print(\"refused: \" + str(e), end=\"\")\n' 2>&1";
  FILE* pipe = ::popen(command, "r");
  if (!pipe) return "cannot run python3";
  std::string out;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string ProgramRuntimeDir() {
  try {
    return platform::RuntimeDir().string();
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
}

TEST(CalcScript, FindsTheRuntimeFolderOfTheProgramsByTheSameRule) {
  const char* source = std::getenv("QUILLON_SOURCE_DIR");
  if (!source || !fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs the source folder and /usr/bin/python3";
  ::setenv("QUILLON_CALC_SCRIPTS", (fs::path(source) / "addin/calc/python").c_str(), 1);
  platform::TempDir root("quillon-calc");
  const fs::path runtime = root / "run", open_runtime = root / "open-run", home = root / "home";
  // A runtime folder as the session makes it: the user's, 0700.
  for (const fs::path& folder : {runtime, open_runtime}) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0700));
  }
  fs::create_directory(open_runtime / "quillon");
  fs::permissions(open_runtime / "quillon", fs::perms(0755));
  fs::create_directory(home);
  // Folders named as the runtime folder that are not this user's own: the
  // shared temp folder where another user made "quillon" first, a folder
  // others may enter, a link to the user's own runtime folder, and (when
  // the test may give a folder away) another user's runtime folder, as su
  // or sudo leave it named.
  const fs::path shared = root / "shared", open = root / "open", link = root / "link", other = root / "other";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  fs::create_directory(shared / "quillon");
  fs::permissions(shared / "quillon", fs::perms(0755));
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0750));
  fs::create_directory_symlink(runtime, link);
  fs::create_directory(other);
  fs::permissions(other, fs::perms(0700));
  const bool given_away = ::geteuid() == 0 && ::chown(other.c_str(), 65534, 65534) == 0 &&
                          ::chown((shared / "quillon").c_str(), 65534, 65534) == 0;
  // Another user took the old name under the system temp folder first.
  ::setenv("TMPDIR", root.path().c_str(), 1);
  std::ofstream(root / ("quillon-" + std::to_string(::getuid()))) << "taken";
  ::setenv("HOME", home.c_str(), 1);

  struct Case {
    const char* name;
    std::optional<std::string> runtime, cache;
    std::string expected;  // a folder, or "refused" for both
  } cases[] = {
      {"the session's runtime folder", runtime.string(), std::nullopt, (runtime / "quillon").string()},
      {"no runtime folder", std::nullopt, (root / "cache").string(), (root / "cache/quillon-runtime").string()},
      {"a runtime folder that is not there", (root / "gone").string(), (root / "cache").string(),
       (root / "cache/quillon-runtime").string()},
      {"neither: ~/.cache", std::nullopt, std::nullopt, (home / ".cache/quillon-runtime").string()},
      {"a relative cache folder", std::string("run"), std::string("cache"), (home / ".cache/quillon-runtime").string()},
      {"a runtime folder that others may enter", open_runtime.string(), std::nullopt, "refused"},
      {"the shared temp folder", shared.string(), (root / "cache").string(), (root / "cache/quillon-runtime").string()},
      {"a folder others may enter", open.string(), (root / "cache").string(), (root / "cache/quillon-runtime").string()},
      {"a link to a runtime folder", link.string(), (root / "cache").string(), (root / "cache/quillon-runtime").string()},
      {"another user's runtime folder", other.string(), (root / "cache").string(),
       (root / "cache/quillon-runtime").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.runtime == other.string() && !given_away) continue;
    SetEnv("XDG_RUNTIME_DIR", c.runtime);
    SetEnv("XDG_CACHE_HOME", c.cache);
    const std::string script = ScriptRuntimeDir();
    const std::string program = ProgramRuntimeDir();
    if (c.expected == "refused") {
      EXPECT_EQ(script.rfind("refused: ", 0), 0u) << script;
      EXPECT_EQ(program.rfind("refused: ", 0), 0u) << program;
      continue;
    }
    EXPECT_EQ(script, c.expected);
    EXPECT_EQ(program, c.expected);
    struct stat st {};
    ASSERT_EQ(::lstat(c.expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

}  // namespace
}  // namespace quillon
