// Tessel end to end: the real program, copied into a scratch folder that
// holds nothing else but the updater it replaces (a stand-in that records
// how it was started) and the files the updater leaves for it.
#include "selfupdate/tessel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/command_line.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

namespace quillon::selfupdate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the built programs lie: $QUILLON_BIN_DIR, else the relative folder "bin".
fs::path BinDir() {
  const char* bin = std::getenv("QUILLON_BIN_DIR");
  return bin ? bin : "bin";
}

// Runs `program` with `args` and the extra environment, and waits for it.
int Run(const fs::path& program, const std::vector<std::string>& args,
        const std::vector<std::pair<std::string, std::string>>& env) {
  // Returns the raw wait status, not the exit code; 127 from the child means execv failed.
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Polls every 10 ms; true as soon as `done` holds, false once `limit` has passed without it.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A scratch folder with Tessel, a running-ready updater, its replacement
// and the parameter file.
struct Scratch {
  Scratch() {
    fs::copy_file(BinDir() / "KZ_Tessel", dir_ / "KZ_Tessel");
    old_bytes_ = platform::ReadFileBytes(BinDir() / "tessel_updater_standin").value();
    // An ELF program runs with bytes behind it: the new updater differs.
    new_bytes_ = old_bytes_ + "new updater";
    // Meridel is executable like a real updater, while Meridel.UPD is 0644, so a 0755 result shows
    // Tessel set the mode itself.
    platform::WriteFileBytes(dir_ / "Meridel", old_bytes_);
    fs::permissions(dir_ / "Meridel", fs::perms(0755));
    platform::WriteFileBytes(dir_ / "Meridel.UPD", new_bytes_);
    fs::permissions(dir_ / "Meridel.UPD", fs::perms(0644));
    // The saved line ends in CR LF, which ReadParamFileLine must strip.
    WriteParamLine(platform::JoinCommandLine(saved_) + "\r\n");
  }

  void WriteParamLine(const std::string& text) { platform::WriteFileBytes(param_, text); }

  int RunTessel(const std::vector<std::string>& args) {
    // XDG_RUNTIME_DIR points Tessel's lock at a private folder, and the record lies outside dir_
    // so the folder listing stays exact.
    return Run(dir_ / "KZ_Tessel", args,
               {{"XDG_RUNTIME_DIR", runtime_.path().string()}, {"QUILLON_STANDIN_RECORD", record_.string()}});
  }
  // The blank fourth argument stands where "DEBUG" may go, making the four arguments Tessel needs.
  std::vector<std::string> Args() const { return {"Meridel.UPD", "Meridel", param_.string(), " "}; }

  std::vector<std::string> Starts() const {
    std::vector<std::string> lines;
    const std::string text = platform::ReadFileBytes(record_).value_or("");
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
  std::string Log() const { return platform::ReadFileBytes(dir_ / kTesselLogName).value_or(""); }
  std::string MeridelBytes() const { return platform::ReadFileBytes(dir_ / "Meridel").value_or(""); }

  platform::TempDir dir_{"tessel"};
  platform::TempDir runtime_{"tessel-run"};
  platform::TempDir outside_{"tessel-out"};
  fs::path record_ = outside_ / "starts";
  fs::path param_ = dir_ / "Meridel_0123456789abcdef0123456789abcdef.Par";
  const std::vector<std::string> saved_ = {"/opt/q b/quillon", "12345", "RT_AUTO", "http://h/Ver\"Info.inf", "1"};
  std::string old_bytes_, new_bytes_;
};

class Tessel : public ::testing::Test, public Scratch {};

TEST_F(Tessel, EndsTheOldUpdaterReplacesItAndStartsItAgain) {
  // The old updater still runs: it waits to be told to stop.
  const pid_t old = ::fork();
  if (old == 0) {
    ::setenv("QUILLON_STANDIN_RECORD", record_.c_str(), 1);
    ::execl((dir_ / "Meridel").c_str(), "Meridel", "first", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(WaitFor([&] { return Starts().size() == 1; }));

  EXPECT_EQ(RunTessel(Args()), 0) << Log();
  int status = 0;
  // Tessel has already returned, so the old updater must be gone; WNOHANG reaps it without
  // waiting.
  ASSERT_EQ(::waitpid(old, &status, WNOHANG), old) << "the old updater was ended";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  EXPECT_EQ(MeridelBytes(), new_bytes_);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "Meridel").c_str(), &st), 0);
  // The copy started from a 0644 file, so 0755 here comes from ForceCopyFile.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(fs::exists(dir_ / "Meridel.UPD"));
  EXPECT_FALSE(fs::exists(param_));
  // The restart is detached and may record its start after Tessel ends, so it is polled for.
  ASSERT_TRUE(WaitFor([&] { return Starts().size() == 2; }));
  // Starts()[0] is the old updater's own first start; [1] is the restart.
  EXPECT_EQ(platform::SplitCommandLine(Starts()[1]), saved_) << "restarted with the saved line, \"1\" last";
  // Nothing but what the updater left, the new updater and the log.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KZUpdateLog.log", "KZ_Tessel", "Meridel"}));
  const std::string log = Log();
  // One line for each step: parsing, ending the old processes, GoTessel, the copy and the line
  // read back with its quoting.
  for (const char* line : {"Tessel.exe : [sUpdFile] ", "用杀进程的方式.杀死所有同路径进程.", "[GoTessel] 开始",
                           "Tessel.exe :复制文件成功 ", "读取参数文件，内容为: \"/opt/q b/quillon\""}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// What Tessel leaves when it may not, or cannot, do the whole job.
TEST(TesselCases, ChangesOnlyWhatItMay) {
  // replaced: Meridel holds the new bytes; upd_left, param_left: those files still exist;
  // restarted: one start was recorded; log: text the log must contain.
  struct Case {
    const char* name;
    std::function<void(Scratch&)> setup;
    std::function<std::vector<std::string>(Scratch&)> args;
    bool replaced, upd_left, param_left, restarted;
    const char* log;
  };
  const auto standard = [](Scratch& t) { return t.Args(); };
  // A missing new file still restarts the old updater; an empty first line still copies but has
  // nothing to restart with; each refused argument list leaves every file in place.
  const std::vector<Case> cases = {
      {"missing new file", [](Scratch& t) { fs::remove(t.dir_ / "Meridel.UPD"); }, standard, false, false, false,
       true, "新文件不存在"},
      {"empty first line", [](Scratch& t) { t.WriteParamLine("\r\n\"x\"\r\n"); }, standard, true, false, false, false,
       "读取参数文件，内容为:\r\n"},
      {"no parameter file", [](Scratch& t) { fs::remove(t.param_); }, standard, false, true, false, false,
       "参数文件不存在"},
      {"new file outside the folder", nullptr,
       [](Scratch& t) { return std::vector<std::string>{"../x/Meridel.UPD", "Meridel", t.param_.string(), " "}; },
       false, true, true, false, "文件名参数不是单个文件名"},
      {"old file outside the folder", nullptr,
       [](Scratch& t) { return std::vector<std::string>{"Meridel.UPD", "../Meridel", t.param_.string(), " "}; },
       false, true, true, false, "文件名参数不是单个文件名"},
      {"parameter file elsewhere",
       [](Scratch& t) { platform::WriteFileBytes(t.outside_ / "p.Par", platform::JoinCommandLine(t.saved_)); },
       [](Scratch& t) {
         return std::vector<std::string>{"Meridel.UPD", "Meridel", (t.outside_ / "p.Par").string(), " "};
       },
       false, true, true, false, "参数文件不在程序目录中"},
      {"three arguments", nullptr,
       [](Scratch& t) { return std::vector<std::string>{"Meridel.UPD", "Meridel", t.param_.string()}; }, false,
       true, true, false, "[ParamCount] 3"},
  };
  // Each case gets a fresh Scratch with no old updater running, so nothing is ended.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch t;
    if (c.setup) c.setup(t);
    // The exit status is not checked; the outcome is judged by the files, the starts and the log.
    t.RunTessel(c.args(t));
    EXPECT_EQ(t.MeridelBytes(), c.replaced ? t.new_bytes_ : t.old_bytes_);
    EXPECT_EQ(fs::exists(t.dir_ / "Meridel.UPD"), c.upd_left);
    EXPECT_EQ(fs::exists(t.param_), c.param_left);
    if (c.restarted) {
      ASSERT_TRUE(WaitFor([&] { return t.Starts().size() == 1; }));
      EXPECT_EQ(platform::SplitCommandLine(t.Starts()[0]), t.saved_);
    } else {
      // With no restart expected, a short pause gives a stray detached start time to be recorded
      // before the record is checked.
      std::this_thread::sleep_for(100ms);
      EXPECT_TRUE(t.Starts().empty());
    }
    EXPECT_NE(t.Log().find(c.log), std::string::npos) << t.Log();
  }
}

TEST_F(Tessel, ASecondTesselStopsAtTheLock) {
  // Holds the lock where Tessel looks for it, a 0700 "quillon" folder under XDG_RUNTIME_DIR, for
  // the whole run.
  fs::create_directories(runtime_ / "quillon");
  fs::permissions(runtime_ / "quillon", fs::perms(0700));
  auto held = platform::FileLock::TryAcquire(runtime_ / "quillon" / kTesselLockName);
  ASSERT_TRUE(held);
  // Exit 2 is Tessel's answer to a held lock, reached before anything is touched.
  EXPECT_EQ(WEXITSTATUS(RunTessel(Args())), 2);
  EXPECT_EQ(MeridelBytes(), old_bytes_);
  EXPECT_TRUE(fs::exists(dir_ / "Meridel.UPD"));
  EXPECT_TRUE(fs::exists(param_));
  EXPECT_NE(Log().find("自我升级程序正在运行...不能再启动\r\nQUILLONIMRUN_KZTESSEL"), std::string::npos);
}

// A folder (and an updater file) that refuses writing: Tessel gives up after
// its bound, keeps the old updater whole, and starts it again as it is.
TEST_F(Tessel, GivesUpAfterItsBoundAndKeepsTheOldUpdater) {
  // The log may still be written; the superuser is held back by the file's
  // missing write bits, everybody else by the folder's as well.
  platform::WriteFileBytes(dir_ / kTesselLogName, "");
  fs::permissions(dir_ / kTesselLogName, fs::perms(0666));
  fs::permissions(dir_ / "Meridel", fs::perms(0555));
  // The parameter file's deletion fails here too, so that step also spends all its tries.
  fs::permissions(dir_.path(), fs::perms(0555));
  const auto start = std::chrono::steady_clock::now();
  RunTessel(Args());
  const auto took = std::chrono::steady_clock::now() - start;
  // Write permission comes back before any assertion, so the scratch folder can still be removed
  // if one fails.
  fs::permissions(dir_.path(), fs::perms(0700));
  // Each of the 2000 tries sleeps 5 ms after failing, so the copy alone takes at least 10 s.
  EXPECT_GE(took, kForceTries * kForcePause) << "every try was made";
  EXPECT_EQ(MeridelBytes(), old_bytes_);
  EXPECT_TRUE(fs::exists(dir_ / "Meridel.UPD"));
  EXPECT_NE(Log().find("复制文件失败,已重试2000次,保留原文件"), std::string::npos) << Log();
  // The line was read before the parameter file's deletion failed, so the old updater is still
  // started again.
  ASSERT_TRUE(WaitFor([&] { return Starts().size() == 1; }));
  EXPECT_EQ(platform::SplitCommandLine(Starts()[0]), saved_);
}

}  // namespace
}  // namespace quillon::selfupdate
