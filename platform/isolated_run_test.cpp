#include "platform/isolated_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/temp_dir.h"

namespace quillon::platform {
namespace {

using namespace std::chrono_literals;
using Outcome = TIsolatedRun::Outcome;

// Stand-ins for a reader: small scripts, each a program of its own.
class IsolatedRunTest : public ::testing::Test {
 protected:
  std::filesystem::path Program(const std::string& name, const std::string& body) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  // No child of this process is left, not even one that ended unreaped.
  static void ExpectNoChildLeft() { EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1); }

  TempDir dir_{"isolated-run-test"};
};

TEST_F(IsolatedRunTest, WhatTheProgramDoesStaysInTheProgram) {
  struct Case {
    const char* name;
    std::string body;
    Outcome outcome;
    std::string output;
  };
  const Case cases[] = {
      {"writes", "printf 'a\\000b'", Outcome::kDone, std::string("a\0b", 3)},
      {"writes nothing", ":", Outcome::kDone, ""},
      {"writes, then fails", "printf x; exit 3", Outcome::kFailed, ""},
      {"crashes", "printf x; kill -SEGV $$", Outcome::kFailed, ""},
      {"never ends", "printf x; exec sleep 30", Outcome::kFailed, ""},
      {"closes its output and goes on", "exec >&-; exec sleep 30", Outcome::kFailed, ""},
      {"writes too much", "head -c 2000 /dev/zero", Outcome::kFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const TIsolatedRun run = RunIsolated(Program("reader", c.body), {}, 500ms, 1000);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.output, c.output);
    // Killed at the limit, not when the program would have ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ExpectNoChildLeft();
  }
  EXPECT_EQ(RunIsolated(dir_ / "missing", {}, 500ms, 1000).outcome, Outcome::kFailed);
  EXPECT_EQ(RunIsolated(dir_.path(), {}, 500ms, 1000).outcome, Outcome::kFailed);
  ExpectNoChildLeft();
}

// Arguments arrive one for one, with nothing a shell would make of them;
// the program gets no input and none of this process's descriptors.
TEST_F(IsolatedRunTest, ArgumentsAsGivenAndNothingElseInherited) {
  const int open_fd = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(open_fd, 3);
  const std::filesystem::path program = Program(
      "reader", "cat; printf '%s|' \"$@\"; if [ -e /proc/$$/fd/" + std::to_string(open_fd) +
                    " ]; then printf leaked; else printf closed; fi");
  const std::vector<std::string> args = {"a b", "", "$(touch x)", "; exit 1", "'\"", "客户.xls", "-x"};
  const TIsolatedRun run = RunIsolated(program, args, 5s, 1000);
  ::close(open_fd);
  EXPECT_EQ(run.outcome, Outcome::kDone);
  EXPECT_EQ(run.output, "a b||$(touch x)|; exit 1|'\"|客户.xls|-x|closed");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(IsolatedRunTest, AStopKillsTheProgram) {
  std::stop_source source;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    source.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const TIsolatedRun run = RunIsolated(Program("reader", "exec sleep 30"), {}, 60s, 1000, source.get_token());
  EXPECT_EQ(run.outcome, Outcome::kStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ExpectNoChildLeft();
}

// Runs on several threads at once: a program started by one thread must
// not hold on to another run's pipe, or that run would wait for it.
TEST_F(IsolatedRunTest, AHangingProgramDoesNotHoldUpRunsBesideIt) {
  const std::filesystem::path quick = Program("quick", "printf x");
  const std::filesystem::path hangs = Program("hangs", "exec sleep 30");
  std::atomic<bool> hanging = true;
  std::jthread hanger([&] {
    for (int i = 0; i < 2; ++i) EXPECT_EQ(RunIsolated(hangs, {}, 2s, 1000).outcome, Outcome::kFailed);
    hanging = false;
  });
  int runs = 0;
  while (hanging) {
    const auto start = std::chrono::steady_clock::now();
    const TIsolatedRun run = RunIsolated(quick, {}, 10s, 1000);
    ASSERT_EQ(run.outcome, Outcome::kDone);
    EXPECT_EQ(run.output, "x");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "run " << runs;
    ++runs;
  }
  EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace quillon::platform
