// Whole update runs in a scratch program folder against the provider
// simulator, with a fake of the run's UI and the window thread's queue
// drained here.
#include "update_run_fixture.h"

namespace quillon::updater {
namespace {

// Appended to the version file's [Infos] by Publish; with it the first test expects the run to
// show no wizard page and no error.
const std::string kSilent = "ShowUpdateWin=0\r\n";

TEST_F(UpdateRun, ASilentAutomaticRunAppliesTheUpdateAndStartsTheAfterRunProgramOnce) {
  // Publish puts both files into one package, pkg.zip under download ID p, so a single download
  // carries both replacements.
  Publish({{"a.txt", "new A"}, {"b.txt", "new B"}}, kSilent);
  FakeRunUI ui;
  // Auto() ends with "/usr/bin/after-run" "-x", the program an automatic run starts; RunUpdate is
  // true only when the run calls Quit within 30 seconds.
  ASSERT_TRUE(RunUpdate(Auto(), ui));
  EXPECT_EQ(Read(home_ / "a.txt"), "new A") << Log();
  EXPECT_EQ(Read(home_ / "b.txt"), "new B");
  EXPECT_NE(Tag().find("Version=2.0.0.0"), std::string::npos);
  EXPECT_EQ(after_runs_, (std::vector<Start>{Start{"/usr/bin/after-run", {"-x"}}}));
  EXPECT_TRUE(ui.pages.empty() && ui.errors.empty()) << "nothing shown";
  // Each stage line is looked for on its own, so a run that skipped its backup or stopped early
  // fails here and names the line it lacks.
  for (const char* line : {"线程启动...", "本地版本小于远端版本.需要升级.", "本次更新", "备份文件 ok.", "退出."}) {
    EXPECT_NE(Log().find(line), std::string::npos) << line;
  }
  // The package holds no updater file, so no hand-off start is recorded.
  EXPECT_TRUE(tessels_.empty());
}

// A zip whose second entry leads out of its folder, published as the
// package of a.txt.
void PublishPackageThatBreaksOff(UpdateRun& t) {
  // Called for the version file and the served folder; the package and list it writes are replaced
  // below.
  t.Publish({{"a.txt", "new A"}}, kSilent);
  platform::TempDir stage("stage");
  fs::create_directories(stage / "in");
  // The zip is made from inside stage/in, so "../out.txt" is stored with its parent step and the
  // second entry leads out of the unzip folder.
  platform::WriteFileBytes(stage / "in" / "a.txt", "new A");
  platform::WriteFileBytes(stage / "out.txt", "out");
  const fs::path zip = t.served_ / "pkg.zip";
  // Info-ZIP adds to an existing archive rather than replacing it, so the old package is removed
  // first.
  fs::remove(zip);
  ASSERT_EQ(std::system(("cd '" + (stage / "in").string() + "' && zip -q '" + zip.string() + "' a.txt ../out.txt")
                            .c_str()),
            0);
  // The download's sums are those of the finished zip, so the package passes its own check and the
  // run fails only while unpacking.
  const std::string list = "[Infos]\r\nVer=2.0.0.0\r\n[DownloadFiles]\r\nID: p; Src: {defserver}pkg.zip; "
                           "DstName: pkg.zip; UnzipDir: {tmpupdate}p; " + Sums(Read(zip)) +
                           "\r\n[DestFiles]\r\nSrc: a.txt; DestName: {app}a.txt; Flag: OverWrite; DownloadID: p; " +
                           Sums("new A") + "\r\n";
  platform::WriteFileBytes(t.served_ / "FileList.inf", list);
  // Must follow the new list before WriteVersionFile, which copies it as FileListSHA256; a stale
  // value would stop the run at the hash check instead.
  t.list_sha_ = Sha256Hex(list);
  t.WriteVersionFile(kSilent);
}

// The list of a.txt's new bytes ("new A"), served in `served` as
// `download` (a package or the plain file) that unpacks or lies in
// `unzip_dir`, with the bytes that reach the update folder being `got`.
void PublishForged(UpdateRun& t, const std::string& download, const std::string& served_bytes,
                   const std::string& unzip_dir) {
  t.Publish({{"a.txt", "new A"}}, kSilent);
  platform::WriteFileBytes(t.served_ / download, served_bytes);
  // The download sums describe served_bytes, so the download passes; the DestFiles entry keeps the
  // sums of "new A", so the mismatch shows only when the file in unzip_dir is checked.
  const std::string list = "[Infos]\r\nVer=2.0.0.0\r\n[DownloadFiles]\r\nID: p; Src: {defserver}" + download +
                           "; DstName: " + download + "; UnzipDir: " + unzip_dir + "; " + Sums(served_bytes) +
                           "\r\n[DestFiles]\r\nSrc: a.txt; DestName: {app}a.txt; Flag: OverWrite; DownloadID: p; " +
                           Sums("new A") + "\r\n";
  platform::WriteFileBytes(t.served_ / "FileList.inf", list);
  t.list_sha_ = Sha256Hex(list);
  t.WriteVersionFile(kSilent);
}

// A package whose a.txt is not the file the list describes.
void PublishForgedPackage(UpdateRun& t) {
  platform::TempDir stage("stage");
  // "forged A" is 8 bytes against the 5 of "new A", so Size and SHA256 in the list both disagree
  // with it.
  platform::WriteFileBytes(stage / "a.txt", "forged A");
  const fs::path zip = stage / "update-2.0.0.0.zip";
  ASSERT_EQ(std::system(("cd '" + stage.path().string() + "' && zip -q '" + zip.string() + "' a.txt").c_str()), 0);
  // Name and unzip folder differ from Publish's pkg.zip and {tmpupdate}p, so the leftover check
  // also covers folders made for another download.
  PublishForged(t, "update-2.0.0.0.zip", Read(zip), "{tmpupdate}2.0.0.0/files");
}

// Refused and failed runs change nothing, and take away what they made:
// the version file, the file list, a package's unpacked part and the
// private temporary folder. A package or file that was refused goes too,
// with the folders that were made for it; a checked package that waits
// for a run that can use it stays.
TEST_F(UpdateRun, EndsWithoutChangesWhenTheServerDescribesNoUsableUpdate) {
  // TMPDIR points at a fresh folder so that the run's private temporary folder can be seen
  // afterwards; RestoreTmpdir restores it when the test ends, even after a failed ASSERT.
  platform::TempDir temp("run-tmp");
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string saved = tmpdir ? tmpdir : "";
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  struct RestoreTmpdir {
    const char* before;
    std::string saved;
    // before tells an unset TMPDIR from one set to an empty string, which saved alone cannot.
    ~RestoreTmpdir() { before ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR"); }
  } restore{tmpdir, saved};
  struct Case {
    const char* name;
    std::function<void(UpdateRun&)> publish;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"no update", [](UpdateRun& t) {
         t.Publish({{"a.txt", "new A"}}, kSilent);
         platform::WriteFileBytes(t.home_ / "SM_Version.tag", "[VersionInfo]\r\nVersion=2.0.0.0\r\n");
       }, "不需要升级."},
      {"file list of another version", [](UpdateRun& t) { t.Publish({{"a.txt", "new A"}}, kSilent, "2.0.0.1"); },
       "错误,配置文件版本不一致 "},
      {"file list whose hash does not match", [](UpdateRun& t) {
         t.Publish({{"a.txt", "new A"}}, kSilent);
         // A hash of the right length that is not the list's, so only the hash comparison fails.
         t.WriteVersionFile(kSilent, std::string(64, 'a'));
       }, "文件列表的SHA256与版本信息文件不符"},
      {"version file missing", [](UpdateRun& t) { t.Publish({{"a.txt", "new A"}}, kSilent);
         fs::remove(t.served_ / "VerInfo.inf"); }, "!!! 错误: "},
      {"package that breaks off while it is unpacked", PublishPackageThatBreaksOff, "解压pkg.zip失败."},
      {"a forged file in the package", PublishForgedPackage, "校验失败."},
      {"a forged plain file",
       [](UpdateRun& t) { PublishForged(t, "a.txt", "forged A", "{tmpupdate}2.0.0.0/files"); }, "校验失败."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateRun& t = *this;
    // Removed so the search below sees only this case's log lines.
    fs::remove(home_ / "SMSUpdateLog.log");
    // Reset each round because the "no update" case raised the tag to 2.0.0.0.
    platform::WriteFileBytes(home_ / "SM_Version.tag", "[VersionInfo]\r\nVersion=1.0.0.0\r\n");
    c.publish(t);
    after_runs_.clear();
    FakeRunUI ui;
    ASSERT_TRUE(RunUpdate(Auto(), ui));
    EXPECT_EQ(Read(home_ / "a.txt"), "old A");
    EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    EXPECT_EQ(after_runs_.size(), 1u) << "an automatic run starts it in any case";
    std::vector<std::string> left;
    // Every entry under UpdateDir, relative to it, so a failure lists exactly what a case left
    // behind.
    for (const auto& e : fs::recursive_directory_iterator(home_ / "UpdateDir")) {
      left.push_back(e.path().lexically_relative(home_ / "UpdateDir").string());
    }
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    EXPECT_TRUE(fs::is_empty(temp.path())) << "no private temporary folder is kept";
    // Cleared between cases so one case's leftovers cannot fail the next.
    platform::DeleteFolderTree(home_ / "UpdateDir");
  }
}

TEST_F(UpdateRun, TheVersionFileMustCarryAKeysSignatureWhenKeysAreSet) {
  const std::string key_dir = served_.path().string();
  // Makes an Ed25519 key pair; grep drops the PEM armour lines, so k.pub holds only the base64
  // body of the public key.
  ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out '" + key_dir + "/k.pem' && openssl pkey -in '" +
                         key_dir + "/k.pem' -pubout | grep -v -- ----- > '" + key_dir + "/k.pub'").c_str()), 0);
  std::string key = Read(served_ / "k.pub");
  while (!key.empty() && key.back() == '\n') key.pop_back();
  const auto sign = [&] {
    // Signs the raw bytes of VerInfo.inf and writes the signature as one base64 line to
    // VerInfo.inf.sig in the served folder.
    ASSERT_EQ(std::system(("openssl pkeyutl -sign -rawin -inkey '" + key_dir + "/k.pem' -in '" + key_dir +
                           "/VerInfo.inf' | openssl base64 -A > '" + key_dir + "/VerInfo.inf.sig'").c_str()), 0);
  };
  Publish({{"a.txt", "new A"}});
  sign();
  // Tampered after signing: refused, and the wizard says so (no network error).
  WriteVersionFile("UpdateMemoInfo=changed\r\n");
  FakeRunUI refused;
  ASSERT_TRUE(RunUpdate(Manual(), refused, {key}));
  // Exactly one error, the version-info one: a bad signature is not reported as a network error.
  EXPECT_EQ(refused.errors, std::vector<std::string>{"获取版本信息错误"});
  EXPECT_EQ(Read(home_ / "a.txt"), "old A");

  // Rewritten and signed again, so signature and contents match.
  WriteVersionFile("");
  sign();
  FakeRunUI signed_ui;
  ASSERT_TRUE(RunUpdate(Manual(), signed_ui, {key}));
  EXPECT_TRUE(signed_ui.errors.empty());
  EXPECT_EQ(Read(home_ / "a.txt"), "new A");
  EXPECT_EQ(signed_ui.results, 1) << "the success page";
  // Manual() carries no after-run program, so nothing is started.
  EXPECT_TRUE(after_runs_.empty()) << "a manual run that closed no main program starts nothing";

  // Nothing to fetch at all: a network error.
  FakeRunUI offline;
  // With the simulator stopped neither the version file nor its signature can be fetched.
  sim_->Stop();
  ASSERT_TRUE(RunUpdate(Manual(), offline, {key}));
  EXPECT_EQ(offline.errors, std::vector<std::string>{"网络错误"});
}

TEST_F(UpdateRun, ClosingTheWizardDuringTheDownloadStopsBeforeAnythingIsReplaced) {
  Publish({{"a.txt", "new A"}});
  FakeRunUI ui;
  // FakeRunUI sets RunCancelled when an action text contains this, that is when the download
  // starts.
  ui.close_on = "正在下载文件";
  ASSERT_TRUE(RunUpdate(Manual(), ui));
  EXPECT_EQ(Read(home_ / "a.txt"), "old A");
  // No backup was made, so the run stopped before replacing anything.
  EXPECT_FALSE(fs::exists(home_ / "a.txt.kzBak"));
  EXPECT_NE(Log().find("升级被取消."), std::string::npos);
  EXPECT_EQ(Log().find("开始更新文件..."), std::string::npos);
}

TEST_F(UpdateRun, UpdateNextTimeDownloadsNowAndAppliesCheckedFilesInTheNextRun) {
  Publish({{"a.txt", "new A"}}, kSilent + "UpdateNextTime=1\r\n");
  FakeRunUI first;
  ASSERT_TRUE(RunUpdate(Auto(), first));
  EXPECT_EQ(Read(home_ / "a.txt"), "old A");
  // The marker that a checked package waits for the next run.
  EXPECT_TRUE(fs::exists(home_ / "UpdateDir/CanUpdateNextTime.Sig"));
  EXPECT_EQ(after_runs_.size(), 1u) << "started at once";
  // The waiting package changed: the next run does not use it.
  platform::WriteFileBytes(home_ / "UpdateDir/p/pkg.zip", "changed");
  fs::remove(home_ / "UpdateDir/p/a.txt");
  after_runs_.clear();
  FakeRunUI second;
  ASSERT_TRUE(RunUpdate(Auto(), second));
  EXPECT_EQ(Read(home_ / "a.txt"), "new A");
  // One fetch in each run.
  EXPECT_EQ(Fetches("pkg.zip"), 2) << "fetched again rather than trusted";
  EXPECT_NE(Log().find("UpdateNextTime处理成功，更新程序完成退出."), std::string::npos);
  EXPECT_EQ(after_runs_.size(), 1u);
}

TEST_F(UpdateRun, ARunThatReplacesTheUpdaterHandsItToTesselOnce) {
  Publish({{"a.txt", "new A"}, {"Meridel", "new updater"}}, kSilent);
  FakeRunUI ui;
  ASSERT_TRUE(RunUpdate(Auto(), ui));
  // The updater is not replaced in place; its new bytes wait beside it as Meridel.UPD.
  EXPECT_EQ(Read(home_ / "Meridel"), "old updater");
  EXPECT_EQ(Read(home_ / "Meridel.UPD"), "new updater");
  // The tag keeps the old version while the old updater still runs.
  EXPECT_EQ(Tag().find("2.0.0.0"), std::string::npos) << "no version over the old updater";
  ASSERT_EQ(tessels_.size(), 1u);
  EXPECT_EQ(tessels_[0].program, (home_ / "KZ_Tessel").string());
  EXPECT_EQ(tessels_[0].args[0], "Meridel.UPD");
  EXPECT_TRUE(values_.TesselStarted);
  EXPECT_TRUE(after_runs_.empty()) << "the restarted updater starts it";
  // The finalisation of the same process starts nothing more.
  TUpdateLog log(values_.UpdaterDir, [](const std::string&) {});
  THandOffParts again;
  again.Start = [this](const std::string& p, const std::vector<std::string>& a) {
    tessels_.push_back({p, a});
    return true;
  };
  EXPECT_FALSE(CallTessel(values_, log, again));
  EXPECT_EQ(tessels_.size(), 1u);
}

TEST_F(UpdateRun, TheServerChoiceDropsMirrorsWithoutTheFileList) {
  sim::ProviderSimulator missing, broken;
  platform::TempDir empty("empty"), other("other");
  // This mirror serves an empty folder, so its FileList.inf is missing.
  missing.SetUpdateFilesDir(empty.path().string());
  broken.SetUpdateFilesDir(other.path().string());
  platform::WriteFileBytes(other / "FileList.inf", "x");
  // This mirror has the file but answers it with HTTP 500 by the rule set here.
  broken.SetRule("FileList.inf", 0, sim::TReplyRule::HttpError(500));
  missing.Start();
  broken.Start();
  Publish({{"a.txt", "new A"}});
  sim::ProviderSimulator good;
  good.SetUpdateFilesDir(served_.path().string());
  good.Start();

  values_ = MakeUpdatePubVar(home_.path().string() + "/", "Meridel");
  CreateUpdateDir(values_);
  platform::WriteFileBytes(values_.VersionFilePath, "present");
  FakeRunUI ui;
  TVexDownloader downloader;
  std::vector<std::string> log;
  TUpdateFileParts parts;
  parts.Log = [&](const std::string& l) { log.push_back(l); };
  TKZUpdate u(values_, ui, downloader, parts);
  // The file list's own server, sim_, is kept out of Servers.
  u.NewVerInfo.FileListURL = sim_->UpdateFilesUrl() + "FileList.inf";
  u.Servers = {good.UpdateFilesUrl(), missing.UpdateFilesUrl(), broken.UpdateFilesUrl()};
  std::vector<std::size_t> offered;
  // The chooser returns the last index offered: with two servers left it picks 1, which is sim_.
  ASSERT_TRUE(u.ChooseServer([&](std::size_t n) {
    offered.push_back(n);
    return n - 1;
  }));
  // The two failing mirrors are dropped and the file list's server is added at the end.
  EXPECT_EQ(u.Servers, (std::vector<std::string>{good.UpdateFilesUrl(), sim_->UpdateFilesUrl()}));
  EXPECT_EQ(offered, std::vector<std::size_t>{2});
  EXPECT_EQ(u.ChosenServer, sim_->UpdateFilesUrl());
  EXPECT_EQ(u.NewVerInfo.FileListURL, sim_->UpdateFilesUrl() + "FileList.inf");
  // Probed from last to first; the file list's own server is not probed.
  const auto probed = [](const sim::ProviderSimulator& s) {
    int n = 0;
    for (const auto& c : s.Calls()) n += c.Operation == "FileList.inf";
    return n;
  };
  EXPECT_EQ(probed(good), 1);
  EXPECT_EQ(probed(missing), 1);
  EXPECT_EQ(probed(broken), 1);
  EXPECT_EQ(probed(*sim_), 0);
  std::string all;
  for (const auto& l : log) all += l + "\n";
  // broken, last in Servers, is logged before missing, so probing runs from last to first.
  EXPECT_LT(all.find(broken.UpdateFilesUrl()), all.find(missing.UpdateFilesUrl()));
}

}  // namespace
}  // namespace quillon::updater
