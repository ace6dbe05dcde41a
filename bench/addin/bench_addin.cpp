// The host's work for a large "ExcelPer" click: the selection's CSV read
// (only this user's file) and turned into hand-off lines by the host's
// reader (ReadSelectionFile, as quillon-addin reads it, linking what the
// host links) and written as the hand-off file. The yardstick
// is awk doing the same transformation on the same CSV in the same run; the
// two files must be equal byte for byte. Both sides are whole processes;
// medians of 5 interleaved runs. Goal: no slower than awk.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "addin/hand_off.h"
#include "addin/selection_reader.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"

using namespace quillon;

namespace {

// The child's side: the host's work, from the selection's file to the
// hand-off file in the program folder.
int Child(const std::string& csv, const std::string& program) {
  const auto text = addin::ReadSelectionFile(csv, kHandOffModePersonal);
  return text && addin::WriteHandOffFile(program, text->View()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--hand-off") return Child(argv[2], argv[3]);
  constexpr int kRows = 500000;
  platform::TempDir dir("bench-addin");
  const std::filesystem::path csv = dir / "cells.csv";
  const std::filesystem::path awk_out = dir / "awk.txt";
  const std::string program = dir.path().string() + "/";

  std::string text;
  text.reserve(kRows * 40);
  for (int i = 0; i < kRows; ++i) {
    text += std::to_string(13800000000LL + i);
    text += ",客户";
    text += std::to_string(i);
    text += " 您好\r\n";
  }
  if (!platform::WriteFileBytes(csv, text)) return 1;
  ::chmod(csv.c_str(), 0600);

  bool ok = true;
  const auto timing = bench::InterleavedMedianMs(
      5, [] {}, [&] { ok = bench::RunSelf({"--hand-off", csv.string(), program}) && ok; },
      [&] {
        ok = bench::RunQuiet({"awk", "-F,", "BEGIN { RS = \"\\r\\n\"; ORS = \"\\r\\n\" } { print $1 \"\\\\^@^\\\\\" $2 }",
                              csv.string()},
                             awk_out.c_str()) &&
             ok;
      });
  const std::string handed = platform::ReadFileBytes(dir / kHandOffFileName).value_or("");
  const auto lines = static_cast<std::size_t>(std::count(handed.begin(), handed.end(), '\n'));
  bench::Verdicts verdicts;
  verdicts.Holds("hand-off file of " + std::to_string(lines) + " lines, the same bytes as awk's",
                 ok && !handed.empty() && handed == platform::ReadFileBytes(awk_out).value_or(""));
  verdicts.TimeRatio("selection of " + std::to_string(kRows) + " rows x 2 to the hand-off file (a process)",
                     timing.ours_ms, "awk, the same transformation (a process)", timing.yardstick_ms, 1.0);
  return verdicts.ExitStatus();
}
