#include "platform/orphan_start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/temp_dir.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

std::string WaitForFile(const fs::path& file) {
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The writer renames its file into place once it is complete.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The started program gets every argument as it was given (no shell reads
// it), runs in the given folder, and is not a child of the caller.
TEST(StartOrphan, PassesArgumentsLiterallyInTheWorkingFolder) {
  TempDir dir("detached");
  const fs::path work = dir / "work folder";
  fs::create_directories(work);
  const fs::path recorder = dir / "record.sh";
  std::ofstream(recorder) << "#!/bin/sh\n"
                             "{ pwd; echo \"$PPID\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > out.tmp\n"
                             "mv out.tmp out\n";
  fs::permissions(recorder, fs::perms::owner_all);
  std::string error;
  ASSERT_TRUE(StartOrphan(recorder, {"a b", "$(touch pwned)", "x;y", "'q'"}, work, &error)) << error;
  const std::string out = WaitForFile(work / "out");
  EXPECT_EQ(out.substr(0, out.find('\n')), work.string());
  EXPECT_THAT(out, ::testing::HasSubstr("\n[a b]\n[$(touch pwned)]\n[x;y]\n['q']\n"));
  EXPECT_FALSE(fs::exists(work / "pwned"));
  const std::string ppid = out.substr(out.find('\n') + 1, out.find('\n', out.find('\n') + 1) - out.find('\n') - 1);
  EXPECT_NE(ppid, std::to_string(::getpid()));
}

TEST(StartOrphan, ReportsWhatCannotStart) {
  TempDir dir("detached");
  const fs::path plain = dir / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  struct Case {
    const char* name;
    fs::path program;
    fs::path folder;
  } cases[] = {
      {"a missing program", dir / "missing", dir.path()},
      {"a file without execute permission", plain, dir.path()},
      {"a missing working folder", "/bin/true", dir / "no-such-folder"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(StartOrphan(c.program, {}, c.folder, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// The exit status, and on request what the program wrote to its standard
// output and error.
TEST(RunProgram, GivesTheStatusAndTheOutput) {
  std::string output = "old";
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, nullptr, &output), 3);
  EXPECT_EQ(output, "out\nerr\n");
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "echo quiet"}), 0);
  std::string error;
  output = "old";
  EXPECT_EQ(RunProgram("/no/such/program", {}, &error, &output), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace quillon::platform
