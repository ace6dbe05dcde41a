// A whole update as the updater does it: 2000 installed files replaced
// from a 100 MB zip that the provider simulator serves on loopback
// (download with size, CRC-32 and SHA-256, unpack, each source checked,
// backups, checked copies, backups removed). Against the tools doing the
// least of it on the same package in the same run: `curl -s -o`,
// `sha256sum`, `bsdtar -xf` and `cp -r`. Target: at most 1.5 times the
// tools' total. Each side's best of several runs counts; the sides take
// turns.
//
//   bench_update_apply [runs]     (exit status 1 above the target)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/services/digest.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"
#include "tools/provider_sim/simulator.h"
#include "updater/crc32.h"
#include "updater/kz_update.h"
#include "updater/path_macros.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
using Clock = std::chrono::steady_clock;
constexpr double kTargetRatio = 1.5;
constexpr int kFiles = 2000;
constexpr std::size_t kFileBytes = 50 * 1024;
// The log lines that open the steps of a run.
constexpr const char* kSteps[] = {"文件比对:", "下载升级文件...", "检查需要更新文件的完整性", "开始备份文件...", "备份文件 ok.",
                                  "开始更新文件...", "清除备份文件."};

struct NoUI : updater::IUpdateUI {
  void SetActionText(const std::string&) override {}
  void SetProgressMax(int) override {}
  void SetProgressPos(int) override {}
  bool AskForShutMain() override { return true; }
  bool AskExcelRetry() override { return false; }
  updater::TWizardHandShakes& HandShakes() override { return hand_shakes; }
  updater::TWizardHandShakes hand_shakes;
};

// The checksum entries of a file-list line.
std::string Sums(const std::string& bytes) {
  return "Size: " + std::to_string(bytes.size()) + "; CRC: " +
         std::to_string(updater::SignedCrc(updater::Crc32(bytes))) + "; SHA256: " + Sha256Hex(bytes) + ";";
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  platform::TempDir served("bench-apply-served"), stage("bench-apply-stage"), work("bench-apply-work");

  // Files that compress a little, as programs and libraries do.
  std::mt19937_64 rng(2026);
  std::string dests;
  for (int i = 0; i < kFiles; ++i) {
    std::string bytes(kFileBytes, '\0');
    for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<char>(rng() % 200);
    const std::string name = "d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin";
    fs::create_directories((stage / name).parent_path());
    platform::WriteFileBytes(stage / name, bytes);
    dests += "Src: " + name + "; DestName: {app}" + name + "; Flag: OverWrite; DownloadID: p; " + Sums(bytes) +
             "\r\n";
  }
  const fs::path pkg = served / "pkg.zip";
  if (!bench::RunQuiet({"sh", "-c", "cd '" + stage.path().string() + "' && zip -q -r '" + pkg.string() + "' ."})) {
    std::fprintf(stderr, "zip failed\n");
    return 2;
  }
  const std::string pkg_bytes = platform::ReadFileBytes(pkg).value();
  std::printf("package: %d files, %.1f MB zip\n", kFiles, pkg_bytes.size() / 1048576.0);

  sim::ProviderSimulator sim;
  sim.SetUpdateFilesDir(served.path().string());
  sim.Start();
  const fs::path app = work / "app", tools = work / "tools";
  const std::string list = "[Infos]\r\nVer=2.0.0.0\r\n[DownloadFiles]\r\nID: p; Src: {defserver}pkg.zip; "
                           "DstName: pkg.zip; UnzipDir: {tmpupdate}p; " + Sums(pkg_bytes) +
                           "\r\n[DestFiles]\r\n" + dests;

  // The installed copy the update replaces: every file there, older.
  const auto install = [&] {
    platform::DeleteFolderTree(app);
    bench::RunQuiet({"cp", "-r", stage.path().string(), app.string()});
    for (const auto& e : fs::recursive_directory_iterator(app)) {
      if (e.is_regular_file()) platform::WriteFileBytes(e.path(), "old");
    }
  };

  double ours = 1e9, theirs = 1e9;
  for (int r = 0; r < runs; ++r) {
    install();
    updater::TUpdatePubVar values = updater::MakeUpdatePubVar(app.string() + "/", "Meridel");
    values.MainProgramPath = (app / "quillon").string();
    values.MainProgramDir = app.string() + "/";
    updater::CreateUpdateDir(values);
    std::string why;
    auto parsed = updater::ParseFileList(list, "2.0.0.0", updater::MacroContextOf(values, sim.UpdateFilesUrl()), &why);
    if (!parsed) {
      std::fprintf(stderr, "file list: %s\n", why.c_str());
      return 2;
    }
    NoUI ui;
    updater::TVexDownloader downloader;
    // Where the time goes: the moment each step's first log line comes.
    std::vector<std::pair<std::string, Clock::time_point>> steps;
    updater::TUpdateFileParts parts;
    parts.Log = [&](const std::string& line) {
      for (const char* step : kSteps) {
        if (line == step) steps.emplace_back(step, Clock::now());
      }
    };
    updater::TKZUpdate update(values, ui, downloader, parts);
    update.NewVerInfo.Ver = "2.0.0.0";
    update.DownloadFiles = parsed->Downloads;
    update.FileList = parsed->Files;
    const auto start = Clock::now();
    const bool downloaded = update.DownloadPhase();
    const double d = std::chrono::duration<double>(Clock::now() - start).count();
    const bool ok = downloaded && update.Apply();
    const double o = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("run %d: download, checks and unpack %.3f s; apply %.3f s\n", r + 1, d, o - d);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const auto end = i + 1 < steps.size() ? steps[i + 1].second : start + std::chrono::duration_cast<Clock::duration>(
                                                                                 std::chrono::duration<double>(o));
      std::printf("  %-24s %.3f s\n", steps[i].first.c_str(),
                  std::chrono::duration<double>(end - steps[i].second).count());
    }
    if (!ok) {
      std::fprintf(stderr, "the update failed\n");
      return 2;
    }

    platform::DeleteFolderTree(tools);
    fs::create_directories(tools / "x");
    const std::string got = (tools / "pkg.zip").string();
    const auto t0 = Clock::now();
    const bool tools_ok = bench::RunQuiet({"curl", "-s", "-o", got, sim.UpdateFilesUrl() + "pkg.zip"}) &&
                          bench::RunQuiet({"sha256sum", got}) &&
                          bench::RunQuiet({"bsdtar", "-xf", got, "-C", (tools / "x").string()}) &&
                          bench::RunQuiet({"cp", "-r", (tools / "x").string(), (tools / "y").string()});
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!tools_ok) {
      std::fprintf(stderr, "a tool failed (curl, sha256sum, bsdtar and cp are needed)\n");
      return 2;
    }
    ours = std::min(ours, o);
    theirs = std::min(theirs, t);
  }
  const double ratio = ours / theirs;
  std::printf("update of %d files, best of %d: TKZUpdate download+checks+unpack+backup+copy %.3f s; "
              "curl + sha256sum + bsdtar -xf + cp -r %.3f s; ratio %.2f (target <= %.1f) %s\n",
              kFiles, runs, ours, theirs, ratio, kTargetRatio, ratio <= kTargetRatio ? "ok" : "TOO SLOW");
  return ratio <= kTargetRatio ? 0 : 1;
}
