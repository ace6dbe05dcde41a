// A per-entry personalised send of 5000 one-page entries against the
// provider simulator on loopback, whole: the requests, the send-list file
// and the v_SMS_Send row (written at most every 500 ms), the hand-over of
// every result to the window thread. The same number of bare DoAction round
// trips through the same client, with requests built beforehand, in turns
// with it in the same run: the difference is the agent's own work. Both in
// this process; medians of at least five runs each.
//
// Goal: the agent's own work under 25% of the bare round trips' time (the
// send within 1.25 times their time).
//
//   bench_personal [entries]   (exit status 1 when the goal is missed)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/send/appagent.h"
#include "core/services/action_codec.h"
#include "send_test_support.h"
#include "support/bench_support.h"
#include "tools/provider_sim/simulator.h"

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;
// The agent's own work, as a share of the bare round trips.
constexpr double kMaxShare = 0.25;
constexpr int kRounds = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Number(int i) { return std::to_string(13800000000LL + i); }

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 5000;
  sim::ProviderSimulator sim;
  sim.Start();
  testing::UserFolder folder;
  const T3GInfo login = sim::DemoLogin(folder.dir());
  TServerSettings settings = sim.Settings();
  settings.CharLimit = "70";
  const TSendEnv env = MakeSendEnv(login, settings);
  const std::string content = "尊敬的客户，您好！本店周末全场八折，欢迎光临。";

  // Bare round trips.
  std::vector<std::string> requests;
  requests.reserve(entries);
  const TActionAuth auth = env.Auth();
  for (int i = 0; i < entries; ++i) {
    TSMSWSInfo info;
    info.SMSType = "1";
    info.Content = content;
    info.MsgID = "BARE";
    info.RevMobile = Number(i);
    requests.push_back(BuildSendXML(auth, info));
  }
  auto service = env.Bind();
  // Run before and after the agent, so that a change in the machine's load
  // during the run weighs on both sides alike.
  auto bare_calls = [&]() -> double {
    const auto start = Clock::now();
    for (const std::string& r : requests) {
      if (ReplyCodeNumber(ParseSendReply(service->DoAction(100, r)).MsgCode) != kReplySuccess) return -1;
    }
    sim.ClearCalls();
    return Seconds(Clock::now() - start);
  };
  const double bare_before = bare_calls();

  // One agent send of every entry; the seconds of the whole send and of its
  // start, or a negative time when it did not finish.
  int round = 0;
  auto agent_send = [&](double& begin) -> double {
    QueueDispatcher window;
    TSMSAppagent agent(env, window);
    agent.Task.Mode = TSendMode::PerEntry;
    agent.Task.NumberCount = entries;
    agent.Task.SendKind = "CustSend";
    agent.Task.SMSType = "1";
    agent.Task.Content = content;
    for (int i = 0; i < entries; ++i) {
      TSMSSendInfo e;
      e.Numbers = Number(i);
      e.CustName = "客户" + std::to_string(i);
      e.Content = content;
      agent.Task.SendList.push_back(e);
    }
    long long sent = 0;
    bool finished = false;
    std::string failure;
    agent.Task.OnSucc = [&](TSMSAppagent&, const std::string&, const std::string&, long long, long long s, int) {
      sent = s;
    };
    agent.Task.OnFail = [&](TSMSAppagent& a, const std::string& m, long long) {
      failure = m;
      a.Stop();
    };
    agent.Task.OnFinish = [&](TSMSAppagent&) { finished = true; };
    agent.SetLogFile(folder.dir() + "sms/bench" + std::to_string(++round) + ".ini");
    const auto agent_start = Clock::now();
    agent.Start();
    begin = Seconds(Clock::now() - agent_start);
    window.RunUntil([&] { return finished || !failure.empty(); }, std::chrono::minutes(30));
    const double whole = Seconds(Clock::now() - agent_start);
    sim.ClearCalls();
    if (!finished || sent != entries) {
      std::fprintf(stderr, "the send did not finish: %lld of %d sent %s\n", sent, entries, failure.c_str());
      return -1;
    }
    return whole;
  };

  bool ok = bare_before >= 0;
  double begin_total = 0;
  int sends = 0;
  const auto timing = bench::InterleavedMedianMs(
      kRounds, [] {},
      [&] {
        double begin = 0;
        ok = agent_send(begin) >= 0 && ok;
        begin_total += begin;
        ++sends;
      },
      [&] { ok = bare_calls() >= 0 && ok; });
  if (!ok) {
    std::fprintf(stderr, "bench_personal: a send or a bare call failed\n");
    return 2;
  }
  std::printf("entries: %d; the agent's start (send-list file of every entry, the v_SMS_Send row): %.1f ms\n",
              entries, begin_total / sends * 1e3);
  bench::Verdicts verdicts;
  verdicts.TimeRatio("per-entry send of " + std::to_string(entries) + " entries (agent)", timing.ours_ms,
                     "the same DoAction round trips, bare", timing.yardstick_ms, 1 + kMaxShare);
  return verdicts.ExitStatus();
}
