// bench_number_segments: the number-segment window does its work on the
// window thread, so each step must end before a user notices a pause:
//   - generating the largest run (0000 to 9999: 10000 numbers);
//   - filtering those 10000 numbers by position;
//   - reading the segments of the largest number type of the shipped
//     "data.db" (the node the tree fills in one go).
// Each time is the median of 5 runs.
//
// These steps have no outside yardstick: the limit is the window thread's
// own, 100 ms.
//
//   bench_number_segments [data.db]   (exit status 1 when a step takes more than 100 ms)
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/db/sqlite.h"
#include "pages/sms_sect.h"
#include "support/bench_support.h"
#include "support/window_stall.h"

namespace {

constexpr double kLimitMs = quillon::bench::kStallGoalMs;
constexpr int kRuns = 5;

quillon::bench::Verdicts verdicts;

// A step of the window thread: it must end before a user notices a pause.
bool Report(const char* step, double ms) {
  return verdicts.AtMost(std::string(step) + " (on the window thread)", ms, kLimitMs, "ms");
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::string db_path =
      argc > 1 ? argv[1] : (fs::read_symlink("/proc/self/exe").parent_path() / "data.db").string();
  bool ok = true;

  quillon::TSectGenerated generated;
  ok &= Report("generate 10000 numbers", quillon::bench::MedianMs(kRuns, [] {}, [&] {
                 generated = quillon::GenerateSectNumbers("1380013", "0000", "9999");
               }));
  std::string list;
  for (const std::string& n : generated.Numbers) list += n + "\n";
  ok &= Report("filter 10000 numbers by position", quillon::bench::MedianMs(kRuns, [] {}, [&] {
                 quillon::FilterSectNumbers(list, quillon::TSectFilter{true, true, true, "---8", "0---"});
               }));

  auto db = quillon::db::Connection::Open(db_path, quillon::db::OpenMode::ReadOnly);
  std::string province, city, type;
  {
    auto st = db.Prepare(
        "select Province, City, PhoneType, count(*) as n from t_MobileCode group by 1, 2, 3 order by n desc limit 1");
    if (!st.Step()) return 2;
    province = st.Text(0);
    city = st.Text(1);
    type = st.Text(2);
    std::printf("largest type node: %s/%s/%s, %lld segments\n", province.c_str(), city.c_str(), type.c_str(),
                static_cast<long long>(st.Int(3)));
  }
  quillon::TSectTree tree(db);
  ok &= Report("segments of the largest type node", quillon::bench::MedianMs(kRuns, [] {}, [&] {
                 tree.Segments(province, city, type);
               }));
  ok &= Report("types of that city", quillon::bench::MedianMs(kRuns, [] {}, [&] {
                 tree.Types(province, city);
               }));
  return ok ? verdicts.ExitStatus() : 1;
}
