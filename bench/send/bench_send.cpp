// The group send of 1,000,000 numbers and a three-page text, whole: send-log
// rows, task files, packet building and compression, submission to the
// provider simulator on loopback. Compression at the strongest level is the
// floor of this work, so the same number text is also given to `pigz -9`
// (every core, as the job uses them) in the same run, and `gzip -9` beside
// it. Both sides are whole processes that read the number file: the job
// runs in a child of this program, and its peak memory is the child's.
//
// The simulator runs as its own process (the provider-sim program beside
// this one), as the provider would; its peak memory is printed beside.
//
// Goals: the job within pigz -9's time (and so within gzip -9's); peak
// memory under 100 MB at 1 M numbers and under 150 MB at 3 M.
//
//   bench_send [runs]   (exit status 1 when a goal is missed)
//   bench_send --job-times N   the 1 M job alone N times, each time
//                              printed: for profiling, no verdict
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/send/send_common.h"
#include "platform/file_io.h"
#include "send_test_support.h"
#include "support/bench_support.h"

extern char** environ;

namespace {

using namespace quillon;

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



// Runs this program again with `args`, quietly; its peak memory in MB, or
// a negative number when it failed.
double RunChild(std::vector<std::string> args) {
  args.insert(args.begin(), "/proc/self/exe");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The child's side: the whole job on the numbers of the file, as the group
// page hands it over; 0 when every packet was submitted.
int JobChild(const std::string& url, const std::string& user_dir, const std::string& number_file) {
  T3GInfo login;
  login.LoginName = "demo";
  login.Password = "demo123";
  login.PID = "P1001";
  login.UserDir = user_dir;
  TServerSettings settings;
  settings.SMSWS = url;
  settings.CharLimit = "70";
  TSendEnv env = MakeSendEnv(login, settings, {std::chrono::seconds(10), std::chrono::seconds(60)});

  TSMSCommonInfo info;
  info.Numbers = platform::ReadFileBytes(number_file).value_or("");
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
  manager.StartTask(std::move(job));
  window.RunUntil([&] { return done; }, std::chrono::minutes(10));
  if (!failure.empty() || !done || report.Submitted != report.Packets || report.Packets == 0) {
    std::fprintf(stderr, "bench_send: the job did not submit every packet: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--job") == 0) return JobChild(argv[2], argv[3], argv[4]);
  const int runs = argc > 1 ? std::max(bench::kMinRuns, std::atoi(argv[1])) : bench::kMinRuns;
  bench::Verdicts verdicts;

  testing::UserFolder folder;
  SimulatorProcess provider;
  const std::string one_million = folder.dir() + "numbers-1m.txt";
  const std::string three_million = folder.dir() + "numbers-3m.txt";
  if (!platform::WriteFileBytes(one_million, NumberText(1000000)) ||
      !platform::WriteFileBytes(three_million, NumberText(3000000))) {
    return 2;
  }
  const std::vector<std::string> job_1m{"--job", provider.Url(), folder.dir(), one_million};
  if (argc == 3 && std::strcmp(argv[1], "--job-times") == 0) {
    for (int i = 0; i < std::atoi(argv[2]); ++i) {
      const auto start = std::chrono::steady_clock::now();
      const double peak = RunChild(job_1m);
      std::printf("job: %.1f ms, peak %.1f MB\n", bench::SecondsSince(start) * 1000, peak);
      if (peak < 0) return 2;
    }
    std::printf("simulator's peak: %.1f MB\n", provider.Stop());
    return 0;
  }

  double peak_1m = 0;
  bool ok = true;
  const auto against_pigz = bench::InterleavedMedianMs(
      runs, [] {},
      [&] {
        const double peak = RunChild(job_1m);
        ok = peak > 0 && ok;
        peak_1m = std::max(peak_1m, peak);
      },
      [&] { ok = bench::RunQuiet({"pigz", "-9", "-c", one_million}) && ok; });
  const auto against_gzip = bench::InterleavedMedianMs(
      runs, [] {}, [&] { ok = RunChild(job_1m) > 0 && ok; },
      [&] { ok = bench::RunQuiet({"gzip", "-9", "-c", one_million}) && ok; });
  const double peak_3m = RunChild({"--job", provider.Url(), folder.dir(), three_million});
  const double simulator_peak = provider.Stop();
  if (!ok || peak_3m < 0) {
    std::fprintf(stderr, "bench_send: a job or a compressor failed\n");
    return 2;
  }
  std::printf("1 M numbers in 10 packets, 3-page text; %u cores\n", std::thread::hardware_concurrency());
  verdicts.TimeRatio("send job, 1 M numbers (a process)", against_pigz.ours_ms, "pigz -9 (a process)",
                     against_pigz.yardstick_ms, 1.0);
  verdicts.TimeRatio("send job, 1 M numbers (a process)", against_gzip.ours_ms, "gzip -9 (a process)",
                     against_gzip.yardstick_ms, 1.0);
  verdicts.AtMost("peak memory of the job, 1 M numbers", peak_1m, 100, "MB");
  verdicts.AtMost("peak memory of the job, 3 M numbers", peak_3m, 150, "MB");
  std::printf("simulator's peak: %.1f MB (its own process)\n", simulator_peak);
  return verdicts.ExitStatus();
}
