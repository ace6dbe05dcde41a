// The quillon program itself: started as the spreadsheet add-in starts it,
// it takes its login from the private hand-off file, holds the account
// while it runs, and SIGTERM closes it through its close query; the user's
// data it writes is the user's alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "app/account_lock.h"
#include "core/config/command_line.h"
#include "app/demo_home.h"
#include "core/db/data_module.h"
#include "e2e_support.h"
#include "other_user.h"
#include "platform/runtime_dir.h"

extern char** environ;

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Waits for the child to end; its wait status, or -1 after the time-out.
int WaitForExit(pid_t child, int timeout_ms) {
  int status = -1;
  const bool ended = QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, timeout_ms);
  return ended ? status : -1;
}

class ProgramE2eTest : public testing::ProviderFixture {
 protected:
  ~ProgramE2eTest() override {
    // Whatever failed, no program is left running after the test.
    if (child_ > 0 && ::waitpid(child_, nullptr, WNOHANG) == 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }

  // Starts quillon in a program folder of its own, as the spreadsheet add-in
  // starts it for the demo account, with `mask` as its umask.
  void StartAsTheAddInDoes(mode_t mask = 022) {
    std::string error;
    ASSERT_TRUE(PrepareProgramFolder(testing::Folder(home_), sim_.Settings(), bin_.string(), &error)) << error;
    login_.JIDLocal = "demo";
    login_.AccountID = "A1001";
    login_.JID = "demo@quillon.example";
    login_.UserDir = "C:/old/place/";
    login_.UserID = "U1001";
    login_.HasModule2 = "Y";
    login_.Module2Account = "sms-account";
    login_.PID = "P1001";
    login_.LoginName = "demo";
    login_.Module22Account = "mms-account";
    const auto login_file = WriteLoginFile({"demo123", "sms-secret", "mms-secret"}, &error);
    ASSERT_TRUE(login_file.has_value()) << error;
    login_file_ = *login_file;
    const std::string fields = BuildAddInCommandLine(login_, "ExcelSend");
    const std::string file_option = std::string(kLoginFileOption) + login_file_;

    ::setenv("QUILLON_HOME", home_.path().c_str(), 1);  // for the child; this process's folder is fixed already
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string program = (bin_ / "quillon").string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(fields.c_str()),
                    const_cast<char*>(file_option.c_str()), nullptr};
    const mode_t old_mask = ::umask(mask);
    const int spawned = ::posix_spawn(&child_, program.c_str(), nullptr, nullptr, argv, environ);
    ::umask(old_mask);
    ASSERT_EQ(spawned, 0);
  }

  // Asks the program to close, as the system does; its wait status, or -1.
  int Close() {
    if (::kill(child_, SIGTERM) != 0) return -1;
    const int status = WaitForExit(child_, 10000);
    if (status != -1) child_ = 0;  // reaped
    return status;
  }

  const fs::path bin_ = fs::read_symlink("/proc/self/exe").parent_path();
  platform::TempDir home_;
  T3GInfo login_;
  std::string login_file_;
  pid_t child_ = 0;
};

TEST_F(ProgramE2eTest, CommandLineStartHoldsTheAccountAndSigtermClosesIt) {
  ASSERT_NO_FATAL_FAILURE(StartAsTheAddInDoes());

  // Running: the hand-off file is gone and the account is taken. The user
  // folder appears after both; the lock is probed only then, since a probe
  // while the program starts could take the lock from under it.
  const fs::path locks = platform::RuntimeDir();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::is_directory(home_ / "Data" / "demo@quillon.example"); }, 10000));
  EXPECT_FALSE(fs::exists(login_file_));
  EXPECT_FALSE(TryLockAccount(locks, login_.JID).has_value());

  // A command-line run with no send closes without a question.
  const int status = Close();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal, or did not end: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(TryLockAccount(locks, login_.JID).has_value());
}

// The user's data (his folders, the customer database with its log files,
// the state names, the log with its traces) is his alone whatever the umask
// the program was started with: another local user reads none of it. The
// program's own files stay as they were installed.
TEST_F(ProgramE2eTest, AnotherUserReadsNoneOfTheUsersData) {
  std::string why;
  const std::optional<platform::testing::OtherUser> other = platform::testing::FindOtherUser(&why);
  if (!other) GTEST_SKIP() << why;
  ASSERT_EQ(::chmod(home_.path().c_str(), 0755), 0);  // a program folder everyone may use
  std::ofstream(home_ / "yb.db").put('\n');           // traces into Error.Log
  ASSERT_NO_FATAL_FAILURE(StartAsTheAddInDoes(0));     // the widest umask

  const fs::path user = home_ / "Data" / "demo@quillon.example";
  const std::vector<fs::path> private_folders = {home_ / "Data", user};
  const std::vector<fs::path> private_files = {user / "quillon.db", user / "quillon.db-wal", user / "quillon.db-shm",
                                               user / "SMSStatus.ini", home_ / "Error.Log"};
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::all_of(private_files.begin(), private_files.end(), [](const fs::path& f) { return fs::exists(f); });
      },
      10000))
      << "the program did not write the user's files";

  auto mode_of = [](const fs::path& p) -> mode_t {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
  };
  for (const fs::path& folder : private_folders) EXPECT_EQ(mode_of(folder), 0700u) << folder;
  for (const fs::path& file : private_files) EXPECT_EQ(mode_of(file), 0600u) << file;
  const fs::path shipped = home_ / TDataM::kSectDbName;
  const mode_t shipped_mode = mode_of(shipped);

  // While the program runs, as another user would try it.
  std::vector<fs::path> tried = private_folders;
  tried.insert(tried.end(), private_files.begin(), private_files.end());
  tried.push_back(shipped);
  EXPECT_EQ(platform::testing::ReadableByOtherUser(*other, tried), std::vector<fs::path>{shipped});

  const int status = Close();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal, or did not end: " << status;
  EXPECT_EQ(mode_of(shipped), shipped_mode);
}

}  // namespace
}  // namespace quillon
