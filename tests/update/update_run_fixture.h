// Whole update runs in a scratch program folder against the provider
// simulator: the version file, the file list and a zip made by Info-ZIP.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>

#include "core/services/digest.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "tools/provider_sim/simulator.h"
#include "updater/crc32.h"
#include "updater/update_thread.h"

namespace quillon::updater {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string Read(const fs::path& p) { return platform::ReadFileBytes(p).value_or("<missing>"); }

inline std::string Sums(const std::string& bytes) {
  return "Size: " + std::to_string(bytes.size()) + "; CRC: " + std::to_string(SignedCrc(Crc32(bytes))) +
         "; SHA256: " + Sha256Hex(bytes) + ";";
}

// Records what the run shows; the wizard's user goes on at once, or closes
// it when `close_on` appears as an action text.
struct FakeRunUI : IUpdateUI {
  // The user goes on at once and has closed the wizard when the run ends.
  FakeRunUI() {
    hand_shakes.ProgressReached.Set();
    hand_shakes.Closed.Set();
  }
  void SetActionText(const std::string& t) override {
    actions.push_back(t);
    if (!close_on.empty() && t.find(close_on) != std::string::npos) hand_shakes.RunCancelled = true;
  }
  void SetProgressMax(int) override {}
  void SetProgressPos(int) override {}
  bool AskForShutMain() override { return true; }
  bool AskExcelRetry() override { return false; }
  void ShowOnPage(int page, bool) override { pages.push_back(page); }
  void TakeOffer(const TNewVerInfo&) override {}
  void SetResultPage() override { ++results; }
  void ShowUpdateError(const std::string& text) override { errors.push_back(text); }
  TWizardHandShakes& HandShakes() override { return hand_shakes; }

  std::vector<std::string> actions, errors;
  std::vector<int> pages;
  int results = 0;
  std::string close_on;
  TWizardHandShakes hand_shakes;
};

struct Start {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Start&) const = default;
};

class UpdateRun : public ::testing::Test {
 public:
  void SetUp() override {
    // Over https with a CA of the test's own, as "IMServerCfg.db" names it
    // with UpdateCAFile.
    certs_ = sim::MakeTestCertificates(cert_dir_.path().string());
    sim::TSimOptions options;
    options.TlsCertFile = certs_.CertFile;
    options.TlsKeyFile = certs_.KeyFile;
    sim_ = std::make_unique<sim::ProviderSimulator>(options);
    sim_->SetUpdateFilesDir(served_.path().string());
    sim_->Start();
    fs::permissions(home_.path(), fs::perms(0755));
    platform::WriteFileBytes(home_ / "Meridel", "old updater");
    platform::WriteFileBytes(home_ / "SM_Version.tag", "[VersionInfo]\r\nVersion=1.0.0.0\r\n");
    platform::WriteFileBytes(home_ / "a.txt", "old A");
  }

  // Publishes version 2.0.0.0: the package of `files`, the file list and
  // the version file with `infos` added to its [Infos].
  void Publish(const std::map<std::string, std::string>& files, const std::string& infos = "",
               const std::string& list_ver = "2.0.0.0") {
    platform::TempDir stage("stage");
    std::string names, dests;
    for (const auto& [name, bytes] : files) {
      platform::WriteFileBytes(stage / name, bytes);
      names += " '" + name + "'";
      dests += "Src: " + name + "; DestName: {app}" + name + "; Flag: OverWrite; DownloadID: p; " + Sums(bytes) + "\r\n";
    }
    fs::remove(served_ / "pkg.zip");
    ASSERT_EQ(std::system(("cd '" + stage.path().string() + "' && zip -q '" + (served_ / "pkg.zip").string() + "'" +
                           names).c_str()), 0);
    const std::string list = "[Infos]\r\nVer=" + list_ver + "\r\n[DownloadFiles]\r\nID: p; Src: {defserver}pkg.zip; "
                             "DstName: pkg.zip; UnzipDir: {tmpupdate}p; " + Sums(Read(served_ / "pkg.zip")) +
                             "\r\n[DestFiles]\r\n" + dests;
    platform::WriteFileBytes(served_ / "FileList.inf", list);
    list_sha_ = Sha256Hex(list);
    WriteVersionFile(infos);
  }
  void WriteVersionFile(const std::string& infos, const std::string& sha = "") {
    platform::WriteFileBytes(served_ / "VerInfo.inf",
                             "[Infos]\r\nVer=2.0.0.0\r\nAppName=Quillon\r\nFileListURL=" + sim_->UpdateFilesUrl() +
                                 "FileList.inf\r\nFileListSHA256=" + (sha.empty() ? list_sha_ : sha) + "\r\n" +
                                 infos);
  }

  // The run's values for this command line after the program.
  void PrepareValues(std::vector<std::string> args) {
    values_ = MakeUpdatePubVar(home_.path().string() + "/", "Meridel");
    args.insert(args.begin(), "Meridel");
    CheckParam(args, values_, [](const std::string&) {}, [](const std::string&) {});
    CreateUpdateDir(values_);
  }
  // The run's parts; `ended` is set when the run ends the program.
  TUpdateRunParts Parts(bool& ended, const std::vector<std::string>& keys = {}) {
    TUpdateRunParts parts;
    parts.PublicKeys = keys;
    parts.Limits.CAFile = certs_.CAFile;
    parts.CloseTimeout = 300ms;
    parts.Quit = [&ended] { ended = true; };
    parts.StartAfterRun = [this](const std::string& p, const std::vector<std::string>& a) {
      after_runs_.push_back({p, a});
      return true;
    };
    parts.HandOff.TesselBytes = "tessel";
    parts.HandOff.Start = [this](const std::string& p, const std::vector<std::string>& a) {
      tessels_.push_back({p, a});
      return true;
    };
    return parts;
  }
  // One run with this command line after the program; true when it ended.
  bool RunUpdate(std::vector<std::string> args, FakeRunUI& ui, const std::vector<std::string>& keys = {}) {
    PrepareValues(std::move(args));
    TUpdateLog log(values_.UpdaterDir, [](const std::string&) {});
    log.TurnOn();
    QueueDispatcher window;
    bool ended = false;
    TUpdateRunParts parts = Parts(ended, keys);
    {
      TUpdateThread thread(values_, log, ui, window, parts);
      thread.Start();
      if (!window.RunUntil([&] { return ended; }, 30s)) return false;
    }
    window.RunPending();
    return true;
  }
  std::vector<std::string> Auto() const {
    return {(home_ / "quillon").string(), "0", "RT_AUTO", sim_->UpdateFilesUrl() + "VerInfo.inf", " ",
            "/usr/bin/after-run", "-x"};
  }
  std::vector<std::string> Manual() const {
    return {(home_ / "quillon").string(), "0", "manual", sim_->UpdateFilesUrl() + "VerInfo.inf"};
  }
  std::string Log() const { return Read(home_ / "SMSUpdateLog.log"); }
  int Fetches(const std::string& name) const {
    int n = 0;
    for (const auto& c : sim_->Calls()) n += c.Service == "files" && c.Operation == name;
    return n;
  }
  std::string Tag() const { return Read(home_ / "SM_Version.tag"); }

  platform::TempDir cert_dir_{"certs"};
  sim::TTestCertificates certs_;
  std::unique_ptr<sim::ProviderSimulator> sim_;
  platform::TempDir served_{"served"};
  platform::TempDir home_{"prog"};
  TUpdatePubVar values_;
  std::string list_sha_;
  std::vector<Start> after_runs_, tessels_;
};

}  // namespace quillon::updater
