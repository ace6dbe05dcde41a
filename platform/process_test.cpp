// Ending a program's processes: small programs started here stand for the
// main program, for one that merely shares the start of its path, for one
// that ignores the close request, and for one of another user.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A started program, killed and reaped at the end whatever happened.
class Child {
 public:
  Child(const std::vector<std::string>& argv, bool ignore_term) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (ignore_term) ::signal(SIGTERM, SIG_IGN);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  pid_t pid() const { return pid_; }
  // The status once it ended.
  int Wait() {
    if (!reaped_) {
      ::waitpid(pid_, &status_, 0);
      reaped_ = true;
    }
    return status_;
  }
  // Waits until the program itself runs (the exec is done).
  void WaitUntilRunning(const fs::path& program) {
    for (int i = 0; i < 500 && ProcessExecutable(pid_) != fs::canonical(program).string(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

class ProcessLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name of this test's own: the tests run side by side, and the search
    // by name sees every process of the machine.
    name_ = "prog" + std::to_string(::getpid());
    program_ = tmp_ / name_;
    longer_ = tmp_ / (name_ + "-helper");
    fs::copy_file("/bin/sleep", program_);
    fs::copy_file("/bin/sleep", longer_);
  }
  platform::TempDir tmp_{"procs"};
  std::string name_;
  fs::path program_, longer_;
};

TEST_F(ProcessLayer, EndsExactlyTheProgramAskingFirst) {
  Child target({program_.string(), "30"}, false);
  Child prefixed({longer_.string(), "30"}, false);
  target.WaitUntilRunning(program_);
  prefixed.WaitUntilRunning(longer_);
  EXPECT_EQ(FindProcessesByExecutable(program_), std::vector<pid_t>{target.pid()});
  EXPECT_EQ(FindProcessesByName(name_), std::vector<pid_t>{target.pid()}) << "the whole file name only";
  EXPECT_TRUE(FindProcessesByName(name_.substr(0, name_.size() - 1)).empty());
  EXPECT_TRUE(ProcessUsesModule(target.pid(), "PROCS"));

  std::vector<std::string> log;
  EXPECT_TRUE(KillProcessesByPath(program_, 3s, [&](const std::string& l) { log.push_back(l); }));
  const int status = target.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(log.size(), 1u) << "no forced end was needed";
  EXPECT_TRUE(ProcessAlive(prefixed.pid())) << "a path that only starts alike is another program";
  EXPECT_TRUE(KillProcessesByPath(program_, 1s)) << "nothing left to end";
}

TEST_F(ProcessLayer, ForcesAProgramThatIgnoresTheRequestAfterTheTimeOut) {
  Child stubborn({program_.string(), "30"}, true);
  stubborn.WaitUntilRunning(program_);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(KillProcessesByPath(program_, 300ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  const int status = stubborn.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(ProcessLayer, ClosesTheMainProgramOnlyWhileItRunsThatFile) {
  Child main({program_.string(), "30"}, false);
  main.WaitUntilRunning(program_);
  Child other({longer_.string(), "30"}, false);
  other.WaitUntilRunning(longer_);
  // The id given names another program: nothing is ended.
  EXPECT_TRUE(CloseMainProgram(other.pid(), program_, 1s));
  EXPECT_TRUE(ProcessAlive(main.pid()));
  EXPECT_TRUE(CloseMainProgram(main.pid(), program_, 1s));
  EXPECT_EQ(WTERMSIG(main.Wait()), SIGTERM);
  EXPECT_TRUE(ProcessAlive(other.pid()));
}

TEST_F(ProcessLayer, LeavesAnotherUsersProcessAlone) {
  if (::getuid() != 0) GTEST_SKIP() << "starting a program as another user needs root (CI runs as root)";
  fs::permissions(tmp_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  Child foreign({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", program_.string(), "30"},
                false);
  foreign.WaitUntilRunning(program_);
  ASSERT_EQ(ProcessExecutable(foreign.pid()), fs::canonical(program_).string());
  EXPECT_TRUE(FindProcessesByExecutable(program_).empty());
  KillProcessesByPath(program_, 300ms);
  EXPECT_TRUE(ProcessAlive(foreign.pid()));
}

// A started program gets its arguments as given, whatever they hold (no
// shell reads them), runs in its own process group, and is reaped here.
TEST_F(ProcessLayer, StartsADetachedProgramFromAnArgumentList) {
  const fs::path script = tmp_ / "record";
  WriteFileBytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"$0.out\"\ncut -d' ' -f5 /proc/$$/stat > \"$0.p\" && mv \"$0.p\" \"$0.pgid\"\n");
  fs::permissions(script, fs::perms(0755));
  const std::vector<std::string> args = {"two words", "$(touch " + (tmp_ / "pwned").string() + ")", "a\"b", "", ";|&"};
  const pid_t pid = StartDetached(script, args);
  ASSERT_GT(pid, 0);
  std::optional<std::string> pgid;
  for (int i = 0; i < 500 && !(pgid = ReadFileBytes(tmp_ / "record.pgid")); ++i) std::this_thread::sleep_for(10ms);
  for (int i = 0; i < 500 && ProcessAlive(pid); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ReadFileBytes(tmp_ / "record.out").value_or(""),
            "two words|$(touch " + (tmp_ / "pwned").string() + ")|a\"b||;|&|");
  EXPECT_FALSE(fs::exists(tmp_ / "pwned"));
  EXPECT_EQ(pgid.value_or("?"), std::to_string(pid) + "\n");
  // Reaped by the starter: no zombie stays behind (the reaping may come a
  // moment after the exit).
  const std::string proc = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 500 && fs::exists(proc); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(proc));

  std::string error;
  EXPECT_EQ(StartDetached(tmp_ / "missing", {}, &error), -1);
  EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace quillon::platform
