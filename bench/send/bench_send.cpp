// The group send of 1,000,000 numbers and a three-page text, whole: send-log
// rows, task files, packet building and compression, submission to the
// provider simulator on loopback. Compression at the strongest level is the
// floor of this work, so the same number text is also given to `gzip -9` in
// the same run.
//
// The simulator runs as its own process (the provider-sim program beside
// this one), as the provider would: the peak memory measured is the
// client's; the simulator's is printed beside it.
//
// Goals: the whole job within 1.5 times the gzip time; peak memory under
// 300 MB.
//
//   bench_send [numbers]   (exit status 1 when a goal is missed)
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/send/send_common.h"
#include "send_test_support.h"
#include "support/bench_support.h"

extern char** environ;

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;
constexpr double kMaxRatio = 1.5;
constexpr double kMaxPeakMB = 300;


// Mobile numbers as a real list holds them: operator prefixes, random rest.
std::string NumberText(int count) {
  static const char* const kPrefixes[] = {"134", "135", "136", "138", "139", "150", "158", "187",
                                          "130", "131", "132", "155", "186", "133", "153", "189"};
  std::mt19937_64 random(20240506);
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 13);
  char rest[16];
  for (int i = 0; i < count; ++i) {
    if (i) text += "\r\n";
    text += kPrefixes[random() % std::size(kPrefixes)];
    std::snprintf(rest, sizeof rest, "%08u", static_cast<unsigned>(random() % 100000000));
    text += rest;
  }
  return text;
}

// The provider-sim program on a free port; stopped (and its peak memory
// read) by Stop().
class SimulatorProcess {
 public:
  SimulatorProcess() {
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "provider-sim").string();
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {program.c_str(), "--port", "0", nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      throw std::runtime_error("cannot start " + program);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // "provider-sim: SMSWS at http://127.0.0.1:PORT/SMSWS.asmx ..."
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::size_t at = line.find("http://");
    const std::size_t end = line.find(' ', at);
    if (at == std::string::npos) throw std::runtime_error("provider-sim did not start: " + line);
    url_ = line.substr(at, end - at);
  }
  ~SimulatorProcess() { Stop(); }

  const std::string& Url() const { return url_; }
  // Ends the simulator; its peak memory in MB.
  double Stop() {
    if (pid_ <= 0) return peak_;
    kill(pid_, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    pid_ = 0;
    peak_ = usage.ru_maxrss / 1024.0;
    return peak_;
  }

 private:
  pid_t pid_ = 0;
  std::string url_;
  double peak_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  namespace fs = std::filesystem;

  testing::UserFolder folder;
  SimulatorProcess provider;

  std::string numbers = NumberText(count);
  const std::string number_file = folder.dir() + "numbers.txt";
  std::ofstream(number_file, std::ios::binary) << numbers;

  auto gzip_start = Clock::now();
  const std::string command = "gzip -9 -c '" + number_file + "' > /dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "gzip -9 failed\n");
    return 2;
  }
  const double gzip_seconds = bench::SecondsSince(gzip_start);
  fs::remove(number_file);

  T3GInfo login;
  login.LoginName = "demo";
  login.Password = "demo123";
  login.PID = "P1001";
  login.UserDir = folder.dir();
  TServerSettings settings;
  settings.SMSWS = provider.Url();
  settings.CharLimit = "70";
  TSendEnv env = MakeSendEnv(login, settings, {std::chrono::seconds(10), std::chrono::seconds(60)});

  TSMSCommonInfo info;
  info.Numbers = std::move(numbers);
  info.Content =
      "尊敬的客户：本店周末全场八折，凭短信到店另有好礼相送。活动时间为本周六至周日上午九点到晚上九点，"
      "地址在市中心人民路一百二十八号，欢迎您和家人朋友光临选购。新品上市，会员积分双倍，满三百元另减五十元，"
      "详情请咨询门店服务台或拨打客服热线，我们竭诚为您服务。";
  info.Signature = "[好邻居]";
  info.Footer = "(第#P/#T条)";
  info.Header = "续上:";

  QueueDispatcher window;
  TSendTaskThreadMgr manager(window);
  bool done = false;
  TSendReport report;
  std::string failure;
  auto job = std::make_unique<TSMSSendCommon>(env);
  job->OnSucc = [&](const TSendReport& r) {
    report = r;
    done = true;
  };
  job->OnFail = [&](const std::string& m) {
    failure = m.empty() ? "failed" : m;
    done = true;
  };
  job->SetSendInfo(std::move(info));

  auto job_start = Clock::now();
  manager.StartTask(std::move(job));
  window.RunUntil([&] { return done; }, std::chrono::minutes(10));
  const double job_seconds = bench::SecondsSince(job_start);

  const double ratio = job_seconds / gzip_seconds;
  const double peak = bench::PeakMB();
  const double simulator_peak = provider.Stop();
  std::printf("numbers            %d in %d packets, 3-page text\n", count, report.Packets);
  std::printf("gzip -9            %8.3f s\n", gzip_seconds);
  std::printf("whole job          %8.3f s = %.0f numbers/s\n", job_seconds, count / job_seconds);
  std::printf("ratio job/gzip     %8.2f (goal <= %.1f) %s\n", ratio, kMaxRatio, ratio <= kMaxRatio ? "ok" : "MISSED");
  std::printf("peak memory        %8.1f MB (goal < %.0f MB) %s\n", peak, kMaxPeakMB,
              peak < kMaxPeakMB ? "ok" : "MISSED");
  std::printf("simulator's peak   %8.1f MB (its own process)\n", simulator_peak);
  if (!failure.empty() || !done || report.Submitted != report.Packets) {
    std::printf("the job did not submit every packet: %s\n", failure.c_str());
    return 1;
  }
  return ratio <= kMaxRatio && peak < kMaxPeakMB ? 0 : 1;
}
