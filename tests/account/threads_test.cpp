/*
 * Tests the account's two background workers against the provider simulator: the balance worker
 * and the account-information worker. Each test builds TAccountThreads, or a single worker, from
 * Env(). Env() hands the workers the fixture's shared login, server settings, status names and the
 * window_ queue. A worker delivers its result by posting a closure to window_, and nothing reaches
 * the test's callback until Await or RunPending runs that queue. The tests check the values
 * written back into login_, settings_ and states_. They also check that a restarted, cancelled or
 * destroyed worker never calls back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "core/account/account_threads.h"
#include "core/config/paths.h"
#include "core/db/user_files.h"
#include "tools/provider_sim/simulator.h"
#include "../support/program_folder.h"
#include "../support/silent_server.h"

namespace quillon {
namespace {

// Set up at namespace scope so the scratch program folder is in place before any fixture reads
// ProgramDir() in SetUp.
const auto* const kFolder = testing_support::UseScratchProgramFolder();
using namespace std::chrono_literals;
using sim::ProviderSimulator;
using sim::TReplyRule;

// These limits differ from the preset login values set in SetUp (99 and "58"), so a copied value
// is told apart from an untouched one. For example, MaxSMS 67 must arrive as CharLimit "67" and
// MMSMax 45 as MMSMaxLength 45.
sim::TSimOptions AccountOptions() {
  sim::TSimOptions options;
  options.AccountInfo.MaxSMS = 67;
  options.AccountInfo.MMSMax = 45;
  options.AccountInfo.ChinaMobile = "134,135";
  options.AccountInfo.ChinaUnicom = "";
  options.AccountInfo.States = {{"0", "成功"}, {"9", "已过期"}};
  options.AccountInfo.WapContentMax = 40;
  options.AccountInfo.WapURLMax = 25;
  return options;
}

class AccountThreadsTest : public ::testing::Test {
 protected:
  // The simulator gets the account options at construction, before SetUp starts it.
  AccountThreadsTest() : sim_(AccountOptions()) {}

  // settings_ take the simulator's settings only after Start. Each test gets its own user folder
  // named after the test, so SMSStatus.ini from one test is never seen by another. MMSMaxLength 99
  // and CharLimit "58" are neither the account's values nor the defaults the failure test expects
  // (38 and "70").
  void SetUp() override {
    sim_.Start();
    settings_.Set(sim_.Settings());
    user_dir_ = ProgramDir() + "Data/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    T3GInfo login = sim::DemoLogin();
    login.UserName = "演示用户";
    login.UserDir = user_dir_;
    login.MMSMaxLength = 99;
    login_.Set(login);
    settings_.Update([](TServerSettings& s) { s.CharLimit = "58"; });
  }

  // The second time-out is the receive time-out, which StoppingEndsAWaitingCallAtOnce raises to
  // 30s to show that stopping does not wait for it.
  TAccountEnv Env() {
    TAccountEnv env{login_, settings_, states_, window_, {}};
    env.Timeouts = {1000ms, 1000ms};
    return env;
  }

  // Runs the window thread's queue until the callback came.
  template <typename T>
  T Await(std::optional<T>& slot) {
    // If no callback arrives within 5s the expectation fails and a default-built T comes back, so
    // the test goes on and reports its later mismatches too.
    EXPECT_TRUE(window_.RunUntil([&] { return slot.has_value(); }, 5s));
    return slot.value_or(T{});
  }

  // The demo account is copied, its modules replaced and stored back, so only the next request the
  // simulator answers sees the new modules.
  void SetModules(std::vector<sim::TSimModule> modules) {
    sim::TSimAccount account = *sim_.Account("demo");
    account.Modules = std::move(modules);
    sim_.SetAccount(account);
  }

  ProviderSimulator sim_;
  Shared<T3GInfo> login_;
  Shared<TServerSettings> settings_;
  TStatusNameList states_;
  QueueDispatcher window_;
  std::string user_dir_;
};

// Module 2 carries the SMS balance (20) and module 22 the MMS balance (30); module "12" has no
// balance fields. The notice text quotes the SMS balance.
TEST_F(AccountThreadsTest, BalanceOfModules2And22) {
  SetModules({{"2", "s", "x", "0", 20}, {"22", "m", "y", "0", 30}, {"12"}});
  TAccountThreads threads(Env());
  std::optional<TUserBalance> got;
  threads.StartBalanceThread([&](const TUserBalance& b) { got = b; });
  TUserBalance b = Await(got);
  EXPECT_EQ(b.SMSBalanceType, "0");
  EXPECT_DOUBLE_EQ(b.SMSBalance, 20);
  EXPECT_DOUBLE_EQ(b.MMSBalance, 30);
  EXPECT_EQ(b.NoticeLevel, "0");
  EXPECT_EQ(b.NoticeText, "您的可用余额：20 元。");
  // Balance() keeps the last delivered result.
  EXPECT_EQ(threads.Balance().NoticeText, b.NoticeText);

  // MMS not opened, SMS low.
  SetModules({{"2", "s", "x", "1", 4}, {"12"}});
  // Without the reset, Await would return the first result at once instead of waiting for the
  // second worker.
  got.reset();
  threads.StartBalanceThread([&](const TUserBalance& b) { got = b; });
  b = Await(got);
  // With module 22 gone, MMSBalanceType is "2" and the text says MMS is not opened. The balance of
  // 4 raises the notice level to "1" and appends the low-balance warning.
  EXPECT_EQ(b.MMSBalanceType, "2");
  EXPECT_EQ(b.NoticeLevel, "1");
  EXPECT_EQ(b.NoticeText.rfind("您的余额：4 元，彩信权限未开通。您的余额已不多", 0), 0u) << b.NoticeText;
}

// An HTTP 503 on the balance call still ends in a callback, carrying level "2" and a fixed failure
// text.
TEST_F(AccountThreadsTest, BalanceFailureIsStillReported) {
  sim_.SetRule("GetUserBalanceEx", 0, TReplyRule::HttpError(503));
  TAccountThreads threads(Env());
  std::optional<TUserBalance> got;
  threads.StartBalanceThread([&](const TUserBalance& b) { got = b; });
  TUserBalance b = Await(got);
  EXPECT_EQ(b.NoticeLevel, "2");
  EXPECT_EQ(b.NoticeText, "获取用户余额失败");
}

TEST_F(AccountThreadsTest, AccountInformationFillsTheLimits) {
  TAccountThreads threads(Env());
  std::optional<bool> ok;
  threads.StartOtherInfoThread([&](bool result) { ok = result; });
  EXPECT_TRUE(Await(ok));

  T3GInfo login = login_.Snapshot();
  EXPECT_EQ(settings_.Snapshot().CharLimit, "67");
  EXPECT_EQ(login.MMSMaxLength, 45);
  EXPECT_EQ(login.WapContentMax, 40);
  EXPECT_EQ(login.WapURLMax, 25);
  EXPECT_EQ(login.MobilePrefixes, "134,135");
  EXPECT_EQ(login.UnicomPrefixes, "");  // an empty segment text changes nothing
  EXPECT_EQ(login.TelecomPrefixes, "133,153,180,189");
  EXPECT_EQ(states_.NameOf("9"), "已过期");
  EXPECT_EQ(ReadIniString(user_dir_ + "SMSStatus.ini", "SMSStatus", "9"), "已过期");

  // The login log goes first, then action 250 with the access code.
  auto calls = sim_.Calls();
  // Exactly two calls must reach the simulator: the login log first, then action 250. An empty
  // AuthProblem means the simulator accepted each call's credentials.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Operation, "LoginLog");
  EXPECT_EQ(calls[0].AuthProblem, "");
  EXPECT_NE(calls[0].ActionXML.find("<UserName>演示用户</UserName>"), std::string::npos);
  EXPECT_EQ(calls[1].ActionCode, 250);
  EXPECT_EQ(calls[1].AuthProblem, "");
  EXPECT_NE(calls[1].ActionXML.find("<accesscode>"), std::string::npos);
}

// Whatever goes wrong, the defaults hold; only a service that cannot be
// reached or read stops the login. A refusal lets it go on, and the log
// says why the account's own limits are missing.
TEST_F(AccountThreadsTest, AccountInformationFailureKeepsTheDefaults) {
  // done is the value passed to the callback. A refusal by answer code lets the login go on and
  // logs the code and text. A reply that cannot be read, or no reply at all, gives false and logs
  // nothing under the 250 heading.
  struct Case {
    const char* what;
    TReplyRule rule;
    bool done;
    std::string logged;  // the refusal's log entry; empty: none
  } cases[] = {
      {"refused: balance", TReplyRule::AnswerCode(202), true, "【登录其他信息获取(250)】\r\n202 您的余额不足,请及时充值!"},
      {"refused with the service's own text", TReplyRule::AnswerCode(400, "帐户已停用"), true,
       "【登录其他信息获取(250)】\r\n400 帐户已停用"},
      {"cut-off reply", TReplyRule::BrokenReply(), false, ""},
      {"no SOAP envelope", TReplyRule::BrokenEnvelope(), false, ""},
      {"SOAP fault", TReplyRule::Fault(), false, ""},
      {"down", TReplyRule::DropConnection(), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from the preset 99 and "58", so the defaults 38, 30, 21 and "70" show
    // that this case wrote them.
    login_.Update([](T3GInfo& l) { l.MMSMaxLength = 99, l.WapContentMax = 99, l.WapURLMax = 99; });
    settings_.Update([](TServerSettings& s) { s.CharLimit = "58"; });
    // Only the log text added after this point is searched, so entries from earlier cases cannot
    // satisfy this case.
    const std::string log_before = testing_support::ReadErrorLogFile();
    sim_.SetRule("DoAction", 250, c.rule);
    TAccountThreads threads(Env());
    std::optional<bool> ok;
    threads.StartOtherInfoThread([&](bool result) { ok = result; });
    EXPECT_EQ(Await(ok), c.done);
    EXPECT_EQ(settings_.Snapshot().CharLimit, "70");
    EXPECT_EQ(login_.Snapshot().MMSMaxLength, 38);
    EXPECT_EQ(login_.Snapshot().WapContentMax, 30);
    EXPECT_EQ(login_.Snapshot().WapURLMax, 21);
    // No case fills the status names, so code 9 still has no name.
    EXPECT_EQ(states_.NameOf("9"), "");
    const std::string logged = testing_support::ReadErrorLogFile().substr(log_before.size());
    if (c.logged.empty()) {
      EXPECT_EQ(logged.find("登录其他信息获取(250)"), std::string::npos) << logged;
    } else {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
  }
  // A lost login log does not stop the account information.
  sim_.ClearRules();
  // A SOAP fault on the login log alone still gives a successful account-information result.
  sim_.SetRule("LoginLog", 0, TReplyRule::Fault());
  TAccountThreads threads(Env());
  std::optional<bool> ok;
  threads.StartOtherInfoThread([&](bool result) { ok = result; });
  EXPECT_TRUE(Await(ok));
}

// A second simulator stands in for a service that holds the first balance call for 5s. The
// settings point at it only while the first worker starts and are then restored, so the restarted
// worker talks to the fast simulator.
TEST_F(AccountThreadsTest, ARestartDropsTheBusyWorkersResult) {
  // The first worker asks a service that keeps it waiting.
  ProviderSimulator slow;
  slow.Start();
  slow.SetRule("GetUserBalanceEx", 0, TReplyRule::Wait(5s));
  const TServerSettings fast = settings_.Snapshot();
  settings_.Update([&](TServerSettings& s) { s.VDS3rdURL = slow.VDS3rdUrl(); });

  int dropped_calls = 0;
  {
    TAccountThreads threads(Env());
    std::optional<TUserBalance> got;
    threads.StartBalanceThread([&](const TUserBalance&) { ++dropped_calls; });
    settings_.Set(fast);
    // The restart does not wait for the busy worker.
    auto before = std::chrono::steady_clock::now();
    threads.StartBalanceThread([&](const TUserBalance& b) { got = b; });
    // Under 2s, well short of the 5s hold, shows the restart did not join the busy worker.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(Await(got).NoticeLevel, "0");
    // Its call now ends; the end of the set waits for it.
    slow.Stop();
  }
  // Anything the replaced worker posted runs here, and dropped_calls staying 0 shows its result
  // was discarded.
  window_.RunPending();
  EXPECT_EQ(dropped_calls, 0);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A result already on its way to the window thread when the worker is
// cancelled is not delivered.
TEST_F(AccountThreadsTest, ACancelledWorkersPostedResultIsDropped) {
  int calls = 0;
  // The worker is used directly so that it can finish and post its result before anyone runs the
  // window queue.
  TGetBalanceThread worker(Env(), [&](const TUserBalance&) { ++calls; });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!worker.Finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // At this point the result closure sits unrun in window_.
  ASSERT_TRUE(worker.Finished());
  worker.Cancel();
  // Exactly one closure was queued; it runs after Cancel and skips the callback.
  EXPECT_EQ(window_.RunPending(), 1);  // the posted closure runs, and does nothing
  EXPECT_EQ(calls, 0);
}

// Closing the program while a worker waits on a silent service: the call
// ends at the stop request, not after its receive time-out.
TEST_F(AccountThreadsTest, StoppingEndsAWaitingCallAtOnce) {
  // Both workers must stop promptly, so each case starts one of them.
  struct Case {
    const char* worker;
    std::function<void(TAccountThreads&, int&)> start;
  } cases[] = {
      {"balance", [](TAccountThreads& t, int& calls) { t.StartBalanceThread([&](const TUserBalance&) { ++calls; }); }},
      {"account information",
       [](TAccountThreads& t, int& calls) { t.StartOtherInfoThread([&](bool) { ++calls; }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.worker);
    // The silent server accepts the connection and never answers, so the call can only end by
    // time-out or by the stop request.
    testing_support::SilentServer silent;
    settings_.Update([&](TServerSettings& s) { s.VDS3rdURL = silent.Url("/Service_VDS3rd.asmx"); });
    TAccountEnv env = Env();
    // With a 30s receive time-out, ending in under 2s can only come from the stop request.
    env.Timeouts = {1000ms, 30s};
    int calls = 0;
    // Held in a unique_ptr so it can be destroyed at a chosen moment, after the call is known to
    // be in flight.
    auto threads = std::make_unique<TAccountThreads>(env);
    c.start(*threads, calls);
    // Waiting for the connection makes sure the destructor interrupts a call already under way,
    // not one not yet begun.
    ASSERT_TRUE(silent.AwaitConnection());
    const auto start = std::chrono::steady_clock::now();
    threads.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Any closure posted while stopping runs here, and calls staying 0 shows none reached the
    // callback.
    window_.RunPending();
    EXPECT_EQ(calls, 0);
  }
}

}  // namespace
}  // namespace quillon
