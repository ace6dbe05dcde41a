// The group-send page, driven through its window on the offscreen platform
// against the provider simulator on loopback, with 1,000,000 numbers of
// which one in ten repeats an earlier one.
//
//  1. The send checks: from "立即发送" to the confirmation (the liveness
//     test, the number check, the de-duplication, the content check and the
//     balance check), answered "取消". Sorting the list without repeats is
//     the floor of this work, so `LC_ALL=C sort -u` of the same numbers runs
//     in turns with it. Goal: at most 2 times the sort -u time.
//  2. A whole group send through the window: the numbers pasted into the
//     list, "立即发送", the checks, "发送", the job packed and submitted to
//     the simulator, the page emptied by the job's callback. The window
//     thread's longest stall meanwhile (bench/support/window_stall.h).
//     Goal: kStallGoalMs.
//  3. The peak memory of the process over the first run of the checks of
//     step 1 (the simulator runs inside it and is counted too). Goal: under
//     300 MB. The peaks after all the checks and after the sends are
//     printed beside it: the allocator keeps some of what each run freed,
//     and the simulator keeps every number it accepted, several times over.
//
// Times are medians of five runs.
//
//   bench_sendpage [numbers]   (exit status 1 when a goal is missed)
#include <stdlib.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/config/error_log.h"
#include "core/send/send_mgr.h"
#include "gui/line_list_edit.h"
#include "gui/qt_dispatcher.h"
#include "pages/send_services.h"
#include "pages/sms_send_page.h"
#include "send_test_support.h"
#include "support/bench_support.h"
#include "support/window_stall.h"
#include "tools/provider_sim/simulator.h"

namespace {

using namespace quillon;
using namespace std::chrono_literals;
constexpr double kMaxRatio = 2.0;
constexpr double kMaxPeakMB = 300;
constexpr int kRuns = bench::kMinRuns;
constexpr int kAnswerSend = 1;
constexpr int kAnswerCancel = 2;

// Numbers as a real list holds them, one in ten a repeat of an earlier one,
// in no order, one to a line.
std::string NumberText(int count) {
  static const char* const kPrefixes[] = {"134", "135", "136", "138", "139", "150", "158", "187",
                                          "130", "131", "132", "155", "186", "133", "153", "189"};
  std::mt19937_64 random(20261214);
  std::vector<std::string> numbers;
  numbers.reserve(static_cast<std::size_t>(count));
  char rest[16];
  const int unique = count - count / 10;
  for (int i = 0; i < unique; ++i) {
    std::snprintf(rest, sizeof rest, "%08d", i);
    numbers.push_back(std::string(kPrefixes[random() % std::size(kPrefixes)]) + rest);
  }
  while (static_cast<int>(numbers.size()) < count) numbers.push_back(numbers[random() % unique]);
  std::shuffle(numbers.begin(), numbers.end(), random);
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 12);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) text += '\n';
    text += numbers[i];
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;

  testing::UserFolder folder;
  TErrorLog log(folder.dir() + "Error.Log");
  InstallErrorLog(&log);
  sim::ProviderSimulator provider;
  provider.Start();
  sim::TSimAccount account = provider.Options().Accounts.front();
  account.Modules[0].CreditLine = count * 4 * (kRuns + 1);
  provider.SetAccount(account);

  const std::string numbers = NumberText(count);
  const QString pasted = QString::fromStdString(numbers);
  const std::string number_file = folder.dir() + "numbers.txt";
  std::ofstream(number_file, std::ios::binary) << numbers;

  T3GInfo login = sim::DemoLogin(folder.dir());
  login.SMSService = 1;
  login.HasModule2 = "Y";
  TServerSettings settings = provider.Settings();
  settings.CharLimit = "70";
  settings.MarkMin = 0;
  QtDispatcher window;
  TSendTaskThreadMgr tasks(window);
  int answer = kAnswerCancel;
  std::string confirmation;
  bool navigation = true;
  TSmsSendController::Services s;
  FillProviderServices(s, MakeSendEnv(login, settings, {2000ms, 60000ms}), tasks);
  s.MsgBox = [&](const std::string& text, int, int) {
    confirmation = text;
    return answer;
  };
  s.SetNavigationEnabled = [&navigation](bool on) { navigation = on; };
  s.RefreshBalance = [] {};
  s.SetGroupSendRunning = [](bool) {};
  s.SetHistoryChanged = [] {};
  s.ClearExcelHandOff = [] {};
  TfrmSmsSend page(std::move(s), window);
  page.resize(1000, 640);
  page.show();
  page.ShowContentLimit();
  page.MemoInput->setPlainText(
      "尊敬的客户：本周末全场八折，会员另享九五折，欢迎到店选购。活动时间为周六上午九点至周日晚上九点。");
  TSmsSendController& controller = page.Controller();
  auto settled = [&] { return !controller.Busy() && !controller.FormLocked() && !tasks.Busy() && navigation; };

  // 1. The checks to the confirmation, in turns with sort -u.
  bool checks_ok = true;
  std::string asked;
  double first_checks_peak = 0;
  const bench::MedianPair checks = bench::InterleavedMedianMs(
      kRuns,
      [&] {
        // The checks leave the list without its repeats: the whole list again.
        if (page.MemoSendList->lineCount() != count) page.MemoSendList->setPlainText(pasted);
        confirmation.clear();
        answer = kAnswerCancel;
      },
      [&] {
        page.btnSend->click();
        checks_ok = bench::WaitInEventLoop([&] { return !confirmation.empty() && settled(); }) && checks_ok;
        asked = confirmation;
        if (first_checks_peak == 0) first_checks_peak = bench::PeakMB();
      },
      [&] { checks_ok = bench::RunQuiet({"sort", "-u", number_file}, "/dev/null", {"LC_ALL=C"}) && checks_ok; });
  std::filesystem::remove(number_file);
  const double checks_peak = bench::PeakMB();

  // 2. Whole sends through the window, watched by the stall probe. First
  // the window at rest for as long as a send takes: what the machine
  // itself adds to any stall.
  bench::WindowStallProbe probe;
  probe.Start();
  bench::WaitInEventLoop([] { return false; }, 3000);
  probe.Stop();
  const double idle_stall = probe.LongestMs();
  std::vector<double> stalls, send_ms;
  bool sends_ok = true;
  for (int run = 0; run < kRuns && sends_ok; ++run) {
    page.MemoSendList->clear();
    provider.ClearCalls();
    provider.Tasks().Clear();
    answer = kAnswerSend;
    QApplication::clipboard()->setText(pasted);
    bench::WaitInEventLoop([] { return false; }, 50);  // the window at rest before the probe starts
    probe.Start();
    const auto start = std::chrono::steady_clock::now();
    page.MemoSendList->setFocus();
    page.MemoSendList->paste();
    if (page.MemoSendList->lineCount() != count) {
      // A platform without a clipboard: the list is filled as a paste would.
      page.MemoSendList->setPlainText(pasted);
    }
    page.btnSend->click();
    sends_ok = bench::WaitInEventLoop([&] {
      return settled() && page.lbTotalCount->text() == QString::fromUtf8(kSubmittedText);
    });
    probe.Stop();
    send_ms.push_back(bench::SecondsSince(start) * 1e3);
    stalls.push_back(probe.LongestMs());
    page.ShowStatus({}, TStatusColour::kBlack);
    sends_ok = sends_ok && page.MemoSendList->toPlainText().isEmpty();
  }
  std::size_t accepted = 0;
  for (const sim::TSimMessage& message : provider.Tasks().All()) accepted += message.Numbers.size();
  const double sends_peak = bench::PeakMB();
  InstallErrorLog(nullptr);

  std::printf("numbers: %d (%d repeated)\n", count, count / 10);
  std::printf("confirmation: %s\n", asked.c_str());
  std::printf("accepted by the simulator in the last send: %zu numbers\n", accepted);
  std::printf("whole send through the window (paste, checks, submit, callback), median: %.1f ms\n",
              bench::Median(send_ms));
  std::printf("longest window-thread stall, worst of %zu sends: %.1f ms\n", stalls.size(),
              *std::max_element(stalls.begin(), stalls.end()));
  std::printf("longest window-thread stall of the window at rest for 3 s: %.1f ms\n", idle_stall);
  std::printf("peak memory after all runs of the checks: %.1f MB\n", checks_peak);
  std::printf("peak memory with the sends and what the simulator kept of them: %.1f MB\n", sends_peak);
  std::fflush(stdout);

  bench::Verdicts verdicts;
  verdicts.Holds("checks reached the confirmation and sort -u ran", checks_ok && !asked.empty());
  verdicts.Holds("every send was submitted, taken whole and emptied the list",
                 sends_ok && accepted == static_cast<std::size_t>(count - count / 10));
  verdicts.TimeRatio("send checks to the confirmation", checks.ours_ms, "LC_ALL=C sort -u", checks.yardstick_ms,
                     kMaxRatio);
  verdicts.AtMost("longest window-thread stall in a send (median of the sends)", bench::Median(stalls),
                  bench::kStallGoalMs, "ms");
  verdicts.AtMost("peak memory over a run of the checks", first_checks_peak, kMaxPeakMB, "MB");
  return verdicts.ExitStatus();
}
