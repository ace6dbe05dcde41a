// An apply killed with SIGKILL at seeded points: at a log line of the
// apply, or a seeded number of microseconds after one (inside a copy, a
// flush or the clearing of the backups). Whatever the moment, the next
// start leaves the program folder as the old version or as the new one,
// byte for byte, with no backup, temporary file or journal left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

#include "core/services/digest.h"
#include "core/services/update_journal.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "updater/crc32.h"
#include "updater/kz_update.h"
#include "updater/self_update.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

// Fixed, so that CI tries the same points every time.
constexpr int kSeeds = 40;

struct QuietUI : IUpdateUI {
  void SetActionText(const std::string&) override {}
  void SetProgressMax(int) override {}
  void SetProgressPos(int) override {}
  bool AskForShutMain() override { return true; }
  bool AskExcelRetry() override { return false; }
  TWizardHandShakes& HandShakes() override { return hand_shakes; }
  TWizardHandShakes hand_shakes;
};

// The installed version; "link.txt" leads to "real.txt".
const std::map<std::string, std::string>& OldFiles() {
  static const std::map<std::string, std::string> files = {
      {"quillon", "old program"},
      {"Meridel", "the updater"},
      {"a.txt", "old A"},
      {"lib/b.so", "old B"},
      {"real.txt", "old R"},
      {"big.bin", std::string(2 << 20, 'o')},
      {"keep.txt", "not in the update"},
      {"SM_Version.tag", "[VersionInfo]\r\nVersion=1.0.0.0\r\n"},
  };
  return files;
}

// The file list's entries: target, new bytes. Two are new, one in folders
// that do not exist yet; one is written through the link.
const std::vector<std::pair<std::string, std::string>>& NewFiles() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"quillon", "new program"},     {"a.txt", "new A"},           {"lib/b.so", "new B"},
      {"link.txt", "new R"},          {"c.txt", "new C"},           {"big.bin", std::string(2 << 20, 'n')},
      {"plugins/deep/d.so", "new D"},
  };
  return files;
}

// The program folder outside the update folder: every path with its kind,
// permission bits and bytes (as a digest), or a link's target.
std::map<std::string, std::string> Snapshot(const fs::path& home) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(home).string();
    if (rel == kUpdateDirName) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    if (S_ISLNK(st.st_mode)) {
      out[rel] = "link " + fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      out[rel] = "folder";
    } else {
      out[rel] = "file " + std::to_string(st.st_mode & 07777) + " " +
                 Sha256Hex(platform::ReadFileBytes(it->path()).value_or("?"));
    }
  }
  return out;
}

// A program folder with the old version installed and the new files
// waiting, unpacked, in the update folder.
void Install(const fs::path& home) {
  fs::permissions(home, fs::perms(0755));
  for (const auto& [name, bytes] : OldFiles()) {
    fs::create_directories((home / name).parent_path());
    ASSERT_TRUE(platform::WriteFileBytes(home / name, bytes));
  }
  fs::create_symlink("real.txt", home / "link.txt");
  for (const auto& [name, bytes] : NewFiles()) {
    const fs::path src = home / kUpdateDirName / "p" / name;
    fs::create_directories(src.parent_path());
    ASSERT_TRUE(platform::WriteFileBytes(src, bytes));
  }
}

// The apply of the new version over `home`; `log` sees each line.
bool Apply(const fs::path& home, const std::function<void()>& each_line) {
  TUpdatePubVar values = MakeUpdatePubVar(home.string() + "/", "Meridel");
  values.MainProgramPath = (home / "quillon").string();
  values.MainProgramDir = home.string() + "/";
  QuietUI ui;
  TVexDownloader downloader;
  TUpdateFileParts parts;
  parts.Log = [&](const std::string&) { each_line(); };
  TKZUpdate update(values, ui, downloader, parts);
  update.NewVerInfo.Ver = "2.0.0.0";
  for (const auto& [name, bytes] : NewFiles()) {
    TFileListItem f;
    f.Src = values.UpdateDir + "p/" + name;
    f.DestName = (home / name).string();
    f.WriteMode = kOverWrite;
    f.CRC = SignedCrc(Crc32(bytes));
    f.SHA256 = Sha256Hex(bytes);
    update.FileList.push_back(f);
  }
  update.Compare();
  return update.Apply();
}

void KillMyself(int) { ::kill(::getpid(), SIGKILL); }

// Where `now` differs from `version`, for the failure message.
std::string Differences(const std::map<std::string, std::string>& now,
                        const std::map<std::string, std::string>& version) {
  std::string out;
  for (const auto& [path, what] : now) {
    const auto it = version.find(path);
    if (it == version.end()) out += "  extra " + path + ": " + what + "\n";
    else if (it->second != what) out += "  changed " + path + ": " + what + "\n";
  }
  for (const auto& [path, what] : version) {
    if (!now.count(path)) out += "  missing " + path + "\n";
  }
  return out;
}

TEST(ApplyKilled, TheNextStartLeavesTheOldOrTheNewVersionWhole) {
  // The two versions, and how many lines a whole apply logs.
  platform::TempDir reference("kill-reference");
  Install(reference.path());
  const std::map<std::string, std::string> old_version = Snapshot(reference.path());
  int lines = 0;
  ASSERT_TRUE(Apply(reference.path(), [&] { ++lines; }));
  const std::map<std::string, std::string> new_version = Snapshot(reference.path());
  ASSERT_NE(old_version, new_version);
  ASSERT_NE(platform::ReadFileBytes(reference / "SM_Version.tag").value_or("").find("Version=2.0.0.0"),
            std::string::npos);

  std::set<std::string> outcomes;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    const int at_line = std::uniform_int_distribution<int>(1, lines)(rng);
    const int after_us = seed % 2 ? 0 : std::uniform_int_distribution<int>(1, 4000)(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": line " + std::to_string(at_line) + " + " +
                 std::to_string(after_us) + " us");
    platform::TempDir home("kill");
    Install(home.path());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int line = 0;
      const bool done = Apply(home.path(), [&] {
        if (++line != at_line) return;
        if (after_us == 0) ::kill(::getpid(), SIGKILL);
        ::signal(SIGALRM, KillMyself);
        const itimerval in{{0, 0}, {0, after_us}};
        ::setitimer(ITIMER_REAL, &in, nullptr);
      });
      ::_exit(done ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool finished = WIFEXITED(status);
    ASSERT_TRUE(finished ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGKILL) << status;

    // The next start.
    std::vector<std::string> log;
    const TRecovery recovery = RecoverInterruptedUpdate(home.path().string() + "/",
                                                        [&](const std::string& l) { log.push_back(l); });
    std::string all;
    for (const auto& l : log) all += l + "\n";
    const std::map<std::string, std::string> now = Snapshot(home.path());
    if (finished) {
      EXPECT_EQ(recovery, TRecovery::kNothing);
      EXPECT_EQ(now, new_version);
    } else {
      EXPECT_NE(recovery, TRecovery::kFailed) << all;
      EXPECT_TRUE(now == old_version || now == new_version)
          << all << "against the old version:\n" << Differences(now, old_version) << "against the new version:\n"
          << Differences(now, new_version);
    }
    outcomes.insert(now == old_version ? "old" : now == new_version ? "new" : "mixed");
    // A second start finds nothing more to do.
    EXPECT_EQ(RecoverInterruptedUpdate(home.path().string() + "/", {}), TRecovery::kNothing);
  }
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"})) << "the seeds reach both sides of the commit";
}

// The updater's own file waits beside it for Tessel, and the journal with
// it: the start after Tessel finishes the update once the updater is in
// place, and otherwise puts the old version back.
TEST(ApplyKilled, AnUpdateThatWaitsForTheUpdatersReplacementIsFinishedOrUndone) {
  for (const bool tessel_replaced : {true, false}) {
    SCOPED_TRACE(tessel_replaced ? "Tessel put it in place" : "Tessel failed");
    platform::TempDir home("upd");
    fs::permissions(home.path(), fs::perms(0755));
    ASSERT_TRUE(platform::WriteFileBytes(home / "Meridel", "old updater"));
    ASSERT_TRUE(platform::WriteFileBytes(home / "a.txt", "old A"));
    const std::map<std::string, std::string> old_version = Snapshot(home.path());
    fs::create_directories(home / kUpdateDirName / "p");
    for (const char* name : {"a.txt", "Meridel"}) {
      ASSERT_TRUE(platform::WriteFileBytes(home / kUpdateDirName / "p" / name, std::string("new ") + name));
    }
    {
      TUpdatePubVar values = MakeUpdatePubVar(home.path().string() + "/", "Meridel");
      values.MainProgramPath = (home / "quillon").string();
      values.MainProgramDir = home.path().string() + "/";
      QuietUI ui;
      TVexDownloader downloader;
      TKZUpdate update(values, ui, downloader, {});
      update.NewVerInfo.Ver = "2.0.0.0";
      for (const char* name : {"Meridel", "a.txt"}) {
        const std::string bytes = std::string("new ") + name;
        TFileListItem f;
        f.Src = values.UpdateDir + "p/" + name;
        f.DestName = (home / name).string();
        f.CRC = SignedCrc(Crc32(bytes));
        f.SHA256 = Sha256Hex(bytes);
        f.NeedUpdate = true;
        update.FileList.push_back(f);
      }
      ASSERT_FALSE(update.Apply());
      ASSERT_TRUE(update.MustReplaceUpdater);
      EXPECT_EQ(platform::ReadFileBytes(home / "Meridel.UPD"), "new Meridel");
      EXPECT_EQ(platform::ReadFileBytes(home / "a.txt"), "new a.txt");
      EXPECT_TRUE(fs::exists(home / ("a.txt" + std::string(kBackupSuffix))));
    }  // the updater ends; Tessel takes over
    if (tessel_replaced) fs::rename(home / "Meridel.UPD", home / "Meridel");

    EXPECT_EQ(RecoverInterruptedUpdate(home.path().string() + "/", {}),
              tessel_replaced ? TRecovery::kCompleted : TRecovery::kRolledBack);
    if (tessel_replaced) {
      std::map<std::string, std::string> new_version = Snapshot(home.path());
      EXPECT_EQ(platform::ReadFileBytes(home / "Meridel"), "new Meridel");
      EXPECT_EQ(platform::ReadFileBytes(home / "a.txt"), "new a.txt");
      EXPECT_NE(platform::ReadFileBytes(home / "SM_Version.tag").value_or("").find("Version=2.0.0.0"),
                std::string::npos);
      EXPECT_EQ(new_version.size(), 3u) << "the updater, a.txt and the version: no backup, no journal";
    } else {
      EXPECT_EQ(Snapshot(home.path()), old_version) << "no .UPD, no backup, no version";
    }
  }
}

}  // namespace
}  // namespace quillon::updater
