// The journal of an apply, read back and acted on as the next start does:
// what it says decides what is put back, finished or left alone.
#include "core/services/update_journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>

#include "core/services/digest.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

extern char** environ;

namespace quillon {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) { return platform::ReadFileBytes(p).value_or("<missing>"); }

const std::string kSha(64, 'a');

TEST(UpdateJournal, ReadsOnlyWhatItsWriterWrites) {
  const std::string plan = "QuillonUpdateJournal 1\nversion\t2.0\nfolder\t/p/new\ntarget\t1\t" + kSha +
                           "\t/p/a\t/p/a\ntarget\t0\t" + kSha + "\t/p/new/b\t/p/new/b\nplan\n";
  struct Case {
    const char* name;
    std::string text;
    bool readable;
    bool planned = false;
    std::vector<bool> replaced = {};
    bool committed = false;
  };
  const Case cases[] = {
      {"empty: its writer ended before the first line", "", true},
      {"the plan cut short", plan.substr(0, plan.size() - 3), true},
      {"the plan whole", plan, true, true, {false, false}},
      {"a last line without its end was never written", plan + "backup\t0\tlinked\t/p/a.kzBak\nreplace\t0", true,
       true, {false, false}},
      {"replaced and committed",
       plan + "backup\t0\tcopied\t/p/a.kzBak\nreplace\t0\nreplace\t1\ncommit\n", true, true, {true, true}, true},
      {"a name with a tab, escaped", "QuillonUpdateJournal 1\ntarget\t0\t" + kSha + "\t/p/a\\tb\t/p/a\\tb\nplan\n",
       true, true, {false}},
      {"another first line", "QuillonUpdateJournal 2\n" + plan.substr(plan.find('\n') + 1), false},
      {"a relative path", "QuillonUpdateJournal 1\ntarget\t0\t" + kSha + "\tp/a\t/p/a\nplan\n", false},
      {"no SHA-256", "QuillonUpdateJournal 1\ntarget\t0\tabc\t/p/a\t/p/a\nplan\n", false},
      {"a backup under another name", plan + "backup\t0\tlinked\t/etc/passwd\n", false},
      {"a backup of a file that was not there", plan + "backup\t1\tlinked\t/p/new/b.kzBak\n", false},
      {"a file that was there replaced without a backup", plan + "replace\t0\n", false},
      {"a target that is not in the plan", plan + "replace\t2\n", false},
      {"a record after the commit", plan + "replace\t1\ncommit\nreplace\t1\n", false},
      {"a plan record after the plan", plan + "target\t0\t" + kSha + "\t/p/c\t/p/c\n", false},
      {"an unknown record", plan + "delete\t/p\n", false},
      {"a bad escape", "QuillonUpdateJournal 1\nversion\ta\\x\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TJournalState> state = ParseJournal(c.text);
    ASSERT_EQ(state.has_value(), c.readable);
    if (!state) continue;
    EXPECT_EQ(state->Planned, c.planned);
    EXPECT_EQ(state->Replaced, c.replaced);
    EXPECT_EQ(state->Committed, c.committed);
  }
  const auto tab = ParseJournal("QuillonUpdateJournal 1\ntarget\t0\t" + kSha + "\t/p/a\\tb\t/p/a\\tb\nplan\n");
  EXPECT_EQ(tab->Targets.at(0).Path, "/p/a\tb");
}

// A program folder with two installed files, "a.txt" and "sub/b.txt", and
// an update that replaces both and adds "new/deep/c.txt" in two folders it
// makes, one inside the other; its new files wait in
// the update folder.
class Journal : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(home_ / "sub");
    fs::create_directories(home_ / kUpdateDirName / "p");
    Put("a.txt", "old A");
    Put("sub/b.txt", "old B");
    Put("SM_Version.tag", "[VersionInfo]\r\nVersion=1.0\r\n");
    for (const auto& [name, bytes] : kNew) Put(std::string(kUpdateDirName) + "/p/" + fs::path(name).filename().string(), bytes);
  }
  void Put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(platform::WriteFileBytes(home_ / name, bytes));
  }
  std::string Dir() const { return home_.path().string() + "/"; }
  std::vector<TJournalTarget> Targets() const {
    std::vector<TJournalTarget> targets;
    for (const auto& [name, bytes] : kNew) {
      const std::string path = (home_ / name).string();
      targets.push_back({path, path, Sha256Hex(bytes), fs::exists(path)});
    }
    return targets;
  }
  // Writes target `i` as the apply does once the journal has it.
  void Replace(TUpdateJournal& journal, std::size_t i) {
    ASSERT_TRUE(journal.WillReplace(i));
    const auto& [name, bytes] = kNew[i];
    fs::create_directories((home_ / name).parent_path());
    ASSERT_TRUE(platform::CopyFileAtomically(home_ / kUpdateDirName / "p" / fs::path(name).filename(), home_ / name));
  }
  // Every file of the program folder outside the update folder.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(home_.path()); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = it->path().lexically_relative(home_.path()).string();
      if (rel == kUpdateDirName) {
        it.disable_recursion_pending();
        continue;
      }
      files[rel] = it->is_directory() ? "<folder>" : Read(it->path());
    }
    return files;
  }

  const std::vector<std::pair<std::string, std::string>> kNew = {
      {"a.txt", "new A"}, {"sub/b.txt", "new B"}, {"new/deep/c.txt", "new C"}};
  platform::TempDir home_{"journal"};
};

TEST_F(Journal, TheNextStartPutsTheOldFilesBackOrFinishesWhatIsAllInPlace) {
  const std::map<std::string, std::string> old_files = Files();
  std::map<std::string, std::string> new_files = old_files;
  new_files["a.txt"] = "new A";
  new_files["sub/b.txt"] = "new B";
  new_files["new"] = "<folder>";
  new_files["new/deep"] = "<folder>";
  new_files["new/deep/c.txt"] = "new C";
  new_files["SM_Version.tag"] = "[VersionInfo]\r\nVersion=2.0\r\n";

  struct Case {
    const char* name;
    // The apply up to where it ended.
    std::function<void(Journal&, TUpdateJournal&)> apply;
    TRecovery outcome;
  };
  const auto back_up = [](Journal& t, TUpdateJournal& j) {
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(platform::HardLinkFile(j.State().Targets[i].Path, j.State().Targets[i].Path + kBackupSuffix));
      ASSERT_TRUE(j.BackedUp(i, TBackupKind::kLinked));
    }
    ASSERT_TRUE(j.Sync());
    (void)t;
  };
  const Case cases[] = {
      {"ended after its plan", [](Journal&, TUpdateJournal&) {}, TRecovery::kRolledBack},
      {"ended with backups made, their records not yet written",
       [](Journal&, TUpdateJournal& j) {
         for (std::size_t i = 0; i < 2; ++i) {
           ASSERT_TRUE(platform::HardLinkFile(j.State().Targets[i].Path, j.State().Targets[i].Path + kBackupSuffix));
           ASSERT_TRUE(j.BackedUp(i, TBackupKind::kLinked));
         }
       },
       TRecovery::kRolledBack},
      {"ended after the backups", back_up, TRecovery::kRolledBack},
      {"ended after one file",
       [&](Journal& t, TUpdateJournal& j) {
         back_up(t, j);
         t.Replace(j, 0);
       },
       TRecovery::kRolledBack},
      {"every file marked, the last one not yet written",
       [&](Journal& t, TUpdateJournal& j) {
         back_up(t, j);
         t.Replace(j, 0);
         t.Replace(j, 1);
         ASSERT_TRUE(j.WillReplace(2));
       },
       TRecovery::kRolledBack},
      {"ended while it wrote the file in the folder it made",
       [&](Journal& t, TUpdateJournal& j) {
         back_up(t, j);
         t.Replace(j, 0);
         t.Replace(j, 1);
         ASSERT_TRUE(j.WillReplace(2));
         fs::create_directories(t.home_ / "new/deep");
         // As the copy names it, of a writer that is gone.
         t.Put("new/deep/c.txt.~999999-0.tmp", "new");
       },
       TRecovery::kRolledBack},
      {"ended after the last file, before its commit",
       [&](Journal& t, TUpdateJournal& j) {
         back_up(t, j);
         for (std::size_t i = 0; i < 3; ++i) t.Replace(j, i);
       },
       TRecovery::kCompleted},
      {"ended after its commit, one backup removed",
       [&](Journal& t, TUpdateJournal& j) {
         back_up(t, j);
         for (std::size_t i = 0; i < 3; ++i) t.Replace(j, i);
         ASSERT_TRUE(j.Commit());
         fs::remove(j.State().Targets[0].Path + kBackupSuffix);
       },
       TRecovery::kCompleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TUpdateJournal journal(Dir());
      ASSERT_TRUE(journal.Begin(" 2.0 ", Targets()));
      c.apply(*this, journal);
    }  // ended: the journal stays, unlocked
    ASSERT_TRUE(fs::exists(home_ / kUpdateJournalName));
    std::vector<std::string> log;
    EXPECT_EQ(RecoverInterruptedUpdate(Dir(), [&](const std::string& l) { log.push_back(l); }), c.outcome);
    EXPECT_EQ(Files(), c.outcome == TRecovery::kCompleted ? new_files : old_files);
    EXPECT_FALSE(log.empty());
    // Finished or taken back, the update leaves none of its downloads.
    EXPECT_TRUE(fs::is_empty(home_ / kUpdateDirName)) << "renewed";
    SetUp();  // the old installation and the waiting files again
    fs::remove_all(home_ / "new");
    ASSERT_EQ(Files(), old_files);
  }
  EXPECT_EQ(RecoverInterruptedUpdate(Dir(), {}), TRecovery::kNothing);
}

// The old file stays in its place whenever the apply did not write it: a
// copy is written back only over a target that holds other bytes, so a
// file nobody may write never fails the rollback.
TEST_F(Journal, ARollbackWritesBackOnlyWhatWasReplaced) {
  const fs::path a = home_ / "a.txt";
  struct Case {
    const char* name;
    bool marked;   // in a group of the journal's replace records
    bool written;  // replaced by the apply
  };
  const Case cases[] = {
      {"never marked", false, false},
      {"marked with its group, not yet written", true, false},
      {"written", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("a.txt", "old A");
    fs::permissions(a, fs::perms(0444));
    TUpdateJournal journal(Dir());
    ASSERT_TRUE(journal.Begin("2.0", Targets()));
    // A copy, as where a second name cannot be given.
    ASSERT_TRUE(platform::CopyFileAtomically(a, a.string() + kBackupSuffix));
    ASSERT_TRUE(journal.BackedUp(0, TBackupKind::kCopied));
    const std::string b = (home_ / "sub/b.txt").string();
    ASSERT_TRUE(platform::HardLinkFile(b, b + kBackupSuffix));
    ASSERT_TRUE(journal.BackedUp(1, TBackupKind::kLinked));
    if (c.marked) {
      ASSERT_TRUE(journal.WillReplace(0));
    }
    if (c.written) {
      fs::permissions(a, fs::perms(0644));
      Put("a.txt", "new A");
    }
    EXPECT_TRUE(journal.RollBack());
    EXPECT_EQ(Read(a), "old A");
    EXPECT_FALSE(fs::exists(a.string() + kBackupSuffix));
    EXPECT_FALSE(fs::exists(home_ / kUpdateJournalName));
    EXPECT_TRUE(fs::is_empty(home_ / kUpdateDirName)) << "the downloads stayed";
    fs::permissions(a, fs::perms(0644));
    SetUp();
  }
}

TEST_F(Journal, OneProgramAtATime) {
  std::optional<TUpdateJournal> running(std::in_place, Dir());
  ASSERT_TRUE(running->Begin("2.0", Targets()));
  // A start while an apply runs leaves it alone; a second apply waits, then
  // gives up.
  EXPECT_EQ(RecoverInterruptedUpdate(Dir(), {}), TRecovery::kBusy);
  TUpdateJournal second(Dir());
  EXPECT_FALSE(second.Begin("2.0", Targets(), std::chrono::milliseconds(100)));
  EXPECT_TRUE(fs::exists(home_ / kUpdateJournalName));

  // The apply ended without finishing: the next apply deals with it first
  // and does not go on over an installation that changed under it.
  running.reset();
  std::vector<std::string> log;
  TUpdateJournal next(Dir(), [&](const std::string& l) { log.push_back(l); });
  EXPECT_FALSE(next.Begin("2.0", Targets()));
  EXPECT_FALSE(fs::exists(home_ / kUpdateJournalName));
  EXPECT_NE(std::find(log.begin(), log.end(), "备份文件恢复ok."), log.end());
  EXPECT_TRUE(next.Begin("2.0", Targets()));
}

TEST_F(Journal, AJournalItCannotReadIsLeftAsItIs) {
  Put(kUpdateJournalName, "QuillonUpdateJournal 1\nreplace\t0\n");
  std::vector<std::string> log;
  EXPECT_EQ(RecoverInterruptedUpdate(Dir(), [&](const std::string& l) { log.push_back(l); }), TRecovery::kFailed);
  EXPECT_EQ(Read(home_ / kUpdateJournalName), "QuillonUpdateJournal 1\nreplace\t0\n");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(kUpdateJournalName), std::string::npos);
}

// What a hand-over to Tessel leaves (Tessel's program and the updater's
// parameter file) goes at the next start, with or without an apply to
// roll back, once no Tessel and no other updater runs from the folder; a
// running one keeps it, and files of other names stay.
TEST_F(Journal, WhatAHandOverToTesselLeftGoesOnceNoTesselRuns) {
  const std::string par = "Meridel_0123456789abcdef0123456789ABCDEF.Par";
  const auto leave = [&] {
    ASSERT_TRUE(platform::CopyFileAtomically("/bin/sleep", home_ / kTesselFileName));
    fs::permissions(home_ / kTesselFileName, fs::perms(0755));
    Put(par, "\"Meridel\" \"1\"\r\n");
  };
  Put("Meridel_notes.Par", "not ours");
  Put("Meridel_0123456789abcdef0123456789abcdef.txt", "not ours");
  const std::map<std::string, std::string> before = Files();
  const auto program = [&](const char* name) {
    const std::string path = (home_ / name).string();
    const std::vector<std::string> args = {path, "30"};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  };
  const auto end = [](pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  };

  struct Case {
    const char* name;
    bool apply_left;
    TRecovery outcome;
  } cases[] = {
      {"no apply to finish", false, TRecovery::kNothing},
      {"an apply rolled back", true, TRecovery::kRolledBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    leave();
    if (c.apply_left) {
      TUpdateJournal journal(Dir());
      ASSERT_TRUE(journal.Begin("2.0", Targets()));
    }
    // Tessel still at work: nothing of it goes.
    const pid_t tessel = program(kTesselFileName);
    EXPECT_EQ(RecoverInterruptedUpdate(Dir(), {}), c.outcome);
    EXPECT_TRUE(fs::exists(home_ / kTesselFileName));
    EXPECT_TRUE(fs::exists(home_ / par));
    end(tessel);
    EXPECT_EQ(RecoverInterruptedUpdate(Dir(), {}), TRecovery::kNothing);
    EXPECT_EQ(Files(), before);
  }

  // Another updater of this folder at work: it may hand over next.
  leave();
  ASSERT_TRUE(platform::CopyFileAtomically("/bin/sleep", home_ / "Meridel"));
  fs::permissions(home_ / "Meridel", fs::perms(0755));
  const pid_t updater = program("Meridel");
  RemoveSelfUpdateLeftovers(Dir());
  EXPECT_TRUE(fs::exists(home_ / kTesselFileName));
  EXPECT_TRUE(fs::exists(home_ / par));
  end(updater);
  RemoveSelfUpdateLeftovers(Dir());
  EXPECT_FALSE(fs::exists(home_ / kTesselFileName));
  EXPECT_FALSE(fs::exists(home_ / par));
}

}  // namespace
}  // namespace quillon
