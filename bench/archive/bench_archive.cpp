// Extraction speed against the reference tools on the same archives: a
// 50 MB zip of 2000 files (Info-ZIP `zip -9`, half generated text, half
// random bytes) and a cabinet of the same files (`gcab -z`), each
// extracted into a fresh folder by ExtractZip / ExtractCab and by
// `unzip -o -q` / `cabextract -q`. Target: at most 1.5 times the tool's
// time. Each side's best of several runs counts.
//
//   bench_archive [runs]     (exit status 1 when a ratio is above the target)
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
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

// Best wall time of `runs` extractions, each into an empty folder.
double Best(int runs, const fs::path& out, const std::function<bool(const fs::path&)>& extract) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    fs::remove_all(out);
    fs::create_directories(out);
    const auto start = Clock::now();
    if (!extract(out)) {
      std::fprintf(stderr, "extraction into %s failed\n", out.c_str());
      std::exit(2);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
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

bool Compare(const char* what, double ours, double tool, const char* tool_name) {
  const double ratio = ours / tool;
  std::printf("%-6s ours %7.3f s, %-10s %7.3f s, ratio %.2f %s\n", what, ours, tool_name, tool, ratio,
              ratio <= kTargetRatio ? "(ok)" : "(ABOVE TARGET)");
  return ratio <= kTargetRatio;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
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
  std::printf("%d files, %.1f MB; zip %.1f MB, cab %.1f MB; best of %d runs\n", kFiles,
              static_cast<double>(kTotalBytes) / (1 << 20), static_cast<double>(fs::file_size(zip)) / (1 << 20),
              static_cast<double>(fs::file_size(cab)) / (1 << 20), runs);

  const fs::path out = home / "out";
  const double our_zip = Best(runs, out, [&](const fs::path& o) { return quillon::ExtractZip(zip, o, true); });
  if (!SameFiles(src, out)) {
    std::fprintf(stderr, "ExtractZip left files out\n");
    return 2;
  }
  const double unzip = Best(runs, out, [&](const fs::path& o) {
    return Shell("unzip -o -q " + Quote(zip) + " -d " + Quote(o));
  });
  const double our_cab = Best(runs, out, [&](const fs::path& o) { return quillon::ExtractCab(cab, o) == 0; });
  if (!SameFiles(src, out)) {
    std::fprintf(stderr, "ExtractCab left files out\n");
    return 2;
  }
  const double cabextract = Best(runs, out, [&](const fs::path& o) {
    return Shell("cabextract -q -d " + Quote(o) + " " + Quote(cab));
  });

  bool ok = Compare("zip", our_zip, unzip, "unzip");
  ok = Compare("cab", our_cab, cabextract, "cabextract") && ok;
  fs::remove_all(home);
  return ok ? 0 : 1;
}
