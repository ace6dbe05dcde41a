// A package download as the updater does it, against the reference tools:
// a 200 MB file from the provider simulator on loopback to disk with its
// size, CRC-32 and SHA-256 checked as it arrives (TVexDownloader), against
// `curl -s -o` followed by `sha256sum` and `cksum` of the same file. Target:
// at most 1.3 times the tools' total. Each side's best of several runs
// counts; the sides alternate so that neither gets a warmer cache.
//
//   bench_update_download [runs]     (exit status 1 above the target)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "tools/provider_sim/simulator.h"
#include "updater/crc32.h"
#include "updater/downloader.h"
#include "core/services/digest.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kTargetRatio = 1.3;
constexpr std::size_t kBytes = std::size_t{200} << 20;

double Seconds(const std::function<bool()>& run) {
  const auto start = Clock::now();
  if (!run()) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  quillon::platform::TempDir files("bench-upd-files"), out("bench-upd-out");

  // Compressed packages look random; so does this.
  std::string bytes(kBytes, '\0');
  std::mt19937_64 rng(2026);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const auto r = rng();
    std::memcpy(bytes.data() + i, &r, 8);
  }
  quillon::updater::TExpectedFile expect;
  expect.Size = bytes.size();
  expect.Crc = quillon::updater::SignedCrc(quillon::updater::Crc32(bytes));
  expect.Sha256 = quillon::Sha256Hex(bytes);
  if (!quillon::platform::WriteFileBytes((files / "pkg.zip").string(), bytes)) {
    std::fprintf(stderr, "cannot write the package\n");
    return 2;
  }
  bytes.clear();
  bytes.shrink_to_fit();

  quillon::sim::ProviderSimulator sim;
  sim.SetUpdateFilesDir(files.path().string());
  sim.Start();
  const std::string url = sim.UpdateFilesUrl() + "pkg.zip";
  const std::string ours_path = (out / "ours.zip").string(), tools_path = (out / "tools.zip").string();

  double ours = 1e9, tools = 1e9;
  for (int i = 0; i < runs; ++i) {
    fs::remove(ours_path);
    fs::remove(tools_path);
    const double o = Seconds([&] {
      quillon::updater::TVexDownloader d;
      const bool ok = d.DownloadToFile(url, ours_path, expect);
      if (!ok) std::fprintf(stderr, "download failed: %s\n", d.LastError().c_str());
      return ok;
    });
    const double t = Seconds([&] {
      const std::string cmd = "curl -s -o '" + tools_path + "' '" + url + "' && sha256sum '" + tools_path +
                              "' >/dev/null && cksum '" + tools_path + "' >/dev/null";
      return std::system(cmd.c_str()) == 0;
    });
    if (o < 0 || t < 0) {
      std::fprintf(stderr, "ours %.3f, tools %.3f\n", o, t);
      std::fprintf(stderr, "a run failed (curl, sha256sum and cksum are needed)\n");
      return 2;
    }
    ours = std::min(ours, o);
    tools = std::min(tools, t);
  }
  const double ratio = ours / tools;
  std::printf("200 MB over loopback, best of %d: TVexDownloader (size, CRC-32, SHA-256) %.3f s; "
              "curl -s -o + sha256sum + cksum %.3f s; ratio %.2f (target <= %.1f) %s\n",
              runs, ours, tools, ratio, kTargetRatio, ratio <= kTargetRatio ? "ok" : "TOO SLOW");
  return ratio <= kTargetRatio ? 0 : 1;
}
