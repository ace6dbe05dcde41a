// The batched content and blacklist checks against the provider simulator:
// how many requests go out, what each holds, and what comes back.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/send/batched_checks.h"
#include "support/program_folder.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using sim::TReplyRule;

[[maybe_unused]] auto* const kProgramFolder = testing_support::UseScratchProgramFolder();

std::vector<std::string> Numbers(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::to_string(13800000000LL + static_cast<long long>(i)));
  return out;
}

// The text of `element` in each recorded request of `action`.
std::vector<std::string> Sent(const sim::ProviderSimulator& sim, int action, const char* element) {
  std::vector<std::string> out;
  for (const auto& call : sim.Calls()) {
    if (call.ActionCode != action) continue;
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(call.ActionXML.c_str()));
    out.push_back(doc.select_node((std::string("//") + element).c_str()).node().text().get());
  }
  return out;
}

std::size_t CommaItems(const std::string& s) { return s.empty() ? 0 : 1 + std::count(s.begin(), s.end(), ','); }

class BatchedChecks : public ::testing::Test {
 protected:
  BatchedChecks() : sim_(Options()) {}

  static sim::TSimOptions Options() {
    sim::TSimOptions options;
    // One in each of the three slices of 10001 numbers.
    options.Blacklist = {"13800000007", "13800005003", "13800010000"};
    return options;
  }

  void SetUp() override {
    sim_.Start();
    TServerSettings settings = sim_.Settings();
    settings.ServiceWebsite = "www.shop.example";
    settings.ServicePhone = "010-12345678";
    env_ = MakeSendEnv(sim::DemoLogin(), settings, {1000ms, 3000ms});
  }

  sim::ProviderSimulator sim_;
  TSendEnv env_;
};

TEST_F(BatchedChecks, BlacklistedNumbersInThreeSlices) {
  std::string message, black;
  EXPECT_FALSE(CheckBlacklistBatched(env_, Numbers(10001), message, black));
  EXPECT_EQ(black, "13800000007,13800005003,13800010000");
  EXPECT_EQ(message, "您的发送列表中有黑名单号码！");
  std::vector<std::size_t> sizes;
  for (const auto& sent : Sent(sim_, 400, "ToMobile")) sizes.push_back(CommaItems(sent));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{5000, 5000, 1}));
}

TEST_F(BatchedChecks, ARefusedWordInTheLastOfTwoSlices) {
  std::vector<std::string> texts(150, "周末全场八折");
  texts.push_back("代开发票");
  std::string words, message;
  int state = 5;
  EXPECT_FALSE(CheckContentBatched(env_, texts, words, message, state));
  EXPECT_EQ(words, "发票");
  EXPECT_EQ(state, 0);
  EXPECT_EQ(message, "您发送的列表内容中含有非法词语\"发票\"!");
  const auto sent = Sent(sim_, 300, "Content");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], "代开发票");
}

TEST_F(BatchedChecks, ADroppedSecondRequestEndsTheRunWithTheProviderContact) {
  TReplyRule drop = TReplyRule::DropConnection();
  drop.Pass = 1;
  sim_.SetRule("DoAction", 400, drop);
  sim_.SetRule("DoAction", 300, drop);

  std::string message, black;
  EXPECT_FALSE(CheckBlacklistBatched(env_, Numbers(10001), message, black));
  EXPECT_EQ(black, "");
  EXPECT_EQ(message,
            "网络超时,黑名单检测失败,请您稍候重试！\r\n如果仍然检测失败，请与您的管理员联系或与我们联系:\r\n"
            "网址: www.shop.example\r\n电话: 010-12345678.");
  EXPECT_EQ(Sent(sim_, 400, "ToMobile").size(), 2u);

  std::string words;
  int state = 0;
  EXPECT_FALSE(CheckContentBatched(env_, std::vector<std::string>(301, "周末"), words, message, state));
  EXPECT_EQ(state, -1);
  EXPECT_EQ(words, "");
  EXPECT_EQ(message,
            "短信内容检测异常,请您稍候重试！\r\n如果仍然检测失败，请与您的管理员联系或与我们联系:\r\n"
            "网址: www.shop.example\r\n电话: 010-12345678.");
  EXPECT_EQ(Sent(sim_, 300, "Content").size(), 2u);
}

// A window that closes while a check waits on the provider gets its worker
// back at once: the worker's stop token ends the call, whatever the
// network time-outs.
TEST_F(BatchedChecks, ClosingTheRunnerEndsACheckWaitingOnTheProvider) {
  struct Case {
    const char* what;
    int action;
    std::function<bool(const TSendEnv&, std::stop_token)> check;
  };
  const Case cases[] = {
      {"content", 300,
       [](const TSendEnv& env, std::stop_token stop) {
         std::string words, message;
         int state = 0;
         return CheckContentBatched(env, {"周末全场八折"}, words, message, state, stop);
       }},
      {"blacklist", 400,
       [](const TSendEnv& env, std::stop_token stop) {
         std::string message, black;
         return CheckBlacklistBatched(env, Numbers(3), message, black, stop);
       }},
  };
  const TSendEnv slow = MakeSendEnv(sim::DemoLogin(), sim_.Settings());  // 120 s time-outs
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ClearCalls();
    sim_.SetRule("DoAction", c.action, TReplyRule::Wait(30s));
    QueueDispatcher window;
    bool answered = false;
    auto runner = std::make_unique<TOffThreadCheck>(window, nullptr);
    ASSERT_TRUE(runner->Run<bool>(
        "", [&c, &slow](std::stop_token stop) { return c.check(slow, stop); }, [&](bool) { answered = true; }));
    // The simulator records a call once it answers: give the request time
    // to arrive. Were it still on its way, the stop would end it as well.
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    runner.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    window.RunPending();
    EXPECT_FALSE(answered);
  }
}

}  // namespace
}  // namespace quillon
