// How fast the number lists of a large send are cleaned, and how fast the
// ini-file class handles a send-list sized file; each side a whole process
// that reads its input file and writes its result, medians of interleaved
// runs.
//
// 1. One million numbers, one in ten malformed and one in ten a repeat of
//    an earlier one: FilterMobileNumbers, AllMobileNumbersValid and
//    RemoveDuplicateNumbers in a row, the sorted unique list written out,
//    against `LC_ALL=C sort -u` of the same file. Goal: at most 0.2 times
//    sort's time.
// 2. TFastIniFile on a file of 5000 keys (one section keyed by number, as
//    the send lists are, and 50 sections of 100): load, 10000 lookups (one
//    in ten for a missing key), one changed value and the save, against awk
//    doing the same lookups and writing the changed file. Goal: no slower
//    than awk.
//
//   bench_config [runs]   (exit status 1 when a goal is missed)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/config/fast_ini_file.h"
#include "core/config/numbers.h"
#include "core/config/strings.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"

namespace {

using namespace quillon;

std::string Number(std::mt19937& rng) {
  static const char* kPrefixes[] = {"134", "135", "138", "139", "150", "158", "187", "130", "186", "133", "189"};
  std::string n = kPrefixes[rng() % 11];
  while (n.size() < 11) n.push_back(static_cast<char>('0' + rng() % 10));
  return n;
}

// One number per line (LF): 80% new numbers, 10% repeats, 10% malformed.
std::string NumberList(size_t count) {
  std::mt19937 rng(20240611);
  std::vector<std::string> lines;
  lines.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string n;
    switch (i % 10) {
      case 3:  // a repeat of an earlier number
        n = lines.empty() ? Number(rng) : lines[rng() % lines.size()];
        break;
      case 7: {  // malformed, in one of several ways
        n = Number(rng);
        switch (rng() % 4) {
          case 0: n.pop_back(); break;
          case 1: n[4] = 'x'; break;
          case 2: n[0] = '2'; break;
          case 3: n += "9"; break;
        }
        break;
      }
      default:
        n = Number(rng);
    }
    lines.push_back(std::move(n));
  }
  std::string text;
  text.reserve(count * 12);
  for (const auto& l : lines) text += l + "\n";
  return text;
}

bool WriteStdout(std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); }

// The child's side of 1: the list cleaned as the send page cleans it.
int PipelineChild(const char* path) {
  // The list as the page holds it: in memory, mapped from the file.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) return 1;
  const auto size = static_cast<size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return 1;
  const std::string_view list(static_cast<const char*>(mapped), size);
  const bool steps = std::getenv("BENCH_STEPS") != nullptr;
  auto t0 = std::chrono::steady_clock::now();
  auto lap = [&](const char* what) {
    if (!steps) return;
    auto t = std::chrono::steady_clock::now();
    std::fprintf(stderr, "%s %.1f ms\n", what, std::chrono::duration<double, std::milli>(t - t0).count());
    t0 = t;
  };
  const auto prefixes = TOperatorPrefixes::Defaults();
  std::string kept, message, unique;
  lap("read");
  if (FilterMobileNumbers(list, kept, message, "1,2,3", prefixes)) kept.assign(list);
  lap("filter");
  if (!AllMobileNumbersValid(kept)) return 1;
  lap("check");
  RemoveDuplicateNumbers(kept, message, unique);
  lap("de-duplicate");
  const bool written = WriteStdout(unique);
  lap("write");
  return written ? 0 : 1;
}

// The child's side of 2: load, the lookups of the probe file ("section TAB
// key" lines), the first probe's key changed, the save; prints how many
// lookups found a value.
int IniChild(const char* path, const char* probe_path) {
  const std::string probes = platform::ReadFileBytes(probe_path).value_or("");
  TFastIniFile ini(path);
  if (!ini.Load()) return 1;
  size_t found = 0;
  std::string_view first_section, first_key;
  ForEachLine(probes, [&](std::string_view line) {
    const size_t tab = line.find('\t');
    const std::string_view section = line.substr(0, tab), key = line.substr(tab + 1);
    if (first_section.empty()) first_section = section, first_key = key;
    found += !ini.ReadString(section, key, "").empty();
  });
  if (!ini.WriteString(first_section, first_key, "changed") || !ini.Flush()) return 1;
  std::printf("%zu\n", found);
  return 0;
}

// awk's side of 2, writing the changed file to standard output.
constexpr const char* kAwkIni =
    R"(BEGIN { RS = "\r\n"; ORS = "\r\n" }
FNR == NR { split($0, p, "\t"); probe[NR] = p[1] SUBSEP p[2]; if (NR == 1) { want = probe[1] } ; next }
{ line[++n] = $0 }
/^\[/ { section = substr($0, 2, length($0) - 2); next }
{ eq = index($0, "="); if (eq) { key = section SUBSEP substr($0, 1, eq - 1); value[key] = substr($0, eq + 1); at[key] = n } }
END {
  for (i = 1; i in probe; i++) if (value[probe[i]] != "") found++
  split(want, w, SUBSEP); line[at[want]] = w[2] "=changed"
  for (i = 1; i <= n; i++) print line[i]
})";

// A file of `sections` x `keys_per_section` keys and 10000 probes (one in
// ten for a missing key).
std::pair<std::string, std::string> IniFiles(int sections, int keys_per_section) {
  std::mt19937 rng(5);
  std::vector<std::pair<std::string, std::string>> keys;
  std::string text = "; send list\r\n";
  for (int s = 0; s < sections; ++s) {
    std::string section = sections == 1 ? "SMSNo" : "Section" + std::to_string(s);
    text += "[" + section + "]\r\n";
    for (int k = 0; k < keys_per_section; ++k) {
      std::string key = Number(rng);
      text += key + "=客户" + std::to_string(k) + "\r\n";
      keys.emplace_back(section, key);
    }
    text += "\r\n";
  }
  std::string probes;
  for (int i = 0; i < 10000; ++i) {
    auto probe = keys[rng() % keys.size()];
    if (i % 10 == 5) probe.second = "missing" + std::to_string(i);
    probes += probe.first + "\t" + probe.second + "\r\n";
  }
  return {text, probes};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--pipeline") == 0) return PipelineChild(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--ini") == 0) return IniChild(argv[2], argv[3]);
  const int runs = argc > 1 ? std::max(bench::kMinRuns, std::atoi(argv[1])) : 7;
  platform::TempDir dir("bench-config");
  bench::Verdicts verdicts;

  const std::string list_file = (dir / "numbers.txt").string();
  if (!platform::WriteFileBytes(list_file, NumberList(1000000))) return 2;
  const std::string ours_out = (dir / "ours.txt").string(), sort_out = (dir / "sorted.txt").string();
  bool ok = bench::RunSelf({"--pipeline", list_file}, ours_out.c_str()) &&
            bench::RunQuiet({"sort", "-u", list_file}, sort_out.c_str(), {"LC_ALL=C"});
  const auto pipeline = bench::InterleavedMedianMs(
      runs, [] {}, [&] { ok = bench::RunSelf({"--pipeline", list_file}) && ok; },
      [&] { ok = bench::RunQuiet({"sort", "-u", list_file}, "/dev/null", {"LC_ALL=C"}) && ok; });
  if (!ok) {
    std::fprintf(stderr, "bench_config: the pipeline or sort failed\n");
    return 2;
  }
  const std::string ours = platform::ReadFileBytes(ours_out).value_or("");
  std::printf("numbers: 1000000 lines, %zu after filtering and de-duplication\n",
              static_cast<size_t>(std::count(ours.begin(), ours.end(), '\n')) + 1);
  verdicts.TimeRatio("filter + check + de-duplicate 1 M numbers (a process)", pipeline.ours_ms,
                     "LC_ALL=C sort -u (a process)", pipeline.yardstick_ms, 0.2);

  for (auto [sections, per] : {std::pair{1, 5000}, std::pair{50, 100}}) {
    const auto [text, probes] = IniFiles(sections, per);
    const std::string ini = (dir / "list.ini").string(), probe_file = (dir / "probes.txt").string();
    const std::string ini_out = (dir / "awk.ini").string(), found_out = (dir / "found.txt").string();
    ok = platform::WriteFileBytes(probe_file, probes) && platform::WriteFileBytes(ini, text);
    ok = ok && bench::RunSelf({"--ini", ini, probe_file}, found_out.c_str()) &&
         bench::RunQuiet({"awk", kAwkIni, probe_file, ini}, ini_out.c_str());
    // Both wrote the same file: the same key changed, every other line kept.
    verdicts.Holds("TFastIniFile and awk wrote the same file (" + std::to_string(sections) + " section(s))",
                   ok && platform::ReadFileBytes(ini).value_or("") == platform::ReadFileBytes(ini_out).value_or(""));
    const auto timing = bench::InterleavedMedianMs(
        runs, [&] { ok = platform::WriteFileBytes(ini, text) && ok; },
        [&] { ok = bench::RunSelf({"--ini", ini, probe_file}) && ok; },
        [&] { ok = bench::RunQuiet({"awk", kAwkIni, probe_file, ini}, ini_out.c_str()) && ok; });
    if (!ok) {
      std::fprintf(stderr, "bench_config: the ini runs failed\n");
      return 2;
    }
    const std::string found(Trim(platform::ReadFileBytes(found_out).value_or("")));
    std::printf("TFastIniFile, %d section(s) of %d keys: %s lookups of 10000 found a value\n", sections, per,
                found.c_str());
    verdicts.TimeRatio("load, 10000 lookups, change, save (a process)", timing.ours_ms, "awk (a process)",
                       timing.yardstick_ms, 1.0);
  }
  return verdicts.ExitStatus();
}
