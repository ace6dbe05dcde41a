// The quillon program itself: started as the spreadsheet add-in starts it,
// it takes its login from the private hand-off file, holds the account
// while it runs, and SIGTERM closes it through its close query.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/account_lock.h"
#include "core/config/command_line.h"
#include "app/demo_home.h"
#include "e2e_support.h"
#include "platform/runtime_dir.h"

extern char** environ;

namespace quillon {
namespace {

namespace fs = std::filesystem;

class ProgramE2eTest : public testing::ProviderFixture {};

// Waits for the child to end; its wait status, or -1 after the time-out.
int WaitForExit(pid_t child, int timeout_ms) {
  int status = -1;
  const bool ended = QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, timeout_ms);
  return ended ? status : -1;
}

TEST_F(ProgramE2eTest, CommandLineStartHoldsTheAccountAndSigtermClosesIt) {
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  platform::TempDir home;
  std::string error;
  ASSERT_TRUE(PrepareProgramFolder(testing::Folder(home), sim_.Settings(), bin.string(), &error)) << error;

  T3GInfo login;
  login.JIDLocal = "demo";
  login.AccountID = "A1001";
  login.JID = "demo@quillon.example";
  login.UserDir = "C:/old/place/";
  login.UserID = "U1001";
  login.HasModule2 = "Y";
  login.Module2Account = "sms-account";
  login.PID = "P1001";
  login.LoginName = "demo";
  login.Module22Account = "mms-account";
  const auto login_file = WriteLoginFile({"demo123", "sms-secret", "mms-secret"}, &error);
  ASSERT_TRUE(login_file.has_value()) << error;
  const std::string fields = BuildAddInCommandLine(login, "ExcelSend");
  const std::string file_option = std::string(kLoginFileOption) + *login_file;

  ::setenv("QUILLON_HOME", home.path().c_str(), 1);  // for the child; this process's folder is fixed already
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string program = (bin / "quillon").string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(fields.c_str()),
                  const_cast<char*>(file_option.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
  // Whatever fails below, no program is left running after the test.
  std::unique_ptr<pid_t, void (*)(pid_t*)> reap(&child, [](pid_t* pid) {
    if (*pid > 0 && ::waitpid(*pid, nullptr, WNOHANG) == 0) {
      ::kill(*pid, SIGKILL);
      ::waitpid(*pid, nullptr, 0);
    }
  });

  // Running: the hand-off file is gone and the account is taken. The user
  // folder appears after both; the lock is probed only then, since a probe
  // while the program starts could take the lock from under it.
  const fs::path locks = platform::RuntimeDir();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::is_directory(home / "Data" / "demo@quillon.example"); }, 10000));
  EXPECT_FALSE(fs::exists(*login_file));
  EXPECT_FALSE(TryLockAccount(locks, login.JID).has_value());

  // A command-line run with no send closes without a question.
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  const int status = WaitForExit(child, 10000);
  if (status != -1) child = 0;  // reaped
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal, or did not end: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(TryLockAccount(locks, login.JID).has_value());
}

}  // namespace
}  // namespace quillon
