// Extraction speed against the reference tools on the same archives: a
// 50 MB zip of 2000 files (Info-ZIP `zip -9`, half generated text, half
// random bytes) and a cabinet of the same files (`gcab -z`), each
// extracted into a fresh folder by ExtractZip / ExtractCab and by
// `unzip -o -q` / `cabextract -q`. Goal: at most 1.5 times the tool's
// time. Both sides run as whole processes (this program again, in a mode
// that extracts once), the medians of interleaved runs.
//
//   bench_archive [runs]     (exit status 1 when a goal is missed)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/archive/archive.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
constexpr double kTargetRatio = 1.5;
constexpr int kFiles = 2000;
constexpr std::size_t kTotalBytes = 50u << 20;

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// 2000 files in 20 folders, every other one text from a small vocabulary,
// the rest random bytes; sizes vary around the mean.
void MakeFiles(const fs::path& src) {
  static const char* const kWords[] = {"send", "message", "customer", "balance", "group", "number", "report",
                                       "短信", "客户", "余额", "发送", "成功", "失败", "号码", "\n"};
  std::mt19937_64 rng(12345);
  const std::size_t mean = kTotalBytes / kFiles;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path dir = src / ("folder" + std::to_string(i % 20));
    fs::create_directories(dir);
    const std::size_t size = mean / 2 + rng() % mean;
    std::string bytes;
    bytes.reserve(size + 16);
    if (i % 2 == 0) {
      while (bytes.size() < size) {
        bytes += kWords[rng() % std::size(kWords)];
        bytes += ' ';
      }
    } else {
      while (bytes.size() < size) {
        const auto r = rng();
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
      }
    }
    bytes.resize(size);
    std::ofstream(dir / ("file" + std::to_string(i) + (i % 2 ? ".bin" : ".txt")), std::ios::binary) << bytes;
  }
}

// Same file names and sizes: a fast extraction that leaves files out
// proves nothing.
bool SameFiles(const fs::path& a, const fs::path& b) {
  auto list = [](const fs::path& root) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) files.emplace_back(e.path().lexically_relative(root).string(), e.file_size());
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  return list(a) == list(b);
}

void EmptyFolder(const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
}

}  // namespace

int main(int argc, char** argv) {
  // The modes this program runs itself in: one extraction.
  if (argc == 4 && std::string(argv[1]) == "zip") return quillon::ExtractZip(argv[2], argv[3], true) ? 0 : 1;
  if (argc == 4 && std::string(argv[1]) == "cab") return quillon::ExtractCab(argv[2], argv[3]) == 0 ? 0 : 1;
  const int runs = std::max(quillon::bench::kMinRuns, argc > 1 ? std::atoi(argv[1]) : 0);
  std::string pattern = (fs::temp_directory_path() / "quillon-bench-archive-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  const fs::path home = pattern;
  const fs::path src = home / "src", zip = home / "files.zip", cab = home / "files.cab";

  MakeFiles(src);
  if (!Shell("cd " + Quote(src) + " && zip -q -9 -r " + Quote(zip) + " .") ||
      !Shell("cd " + Quote(src) + " && find . -type f | sed 's|^./||' | sort | xargs gcab -c -z " + Quote(cab))) {
    std::fprintf(stderr, "cannot make the archives (zip and gcab are needed)\n");
    return 2;
  }
  std::printf("%d files, %.1f MB; zip %.1f MB, cab %.1f MB; medians of %d interleaved runs, each a whole process\n",
              kFiles, static_cast<double>(kTotalBytes) / (1 << 20), static_cast<double>(fs::file_size(zip)) / (1 << 20),
              static_cast<double>(fs::file_size(cab)) / (1 << 20), runs);

  const fs::path out = home / "out";
  bool ok = true;
  const auto run = [&](bool ran, const char* what, bool check_files) {
    if (!ran) {
      std::fprintf(stderr, "%s failed\n", what);
      ok = false;
    } else if (check_files && !SameFiles(src, out)) {
      // A fast extraction that leaves files out proves nothing.
      std::fprintf(stderr, "%s left files out\n", what);
      ok = false;
    }
  };
  const auto fresh = [&] { EmptyFolder(out); };
  const auto zips = quillon::bench::InterleavedMedianMs(
      runs, fresh, [&] { run(quillon::bench::RunSelf({"zip", zip.string(), out.string()}), "ExtractZip", true); },
      [&] { run(quillon::bench::RunQuiet({"unzip", "-o", "-q", zip.string(), "-d", out.string()}), "unzip", false); });
  const auto cabs = quillon::bench::InterleavedMedianMs(
      runs, fresh, [&] { run(quillon::bench::RunSelf({"cab", cab.string(), out.string()}), "ExtractCab", true); },
      [&] { run(quillon::bench::RunQuiet({"cabextract", "-q", "-d", out.string(), cab.string()}), "cabextract", false); });
  fs::remove_all(home);
  if (!ok) return 2;

  quillon::bench::Verdicts verdicts;
  verdicts.TimeRatio("ExtractZip of the zip", zips.ours_ms, "unzip -o -q", zips.yardstick_ms, kTargetRatio);
  verdicts.TimeRatio("ExtractCab of the cabinet", cabs.ours_ms, "cabextract -q", cabs.yardstick_ms, kTargetRatio);
  return verdicts.ExitStatus();
}
