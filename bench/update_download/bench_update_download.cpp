// A package download as the updater does it, against the reference tools:
// a 200 MB file from the provider simulator on loopback to disk with its
// size, CRC-32 and SHA-256 checked as it arrives (TVexDownloader, in a
// process of its own), against `curl -s -o` followed by `sha256sum` and
// `cksum` of the same file. Both sides are whole processes, their times
// the medians of interleaved runs. Goal: at most 1.3 times the tools'.
//
//   bench_update_download [runs]     (exit status 1 when the goal is missed)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "core/services/digest.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"
#include "tools/provider_sim/simulator.h"
#include "updater/crc32.h"
#include "updater/downloader.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
constexpr double kGoalRatio = 1.3;
constexpr std::size_t kBytes = std::size_t{200} << 20;

// The child: one download of `url` to `path`, checked against the sums.
int Download(char** argv) {
  updater::TExpectedFile expect;
  expect.Size = std::strtoull(argv[4], nullptr, 10);
  expect.Crc = static_cast<std::int32_t>(std::strtol(argv[5], nullptr, 10));
  expect.Sha256 = argv[6];
  updater::TVexDownloader d;
  if (d.DownloadToFile(argv[2], argv[3], expect)) return 0;
  std::fprintf(stderr, "download failed: %s\n", d.LastError().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--download") == 0) return Download(argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : bench::kMinRuns;
  platform::TempDir files("bench-upd-files"), out("bench-upd-out");

  // Compressed packages look random; so does this.
  std::string bytes(kBytes, '\0');
  std::mt19937_64 rng(2026);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const auto r = rng();
    std::memcpy(bytes.data() + i, &r, 8);
  }
  const std::string size = std::to_string(bytes.size());
  const std::string crc = std::to_string(updater::SignedCrc(updater::Crc32(bytes)));
  const std::string sha = Sha256Hex(bytes);
  if (!platform::WriteFileBytes((files / "pkg.zip").string(), bytes)) {
    std::fprintf(stderr, "cannot write the package\n");
    return 2;
  }
  bytes.clear();
  bytes.shrink_to_fit();

  sim::ProviderSimulator sim;
  sim.SetUpdateFilesDir(files.path().string());
  sim.Start();
  const std::string url = sim.UpdateFilesUrl() + "pkg.zip";
  const std::string ours_path = (out / "ours.zip").string(), tools_path = (out / "tools.zip").string();

  bool failed = false;
  const bench::MedianPair ms = bench::InterleavedMedianMs(
      runs,
      [&] {
        fs::remove(ours_path);
        fs::remove(tools_path);
      },
      [&] { failed |= !bench::RunSelf({"--download", url, ours_path, size, crc, sha}); },
      [&] {
        failed |= !bench::RunQuiet({"curl", "-s", "-o", tools_path, url}) || !bench::RunQuiet({"sha256sum", tools_path}) ||
                  !bench::RunQuiet({"cksum", tools_path});
      });
  if (failed) {
    std::fprintf(stderr, "a run failed (curl, sha256sum and cksum are needed)\n");
    return 2;
  }
  bench::Verdicts verdicts;
  verdicts.TimeRatio("200 MB over loopback, size, CRC-32 and SHA-256 checked: TVexDownloader", ms.ours_ms,
                     "curl -s -o + sha256sum + cksum", ms.yardstick_ms, kGoalRatio);
  return verdicts.ExitStatus();
}
