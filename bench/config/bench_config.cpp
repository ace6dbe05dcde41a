// How fast the number lists of a large send are cleaned, and how fast the
// ini-file class handles a send-list sized file.
//
// 1. One million numbers, one in ten malformed and one in ten a repeat of
//    an earlier one: FilterMobileNumbers, AllMobileNumbersValid and
//    RemoveDuplicateNumbers in a row, against `sort -u` of the same numbers
//    (process start included, C locale) in the same run. Goal: the pipeline
//    takes no longer than sort -u.
// 2. TFastIniFile on a file of 5000 keys (one section keyed by number, as
//    the send lists are, and 50 sections of 100): load, 10000 lookups (one
//    in ten for a missing key), one changed value and the save.
//
//   bench_config [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/config/fast_ini_file.h"
#include "core/config/numbers.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The shortest time each named phase took over several runs, in seconds.
class PhaseTimes {
 public:
  // Times `body` as phase `name` of the current run.
  template <typename Fn>
  void Time(const std::string& name, Fn&& body) {
    auto start = Clock::now();
    body();
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    auto [it, fresh] = best_.try_emplace(name, s);
    if (!fresh) it->second = std::min(it->second, s);
  }
  double operator[](const std::string& name) const { return best_.at(name); }

 private:
  std::map<std::string, double> best_;
};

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

// `LC_ALL=C sort -u file -o /dev/null`; false when it cannot be run.
bool RunSortUnique(const std::string& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("sort"), const_cast<char*>("-u"), const_cast<char*>(file.c_str()), nullptr};
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).substr(0, 3) != "LC_" && std::string_view(*e).substr(0, 5) != "LANG=") env.push_back(*e);
  }
  env.push_back(const_cast<char*>("LC_ALL=C"));
  env.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, "sort", &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Load, 10000 lookups (one in ten for a missing key), one change and the
// save of a file of `sections` x `keys_per_section` keys, timed into
// `times`; returns how many lookups found a value.
size_t BenchIni(const std::string& path, int sections, int keys_per_section, int runs, PhaseTimes& times) {
  std::mt19937 rng(5);
  std::vector<std::pair<std::string, std::string>> keys;  // (section, key)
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
  std::vector<std::pair<std::string, std::string>> probes;
  for (int i = 0; i < 10000; ++i) {
    auto probe = keys[rng() % keys.size()];
    if (i % 10 == 0) probe.second = "missing" + std::to_string(i);
    probes.push_back(probe);
  }
  size_t found = 0;
  for (int r = 0; r < runs; ++r) {
    if (!quillon::platform::WriteFileBytes(path, text)) std::abort();
    quillon::TFastIniFile ini(path);
    times.Time("load", [&] {
      if (!ini.Load()) std::abort();
    });
    times.Time("lookups", [&] {
      found = 0;
      for (const auto& [section, key] : probes) found += !ini.ReadString(section, key, "").empty();
    });
    times.Time("save", [&] {
      if (!ini.WriteString(probes[1].first, probes[1].second, "changed") || !ini.Flush()) std::abort();
    });
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  quillon::platform::TempDir dir("bench-config");

  const std::string list = NumberList(1000000);
  const std::string list_file = (dir / "numbers.txt").string();
  if (!quillon::platform::WriteFileBytes(list_file, list)) return 2;
  const auto prefixes = quillon::TOperatorPrefixes::Defaults();

  size_t kept_count = 0, unique_count = 0;
  bool valid = false, sort_ok = true;
  PhaseTimes times;
  for (int r = 0; r < runs; ++r) {
    times.Time("pipeline", [&] {
      std::string kept, message, unique;
      if (quillon::FilterMobileNumbers(list, kept, message, "1,2,3", prefixes)) kept = list;
      valid = quillon::AllMobileNumbersValid(kept);
      quillon::RemoveDuplicateNumbers(kept, message, unique);
      kept_count = static_cast<size_t>(std::count(kept.begin(), kept.end(), '\n')) + 1;
      unique_count = static_cast<size_t>(std::count(unique.begin(), unique.end(), '\n')) + 1;
    });
    times.Time("sort", [&] { sort_ok = sort_ok && RunSortUnique(list_file); });
  }

  std::printf("numbers: 1000000 lines, %zu kept by the filter (all valid: %s), %zu after de-duplication\n",
              kept_count, valid ? "yes" : "NO", unique_count);
  std::printf("filter + validate + de-duplicate: %7.1f ms\n", times["pipeline"] * 1e3);
  if (!sort_ok) {
    std::printf("sort -u: could not be run\n");
    return 2;
  }
  const double ratio = times["pipeline"] / times["sort"];
  std::printf("sort -u (LC_ALL=C, same numbers):  %7.1f ms\n", times["sort"] * 1e3);
  std::printf("pipeline / sort -u time: %.2f (goal: at most 1.00) %s\n", ratio, ratio <= 1.0 ? "met" : "NOT MET");

  for (auto [sections, per] : {std::pair{1, 5000}, std::pair{50, 100}}) {
    PhaseTimes ini;
    size_t found = BenchIni((dir / "list.ini").string(), sections, per, runs, ini);
    std::printf(
        "TFastIniFile, %d section(s) of %d keys: load %.2f ms, 10000 lookups %.2f ms (%zu found), "
        "change + save %.2f ms, total %.2f ms\n",
        sections, per, ini["load"] * 1e3, ini["lookups"] * 1e3, found, ini["save"] * 1e3,
        (ini["load"] + ini["lookups"] + ini["save"]) * 1e3);
  }
  return ratio <= 1.0 ? 0 : 1;
}
