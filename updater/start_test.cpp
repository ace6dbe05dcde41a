// The updater's start: the refusal box of a bare start, the one-updater
// lock across processes, and what reaches the log file.
#include "updater/start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "screenshot_check.h"
#include "core/services/digest.h"
#include "core/services/update_journal.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "core/ui/dispatcher.h"
#include "platform/temp_dir.h"
#include "updater/start_ui.h"
#include "updater/wizard_model.h"

// The process environment, copied by RunMeridel into each child's environment.
extern char** environ;

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

std::string LogOf(const fs::path& home) {
  // An absent log reads as empty text.
  return platform::ReadFileBytes(home / "SMSUpdateLog.log").value_or("");
}

// The log's lines without their time stamps.
std::vector<std::string> LogLines(const fs::path& home) {
  // Lines are split on CR LF, and a final line without one is still taken. A line starting with
  // "[" loses everything up to and including "] - ", so "[t] - ReleaseMutex" becomes
  // "ReleaseMutex".
  std::vector<std::string> lines;
  const std::string text = LogOf(home);
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.starts_with("[")) line = line.substr(line.find("] - ") + 4);
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

TEST(UpdaterStart, ThreeArgumentsAreLoggedThenTheBoxIsShown) {
  platform::TempDir home("updhome");
  // The yb.db file in the program folder turns the log on without DEBUG.
  platform::WriteFileBytes((home / "yb.db").string(), "");
  TUpdaterParts parts;
  parts.LockDir = home.path();
  std::vector<std::pair<std::string, std::string>> boxes;
  parts.ShowError = [&](const std::string& caption, const std::string& text) {
    boxes.emplace_back(caption, text);
    // The real box, as the program shows it.
    QTimer::singleShot(0, [] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->parentWidget(), nullptr);
      testing::SaveAndCheckScreenshot(*box, testing::ScreenshotDir() / "updater-not-startable.png");
      box->accept();
    });
    ShowStartError(caption, text);
  };
  // Three arguments after the name are one short; the password tag is written to the log with its
  // content replaced.
  const int status = RunUpdater({"Meridel", "/opt/quillon/quillon", "<pwd>hunter22</pwd>", "RT_AUTO"},
                                home.path().string() + "/", "Meridel", parts);
  EXPECT_EQ(status, kUpdaterNotStartable);
  EXPECT_EQ(boxes, (std::vector<std::pair<std::string, std::string>>{{"错误", "本程序不能直接运行"}}));
  // The log is on (yb.db): the two opening lines, then what the start was
  // given, a secret blanked out.
  EXPECT_EQ(LogLines(home.path()),
            (std::vector<std::string>{"============================================================", "新运行-本地程序",
                                      "ParamCount = 3 ", "运行参数 0 为: Meridel",
                                      "运行参数 1 为: /opt/quillon/quillon", "运行参数 2 为: <pwd>***</pwd>",
                                      "运行参数 3 为: RT_AUTO"}));
  EXPECT_TRUE(fs::is_directory(home / "UpdateDir"));
  // The refusal comes before the lock, so no lock file exists in the lock folder.
  EXPECT_FALSE(fs::exists(home / kUpdaterLockName));
}

// Stand-ins for the wizard and the update run: they record what the start
// does with them, in order.
struct Recorder : IUpdateWizardFactory, IUpdateWorkerFactory {
  struct Wizard : IUpdateWizard {
    TWizardModel model;
    // The wizard's model serves as its UI.
    IUpdateUI& UI() override { return model; }
  };
  struct Worker : IUpdateWorker {
    Recorder& r;
    explicit Worker(Recorder& rec) : r(rec) {}
    // Records when the worker is destroyed, so the events show it going before the Tessel step.
    ~Worker() override { r.events.push_back("worker gone"); }
    void Start() override { r.events.push_back("worker started"); }
  };
  std::unique_ptr<IUpdateWizard> Create(TUpdatePubVar&, TUpdateLog&) override {
    events.push_back("wizard");
    return std::make_unique<Wizard>();
  }
  std::unique_ptr<IUpdateWorker> Create(TUpdatePubVar& v, TUpdateLog& log, IUpdateWizard&, Dispatcher& window) override {
    events.push_back("worker for " + v.VersionFileURL);
    // Logs through the dispatcher during creation; with a QueueDispatcher the line only reaches
    // the log when RunLoop runs the pending work.
    LogFromWorker(window, log, "from the worker");
    return std::make_unique<Worker>(*this);
  }
  // A run's parts that make this wizard and worker, the lock in `lock_dir`.
  TUpdaterParts Parts(const fs::path& lock_dir, Dispatcher& window) {
    // A run's parts that build this wizard and worker, with the lock kept in `lock_dir`.
    TUpdaterParts parts;
    parts.LockDir = lock_dir;
    parts.Wizards = this;
    parts.Workers = this;
    parts.Window = &window;
    return parts;
  }
  std::vector<std::string> events;
};

TEST(UpdaterStart, TheRunHoldsTheLockAndEndsWithTheFinalisation) {
  // Both modes run the same steps, and only RT_AUTO adds the after-run start at the end.
  for (const char* mode : {"RT_AUTO", "manual"}) {
    SCOPED_TRACE(mode);
    platform::TempDir home("updhome");
    Recorder rec;
    QueueDispatcher window;
    TUpdaterParts parts = rec.Parts(home.path(), window);
    parts.SetTitle = [&](const std::string& t) { rec.events.push_back("title " + t); };
    parts.RunLoop = [&] {
      window.RunPending();
      // A failed acquire here shows that the lock is held while the loop runs; the same check in
      // CallTessel expects it to be free again.
      const bool locked = !platform::FileLock::TryAcquire(home / kUpdaterLockName);
      rec.events.push_back(locked ? "loop, locked" : "loop, NOT locked");
    };
    parts.CallTessel = [&](TUpdatePubVar&, TUpdateLog&) {
      const bool locked = !platform::FileLock::TryAcquire(home / kUpdaterLockName);
      rec.events.push_back(locked ? "tessel, STILL locked" : "tessel");
    };
    parts.StartAfterRun = [&](TUpdatePubVar& v, TUpdateLog&) { rec.events.push_back("after-run " + v.AfterRunProgram); };
    const int status = RunUpdater({"Meridel", "/opt/q/quillon", "0", mode, "http://u/VerInfo.inf", "DEBUG", "/opt/q/quillon"},
                                  home.path().string() + "/", "Meridel", parts);
    EXPECT_EQ(status, kUpdaterDone);
    std::vector<std::string> want{"title Quillon在线更新", "wizard",  "worker for http://u/VerInfo.inf",
                                  "worker started",       "loop, locked", "worker gone", "tessel"};
    if (std::string(mode) == "RT_AUTO") want.push_back("after-run /opt/q/quillon");
    EXPECT_EQ(rec.events, want);
    const auto lines = LogLines(home.path());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "from the worker"), lines.end());
    // The log ends with the lock release and then the final line, with nothing written after them.
    EXPECT_EQ(lines[lines.size() - 2], "ReleaseMutex");
    EXPECT_EQ(lines.back(), "finally CallLoader");
  }
}

// Runs the Meridel program with its own program folder and runtime folder.
int RunMeridel(const fs::path& home, const fs::path& runtime, std::vector<std::string> args) {
  // Spawns the built Meridel with its own QUILLON_HOME, XDG_RUNTIME_DIR and offscreen Qt. It
  // returns the exit code, or -1 when the spawn fails or the child does not exit normally.
  const char* bin = std::getenv("QUILLON_BIN_DIR");
  const std::string program = std::string(bin ? bin : ".") + "/Meridel";
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = {"QUILLON_HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                       "QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    // Inherited copies of the three variables are dropped, so each appears once with the test's
    // value.
    if (!v.starts_with("QUILLON_HOME=") && !v.starts_with("XDG_RUNTIME_DIR=") && !v.starts_with("QT_QPA_PLATFORM=")) {
      env_text.emplace_back(v);
    }
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(UpdaterStart, ASecondUpdaterEndsWhileTheFirstHoldsTheLock) {
  platform::TempDir home("updhome"), runtime("updrun");
  // Nothing listens on port 1: the run's download fails at once.
  const std::vector<std::string> args = {"/opt/quillon/quillon", "0", "rt_auto", "http://127.0.0.1:1/VerInfo.inf",
                                         "DEBUG"};
  // The first updater's lock, in the runtime folder the child uses.
  fs::create_directory(runtime / "quillon");
  fs::permissions(runtime / "quillon", fs::perms::owner_all, fs::perm_options::replace);
  // The child looks for its lock in XDG_RUNTIME_DIR/quillon, so this process takes that same file
  // to play the first updater.
  auto first = platform::FileLock::TryAcquire(runtime / "quillon" / kUpdaterLockName);
  ASSERT_TRUE(first);
  EXPECT_EQ(RunMeridel(home.path(), runtime.path(), args), kUpdaterAlreadyRunning);
  auto lines = LogLines(home.path());
  ASSERT_GE(lines.size(), 2u) << LogOf(home.path());
  EXPECT_EQ(lines[lines.size() - 2], kSecondUpdaterText);
  EXPECT_EQ(lines.back(), "ReleaseMutex");

  // Once the first has ended, the next one takes the lock, runs (an
  // automatic run that cannot reach its server ends without a window) and
  // releases the lock.
  first.reset();
  // The old log is removed so that the tail checked below belongs to the second run only.
  fs::remove(home / "SMSUpdateLog.log");
  EXPECT_EQ(RunMeridel(home.path(), runtime.path(), args), kUpdaterDone);
  lines = LogLines(home.path());
  ASSERT_GE(lines.size(), 3u) << LogOf(home.path());
  EXPECT_EQ(lines[lines.size() - 3], "退出.") << LogOf(home.path());
  EXPECT_EQ(lines[lines.size() - 2], "ReleaseMutex");
  EXPECT_EQ(lines.back(), "finally CallLoader");
  // After the child has ended, the lock can be taken again.
  EXPECT_TRUE(platform::FileLock::TryAcquire(runtime / "quillon" / kUpdaterLockName));
}

TEST(UpdaterStart, AnApplyThatEndedPartWayIsUndoneBeforeAnythingElse) {
  platform::TempDir home("updhome"), runtime("updrun");
  platform::WriteFileBytes((home / "yb.db").string(), "");
  const std::string a = (home / "a.txt").string();
  ASSERT_TRUE(platform::WriteFileBytes(a, "old A"));
  {
    // Killed after it replaced a.txt, before it wrote b.txt.
    TUpdateJournal journal(home.path().string() + "/");
    const std::string b = (home / "b.txt").string();
    // The journal lists two files: a.txt has a backup, is marked as about to be replaced and is
    // replaced, while b.txt is never touched.
    ASSERT_TRUE(journal.Begin("2.0.0.0", {{a, a, Sha256Hex("new A"), true}, {b, b, Sha256Hex("new B"), false}}));
    ASSERT_TRUE(platform::HardLinkFile(a, a + kBackupSuffix));
    ASSERT_TRUE(journal.BackedUp(0, TBackupKind::kLinked));
    ASSERT_TRUE(journal.WillReplace(0));
    ASSERT_TRUE(platform::WriteFileAtomically(a, "new A"));
  }
  // A start by hand, which does nothing else.
  TUpdaterParts parts;
  parts.LockDir = runtime.path();
  parts.ShowError = [](const std::string&, const std::string&) {};
  // A bare start is refused, yet recovery has already put the old a.txt back and removed the
  // backup and the journal.
  EXPECT_EQ(RunUpdater({"Meridel"}, home.path().string() + "/", "Meridel", parts), kUpdaterNotStartable);
  EXPECT_EQ(platform::ReadFileBytes(a), "old A");
  EXPECT_FALSE(fs::exists(a + kBackupSuffix));
  EXPECT_FALSE(fs::exists(home / kUpdateJournalName));
  const auto lines = LogLines(home.path());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "备份文件恢复ok."), lines.end()) << LogOf(home.path());
}

// Tessel's program goes with the first start once Tessel has ended; the
// run that Tessel started again, which begins while Tessel still ends,
// takes it away when it ends itself.
TEST(UpdaterStart, TheRunTesselStartedAgainTakesTesselAway) {
  for (const bool self_update : {true, false}) {
    SCOPED_TRACE(self_update ? "started again by Tessel" : "an ordinary run");
    platform::TempDir home("updhome");
    // A copy of /bin/sleep under Tessel's file name plays a Tessel still running for 30 seconds.
    ASSERT_TRUE(platform::CopyFileAtomically("/bin/sleep", home / kTesselFileName));
    fs::permissions(home / kTesselFileName, fs::perms(0755));
    std::string program = (home / kTesselFileName).string(), seconds = "30";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t tessel = 0;
    ASSERT_EQ(posix_spawn(&tessel, argv[0], nullptr, nullptr, argv, environ), 0);
    Recorder rec;
    QueueDispatcher window;
    TUpdaterParts parts = rec.Parts(home.path(), window);
    // The loop kills and reaps Tessel, so it has ended by the time the run finishes.
    parts.RunLoop = [&] {
      window.RunPending();
      ::kill(tessel, SIGKILL);
      ::waitpid(tessel, nullptr, 0);
    };
    // The arguments after the URL are the marker, the after-run program and blank parameters; the
    // "1" added next makes it a self-update run.
    std::vector<std::string> args = {"Meridel", "/opt/q/quillon", "0", "RT_AUTO", "http://u/VerInfo.inf", " ",
                                     "/opt/q/quillon", " "};
    if (self_update) args.push_back("1");
    EXPECT_EQ(RunUpdater(args, home.path().string() + "/", "Meridel", parts), kUpdaterDone);
    // Only the run that Tessel restarted removes Tessel's file; CallTessel is unset, so nothing
    // else touches it.
    EXPECT_EQ(fs::exists(home / kTesselFileName), !self_update);
  }
}

TEST(UpdaterStart, AMarkerFileTurnsTheLogOnWithoutDebug) {
  platform::TempDir home("updhome"), runtime("updrun");
  const std::vector<std::string> args = {"/opt/quillon/quillon", "0", "RT_AUTO", "http://127.0.0.1:1/VerInfo.inf"};
  // Without yb.db and without DEBUG, no log file is written.
  EXPECT_EQ(RunMeridel(home.path(), runtime.path(), args), kUpdaterDone);
  EXPECT_FALSE(fs::exists(home / "SMSUpdateLog.log"));
  platform::WriteFileBytes((home / "yb.db").string(), "");
  EXPECT_EQ(RunMeridel(home.path(), runtime.path(), args), kUpdaterDone);
  const auto lines = LogLines(home.path());
  ASSERT_GE(lines.size(), 4u) << LogOf(home.path());
  EXPECT_EQ(lines[1], "新运行-本地程序");
  EXPECT_EQ(lines[2], "ParamCount = 4 ");
  EXPECT_EQ(lines.back(), "finally CallLoader");
}

}  // namespace
}  // namespace quillon::updater
