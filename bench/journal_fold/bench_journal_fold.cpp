// bench_journal_fold: what the program's start does with a journal that a
// send of 1,000,000 numbers left when it died (FoldSentJournal): the
// journal read and checked line by line, its numbers looked up in the
// record's send-list file, their states written into it.
//
//  1. A list-mode send: ten steps of 100,000 numbers, each submitted ("+")
//     and taken ("="). Yardstick: `sort -u` of the same 1,000,000 numbers
//     (one a line, in the send's order, LC_ALL=C, output to /dev/null), a
//     whole process. Goal: at most 1.5 times the yardstick.
//  2. A per-entry send of the same numbers: one "+" and one "=" line for
//     each number (2,000,000 lines). Same yardstick and goal.
//  3. The close of the program while the list-mode fold runs: a stop
//     request at 10 ms, 100 ms and at half the fold's time, and the
//     milliseconds until the fold has returned (the longest of the three).
//     Goal: at most 250 ms, so that closing the window never waits for a
//     fold; the journal then stays for the next start.
//
// Every figure is the median of 5 runs, ours and the yardstick's in turns;
// each run folds fresh copies of the files.
//
//   bench_journal_fold     (exit status 1 when a goal is missed)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/sent_journal.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
constexpr int kNumbers = 1'000'000;
constexpr int kStep = 100'000;
constexpr const char* kListName = "sms20240515.lst";
constexpr const char* kMsgID = "5f1c0d2e9a3b4c7d8e6f0a1b2c3d4e5f";

// 1,000,000 distinct numbers in a scattered order, as a customer list has them.
std::vector<std::string> Numbers() {
  std::vector<std::string> out;
  out.reserve(kNumbers);
  for (long long i = 0; i < kNumbers; ++i) out.push_back(std::to_string(13800000000LL + (i * 7919) % kNumbers));
  return out;
}

std::string Joined(const std::vector<std::string>& numbers, std::size_t from, std::size_t to, char between) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += between;
    out += numbers[i];
  }
  return out;
}

std::string ListJournal(const std::vector<std::string>& numbers) {
  std::string text = JournalLine('#', std::string("1\t") + kListName + "\t" + kMsgID);
  for (std::size_t from = 0; from < numbers.size(); from += kStep) {
    const std::string step = Joined(numbers, from, std::min(numbers.size(), from + kStep), ';');
    text += JournalLine('+', step);
    text += JournalLine('=', step);
  }
  return text;
}

std::string EntryJournal(const std::vector<std::string>& numbers) {
  std::string text = JournalLine('#', std::string("1\t") + kListName + "\t" + kMsgID);
  for (const std::string& n : numbers) {
    text += JournalLine('+', n);
    text += JournalLine('=', n);
  }
  return text;
}

bool Write(const fs::path& path, const std::string& text) { return platform::WriteFileBytes(path, text); }

}  // namespace

int main() {
  platform::TempDir dir("quillon-bench-fold");
  const std::vector<std::string> numbers = Numbers();
  const std::string list_text = "[SMSNo]\r\nDestNo=" + Joined(numbers, 0, numbers.size(), ';') + "\r\n";
  const fs::path list = dir / kListName;
  const fs::path lines = dir / "numbers.txt";
  if (!Write(lines, Joined(numbers, 0, numbers.size(), '\n') + "\n")) {
    std::fprintf(stderr, "cannot write %s\n", lines.c_str());
    return 2;
  }
  bench::Verdicts verdicts;
  const auto sort_u = [&] { bench::RunQuiet({"sort", "-u", lines.string()}, "/dev/null", {"LC_ALL=C"}); };

  struct Shape {
    const char* what;
    std::string journal;
  } shapes[] = {{"fold of a list-mode journal (10 steps of 100000)", ListJournal(numbers)},
                {"fold of a per-entry journal (1000000 steps)", EntryJournal(numbers)}};
  double list_fold_ms = 0;
  for (const Shape& shape : shapes) {
    bool whole = true;
    const auto prepare = [&] {
      whole = Write(list, list_text) && Write(SentJournalPath(list.string()), shape.journal) && whole;
    };
    bool folded = true;
    const bench::MedianPair ms = bench::InterleavedMedianMs(
        bench::kMinRuns, prepare,
        [&] {
          const std::optional<TSendListCounts> counts = FoldSentJournal(list.string()).Counts;
          folded = folded && counts && counts->Sent == kNumbers && counts->Unsent == 0 && counts->Uncertain == 0 &&
                   !fs::exists(SentJournalPath(list.string()));
        },
        sort_u);
    verdicts.Holds(std::string(shape.what) + ": every number sent, the journal gone", whole && folded);
    verdicts.TimeRatio(shape.what, ms.ours_ms, "sort -u", ms.yardstick_ms, 1.5);
    if (list_fold_ms == 0) list_fold_ms = ms.ours_ms;
  }

  // Where the list-mode fold's time goes: its steps one by one, each the
  // median of its runs on the same files (no goal; for the reader).
  {
    const std::string journal = shapes[0].journal;
    std::vector<std::string> all;
    TJournalRead read;
    const auto fresh = [&] {
      Write(list, list_text);
      Write(SentJournalPath(list.string()), journal);
    };
    const auto phase = [&](const char* what, const std::function<void()>& step,
                           const std::function<void()>& before = {}) {
      const double ms = bench::MedianMs(
          bench::kMinRuns,
          [&] {
            fresh();
            if (before) before();
          },
          step);
      std::printf("  step %s: %.2f ms\n", what, ms);
    };
    std::printf("the list-mode fold's steps:\n");
    phase("SplitRecordNumbers of SMSNo/DestNo", [&] { all = SplitRecordNumbers(list_text); });
    phase("ReadJournalText", [&] { read = ReadJournalText(journal, all, kListName); });
    phase("FileNumberStates", [&] { FileNumberStates(list.string(), read); });
    phase("CountSendList (the file written, the journal still there)", [&] { (void)CountSendList(list.string()); },
          [&] { FileNumberStates(list.string(), read); });
  }

  // The close: a stop request while the fold runs.
  double longest = 0;
  bool kept = true;
  for (const double after_ms : {10.0, 100.0, list_fold_ms / 2}) {
    std::vector<double> waits;
    for (int run = 0; run < bench::kMinRuns; ++run) {
      kept = Write(list, list_text) && Write(SentJournalPath(list.string()), shapes[0].journal) && kept;
      TFoldOutcome outcome = TFoldOutcome::kNothing;
      std::jthread fold(
          [&](std::stop_token stop) { outcome = FoldSentJournal(list.string(), {}, nullptr, stop).Outcome; });
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(after_ms));
      const auto asked = std::chrono::steady_clock::now();
      fold.request_stop();
      fold.join();
      waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
      kept = kept && (outcome == TFoldOutcome::kStopped) == fs::exists(SentJournalPath(list.string()));
    }
    const double wait = bench::Median(waits);
    std::printf("stop at %.0f ms: the fold returned %.2f ms later\n", after_ms, wait);
    longest = std::max(longest, wait);
  }
  verdicts.Holds("a stopped fold keeps its journal", kept);
  verdicts.AtMost("the close's wait for a fold (the longest)", longest, 250, "ms");
  return verdicts.ExitStatus();
}
