// A per-entry personalised send of 5000 one-page entries against the
// provider simulator on loopback, whole: the requests, the send-list file
// and the v_SMS_Send row (written at most every 500 ms), the hand-over of
// every result to the window thread. The same number of bare DoAction round
// trips through the same client, with requests built beforehand, run in
// the same run before and after it: the difference is the agent's own work.
// Five rounds; the median one is the result.
//
// Goal: the agent's own work under 25% of the bare round trips' time.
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
#include "tools/provider_sim/simulator.h"

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;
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

  // Rounds of bare calls and an agent send in turn; each send is set against
  // the mean of the bare runs on either side of it, and the median round
  // counts, so that one burst of load on the machine does not decide.
  std::vector<double> bare_runs{bare_before};
  struct Round {
    double whole, begin, bare, share;
  };
  std::vector<Round> rounds;
  for (int r = 0; r < kRounds; ++r) {
    double begin = 0;
    const double whole = agent_send(begin);
    if (whole < 0) return 2;
    const double after = bare_calls();
    if (after < 0) {
      std::fprintf(stderr, "a bare call was refused\n");
      return 2;
    }
    const double bare = (bare_runs.back() + after) / 2;
    bare_runs.push_back(after);
    rounds.push_back({whole, begin, bare, (whole - bare) / bare});
    std::printf("round %d: bare %.3f s, agent %.3f s, own work %.1f%%\n", r + 1, bare, whole,
                rounds.back().share * 100);
  }
  if (bare_before < 0) {
    std::fprintf(stderr, "a bare call was refused\n");
    return 2;
  }
  std::sort(rounds.begin(), rounds.end(), [](const Round& a, const Round& b) { return a.share < b.share; });
  const Round& median = rounds[rounds.size() / 2];
  std::printf("entries:             %d (median of %d rounds below)\n", entries, kRounds);
  std::printf("bare DoAction:       %.3f s (%.0f calls/s)\n", median.bare, entries / median.bare);
  std::printf("agent, whole send:   %.3f s (%.0f entries/s)\n", median.whole, entries / median.whole);
  std::printf("  of which the start: %.3f s (send-list file of every entry, the v_SMS_Send row)\n", median.begin);
  std::printf("agent's own work:    %.3f s = %.1f%% of the bare calls (goal < %.0f%%)\n", median.whole - median.bare,
              median.share * 100, kMaxShare * 100);
  return median.share < kMaxShare ? 0 : 1;
}
