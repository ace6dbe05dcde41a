// The enterprise blacklist client against the provider simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "core/send/blacklist.h"
#include "support/poll_until.h"
#include "support/program_folder.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sim::TReplyRule;
using List = std::vector<std::string>;

// Set up at static initialisation so every test in this file runs against a scratch program
// folder; the pointer is kept only for that side effect.
[[maybe_unused]] auto* const kProgramFolder = testing_support::UseScratchProgramFolder();

// What the client's callbacks delivered for one request. The optionals tell "nothing arrived"
// apart from "an empty list or text arrived", and Any turns true once any callback has fired,
// which is the condition Run waits on.
struct Heard {
  std::optional<List> queried;
  std::optional<std::string> added, deleted;
  int failed = 0;
  bool Any() const { return queried || added || deleted || failed; }
};

class BlackList : public ::testing::Test {
 protected:
  // A second account with its own list lets the first test check that lists are kept per account.
  void SetUp() override {
    sim_.Start();
    sim_.SetAccount({"shop", "shop123", "P2002"});
    demo_ = Env("demo", "demo123", "P1001");
  }

  TSendEnv Env(const std::string& name, const std::string& password, const std::string& pid) {
    T3GInfo login;
    login.LoginName = name;
    login.Password = password;
    login.PID = pid;
    // The last argument gives short time-outs, so the failure cases below end within a few
    // seconds.
    return MakeSendEnv(login, sim_.Settings(), {1000ms, 3000ms});
  }

  // A client whose callbacks record what the window thread heard.
  std::unique_ptr<TSMSBlackList> Client(Heard& heard, const TSendEnv& env) {
    // The callbacks hold `heard` by reference, so it must outlive every request this client still
    // has running.
    auto client = std::make_unique<TSMSBlackList>(env, window_);
    client->SetOnQueried([&heard](const List& l) { heard.queried = l; });
    client->SetOnAdded([&heard](const std::string& n) { heard.added = n; });
    client->SetOnDeleted([&heard](const std::string& n) { heard.deleted = n; });
    client->SetOnFailed([&heard] { ++heard.failed; });
    return client;
  }
  // Sets all four callbacks again on each call, so a fresh Heard collects only this request's
  // answer even when the client was made elsewhere.
  Heard Run(TSMSBlackList& client, const std::string& numbers, const std::string& operation) {
    Heard heard;
    client.SetOnQueried([&heard](const List& l) { heard.queried = l; });
    client.SetOnAdded([&heard](const std::string& n) { heard.added = n; });
    client.SetOnDeleted([&heard](const std::string& n) { heard.deleted = n; });
    client.SetOnFailed([&heard] { ++heard.failed; });
    client.Start(numbers, operation);
    // The callbacks are delivered through window_, so they only fire while RunUntil runs its
    // queue; if none fires, the expectation fails and an empty Heard comes back.
    EXPECT_TRUE(window_.RunUntil([&] { return heard.Any(); }));
    return heard;
  }

  sim::ProviderSimulator sim_;
  QueueDispatcher window_;
  TSendEnv demo_;
};

TEST_F(BlackList, AddQueryAndDeleteEditTheAccountsOwnList) {
  TSMSBlackList client(demo_, window_);
  Heard h = Run(client, "13800000001,13800000002", "add");
  EXPECT_EQ(h.added, "13800000001,13800000002");
  h = Run(client, "", "query");
  // The query returns the account's whole list: 13900000000, which the account already holds,
  // followed by the two numbers just added.
  const List all = {"13900000000", "13800000001", "13800000002"};
  EXPECT_EQ(h.queried, all);
  EXPECT_EQ(client.Numbers(), all);
  h = Run(client, "13900000000", "delete");
  EXPECT_EQ(h.deleted, "13900000000");
  EXPECT_TRUE(client.Numbers().empty());  // a new request clears the list
  // The provider's own list confirms the delete, independent of the client's state.
  EXPECT_EQ(sim_.Blacklist("demo"), List({"13800000001", "13800000002"}));

  // Another account keeps its own list.
  TSMSBlackList shop(Env("shop", "shop123", "P2002"), window_);
  h = Run(shop, "", "query");
  EXPECT_EQ(h.queried, List({"13900000000"}));
  // Every call, for both accounts, passed the simulator's authentication check.
  for (const auto& call : sim_.Calls()) EXPECT_TRUE(call.AuthProblem.empty()) << call.AuthProblem;
}

TEST_F(BlackList, FailuresAndEmptyReplies) {
  struct Case {
    const char* name;
    TReplyRule rule;
    bool failed;
  };
  // A default rule answers normally, and with the list emptied below that means an empty list,
  // which is a success. The other three rules must each produce exactly one OnFailed.
  const Case cases[] = {
      {"empty list", TReplyRule{}, false},
      {"HTTP 500", TReplyRule::HttpError(500), true},
      {"code 200", TReplyRule::AnswerCode(200), true},
      {"dropped", TReplyRule::DropConnection(), true},
  };
  TSMSBlackList client(demo_, window_);
  // Removes the account's only number, so a successful query in the "empty list" case answers with
  // no numbers.
  ASSERT_TRUE(Run(client, "13900000000", "delete").deleted);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.SetRule("DoAction", 410, c.rule);
    Heard h = Run(client, "", "query");
    EXPECT_EQ(h.failed, c.failed ? 1 : 0);
    // Each request ends in exactly one of the two outcomes: a list or a failure, never both.
    EXPECT_EQ(h.queried.has_value(), !c.failed);
    if (h.queried) {
      EXPECT_TRUE(h.queried->empty());
    }
    EXPECT_TRUE(client.Numbers().empty());
  }
}

TEST_F(BlackList, AnUnknownOperationRunsNothing) {
  TSMSBlackList client(demo_, window_);
  Heard h;
  client.SetOnFailed([&h] { ++h.failed; });
  // An unknown operation sends nothing to the provider and fires no callback, not even OnFailed.
  client.Start("13800000001", "purge");
  window_.RunUntil([] { return false; }, 200ms);
  EXPECT_FALSE(h.Any());
  EXPECT_TRUE(sim_.Calls().empty());
  // A callback that is not set is skipped: only OnFailed is set here.
  client.Start("13800000001", "add");
  ASSERT_TRUE(window_.RunUntil([this] { return sim_.Blacklist().size() == 2; }));
  // The extra 50 ms, then StopThread and RunPending, deliver anything still queued, so a stray
  // callback would show up in h.
  window_.RunUntil([] { return false; }, 50ms);
  client.StopThread();
  window_.RunPending();
  EXPECT_FALSE(h.Any());
  EXPECT_EQ(sim_.Blacklist(), List({"13900000000", "13800000001"}));
}

// A request waiting on the provider ends at once when the next one starts
// or the client stops, whatever the network time-outs: its answer never
// arrives.
TEST_F(BlackList, AWaitingRequestEndsAtOnceOnTheNextStartOrAStop) {
  struct Case {
    const char* what;
    std::function<void(TSMSBlackList&)> end;
    bool added;
  };
  const Case cases[] = {
      {"next start", [](TSMSBlackList& c) { c.Start("13800000009", "add"); }, true},
      {"stop", [](TSMSBlackList& c) { c.StopThread(); }, false},
  };
  T3GInfo login;
  login.LoginName = "demo";
  login.Password = "demo123";
  login.PID = "P1001";
  // No time-outs given, so the quick end checked below cannot come from a network time-out.
  const TSendEnv slow = MakeSendEnv(login, sim_.Settings());  // 120 s time-outs
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ClearCalls();
    // Times = 1 holds only the first query for 30 s; the add in the "next start" case is answered
    // normally.
    TReplyRule held = TReplyRule::Wait(30s);
    held.Times = 1;
    sim_.SetRule("DoAction", 410, held);
    Heard h;
    auto client = Client(h, slow);
    client->Start("", "query");
    // The query waits at the provider. Ended before it got there, it would
    // leave the held reply to the next request.
    ASSERT_TRUE(testing_support::PollUntil([&] { return !sim_.HeldCalls().empty(); }));
    const auto start = Clock::now();
    c.end(*client);
    // Ending the held request must take well under the 30 s hold.
    EXPECT_LT(Clock::now() - start, 1s);
    if (c.added) {
      ASSERT_TRUE(window_.RunUntil([&] { return h.added.has_value(); }));
    }
    // A 100 ms drain gives a late answer to the old query a chance to arrive, so its absence below
    // means something.
    window_.RunUntil([] { return false; }, 100ms);
    EXPECT_FALSE(h.queried.has_value());  // the old query's list never arrives
    EXPECT_EQ(h.failed, 0);
    EXPECT_TRUE(client->Numbers().empty());
    EXPECT_EQ(h.added.has_value(), c.added);
  }
}

// Commas, blanks and tabs separate items, and runs of separators give no empty items. Double
// quotes group a text that contains separators, and a doubled quote inside them stands for one
// quote.
TEST(SplitDelimitedText, CommasBlanksAndQuotes) {
  struct Case {
    const char* text;
    List items;
  };
  const Case cases[] = {
      {"13800000001,13800000002", {"13800000001", "13800000002"}},
      {"13800000001 13800000002", {"13800000001", "13800000002"}},
      {" a ,\tb,,c ", {"a", "b", "c"}},
      {R"("a,b",c)", {"a,b", "c"}},
      {R"("say ""hi""" x)", {R"(say "hi")", "x"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitDelimitedText(c.text), c.items) << c.text;
}

TEST(SetNumbers, AnEmptyTextLeavesTheList) {
  InlineDispatcher window;
  // An empty send environment is enough because SetNumbers only parses text and makes no request.
  TSMSBlackList client(MakeSendEnv({}, {}), window);
  client.SetNumbers("1,2 3");
  EXPECT_EQ(client.Numbers(), List({"1", "2", "3"}));
  // An empty text keeps the earlier list instead of clearing it.
  client.SetNumbers("");
  EXPECT_EQ(client.Numbers(), List({"1", "2", "3"}));
}

}  // namespace
}  // namespace quillon
