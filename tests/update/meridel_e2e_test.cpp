// The real Meridel, copied with libKZCommon.so and the modules it opens for
// its downloads, their digests and signatures (libquillon_http.so) and for
// unpacking them (libquillon_archive.so) into a scratch program folder
// that is its own (no QUILLON_HOME), updating that folder from the provider
// simulator over https (the test CA named by UpdateCAFile). The update also
// replaces Meridel itself: the run hands the new file to the real KZ_Tessel
// it carries, which restarts Meridel with "1"; that run shows no window and
// records the version.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "core/services/digest.h"
#include "kzcommon/stream.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "tools/provider_sim/simulator.h"
#include "updater/crc32.h"

extern char** environ;

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Read(const fs::path& p) { return platform::ReadFileBytes(p).value_or("<missing>"); }

std::string Sums(const std::string& bytes) {
  return "Size: " + std::to_string(bytes.size()) + "; CRC: " + std::to_string(updater::SignedCrc(updater::Crc32(bytes))) +
         "; SHA256: " + Sha256Hex(bytes) + ";";
}

TEST(Meridel, UpdatesItsFolderAndReplacesItselfThroughTessel) {
  const fs::path bin = std::getenv("QUILLON_BIN_DIR") ? std::getenv("QUILLON_BIN_DIR") : "bin";
  platform::TempDir home("meridel-home"), served("meridel-served"), certs_dir("meridel-certs"), runtime("meridel-run");
  fs::permissions(home.path(), fs::perms(0755));
  for (const char* file : {"Meridel", "libKZCommon.so", "libquillon_http.so", "libquillon_archive.so"}) {
    fs::copy_file(bin / file, home / file);
  }
  platform::WriteFileBytes(home / "SM_Version.tag", "[VersionInfo]\r\nVersion=1.0.0.0\r\n");
  platform::WriteFileBytes(home / "a.txt", "old A");

  const auto certs = sim::MakeTestCertificates(certs_dir.path().string());
  sim::TSimOptions options;
  options.TlsCertFile = certs.CertFile;
  options.TlsKeyFile = certs.KeyFile;
  sim::ProviderSimulator sim(options);
  sim.SetUpdateFilesDir(served.path().string());
  sim.Start();
  platform::WriteFileBytes(home / "IMServerCfg.db", kz::Compress("[Update]\r\nUpdateCAFile=" + certs.CAFile + "\r\n"));

  // The new updater: the same program with bytes behind it.
  platform::TempDir stage("meridel-stage");
  const std::string new_meridel = Read(bin / "Meridel") + "the new updater";
  platform::WriteFileBytes(stage / "Meridel", new_meridel);
  platform::WriteFileBytes(stage / "a.txt", "new A");
  ASSERT_EQ(std::system(("cd '" + stage.path().string() + "' && zip -q '" + (served / "pkg.zip").string() +
                         "' Meridel a.txt").c_str()), 0);
  const std::string list = "[Infos]\r\nVer=2.0.0.0\r\n[DownloadFiles]\r\nID: p; Src: {defserver}pkg.zip; DstName: pkg.zip; "
                           "UnzipDir: {tmpupdate}p; " + Sums(Read(served / "pkg.zip")) + "\r\n[DestFiles]\r\n"
                           "Src: a.txt; DestName: {app}a.txt; Flag: OverWrite; DownloadID: p; " + Sums("new A") + "\r\n"
                           "Src: Meridel; DestName: {app}Meridel; DownloadID: p; " + Sums(new_meridel) + "\r\n";
  platform::WriteFileBytes(served / "FileList.inf", list);
  platform::WriteFileBytes(served / "VerInfo.inf", "[Infos]\r\nVer=2.0.0.0\r\nShowUpdateWin=0\r\nFileListURL=" +
                                                       sim.UpdateFilesUrl() + "FileList.inf\r\nFileListSHA256=" +
                                                       Sha256Hex(list) + "\r\n");

  std::vector<std::string> args = {(home / "Meridel").string(), (home / "quillon").string(), "0", "RT_AUTO",
                                   sim.UpdateFilesUrl() + "VerInfo.inf", "DEBUG"};
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path().string(), "QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("QUILLON_HOME=") && !v.starts_with("XDG_RUNTIME_DIR=") && !v.starts_with("QT_QPA_PLATFORM=")) {
      env.emplace_back(v);
    }
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  // The version is recorded before the old files go, so the restarted run
  // may still be starting when it appears: wait for that run's own line too.
  const auto log = [&] { return Read(home / "SMSUpdateLog.log"); };
  const auto done = [&] {
    return Read(home / "SM_Version.tag").find("2.0.0.0") != std::string::npos &&
           log().find("自我更新，不显示升级窗口") != std::string::npos;
  };
  for (int i = 0; i < 600 && !done(); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(Read(home / "SM_Version.tag").find("Version=2.0.0.0"), std::string::npos) << log();
  EXPECT_EQ(Read(home / "Meridel"), new_meridel);
  EXPECT_EQ(Read(home / "a.txt"), "new A");
  EXPECT_FALSE(fs::exists(home / "Meridel.UPD"));
  EXPECT_FALSE(fs::exists(home / "a.txt.kzBak"));
  EXPECT_NE(log().find("自我更新程序调用"), std::string::npos);
  EXPECT_NE(log().find("自我更新，不显示升级窗口"), std::string::npos);
  EXPECT_NE(Read(home / "KZUpdateLog.log").find("Tessel.exe :复制文件成功"), std::string::npos);
  for (const auto& e : fs::directory_iterator(home.path())) {
    EXPECT_NE(e.path().extension(), ".Par") << e.path();
  }
  // Let the restarted updater finish before its folder goes.
  for (int i = 0; i < 100 && log().rfind("finally CallLoader") < log().rfind("自我更新程序调用"); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(fs::exists(home / "KZ_Tessel")) << "the restarted run leaves Tessel behind";
}

}  // namespace
}  // namespace quillon
