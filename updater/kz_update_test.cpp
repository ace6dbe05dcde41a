// The file operations of an update in scratch folders: packages made by
// Info-ZIP zip and gcab, served by the provider simulator over loopback,
// and a fake of the run's UI.
#include "updater/kz_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "core/services/digest.h"
#include "core/services/update_journal.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "tools/provider_sim/simulator.h"
#include "updater/crc32.h"
#include "updater/path_macros.h"
#include "updater/self_update.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Directory of the helper binaries such as updater_versioned_sample. It is taken from
// QUILLON_BIN_DIR, or "bin" relative to the working directory.
fs::path BinDir() {
  const char* bin = std::getenv("QUILLON_BIN_DIR");
  return bin ? bin : "bin";
}

// Yields "<missing>" for an unreadable file, so a content check fails instead of throwing.
std::string Read(const fs::path& p) { return platform::ReadFileBytes(p).value_or("<missing>"); }

// Uses lstat, so a symlink gives its own inode, and a missing path gives 0. Tests compare inodes
// to tell a file moved into place from a copy of it.
ino_t Inode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Records action texts and progress, and counts each question. It answers with the configured
// values. on_excel runs before the spreadsheet answer is returned, so a test can act at the moment
// of asking.
struct FakeUI : IUpdateUI {
  void ShowOnPage(int, bool) override {}
  void TakeOffer(const TNewVerInfo&) override {}
  void SetResultPage() override {}
  void ShowUpdateError(const std::string&) override {}
  TWizardHandShakes& HandShakes() override { return hand_shakes; }
  void SetActionText(const std::string& t) override { actions.push_back(t); }
  void SetProgressMax(int m) override { maximum = m; }
  void SetProgressPos(int p) override { position = p; }
  bool AskForShutMain() override {
    ++shut_asked;
    return shut_answer;
  }
  bool AskExcelRetry() override {
    ++excel_asked;
    if (on_excel) on_excel();
    return excel_answer;
  }
  std::vector<std::string> actions;
  int maximum = -1, position = -1, shut_asked = 0, excel_asked = 0;
  bool shut_answer = true, excel_answer = false;
  std::function<void()> on_excel;
  TWizardHandShakes hand_shakes;
};

// A started program, ended and reaped at the end whatever happened.
struct Child {
  // The child optionally ignores SIGTERM, then execs `wrap` followed by the program with the
  // argument "30". With a wrapper, argv[0] is the wrapper. _exit(127) ends a child whose exec
  // failed.
  Child(const fs::path& program, bool ignore_term, const std::vector<std::string>& wrap = {}) {
    pid = ::fork();
    if (pid == 0) {
      if (ignore_term) ::signal(SIGTERM, SIG_IGN);
      std::vector<std::string> all = wrap;
      all.push_back(program.string());
      all.push_back("30");
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // Polls for up to 500 × 10 ms until the pid runs the canonical program path. This way the
    // exec, through any wrapper, has finished before the test hands the pid to the updater.
    for (int i = 0; i < 500 && platform::ProcessExecutable(pid) != fs::canonical(program).string(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }
  // SIGKILL, then reap, so no test leaves a running or zombie child behind.
  ~Child() {
    ::kill(pid, SIGKILL);
    Wait();
  }
  // Reaps at most once; later calls return the stored status.
  int Wait() {
    if (!reaped) ::waitpid(pid, &status, 0);
    reaped = true;
    return status;
  }
  pid_t pid = -1;
  int status = 0;
  bool reaped = false;
};

class UpdateFiles : public ::testing::Test {
 protected:
  // The simulator serves served_. The updater's own file name is "Meridel", and it starts as "old
  // updater", which later tests expect to find untouched after failures.
  void SetUp() override {
    sim_.SetUpdateFilesDir(served_.path().string());
    sim_.Start();
    fs::permissions(home_.path(), fs::perms(0755));
    values_ = MakeUpdatePubVar(home_.path().string() + "/", "Meridel");
    values_.MainProgramPath = (home_ / "quillon").string();
    values_.MainProgramDir = home_.path().string() + "/";
    CreateUpdateDir(values_);
    platform::WriteFileBytes(home_ / "Meridel", "old updater");
  }

  // A zip made by Info-ZIP of the files given, served as `name`; its line
  // of [DownloadFiles] (with `edit` applied to its fields).
  std::string Package(const std::string& id, const std::string& name, const std::map<std::string, std::string>& files,
                      const std::function<void(std::int64_t&, std::int32_t&, std::string&)>& edit = {}) {
    // Stages the files, packs them with gcab for a ".cab" name and with zip -X otherwise, and
    // hashes the served bytes. `edit` may then alter size, CRC or SHA-256, so the line disagrees
    // with the package. The line uses {defserver} for the source and {tmpupdate}<id> as the unpack
    // folder.
    platform::TempDir stage("stage");
    std::string list;
    for (const auto& [file, bytes] : files) {
      fs::create_directories((stage / file).parent_path());
      platform::WriteFileBytes(stage / file, bytes);
      list += " '" + file + "'";
    }
    const fs::path out = served_ / name;
    const std::string tool = name.ends_with(".cab") ? "gcab -c '" + out.string() + "'"
                                                    : "zip -q -X '" + out.string() + "'";
    EXPECT_EQ(std::system(("cd '" + stage.path().string() + "' && " + tool + list).c_str()), 0);
    const std::string bytes = Read(out);
    std::int64_t size = static_cast<std::int64_t>(bytes.size());
    std::int32_t crc = static_cast<std::int32_t>(Crc32(bytes));
    std::string sha = Sha256Hex(bytes);
    if (edit) edit(size, crc, sha);
    return "ID: " + id + "; Src: {defserver}" + name + "; DstName: " + name + "; UnzipDir: {tmpupdate}" + id +
           "; CRC: " + std::to_string(crc) + "; Size: " + std::to_string(size) + "; SHA256: " + sha + ";";
  }
  // A [DestFiles] line for a file of package `id` with these bytes.
  static std::string Dest(const std::string& src, const std::string& dest, const std::string& bytes,
                          const std::string& id, const std::string& flag = "OverWrite") {
    // CRC, size and SHA-256 are those of the bytes the target should end up with.
    return "Src: " + src + "; DestName: {app}" + dest + "; CRC: " +
           std::to_string(static_cast<std::int32_t>(Crc32(bytes))) + "; Size: " + std::to_string(bytes.size()) +
           "; Flag: " + flag + "; DownloadID: " + id + "; SHA256: " + Sha256Hex(bytes) + ";";
  }

  // The update object over the file list made of these lines.
  std::unique_ptr<TKZUpdate> Update(const std::vector<std::string>& downloads, const std::vector<std::string>& dests,
                                    bool next_time = false) {
    std::string text = "[Infos]\r\nVer=2.0.0.0\r\n[DownloadFiles]\r\n";
    for (const auto& d : downloads) text += d + "\r\n";
    text += "[DestFiles]\r\n";
    for (const auto& d : dests) text += d + "\r\n";
    std::string why;
    auto list = ParseFileList(text, "2.0.0.0", MacroContextOf(values_, sim_.UpdateFilesUrl()), &why);
    EXPECT_TRUE(list) << why;
    TUpdateFileParts parts;
    parts.Log = [this](const std::string& l) {
      log_.push_back(l);
      if (on_line_) on_line_(l);
    };
    parts.CloseTimeout = 300ms;
    parts.HandOff = [this] { ++hand_offs_; };
    auto u = std::make_unique<TKZUpdate>(values_, ui_, downloader_, parts);
    u->NewVerInfo.Ver = "2.0.0.0";
    u->NewVerInfo.Options.UpdateNextTime = next_time;
    if (list) {
      u->DownloadFiles = list->Downloads;
      u->FileList = list->Files;
    }
    return u;
  }

  // Counts downloads of one package by the simulator's recorded "files" calls.
  int Fetches(const std::string& name) const {
    int n = 0;
    for (const auto& c : sim_.Calls()) n += c.Service == "files" && c.Operation == name;
    return n;
  }
  bool Logged(const std::string& text) const {
    for (const auto& l : log_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string AllLog() const {
    std::string all;
    for (const auto& l : log_) all += l + "\n";
    return all;
  }

  sim::ProviderSimulator sim_;
  platform::TempDir served_{"served"};
  platform::TempDir home_{"app"};
  TUpdatePubVar values_;
  FakeUI ui_;
  TVexDownloader downloader_;
  std::vector<std::string> log_;
  std::function<void(const std::string&)> on_line_;  // sees each log line
  int hand_offs_ = 0;
};

// Each case is one FileList entry. Compare sets NeedUpdate for each in turn, and index i of
// FileList matches case i.
TEST_F(UpdateFiles, CompareDecidesByModeVersionAndCrc) {
  const std::string sample = Read(BinDir() / "updater_versioned_sample");
  platform::WriteFileBytes(home_ / "prog", sample);
  platform::WriteFileBytes(home_ / "same.txt", "same");
  const auto crc = [](const std::string& b) { return static_cast<std::int32_t>(Crc32(b)); };
  struct Case {
    const char* name;
    std::string dest;
    TWriteMode mode;
    std::string ver;
    std::int32_t crc;
    bool need;
  };
  const std::vector<Case> cases = {
      {"overwrite, same file", "same.txt", kOverWrite, "", crc("same"), true},
      {"if not exists, present", "same.txt", kWriteIfNotExists, "", 1, false},
      {"if not exists, missing", "none.txt", kWriteIfNotExists, "", 1, true},
      {"new version, missing", "none.txt", kWriteIfNewVer, "", 1, true},
      {"new version, same CRC", "same.txt", kWriteIfNewVer, "", crc("same"), false},
      {"new version, other CRC", "same.txt", kWriteIfNewVer, "", crc("other"), true},
      {"Ver equal, same CRC", "prog", kWriteIfNewVer, "2.0.1.5", crc(sample), false},
      {"Ver empty, same CRC", "prog", kWriteIfNewVer, "", crc(sample), false},
      {"Ver different", "prog", kWriteIfNewVer, "2.0.1.6", crc(sample), true},
      {"Ver equal, other CRC", "prog", kWriteIfNewVer, "2.0.1.5", crc("x"), true},
      {"Ver on a file without version data", "same.txt", kWriteIfNewVer, "1.0.0.0", crc("same"), true},
  };
  // Starts with empty lists so the indices of FileList and cases line up.
  auto u = Update({}, {});
  for (const auto& c : cases) {
    TFileListItem f;
    f.DestName = (home_ / c.dest).string();
    f.WriteMode = c.mode;
    f.Ver = c.ver;
    f.CRC = c.crc;
    u->FileList.push_back(f);
  }
  u->Compare();
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(u->FileList[i].NeedUpdate, cases[i].need) << cases[i].name;
  EXPECT_FALSE(u->MustReplaceUpdater);

  // The updater's own file, by its canonical path with letter case counting.
  for (const auto& [dest, own] : std::vector<std::pair<std::string, bool>>{
           {"Meridel", true}, {"./sub/../Meridel", true}, {"MERIDEL", false}}) {
    for (bool self_run : {false, true}) {
      auto v = Update({}, {});
      values_.SelfUpdateRun = self_run;
      TFileListItem f;
      f.DestName = (home_ / dest).string();
      f.WriteMode = kOverWrite;
      v->FileList.push_back(f);
      v->Compare();
      // Only a run that is not itself the self-update run must replace the updater.
      EXPECT_EQ(v->MustReplaceUpdater, own && !self_run) << dest << self_run;
    }
  }
  values_.SelfUpdateRun = false;
}

// Two targets come from one package, which is fetched once and unpacked under UpdateDir plus its
// ID. Progress reaches 1 of 1.
TEST_F(UpdateFiles, DownloadsEachPackageOnceAndReusesOneThatPassesItsChecks) {
  const std::string pkg = Package("p", "pkg.zip", {{"a.txt", "A"}, {"b.txt", "B"}});
  const std::vector<std::string> dests = {Dest("a.txt", "a.txt", "A", "p"), Dest("b.txt", "b.txt", "B", "p")};
  auto first = Update({pkg}, dests);
  ASSERT_TRUE(first->DownloadPhase()) << AllLog();
  EXPECT_EQ(first->DownloadQueue().size(), 1u);
  EXPECT_EQ(Fetches("pkg.zip"), 1);
  EXPECT_EQ(Read(values_.UpdateDir + "p/b.txt"), "B");
  EXPECT_EQ(ui_.maximum, 1);
  EXPECT_EQ(ui_.position, 1);

  // A second object over the same lines finds the package present and matching, so the simulator
  // sees no new download.
  auto second = Update({pkg}, dests);
  ASSERT_TRUE(second->DownloadPhase());
  EXPECT_EQ(Fetches("pkg.zip"), 1) << "the present package passed its checks";
  EXPECT_TRUE(Logged("文件pkg.zip已经存在,且相同,不需重复下载."));
  EXPECT_FALSE(fs::exists(second->MarkerPath())) << "no marker without UpdateNextTime";

  // A cabinet made by gcab, the same way.
  const std::string cab = Package("c", "pkg.cab", {{"c.txt", "C"}});
  auto third = Update({cab}, {Dest("c.txt", "c.txt", "C", "c")});
  ASSERT_TRUE(third->DownloadPhase()) << AllLog();
  EXPECT_EQ(Read(values_.UpdateDir + "c/c.txt"), "C");
}

// Each edit makes the line disagree with the package: one CRC bit flipped, the first hash
// character changed, the size 10 bytes too large, or no SHA-256 field at all. Each must fail
// before unpacking, keep nothing, and let Apply install nothing.
TEST_F(UpdateFiles, RefusesACorruptPackageBeforeUnpackingAndInstallsNothing) {
  struct Case {
    const char* name;
    std::function<void(std::int64_t&, std::int32_t&, std::string&)> edit;
  };
  const std::vector<Case> cases = {
      {"bad CRC", [](std::int64_t&, std::int32_t& crc, std::string&) { crc ^= 1; }},
      {"bad SHA-256", [](std::int64_t&, std::int32_t&, std::string& sha) { sha[0] = sha[0] == 'a' ? 'b' : 'a'; }},
      {"short", [](std::int64_t& size, std::int32_t&, std::string&) { size += 10; }},
      {"no SHA-256", [](std::int64_t&, std::int32_t&, std::string& sha) { sha.clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pkg = Package("p", "pkg.zip", {{"a.txt", "A"}}, c.edit);
    // Cuts the line at " SHA256", so the field is absent rather than empty.
    if (std::string(c.name) == "no SHA-256") pkg = pkg.substr(0, pkg.find(" SHA256"));
    auto u = Update({pkg}, {Dest("a.txt", "a.txt", "A", "p")});
    EXPECT_FALSE(u->DownloadPhase());
    EXPECT_FALSE(fs::exists(values_.UpdateDir + "p/a.txt")) << "never unpacked";
    EXPECT_FALSE(fs::exists(values_.UpdateDir + "p/pkg.zip")) << "never kept";
    EXPECT_FALSE(u->Apply());
    EXPECT_FALSE(fs::exists(home_ / "a.txt"));
  }
}

// The package holds "good.txt" and an entry stored as "../evil.txt", which leads out of the unpack
// folder. zip runs without -X here.
TEST_F(UpdateFiles, RefusesAZipWithAnEntryThatLeadsOutAndLeavesNothingOfIt) {
  platform::TempDir stage("stage");
  fs::create_directories(stage / "in");
  platform::WriteFileBytes(stage / "in" / "good.txt", "good");
  platform::WriteFileBytes(stage / "evil.txt", "evil");
  const fs::path out = served_ / "evil.zip";
  ASSERT_EQ(std::system(("cd '" + (stage / "in").string() + "' && zip -q '" + out.string() +
                         "' good.txt ../evil.txt").c_str()),
            0);
  const std::string bytes = Read(out);
  const std::string line = "ID: e; Src: {defserver}evil.zip; DstName: evil.zip; UnzipDir: {tmpupdate}e; CRC: " +
                           std::to_string(static_cast<std::int32_t>(Crc32(bytes))) +
                           "; Size: " + std::to_string(bytes.size()) + "; SHA256: " + Sha256Hex(bytes) + ";";
  // The line is built by hand, since Package only stages names inside its folder.
  auto u = Update({line}, {Dest("evil.txt", "evil.txt", "evil", "e")});
  EXPECT_FALSE(u->DownloadPhase());
  EXPECT_TRUE(Logged("解压evil.zip失败."));
  EXPECT_FALSE(fs::exists(values_.UpdateDir + "evil.txt"));
  // The entry before the bad one came out, and went again; the package,
  // which no later run can unpack either, went too.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(values_.UpdateDir + "e")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(UpdateFiles, AppliesWithBackupsAndRenewsTheUpdateFolder) {
  platform::WriteFileBytes(home_ / "a.txt", "old A");
  const std::string pkg = Package("p", "pkg.zip", {{"a.txt", "new A"}, {"sub/b.txt", "new B"}});
  auto u = Update({pkg}, {Dest("a.txt", "a.txt", "new A", "p"), Dest("sub\\b.txt", "lib\\b.txt", "new B", "p")});
  ASSERT_TRUE(u->DownloadPhase());
  ASSERT_TRUE(u->Apply()) << AllLog();
  EXPECT_EQ(Read(home_ / "a.txt"), "new A");
  EXPECT_EQ(Read(home_ / "lib/b.txt"), "new B");
  EXPECT_FALSE(fs::exists(home_ / "a.txt.kzBak"));
  EXPECT_TRUE(Logged("目标文件=" + (home_ / "a.txt.kzBak").string())) << "backed up first";
  EXPECT_TRUE(Logged("备份文件 ok."));
  EXPECT_NE(Read(values_.VersionTagPath).find("Version=2.0.0.0"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(values_.UpdateDir));
  EXPECT_TRUE(fs::is_empty(values_.UpdateDir));
  EXPECT_FALSE(fs::exists(home_ / kUpdateJournalName)) << "done";
  EXPECT_EQ(ui_.maximum, 2);
  EXPECT_EQ(ui_.position, 2);
}

// What the package unpacked is checked once and then moved into place, not
// copied; a source that another entry still needs is copied, and one that
// changed after its check never reaches the program folder.
TEST_F(UpdateFiles, CheckedSourcesAreMovedIntoPlaceAndAChangedOneNeverIs) {
  // Both targets exist beforehand, so backups are involved. b.txt feeds two entries. Inodes are
  // taken after unpacking to tell moves from copies.
  platform::WriteFileBytes(home_ / "a.txt", "old A");
  platform::WriteFileBytes(home_ / "b2.txt", "old B");
  const std::string pkg = Package("p", "pkg.zip", {{"a.txt", "new A"}, {"b.txt", "new B"}});
  const std::vector<std::string> dests = {Dest("a.txt", "a.txt", "new A", "p"), Dest("b.txt", "b1.txt", "new B", "p"),
                                          Dest("b.txt", "b2.txt", "new B", "p")};
  auto u = Update({pkg}, dests);
  ASSERT_TRUE(u->DownloadPhase());
  const auto a_inode = Inode(values_.UpdateDir + "p/a.txt"), b_inode = Inode(values_.UpdateDir + "p/b.txt");
  ASSERT_TRUE(u->Apply()) << AllLog();
  EXPECT_EQ(Read(home_ / "a.txt"), "new A");
  EXPECT_EQ(Inode(home_ / "a.txt"), a_inode) << "moved";
  EXPECT_EQ(Read(home_ / "b1.txt"), "new B");
  EXPECT_NE(Inode(home_ / "b1.txt"), b_inode) << "copied: the next entry needs the source";
  EXPECT_EQ(Read(home_ / "b2.txt"), "new B");
  EXPECT_EQ(Inode(home_ / "b2.txt"), b_inode) << "moved by the last entry that needs it";
  EXPECT_TRUE(fs::is_empty(values_.UpdateDir));

  // Written between the check and the loop: the copy that takes the move's
  // place finds the change and the apply rolls back.
  for (const char* name : {"a.txt", "b1.txt", "b2.txt"}) platform::WriteFileBytes(home_ / name, "old");
  auto changed = Update({pkg}, dests);
  ASSERT_TRUE(changed->DownloadPhase());
  // Rewrites the unpacked a.txt when the backup step begins, which is after the check. The copy
  // then finds the bytes changed, and the whole apply rolls back.
  on_line_ = [&](const std::string& line) {
    if (line == "开始备份文件...") platform::WriteFileBytes(values_.UpdateDir + "p/a.txt", "new a");
  };
  EXPECT_FALSE(changed->Apply());
  on_line_ = {};
  for (const char* name : {"a.txt", "b1.txt", "b2.txt"}) EXPECT_EQ(Read(home_ / name), "old") << name;
  EXPECT_TRUE(Logged("复制文件" + values_.UpdateDir + "p/a.txt出错!!")) << AllLog();
}

// The old a.txt holds a NUL byte and mode 0640, so the restore is checked byte for byte and mode
// for mode.
TEST_F(UpdateFiles, AFailureMidLoopRollsEveryTargetBack) {
  platform::WriteFileBytes(home_ / "a.txt", std::string("old\0A", 5));
  fs::permissions(home_ / "a.txt", fs::perms(0640));
  const auto a_inode = Inode(home_ / "a.txt");
  // Behind the failing entry: backed up, never reached by the loop.
  platform::WriteFileBytes(home_ / "d.txt", "old D");
  const auto d_inode = Inode(home_ / "d.txt");
  // A folder that cannot be made: a file stands where it would be.
  platform::WriteFileBytes(home_ / "blocker", "a file");
  // Entry order matters: a, b and the updater come before the entry that fails, and d comes after
  // it.
  const std::string pkg = Package(
      "p", "pkg.zip",
      {{"a.txt", "new A"}, {"b.txt", "new B"}, {"c.txt", "new C"}, {"d.txt", "new D"}, {"Meridel", "new U"}});
  auto u = Update({pkg}, {Dest("a.txt", "a.txt", "new A", "p"), Dest("b.txt", "b.txt", "new B", "p"),
                          Dest("Meridel", "Meridel", "new U", "p"), Dest("c.txt", "blocker/c.txt", "new C", "p"),
                          Dest("d.txt", "d.txt", "new D", "p")});
  ASSERT_TRUE(u->DownloadPhase());
  // The failure is the folder "blocker/" that cannot be made. Rollback must restore a and d as the
  // same inodes, with no extra hard link on d. It must remove the new b, keep no "Meridel.UPD",
  // clear the pending hash, and leave no file list, version tag or journal.
  EXPECT_FALSE(u->Apply());
  EXPECT_EQ(Read(home_ / "a.txt"), std::string("old\0A", 5)) << "restored byte for byte";
  EXPECT_EQ(Inode(home_ / "a.txt"), a_inode) << "the old file itself is back";
  EXPECT_EQ(fs::status(home_ / "a.txt").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(Read(home_ / "d.txt"), "old D");
  EXPECT_EQ(Inode(home_ / "d.txt"), d_inode);
  EXPECT_EQ(fs::hard_link_count(home_ / "d.txt"), 1u);
  EXPECT_FALSE(fs::exists(home_ / "d.txt.kzBak"));
  EXPECT_FALSE(fs::exists(home_ / "b.txt")) << "did not exist before";
  EXPECT_FALSE(fs::exists(home_ / "Meridel.UPD")) << "no later finalisation may install it";
  EXPECT_EQ(Read(home_ / "Meridel"), "old updater");
  EXPECT_FALSE(fs::exists(home_ / "a.txt.kzBak"));
  EXPECT_EQ(Read(home_ / "blocker"), "a file");
  EXPECT_TRUE(values_.PendingUpdaterSHA256.empty());
  EXPECT_FALSE(fs::exists(values_.FileListPath));
  EXPECT_TRUE(Logged("备份文件恢复ok."));
  EXPECT_FALSE(fs::exists(values_.VersionTagPath));
  EXPECT_FALSE(fs::exists(home_ / kUpdateJournalName));
}

// The updater entry comes first and is held as "Meridel.UPD" with its SHA-256 recorded. The other
// entry still applies and keeps its backup, while no version is recorded.
TEST_F(UpdateFiles, TheUpdatersOwnFileWaitsAsUpdAndTheSelfUpdateRunChecksIt) {
  platform::WriteFileBytes(home_ / "a.txt", "old A");
  const std::string pkg = Package("p", "pkg.zip", {{"a.txt", "new A"}, {"Meridel", "new U"}});
  const std::vector<std::string> dests = {Dest("Meridel", "Meridel", "new U", "p"), Dest("a.txt", "a.txt", "new A", "p")};
  auto first = Update({pkg}, dests);
  ASSERT_TRUE(first->DownloadPhase());
  EXPECT_FALSE(first->Apply()) << "the updater's replacement waits";
  EXPECT_TRUE(first->MustReplaceUpdater);
  EXPECT_EQ(Read(home_ / "Meridel"), "old updater");
  EXPECT_EQ(Read(home_ / "Meridel.UPD"), "new U");
  EXPECT_EQ(values_.PendingUpdaterSHA256, Sha256Hex("new U"));
  EXPECT_EQ(Read(home_ / "a.txt"), "new A");
  EXPECT_TRUE(fs::exists(home_ / "a.txt.kzBak"));
  EXPECT_FALSE(fs::exists(values_.VersionTagPath)) << "no version over an old updater";

  // The run Tessel starts again: without the replacement, it fails.
  values_.SelfUpdateRun = true;
  // A self-update run without the replacement in place reuses the waiting package without
  // downloading, and must fail.
  auto unreplaced = Update({pkg}, dests);
  ASSERT_TRUE(unreplaced->DownloadPhase());
  EXPECT_EQ(Fetches("pkg.zip"), 1) << "the package waited with the journal";
  EXPECT_FALSE(unreplaced->Apply());
  EXPECT_FALSE(fs::exists(values_.VersionTagPath));
  values_.SelfUpdateRun = false;
  // With it, the start of that run finishes the first run's journal: the
  // version is recorded and the backups go.
  first.reset();
  fs::rename(home_ / "Meridel.UPD", home_ / "Meridel");
  EXPECT_EQ(RecoverInterruptedUpdate(values_.UpdaterDir, [this](const std::string& l) { log_.push_back(l); }),
            TRecovery::kCompleted);
  EXPECT_NE(Read(values_.VersionTagPath).find("Version=2.0.0.0"), std::string::npos);
  EXPECT_FALSE(fs::exists(home_ / "a.txt.kzBak"));
}

// While the updater's own replacement waits, the backups stay: the old
// files themselves where a second name can be given, copies where not (a
// target that is a link is written through to the file it leads to).
TEST_F(UpdateFiles, BackupsKeepTheOldFilesUntilRolledBackOrDone) {
  // a.txt has mode 0604, and link.txt is a symlink to real.txt. The updater entry keeps the run
  // waiting, so the backups stay.
  platform::WriteFileBytes(home_ / "a.txt", "old A");
  fs::permissions(home_ / "a.txt", fs::perms(0604));
  const auto a_inode = Inode(home_ / "a.txt");
  platform::WriteFileBytes(home_ / "real.txt", "old R");
  fs::create_symlink("real.txt", home_ / "link.txt");
  const std::string pkg = Package("p", "pkg.zip", {{"a.txt", "new A"}, {"link.txt", "new R"}, {"Meridel", "new U"}});
  const std::vector<std::string> dests = {Dest("a.txt", "a.txt", "new A", "p"),
                                          Dest("link.txt", "link.txt", "new R", "p"),
                                          Dest("Meridel", "Meridel", "new U", "p")};
  auto waiting = Update({pkg}, dests);
  ASSERT_TRUE(waiting->DownloadPhase());
  ASSERT_FALSE(waiting->Apply());
  ASSERT_TRUE(waiting->MustReplaceUpdater);
  EXPECT_EQ(Read(home_ / "a.txt"), "new A");
  // The new a.txt is a new inode, and the old inode now sits under the ".kzBak" name.
  EXPECT_NE(Inode(home_ / "a.txt"), a_inode);
  EXPECT_EQ(Read(home_ / "a.txt.kzBak"), "old A");
  EXPECT_EQ(Inode(home_ / "a.txt.kzBak"), a_inode);
  EXPECT_EQ(Read(home_ / "real.txt"), "new R");
  EXPECT_TRUE(fs::is_symlink(home_ / "link.txt"));
  EXPECT_EQ(Read(home_ / "link.txt.kzBak"), "old R");
  EXPECT_FALSE(fs::is_symlink(home_ / "link.txt.kzBak")) << "a copy of the file the link leads to";
  EXPECT_TRUE(Logged("复制文件: 源文件=" + (home_ / "link.txt").string() + ",目标文件=" +
                     (home_ / "link.txt.kzBak").string()));

  // Rollback puts the old inode back with its mode, restores real.txt through the link, and
  // removes every backup and the held updater file. symlink_status also catches a dangling link.
  EXPECT_TRUE(waiting->Rollback()) << AllLog();
  EXPECT_EQ(Read(home_ / "a.txt"), "old A");
  EXPECT_EQ(Inode(home_ / "a.txt"), a_inode);
  EXPECT_EQ(fs::status(home_ / "a.txt").permissions() & fs::perms::all, fs::perms(0604));
  EXPECT_EQ(Read(home_ / "real.txt"), "old R");
  EXPECT_TRUE(fs::is_symlink(home_ / "link.txt")) << "restored through the link";
  for (const char* gone : {"a.txt.kzBak", "link.txt.kzBak", "Meridel.UPD"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / gone))) << gone;
  }

  // Done, with a stale backup of an earlier run in the way: every backup goes.
  platform::WriteFileBytes(home_ / "a.txt.kzBak", "stale");
  values_.SelfUpdateRun = true;
  platform::WriteFileBytes(home_ / "Meridel", "new U");
  auto done = Update({pkg}, dests);
  ASSERT_TRUE(done->DownloadPhase());
  ASSERT_TRUE(done->Apply()) << AllLog();
  EXPECT_EQ(Read(home_ / "a.txt"), "new A");
  EXPECT_EQ(Read(home_ / "real.txt"), "new R");
  EXPECT_EQ(fs::hard_link_count(home_ / "a.txt"), 1u);
  for (const char* gone : {"a.txt.kzBak", "link.txt.kzBak"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / gone))) << gone;
  }
  values_.SelfUpdateRun = false;
}

// The updater's own file by any path that leads to it, and nothing else.
TEST_F(UpdateFiles, KnowsTheUpdatersOwnFileByWhereItLeads) {
  // "sub/up" is a directory link back to the program folder. "alias" links to the updater.
  // sub/Meridel is another file with the same name.
  fs::create_directory(home_ / "sub");
  platform::WriteFileBytes(home_ / "sub/Meridel", "another program");
  platform::WriteFileBytes(home_ / "other", "other");
  fs::create_symlink("Meridel", home_ / "alias");
  fs::create_directory_symlink(home_.path(), home_ / "sub/up");
  const struct {
    const char* path;
    bool updater;
  } cases[] = {
      {"Meridel", true},           {"alias", true},  {"sub/up/Meridel", true}, {"sub/../Meridel", true},
      {"sub/Meridel", false},      {"other", false}, {"missing", false},      {"sub/up/other", false},
  };
  auto u = Update({}, {});
  for (const auto& c : cases) {
    EXPECT_EQ(u->IsUpdaterFile((home_ / c.path).string()), c.updater) << c.path;
  }
}

TEST_F(UpdateFiles, ClosesTheMainProgramPolitelyOrNotAtAll) {
  // A copy of /bin/sleep serves as the main program, and Child starts it with "30".
  fs::copy_file("/bin/sleep", home_ / "quillon");
  platform::WriteFileBytes(home_ / "a.txt", "old A");
  const std::string pkg = Package("p", "pkg.zip", {{"a.txt", "new A"}});
  const std::vector<std::string> dests = {Dest("a.txt", "a.txt", "new A", "p")};

  // Declined: nothing replaced, the program still runs.
  {
    // With asking on and a "no" answer, nothing is replaced and the program keeps running.
    Child main(home_ / "quillon", false);
    values_.MainProcessId = main.pid;
    ui_.shut_answer = false;
    auto u = Update({pkg}, dests);
    u->NewVerInfo.Options.AskForShutMain = true;
    ASSERT_TRUE(u->DownloadPhase());
    EXPECT_FALSE(u->Apply());
    EXPECT_TRUE(u->CloseDeclined);
    EXPECT_EQ(ui_.shut_asked, 1);
    EXPECT_EQ(Read(home_ / "a.txt"), "old A");
    EXPECT_TRUE(platform::ProcessAlive(main.pid));
  }
  // One that ignores the close request is ended after the time-out.
  {
    // The program ignores SIGTERM. Apply takes at least the 300 ms close time-out, then the
    // program dies by SIGKILL and the file is replaced.
    Child main(home_ / "quillon", true);
    values_.MainProcessId = main.pid;
    auto u = Update({pkg}, dests);
    u->NewVerInfo.Options.AskForShutMain = false;
    ASSERT_TRUE(u->DownloadPhase());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(u->Apply()) << AllLog();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_TRUE(u->MainProgramClosed);
    const int status = main.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(Read(home_ / "a.txt"), "new A");
  }
}

// Starting the program as nobody through setpriv needs root. Apply must then fail with the close
// error, and a.txt must keep its old content.
TEST_F(UpdateFiles, AMainProgramThatCannotBeEndedFailsTheApply) {
  if (::getuid() != 0) GTEST_SKIP() << "a program of another user needs root (CI runs as root)";
  fs::copy_file("/bin/sleep", home_ / "quillon");
  platform::WriteFileBytes(home_ / "a.txt", "old A");
  const std::string pkg = Package("p", "pkg.zip", {{"a.txt", "new A"}});
  Child foreign(home_ / "quillon", false, {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  values_.MainProcessId = foreign.pid;
  auto u = Update({pkg}, {Dest("a.txt", "a.txt", "new A", "p")});
  ASSERT_TRUE(u->DownloadPhase());
  EXPECT_FALSE(u->Apply());
  EXPECT_TRUE(Logged("!!! 错误:关闭主程序出错!"));
  EXPECT_EQ(Read(home_ / "a.txt"), "old A");
}

// The host runs from a folder other than the program's. Its name appears in a list with spaces and
// a trailing comma. CheckExcel returns true when cancelled.
TEST_F(UpdateFiles, ASpreadsheetHostMakesTheCheckAsk) {
  platform::TempDir elsewhere("host");
  fs::copy_file("/bin/sleep", elsewhere / "fake-calc.bin");
  struct Case {
    const char* name;
    bool check_excel;  // the entry's flag
    bool answer;       // Retry
    bool end_on_ask;   // the host ends when asked
    bool cancelled;
    int asked;
  };
  const std::vector<Case> cases = {
      {"cancelled", true, false, false, true, 1},
      {"retried after the host ended", true, true, true, false, 1},
      {"entry without the flag", false, false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Child host(elsewhere / "fake-calc.bin", false);
    FakeUI ui;
    ui.excel_answer = c.answer;
    // The comma runs kill and then Wait, so the host is reaped before the "retry" answer returns.
    if (c.end_on_ask) ui.on_excel = [&] { ::kill(host.pid, SIGTERM), host.Wait(); };
    TUpdateFileParts parts;
    parts.ExcelHosts = SplitNameList(" other.bin , fake-calc.bin,");
    TKZUpdate u(values_, ui, downloader_, parts);
    // Only the first entry needs an update, so the second entry's flag is ignored.
    u.FileList.resize(2);
    u.FileList[0].NeedUpdate = true;
    u.FileList[0].CheckExcel = c.check_excel;
    u.FileList[1].CheckExcel = true;  // not needed: never counts
    EXPECT_EQ(u.CheckExcel(), c.cancelled);
    EXPECT_EQ(ui.excel_asked, c.asked);
  }
}

// With UpdateNextTime, the download phase leaves the marker and does not touch the program folder.
TEST_F(UpdateFiles, UpdateNextTimeAppliesCheckedFilesInTheNextRun) {
  platform::WriteFileBytes(home_ / "a.txt", "old A");
  const std::string pkg = Package("p", "pkg.zip", {{"a.txt", "new A"}});
  const std::vector<std::string> dests = {Dest("a.txt", "a.txt", "new A", "p")};
  auto first = Update({pkg}, dests, true);
  ASSERT_TRUE(first->DownloadPhase());
  EXPECT_TRUE(fs::exists(first->MarkerPath()));
  EXPECT_EQ(Read(home_ / "a.txt"), "old A");

  // An unpacked file changed between the runs never reaches the program
  // folder, even when newer than the package's entry: the package, checked
  // again, is unpacked anew over it.
  platform::WriteFileBytes(values_.UpdateDir + "p/a.txt", "planted");
  // The planted file has new bytes and a time a day ahead. ApplyPrepared must unpack the checked
  // package again over it, without a new download, and without a hand-off.
  fs::last_write_time(values_.UpdateDir + "p/a.txt", fs::file_time_type::clock::now() + std::chrono::hours(24));
  auto second = Update({pkg}, dests, true);
  EXPECT_TRUE(second->ApplyPrepared()) << AllLog();
  EXPECT_EQ(Read(home_ / "a.txt"), "new A");
  EXPECT_EQ(Fetches("pkg.zip"), 1) << "the checked package was used again";
  EXPECT_FALSE(fs::exists(second->MarkerPath())) << "gone with the renewed update folder";
  EXPECT_EQ(hand_offs_, 0);
}

}  // namespace
}  // namespace quillon::updater
