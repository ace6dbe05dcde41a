// A whole update as the updater does it: 2000 installed files replaced
// from a 100 MB zip that the provider simulator serves on loopback
// (download with size, CRC-32 and SHA-256, unpack, each source checked,
// backups and the journal on disk, checked copies, backups removed), in a
// process of its own. Against the tools doing the least of it on the same
// package and the same installed copy: `curl -s -o`, `sha256sum`, `bsdtar
// -xf` and `cp -r` of the unpacked files over the installed ones. Both
// sides are whole processes, their times the medians of interleaved runs,
// and both free the space of the 2000 files they replace (which, on a file
// system mounted with "discard", costs milliseconds a file). Goal: at most
// 1.5 times the tools' total.
//
//   bench_update_apply [runs]     (exit status 1 when the goal is missed)
//
// With BENCH_STEPS set, each update prints how long its steps took.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr double kGoalRatio = 1.5;
constexpr int kFiles = 2000;
constexpr std::size_t kFileBytes = 50 * 1024;
// The log lines that open the steps of a run.
constexpr const char* kSteps[] = {"文件比对:",     "下载升级文件...",  "检查需要更新文件的完整性", "开始备份文件...",
                                  "备份文件 ok.", "开始更新文件...", "清除备份文件."};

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

// The child: the update of the program folder `app` with the file list in
// `list_file`, from `server`.
int ApplyUpdate(const std::string& app, const std::string& list_file, const std::string& server) {
  updater::TUpdatePubVar values = updater::MakeUpdatePubVar(app + "/", "Meridel");
  values.MainProgramPath = app + "/quillon";
  values.MainProgramDir = app + "/";
  updater::CreateUpdateDir(values);
  std::string why;
  auto parsed = updater::ParseFileList(platform::ReadFileBytes(list_file).value_or(""), "2.0.0.0",
                                       updater::MacroContextOf(values, server), &why);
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
  const bool ok = update.DownloadPhase() && update.Apply();
  const auto end = Clock::now();
  if (std::getenv("BENCH_STEPS")) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const auto until = i + 1 < steps.size() ? steps[i + 1].second : end;
      std::fprintf(stderr, "  %-24s %.3f s\n", steps[i].first.c_str(),
                   std::chrono::duration<double>(until - steps[i].second).count());
    }
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--apply") == 0) return ApplyUpdate(argv[2], argv[3], argv[4]);
  const int runs = argc > 1 ? std::atoi(argv[1]) : bench::kMinRuns;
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
  std::printf("package: %d files, %.1f MB zip\n", kFiles, pkg_bytes.size() / 1e6);

  sim::ProviderSimulator sim;
  sim.SetUpdateFilesDir(served.path().string());
  sim.Start();
  const fs::path app = work / "app", tools = work / "tools", list_file = work / "FileList.inf";
  platform::WriteFileBytes(list_file, "[Infos]\r\nVer=2.0.0.0\r\n[DownloadFiles]\r\nID: p; Src: {defserver}pkg.zip; "
                                      "DstName: pkg.zip; UnzipDir: {tmpupdate}p; " + Sums(pkg_bytes) +
                                          "\r\n[DestFiles]\r\n" + dests);

  // Before each side: the installed copy that the update (or the tools)
  // replace, every file there and older, and no result of the tools. Then
  // everything on disk: the update flushes what it writes, and would
  // otherwise also pay for writing out (and trimming) what the preparation
  // and the side before it left.
  const auto prepare = [&] {
    platform::DeleteFolderTree(app);
    platform::DeleteFolderTree(tools);
    bench::RunQuiet({"cp", "-r", stage.path().string(), app.string()});
    for (const auto& e : fs::recursive_directory_iterator(app)) {
      if (e.is_regular_file()) platform::WriteFileBytes(e.path(), "old");
    }
    fs::create_directories(tools / "x");
    platform::FlushFileSystem(work.path());
  };
  bool ours_failed = false, tools_failed = false;
  const std::string got = (tools / "pkg.zip").string();
  const bench::MedianPair ms = bench::InterleavedMedianMs(
      runs, prepare,
      [&] { ours_failed |= !bench::RunSelf({"--apply", app.string(), list_file.string(), sim.UpdateFilesUrl()}); },
      [&] {
        tools_failed |= !bench::RunQuiet({"curl", "-s", "-o", got, sim.UpdateFilesUrl() + "pkg.zip"}) ||
                        !bench::RunQuiet({"sha256sum", got}) ||
                        !bench::RunQuiet({"bsdtar", "-xf", got, "-C", (tools / "x").string()}) ||
                        !bench::RunQuiet({"cp", "-r", (tools / "x").string() + "/.", app.string()});
      });
  if (ours_failed || tools_failed) {
    std::fprintf(stderr, ours_failed ? "the update failed\n" : "a tool failed (curl, sha256sum, bsdtar and cp are needed)\n");
    return 2;
  }
  bench::Verdicts verdicts;
  verdicts.TimeRatio("update of " + std::to_string(kFiles) +
                         " installed files (download, checks, unpack, backups, journal, copies, backups removed)",
                     ms.ours_ms, "curl + sha256sum + bsdtar -xf + cp -r over them", ms.yardstick_ms, kGoalRatio);
  return verdicts.ExitStatus();
}
