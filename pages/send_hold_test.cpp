/*
 * Tests the send hold by recording what it tells the window. Told builds hooks that log each view
 * lock and each navigation change as a string, and each test runs Begin, Refuse, Submit or Ended
 * on a TSendHold<Form> and then checks that log or the hold's state. The cases cover every way a
 * send can end, the held copy of the form that Submit hands on, a second Begin refused until the
 * first send ends, and hooks with no navigation. The last test checks that the hand-off guard
 * takes only one token while busy.
 */
#include "pages/send_hold.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillon {
namespace {

// What the window around a page was told, in order.
struct Told {
  std::vector<std::string> calls;
  // Passing false leaves SetNavigationEnabled unset, as for a window outside the main one, so only
  // view calls reach the log.
  TSendHoldHooks Hooks(bool with_navigation = true) {
    TSendHoldHooks h;
    h.LockView = [this](bool locked) { calls.push_back(locked ? "view locked" : "view free"); };
    if (with_navigation) {
      h.SetNavigationEnabled = [this](bool on) { calls.push_back(on ? "navigation on" : "navigation off"); };
    }
    return h;
  }
};

struct Form {
  std::string numbers;
};

// Each road a send takes through the hold, and what the window hears on
// it: the navigation always comes back, once, and only after the view.
TEST(SendHold, EveryRoadGivesTheWindowBack) {
  using Hold = TSendHold<Form>;
  struct Case {
    const char* what;
    std::function<void(Hold&)> road;
    std::vector<std::string> told;
  };
  // Every road runs after a successful Begin, so each expected list opens with the "view locked"
  // and "navigation off" that Begin logged.
  const Case cases[] = {
      {"a check refused", [](Hold& h) { h.Refuse(); },
       {"view locked", "navigation off", "view free", "navigation on"}},
      {"submitted, then the send ended",
       [](Hold& h) {
         h.Submit();
         h.Ended();
       },
       {"view locked", "navigation off", "view free", "navigation on"}},
      {"the engine refused the job before it started", [](Hold& h) { h.Ended(); },
       {"view locked", "navigation off", "view free", "navigation on"}},
      {"a late second refusal and a second end change nothing",
       [](Hold& h) {
         h.Refuse();
         h.Refuse();
         h.Ended();
       },
       {"view locked", "navigation off", "view free", "navigation on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Told told;
    Hold hold(told.Hooks());
    ASSERT_TRUE(hold.Begin({"13800000001"}));
    c.road(hold);
    EXPECT_EQ(told.calls, c.told);
    EXPECT_FALSE(hold.Busy());
  }
}

TEST(SendHold, TheSubmissionGetsWhatTheChecksRead) {
  Told told;
  TSendHold<Form> hold(told.Hooks());
  Form form{"13800000001\n13800000001"};
  ASSERT_TRUE(hold.Begin(form));
  // The hold must submit its own copy of the form, so this change to the page's copy must not show
  // up in Submit.
  form.numbers = "13900000000";  // the page's own copy changes meanwhile
  hold.Checked().numbers = "13800000001";  // a check narrows the held one
  EXPECT_TRUE(hold.Held());
  EXPECT_EQ(hold.Submit().numbers, "13800000001");
  EXPECT_TRUE(hold.Sending());
  EXPECT_FALSE(hold.Held());
}

TEST(SendHold, ASecondSendWaitsForTheFirstToEnd) {
  Told told;
  TSendHold<Form> hold(told.Hooks());
  ASSERT_TRUE(hold.Begin({"13800000001"}));
  EXPECT_FALSE(hold.Begin({"13900000000"}));
  hold.Submit();
  EXPECT_FALSE(hold.Begin({"13900000000"})) << "the first send still runs";
  hold.Ended();
  EXPECT_TRUE(hold.Begin({"13900000000"}));
  EXPECT_EQ(hold.Checked().numbers, "13900000000");
}

TEST(SendHold, AWindowOutsideTheMainWindowOnlyLocksItsView) {
  Told told;
  TSendHold<Form> hold(told.Hooks(false));
  ASSERT_TRUE(hold.Begin({"13800000001"}));
  hold.Submit();
  hold.Ended();
  // With no navigation hook, the log holds just the view's two calls and no navigation entry.
  EXPECT_EQ(told.calls, (std::vector<std::string>{"view locked", "view free"}));
}

TEST(HandOffGuard, HoldsOneTokenWhileBusy) {
  int taken = 0, given = 0;
  THandOffGuard guard([&]() -> THandOffHold {
    ++taken;
    // The deleter counts releases, so given shows how many tokens were handed back.
    return THandOffHold(new int(0), [&given](int* p) {
      delete p;
      ++given;
    });
  });
  // Two busy updates in a row must take the token only once, so taken stays at 1.
  guard.Update(true);
  guard.Update(true);
  EXPECT_EQ(taken, 1);
  EXPECT_TRUE(guard.Holding());
  guard.Update(false);
  EXPECT_EQ(given, 1);
  EXPECT_FALSE(guard.Holding());
  // A guard built with no taker never holds a token, even when it is told it is busy.
  THandOffGuard without;
  without.Update(true);
  EXPECT_FALSE(without.Holding());
}

}  // namespace
}  // namespace quillon
