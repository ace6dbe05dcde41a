// The group-send page's checks for 1,000,000 numbers of which one in ten
// repeats an earlier one: from "立即发送" to the confirmation text, with the
// liveness test, the content check and the balance check answered by the
// provider simulator on loopback. Sorting the list without repeats is the
// floor of this work, so `LC_ALL=C sort -u` of the same numbers runs in the
// same program.
//
// Goals: the checks within 2 times the sort -u time; peak memory under
// 300 MB (the simulator runs inside this process and is counted too).
//
//   bench_sendpage [numbers]   (exit status 1 when a goal is missed)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/error_log.h"
#include "core/send/send_mgr.h"
#include "core/ui/dispatcher.h"
#include "pages/send_services.h"
#include "pages/sms_send_controller.h"
#include "send_test_support.h"
#include "support/bench_support.h"
#include "tools/provider_sim/simulator.h"

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;
constexpr double kMaxRatio = 2.0;
constexpr double kMaxPeakMB = 300;


// Numbers as a real list holds them, one in ten a repeat of an earlier one,
// in no order.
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
  text.reserve(static_cast<std::size_t>(count) * 13);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) text += "\r\n";
    text += numbers[i];
  }
  return text;
}

// `LC_ALL=C sort -u file > /dev/null`; false when it cannot be run.
bool RunSortUnique(const std::string& file) { return bench::RunQuiet({"sort", "-u", file}, "/dev/null", {"LC_ALL=C"}); }

struct NullView : TSmsSendView {
  std::size_t numbers_shown = 0;
  void ShowStatus(const std::string&, TStatusColour) override {}
  void ShowContentDisplay(const TContentDisplay&) override {}
  void SetNumbers(const std::string& numbers) override { numbers_shown = numbers.size(); }
  void SetContent(const std::string&) override {}
  void SetScheduleText(const std::string&) override {}
  void SetMarks(const std::vector<std::string>&) override {}
  void SetChecking(bool) override {}
  void FocusContent(std::optional<TWordSelection>) override {}
  void FocusMark() override {}
};

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;

  testing::UserFolder folder;
  TErrorLog log(folder.dir() + "Error.Log");
  InstallErrorLog(&log);
  sim::ProviderSimulator provider;
  provider.Start();
  sim::TSimAccount account = provider.Options().Accounts.front();
  account.Modules[0].CreditLine = count * 4;
  provider.SetAccount(account);

  std::string numbers = NumberText(count);
  const std::string number_file = folder.dir() + "numbers.txt";
  std::ofstream(number_file, std::ios::binary) << numbers;
  const auto sort_start = Clock::now();
  if (!RunSortUnique(number_file)) {
    std::fprintf(stderr, "sort -u could not be run\n");
    return 2;
  }
  const double sort_seconds = bench::SecondsSince(sort_start);
  std::filesystem::remove(number_file);

  T3GInfo login = sim::DemoLogin(folder.dir());
  login.SMSService = 1;
  login.HasModule2 = "Y";
  TServerSettings settings = provider.Settings();
  settings.CharLimit = "70";
  QueueDispatcher window;
  TSendTaskThreadMgr tasks(window);
  NullView view;
  std::string confirmation;
  TSmsSendController::Services s;
  FillProviderServices(s, MakeSendEnv(login, settings, {2000ms, 10000ms}), tasks);
  s.MsgBox = [&confirmation](const std::string& text, int, int) {
    confirmation = text;
    return 2;  // "取消": the bench ends at the question
  };
  s.SetNavigationEnabled = [](bool) {};
  s.RefreshBalance = [] {};
  s.SetGroupSendRunning = [](bool) {};
  s.SetHistoryChanged = [] {};
  s.ClearExcelHandOff = [] {};
  TSmsSendController page(std::move(s), window, view);
  page.Form().Numbers = std::move(numbers);
  page.Form().Content = "尊敬的客户：本周末全场八折，会员另享九五折，欢迎到店选购。活动时间为周六上午九点至周日晚上九点。";
  page.Form().Mark = "华彩";

  const auto start = Clock::now();
  page.SendNow();
  window.RunUntil([&] { return !page.Busy(); }, std::chrono::minutes(5));
  const double seconds = bench::SecondsSince(start);
  const double peak = bench::PeakMB();
  InstallErrorLog(nullptr);

  if (confirmation.empty()) {
    std::fprintf(stderr, "no confirmation was asked\n");
    return 2;
  }
  const double ratio = seconds / sort_seconds;
  std::printf("numbers: %d (%d repeated)\n", count, count / 10);
  std::printf("confirmation: %s\n", confirmation.c_str());
  std::printf("send checks to the confirmation: %7.1f ms, %.0f numbers/s\n", seconds * 1e3, count / seconds);
  std::printf("sort -u (LC_ALL=C, same numbers): %7.1f ms\n", sort_seconds * 1e3);
  std::printf("checks / sort -u time: %.2f (goal: at most %.2f) %s\n", ratio, kMaxRatio,
              ratio <= kMaxRatio ? "met" : "NOT MET");
  std::printf("peak memory: %.1f MB (goal: under %.0f MB) %s\n", peak, kMaxPeakMB,
              peak < kMaxPeakMB ? "met" : "NOT MET");
  return ratio <= kMaxRatio && peak < kMaxPeakMB ? 0 : 1;
}
