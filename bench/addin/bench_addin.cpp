// The host's work for a large "ExcelPer" click: the selection's CSV read
// (only this user's file), read into a cell table with the CSV reader,
// turned into hand-off lines by ReadSelectedRows and written as the hand-off file. The yardstick
// is awk doing the same transformation on the same CSV in the same run; the
// two files must be equal byte for byte. With BENCH_ADDIN_STEPS set it also
// prints the time of each step.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "addin/hand_off.h"
#include "core/sheet/workbook.h"
#include "platform/file_io.h"
#include "platform/private_file.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"

using namespace quillon;

int main() {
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

  std::string handed;
  const double ours = bench::MedianMs(
      5, [] {},
      [&] {
        std::string bytes;
        if (platform::ReadPrivateFile(csv, bytes) != platform::PrivateRead::kOk) std::abort();
        addin::TSelection selection;
        selection.Cells = ReadCsvTable(bytes);
        handed = addin::ReadSelectedRows(selection);
        if (!addin::WriteHandOffFile(program, handed)) std::abort();
      });
  const double awk = bench::MedianMs(5, [] {}, [&] {
    if (!bench::RunQuiet({"awk", "-F,", "BEGIN { RS = \"\\r\\n\"; ORS = \"\\r\\n\" } { print $1 \"\\\\^@^\\\\\" $2 }",
                          csv.string()},
                         awk_out.c_str()))
      std::abort();
  });

  if (std::getenv("BENCH_ADDIN_STEPS")) {
    std::string bytes;
    addin::TSelection selection;
    std::string rows;
    const double read = bench::MedianMs(3, [] {}, [&] { platform::ReadPrivateFile(csv, bytes); });
    const double parse = bench::MedianMs(3, [] {}, [&] { selection.Cells = ReadCsvTable(bytes); });
    const double lines_ms = bench::MedianMs(3, [] {}, [&] { rows = addin::ReadSelectedRows(selection); });
    const double write = bench::MedianMs(3, [] {}, [&] { addin::WriteHandOffFile(program, rows); });
    std::printf("read %.1f, parse %.1f, rows %.1f, write %.1f ms\n", read, parse, lines_ms, write);
  }
  const auto lines = static_cast<std::size_t>(std::count(handed.begin(), handed.end(), '\n'));
  const bool same = platform::ReadFileBytes(dir / kHandOffFileName) == platform::ReadFileBytes(awk_out);
  std::printf("selection to hand-off file, %d rows x 2 (%zu lines): %.1f ms; awk: %.1f ms; same bytes: %s\n", kRows,
              lines, ours, awk, same ? "yes" : "NO");
  const bool ok = same && ours <= awk;
  std::printf("%s\n", ok ? "no slower than awk" : "SLOWER than awk or different output");
  return ok ? 0 : 1;
}
