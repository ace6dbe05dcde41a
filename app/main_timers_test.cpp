/*
 * Tests TMainTimers against Rig, a fake window. Rig's Services callbacks write each request as a
 * line in log, keep started timers in a map and answer queries from plain fields the tests set.
 * Most tests are table-driven: each case builds a fresh Rig and TMainTimers and drives messages,
 * timer ticks or balance answers. Each case then compares the log, the running timers, the
 * hand-off mode and whether the hand-off file in a temporary folder still exists. No threads run:
 * the balance and day-notice completions are stored, so a test calls them itself.
 */
#include "app/main_timers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A window and its services that write down what was asked of them.
struct Rig {
  // The fixed day that every IsDayDue check compares against; stored days in the cases are set
  // relative to it.
  std::string today = "2026-12-14";
  // ReadUserConfig answers a missing key with "0", which sorts before today and so is due.
  std::map<std::string, std::string> config;  // "section/key" -> value
  std::vector<std::string> log;
  // Holds exactly the timers started and not yet stopped, each with its interval.
  std::map<TMainTimer, std::chrono::milliseconds> running;
  std::string balance_text;
  bool navigation = true;
  bool held = false;  // a page's own work holds the hand-offs
  std::vector<bool> answers;  // the user's answers to the questions, in turn
  // Run during the next question and cleared first, so a test can raise a hand-off while the user
  // is being asked.
  std::function<void()> while_asking;
  bool rights = true;
  bool minimized = false;
  bool login_run = true;
  bool refreshing = false, sending = false, undealt = true;
  std::string mode;
  // Stored completions of the balance and notice threads; a test calls them to finish that work as
  // TMainTimers sees it.
  std::function<void(const TUserBalance&)> balance_done;
  std::function<void()> notice_done;
  // When false, the optional popup and list-clearing callbacks stay empty, so tests see how
  // TMainTimers copes without them.
  bool hooks = true;
  bool pages = true;  // the send pages take hand-offs
  // Folder of the hand-off file; left empty, the file name resolves against the working directory.
  std::filesystem::path dir;

  explicit Rig(const std::filesystem::path& folder = {}) : dir(folder) {}

  TMainTimers::Services Services() {
    TMainTimers::Services s;
    s.Today = [this] { return today; };
    s.ReadUserConfig = [this](std::string_view section, std::string_view key) {
      auto it = config.find(std::string(section) + "/" + std::string(key));
      return it == config.end() ? std::string("0") : it->second;
    };
    s.StartTimer = [this](TMainTimer t, std::chrono::milliseconds ms) { running[t] = ms; };
    s.StopTimer = [this](TMainTimer t) { running.erase(t); };
    s.SetBalanceText = [this](const std::string& text) { balance_text = text; };
    s.BalanceText = [this] { return balance_text; };
    s.ShowBalanceIcon = [this](bool good) { log.push_back(good ? "icon ok" : "icon warn"); };
    s.SetNavigationEnabled = [this](bool on) {
      navigation = on;
      log.push_back(on ? "nav on" : "nav off");
    };
    s.NavigationEnabled = [this] { return navigation; };
    s.HandOffsHeld = [this] { return held; };
    s.ShowContentLimits = [this] { log.push_back("limits"); };
    s.HasSendRights = [this] { return rights; };
    s.NoRightsText = [] { return std::string("no rights"); };
    s.StartBalanceThread = [this](std::function<void(const TUserBalance&)> done) {
      balance_done = std::move(done);
      log.push_back("balance thread");
    };
    s.StartDayNoticeThread = [this](std::function<void()> done) {
      notice_done = std::move(done);
      log.push_back("notice thread");
    };
    s.StartUpdateChecker = [this] { log.push_back("updater"); };
    s.StatusRefreshing = [this] { return refreshing; };
    s.StatusSending = [this] { return sending; };
    s.HasUndealtTasks = [this] { return undealt; };
    s.StartStatusQuery = [this] { log.push_back("status query"); };
    if (hooks) {
      s.ShowAssistant = [this] { log.push_back("assistant"); };
      s.ShowLowBalanceNotice = [this](const std::string& text) { log.push_back("low balance: " + text); };
      s.ShowDayNotice = [this] { log.push_back("day notice"); };
      s.ClearPersonalSendList = [this] { log.push_back("clear personal"); };
    }
    // Both send pages log and accept only while pages is true; otherwise they refuse without a log
    // line.
    s.HandOffToGroupSend = [this](const std::string& numbers, const std::string& content) {
      if (pages) log.push_back("group: " + numbers + "|" + content);
      return pages;
    };
    s.HandOffToPersonalSend = [this](const std::string& rows) {
      if (pages) log.push_back("personal: " + rows);
      return pages;
    };
    s.HandOffMode = [this] { return mode; };
    s.SetHandOffMode = [this](const std::string& m) { mode = m; };
    s.HandOffFile = dir / kHandOffFileName;
    s.Minimized = [this] { return minimized; };
    s.ShowMaximized = [this] { log.push_back("maximized"); };
    s.BringForward = [this](bool maximize) { log.push_back(maximize ? "forward maximized" : "forward"); };
    s.LoginRun = [this] { return login_run; };
    s.RequestClose = [this] { log.push_back("close"); };
    s.MsgBox = [this](const std::string& text) { log.push_back("msg: " + text); };
    // Logs the question, runs any pending while_asking action, then consumes the next queued
    // answer; an empty queue answers no.
    s.AskYesNo = [this](const std::string& text) {
      log.push_back("ask: " + text);
      // std::exchange clears the action before calling it, so a question asked from inside it does
      // not run it again.
      if (while_asking) std::exchange(while_asking, nullptr)();
      const bool yes = !answers.empty() && answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return yes;
    };
    return s;
  }
};

TUserBalance Balance(std::string text, std::string level) {
  TUserBalance b;
  b.NoticeText = std::move(text);
  b.NoticeLevel = std::move(level);
  return b;
}

// "01" reads as 1, blanks and stray characters fall back to 2, and 3 is kept as 3.
TEST(MainTimersTest, BalanceLevelReadsNumbersAndTakesAnythingElseAsWarning) {
  struct Case {
    const char* text;
    int level;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"01", 1}, {"", 2}, {"abc", 2}, {"1a", 2}, {" 1", 2}, {"3", 3}};
  for (const Case& c : cases) EXPECT_EQ(BalanceLevel(c.text), c.level) << '"' << c.text << '"';
}

TEST(MainTimersTest, NumbersFromTheAddInBecomeLines) {
  EXPECT_EQ(NumbersToLines("138,139"), "138\n139");
  EXPECT_EQ(NumbersToLines("138\r\n139,,140"), "138\r\n139\n\n140");
  EXPECT_EQ(NumbersToLines(""), "");
}

// A missing key or an empty value is due, as is a day before today; today or a later day is not.
TEST(MainTimersTest, IsDayDueComparesTheStoredDayWithToday) {
  struct Case {
    const char* stored;  // nullptr: the key is missing
    bool due;
  } cases[] = {
      {"", true}, {nullptr, true}, {"2026-12-13", true}, {"2026-12-14", false}, {"2026-12-15", false},
  };
  for (const Case& c : cases) {
    Rig rig;
    if (c.stored) rig.config["BalanceNotice/Notice"] = c.stored;
    TMainTimers timers(rig.Services());
    EXPECT_EQ(timers.IsDayDue("BalanceNotice", "Notice"), c.due) << (c.stored ? c.stored : "(missing)");
  }
}

// Navigation starts off so the test can see OnTimer1 turn it on. The assistant shows only when its
// stored day is before today. Without send rights, no balance thread starts and the caption gets
// the no-rights text.
TEST(MainTimersTest, Timer1FiresOnceAndAsksForTheBalance) {
  struct Case {
    bool rights;
    const char* assistant_day;
    std::vector<std::string> log;
    const char* text;
  } cases[] = {
      {true, "0", {"assistant", "nav on", "limits", "balance thread"}, kBalanceAsking},
      {true, "2026-12-14", {"nav on", "limits", "balance thread"}, kBalanceAsking},
      {false, "2026-12-14", {"nav on", "limits"}, "no rights"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.rights = c.rights;
    rig.navigation = false;
    rig.config["3GAssistant/Assistant"] = c.assistant_day;
    // Only Timer1 gets an interval here; the notify and status intervals keep their defaults.
    TMainTimers timers(rig.Services(), {std::chrono::milliseconds(5), {}, {}});
    timers.WindowShown();
    EXPECT_EQ(rig.running.at(TMainTimer::kTimer1), std::chrono::milliseconds(5));
    timers.OnTimer1();
    EXPECT_FALSE(rig.running.contains(TMainTimer::kTimer1));
    EXPECT_EQ(rig.log, c.log);
    EXPECT_EQ(rig.balance_text, c.text);
    EXPECT_TRUE(rig.navigation);
  }
}

// Each case feeds one or more balance answers, then checks the log and the final caption. The
// notify and status timers must run with the default intervals of 6000 and 120000 ms, started by
// the first answer.
TEST(MainTimersTest, BalanceMessagesInSequence) {
  struct Step {
    const char* text;
    const char* level;
  };
  struct Case {
    const char* name;
    const char* balance_notice_day;
    std::vector<Step> steps;
    std::vector<std::string> log;
    const char* shown;
  } cases[] = {
      {"good", "0", {{"余额 100 条", "0"}}, {"icon ok", "assistant", "updater"}, "余额 100 条"},
      {"warning", "0", {{"未开通", "2"}}, {"icon warn", "assistant", "updater"}, "未开通"},
      {"not a number reads as warning", "0", {{"x", "?"}}, {"icon warn", "assistant", "updater"}, "x"},
      {"empty text keeps the caption", "0", {{"", "0"}}, {"icon ok", "assistant", "updater"}, "before"},
      {"low: the popup gets the trimmed caption, the icon stays",
       "2026-12-13",
       {{" 余额不足 ", "1"}},
       {"low balance: 余额不足", "assistant", "updater"},
       " 余额不足 "},
      {"low twice: one popup per run though not silenced",
       "",
       {{"低", "1"}, {"低", "1"}},
       {"low balance: 低", "assistant", "updater", "updater"},
       "低"},
      {"low silenced for today", "2026-12-14", {{"低", "1"}}, {"assistant", "updater"}, "低"},
      {"a second message shows text and icon only",
       "0",
       {{"a", "0"}, {"b", "2"}},
       {"icon ok", "assistant", "updater", "icon warn", "updater"},
       "b"},
  };
  // In "low twice" the day is due both times, yet the latch allows one popup. In "a second
  // message" the second answer adds only the icon and the updater, because the first-balance work
  // has already run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.balance_text = "before";
    rig.config["BalanceNotice/Notice"] = c.balance_notice_day;
    TMainTimers timers(rig.Services());
    for (const Step& step : c.steps) timers.OnBalance(Balance(step.text, step.level));
    EXPECT_EQ(rig.log, c.log);
    EXPECT_EQ(rig.balance_text, c.shown);
    EXPECT_EQ(rig.running.at(TMainTimer::kTimerNotify), std::chrono::milliseconds(6000));
    EXPECT_EQ(rig.running.at(TMainTimer::kTimerSMSStatus), std::chrono::milliseconds(120000));
  }
}

// With no popup callback, OnBalance still sets the latch, so a later low answer in the same run
// shows nothing.
TEST(MainTimersTest, LowBalanceLatchIsSetWithoutThePopupWindow) {
  Rig rig;
  rig.hooks = false;
  TMainTimers timers(rig.Services());
  timers.OnBalance(Balance("低", "1"));
  EXPECT_TRUE(timers.LowBalanceShown());
}

// The callback handed to the balance thread leads into OnBalance: the caption changes and the
// first-balance count becomes 1.
TEST(MainTimersTest, BalanceThreadAnswerReachesTheBalanceHandler) {
  Rig rig;
  TMainTimers timers(rig.Services());
  timers.RefreshBalance();
  ASSERT_TRUE(rig.balance_done);
  rig.balance_done(Balance("余额 5 条", "0"));
  EXPECT_EQ(rig.balance_text, "余额 5 条");
  EXPECT_EQ(timers.FirstBalanceCount(), 1);
}

// One balance answer runs first so the notify timer is running. The day notice appears only once
// the notice thread completes, and only when the stored day is before today.
TEST(MainTimersTest, TimerNotifyShowsTheDayNoticeOnlyWhenDue) {
  for (const char* day : {"2026-12-13", "2026-12-14"}) {
    Rig rig;
    rig.config["3GNotice/Notice"] = day;
    TMainTimers timers(rig.Services());
    timers.OnBalance(Balance("", "0"));
    rig.log.clear();
    timers.OnTimerNotify();
    EXPECT_FALSE(rig.running.contains(TMainTimer::kTimerNotify));
    ASSERT_TRUE(rig.notice_done);
    rig.notice_done();
    if (std::string(day) == "2026-12-13") EXPECT_THAT(rig.log, ElementsAre("notice thread", "day notice"));
    else EXPECT_THAT(rig.log, ElementsAre("notice thread"));
  }
}

// Any one of refreshing, sending or no undealt tasks is enough to skip the query.
TEST(MainTimersTest, StatusTimerQueriesOnlyAnIdleObjectWithOpenTasks) {
  struct Case {
    bool refreshing, sending, undealt, query;
  } cases[] = {
      {false, false, true, true},
      {true, false, true, false},
      {false, true, true, false},
      {false, false, false, false},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.refreshing = c.refreshing;
    rig.sending = c.sending;
    rig.undealt = c.undealt;
    TMainTimers timers(rig.Services());
    timers.OnTimerSMSStatus();
    EXPECT_EQ(rig.log == std::vector<std::string>{"status query"}, c.query)
        << c.refreshing << c.sending << c.undealt;
  }
}

// After one balance answer all three timers have been started; closing must leave none running.
TEST(MainTimersTest, CloseStopsTheTimers) {
  Rig rig;
  TMainTimers timers(rig.Services());
  timers.OnBalance(Balance("", "0"));
  timers.WindowClosed();
  EXPECT_THAT(rig.running, IsEmpty());
}

// The hand-off, by message and by command line.
TEST(MainTimersTest, HandOff) {
  enum class Input { kText, kMissing, kUnreadable };
  struct Case {
    const char* name;
    Input file;
    bool navigation;
    const char* mode;  // the command line's hand-off mode
    // A message 1424 with this LParam, or -1 for the first balance message.
    int lparam;
    std::vector<std::string> log;
    bool file_left;
    const char* mode_after;
    bool pages = true;  // the page the hand-off is for exists
  } cases[] = {
      {"group send", Input::kText, true, "", 0, {"group: 138,139|", "forward"}, false, ""},
      {"personal send", Input::kText, true, "", 1, {"personal: 138,139", "forward"}, false, "ExcelPer"},
      {"waits while a send runs", Input::kText, false, "", 0, {"forward"}, true, ""},
      {"no page for the personal send", Input::kText, true, "Other", 1,
       {std::string("msg: ") + kHandOffNoPage, "forward"}, true, "Other", false},
      {"no page for the group send", Input::kText, true, "", 0, {std::string("msg: ") + kHandOffNoPage, "forward"},
       true, "", false},
      {"missing file", Input::kMissing, true, "", 0, {std::string("msg: ") + kHandOffLoadFailed, "forward"}, false,
       ""},
      {"read error still deletes", Input::kUnreadable, true, "", 0, {}, false, ""},
      {"command line ExcelSend", Input::kText, true, "ExcelSend", -1,
       {"icon ok", "assistant", "clear personal", "group: 138,139|", "updater"}, false, "ExcelSend"},
      {"command line ExcelPer", Input::kText, true, "ExcelPer", -1,
       {"icon ok", "assistant", "personal: 138,139", "updater"}, false, "ExcelPer"},
      {"command line, missing file", Input::kMissing, true, "ExcelPer", -1,
       {"icon ok", "assistant", std::string("msg: ") + kHandOffLoadFailed, "updater"}, false, "ExcelPer"},
      {"command line, no page", Input::kText, true, "ExcelPer", -1,
       {"icon ok", "assistant", std::string("msg: ") + kHandOffNoPage, "updater"}, true, "ExcelPer", false},
      {"command line, another mode", Input::kText, true, "Other", -1, {"icon ok", "assistant", "updater"}, true,
       "Other"},
      {"no command line", Input::kText, true, "", -1, {"icon ok", "assistant", "updater"}, true, ""},
  };
  // In each case the file (when written) holds one line with spaces and blank lines around it,
  // which the reader trims away. A directory in place of the file makes the read throw: the error
  // is logged, the directory is removed and nothing is brought forward. "Other" as the
  // command-line mode starts nothing and leaves the file, while a refused personal add-in hand-off
  // puts "Other" back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TempDir dir;
    Rig rig(dir.path());
    rig.navigation = c.navigation;
    rig.mode = c.mode;
    rig.pages = c.pages;
    const auto file = dir.path() / kHandOffFileName;
    if (c.file == Input::kText) {
      ASSERT_TRUE(platform::WriteFileBytes(file, "\r\n 138,139 \r\n"));
    }
    if (c.file == Input::kUnreadable) std::filesystem::create_directory(file);  // exists, cannot be read
    TMainTimers timers(rig.Services());
    // A negative lparam takes the first-balance path, which is where the command-line hand-off
    // runs.
    if (c.lparam < 0) timers.OnBalance(Balance("", "0"));
    else timers.OnMessage(kMsgExcelHandOff, 0, c.lparam);
    EXPECT_EQ(rig.log, c.log);
    // The file survives only where no page took the text, or where nothing read it.
    EXPECT_EQ(std::filesystem::exists(file), c.file_left);
    EXPECT_EQ(rig.mode, c.mode_after);
  }
}

// Every hand-off (the add-in's, a notice's, the command line's) waits
// while a send is checked or runs, and lands once the navigation is on
// again, in the order they came; of those that read the hand-off file, the
// one that came last lands, with the file as the add-in last wrote it.
TEST(MainTimersTest, HandOffsWaitForTheNavigationAndLandInTheirOrder) {
  // A given hand-off never touches the file, so in that case the file is left.
  const THandOff notice{THandOff::TSource::kGiven, false, "137", "生日快乐"};
  struct Case {
    const char* what;
    std::function<void(TMainTimers&, Rig&, const std::filesystem::path& file)> come;
    std::vector<std::string> waiting_log;  // while the navigation is off
    std::vector<std::string> landed_log;   // once it is on
    bool file_left;
  };
  // With two add-in messages, the second replaces the first in the queue and reads the rewritten
  // file. With a notice in between, the notice keeps its place ahead of the surviving add-in
  // hand-off, which lands as a group send of the original file.
  const Case cases[] = {
      {"two add-in messages",
       [](TMainTimers& t, Rig&, const std::filesystem::path& file) {
         t.OnMessage(kMsgExcelHandOff, 0, 0);
         ASSERT_TRUE(platform::WriteFileBytes(file, "139,140"));  // the add-in's next selection
         t.OnMessage(kMsgExcelHandOff, 0, 1);
       },
       {"forward", "forward"},
       {"personal: 139,140", "forward"},
       false},
      {"a notice", [&](TMainTimers& t, Rig&, const std::filesystem::path&) { t.HandOff(notice); }, {},
       {"group: 137|生日快乐"}, true},
      {"the command line's, at the first balance",
       [](TMainTimers& t, Rig& rig, const std::filesystem::path&) {
         rig.mode = "ExcelSend";
         t.OnBalance(Balance("", "0"));
       },
       {"icon ok", "assistant", "updater"},
       {"clear personal", "group: 138|"},
       false},
      {"a notice between two add-in messages",
       [&](TMainTimers& t, Rig&, const std::filesystem::path&) {
         t.OnMessage(kMsgExcelHandOff, 0, 1);
         t.HandOff(notice);
         t.OnMessage(kMsgExcelHandOff, 0, 0);
       },
       {"forward", "forward"},
       {"group: 137|生日快乐", "group: 138|", "forward"},
       false},
  };
  // A send holds the navigation, or the page's own work (a group's numbers
  // being added, a preview being checked) holds the hand-offs: both wait.
  for (const bool by_navigation : {true, false})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(by_navigation ? "a send holds the navigation" : "a page's work holds the hand-offs");
    platform::TempDir dir;
    Rig rig(dir.path());
    const auto file = dir.path() / kHandOffFileName;
    ASSERT_TRUE(platform::WriteFileBytes(file, "138"));
    TMainTimers timers(rig.Services());
    (by_navigation ? rig.navigation : rig.held) = !by_navigation;
    c.come(timers, rig, file);
    timers.NavigationEnabled();  // still held: nothing yet
    EXPECT_EQ(rig.log, c.waiting_log);
    // Every case leaves something waiting, and no file hand-off has deleted the file yet.
    EXPECT_TRUE(timers.HandOffWaiting());
    EXPECT_TRUE(std::filesystem::exists(file));

    rig.log.clear();
    // Clearing both holds lands everything in arrival order, with the file hand-offs reduced to
    // the newest.
    rig.navigation = true;
    rig.held = false;
    timers.NavigationEnabled();
    EXPECT_EQ(rig.log, c.landed_log);
    EXPECT_FALSE(timers.HandOffWaiting());
    EXPECT_EQ(std::filesystem::exists(file), c.file_left);
    timers.NavigationEnabled();  // each lands once
    EXPECT_EQ(rig.log, c.landed_log);
  }
}

// Numbers handed to the group-send page when the switch to it is refused
// are never dropped without a word: the user keeps them (they land at the
// next chance, ahead of what came after them) or lets them go.
TEST(MainTimersTest, NumbersNoPageTookAreKeptOrLetGoByTheUser) {
  // The notice carries two numbers, so its question names 2; the book carries one, so a question
  // about it names 1.
  const THandOff notice{THandOff::TSource::kGiven, false, "137,138", "生日快乐"};
  const THandOff book{THandOff::TSource::kGiven, false, "139", ""};
  const std::string ask2 = "ask: " + HandOffKeepQuestion(2);
  const std::string ask1 = "ask: " + HandOffKeepQuestion(1);
  struct Case {
    const char* what;
    std::vector<bool> answers;
    bool kept;                        // after the first refusal
    bool page_back;                   // when the next hand-off comes
    std::vector<std::string> next;    // what that brings
  };
  const Case cases[] = {
      {"kept: lands ahead of the next hand-off", {true}, true, true, {"group: 137,138|生日快乐", "group: 139|"}},
      {"let go", {false}, false, true, {"group: 139|"}},
      {"kept, then let go when still refused", {true, false, false}, true, false, {ask2, ask1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.pages = false;
    rig.answers = c.answers;
    TMainTimers timers(rig.Services());
    // The group page refuses, so the user is asked once, and the notice stays queued only on a
    // yes.
    timers.HandOff(notice);
    EXPECT_EQ(rig.log, std::vector<std::string>{ask2});
    EXPECT_EQ(timers.HandOffWaiting(), c.kept);
    rig.log.clear();
    rig.pages = c.page_back;
    // This hand-off drains the queue. A kept notice lands first, or, while the page still refuses,
    // is asked about again before the book is.
    timers.HandOff(book);
    EXPECT_EQ(rig.log, c.next);
    EXPECT_FALSE(timers.HandOffWaiting());
  }
}

// A hand-off that comes while the user is asked about an earlier one waits
// for the answer, and then lands behind it.
TEST(MainTimersTest, AHandOffDuringTheQuestionWaitsForTheAnswer) {
  Rig rig;
  rig.pages = false;
  rig.answers = {true};
  TMainTimers timers(rig.Services());
  // The nested HandOff runs while landing_ is set, so it only queues. The yes then puts the first
  // hand-off back at the front, ahead of the nested one.
  rig.while_asking = [&] { timers.HandOff({THandOff::TSource::kGiven, false, "139", ""}); };
  timers.HandOff({THandOff::TSource::kGiven, false, "137", "生日快乐"});
  EXPECT_EQ(rig.log, (std::vector<std::string>{"ask: " + HandOffKeepQuestion(1)}));
  rig.log.clear();
  rig.pages = true;
  timers.NavigationEnabled();
  EXPECT_EQ(rig.log, (std::vector<std::string>{"group: 137|生日快乐", "group: 139|"}));
}

// The add-in message lands first and sets start_mode_done_. The first balance answer therefore
// skips the ExcelPer command-line hand-off, and the file is read once.
TEST(MainTimersTest, MessageHandOffBeforeTheFirstBalanceEndsTheCommandLineHandOff) {
  platform::TempDir dir;
  Rig rig(dir.path());
  rig.mode = "ExcelPer";
  ASSERT_TRUE(platform::WriteFileBytes(dir.path() / kHandOffFileName, "a,b"));
  TMainTimers timers(rig.Services());
  timers.OnMessage(kMsgExcelHandOff, 0, 1);
  timers.OnBalance(Balance("", "0"));
  EXPECT_THAT(rig.log, ElementsAre("personal: a,b", "forward", "icon ok", "assistant", "updater"));
}

// Restore maximizes only a minimized window, and a close with lparam 1 is dropped while the login
// runs. kMsgUnused and unknown messages log nothing.
TEST(MainTimersTest, WindowMessages) {
  struct Case {
    std::uint32_t message;
    std::int64_t lparam;
    bool minimized, login_run;
    std::vector<std::string> log;
  } cases[] = {
      {kMsgRestore, 0, true, true, {"maximized"}},
      {kMsgRestore, 0, false, true, {}},
      {kMsgClose, 1, false, true, {}},
      {kMsgClose, 1, false, false, {"close"}},
      {kMsgClose, 0, false, true, {"close"}},
      {kMsgUnused, 0, true, false, {}},
      {9999, 1, true, false, {}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.minimized = c.minimized;
    rig.login_run = c.login_run;
    TMainTimers timers(rig.Services());
    timers.OnMessage(c.message, 0, c.lparam);
    EXPECT_EQ(rig.log, c.log) << c.message << " " << c.lparam;
  }
}

// Both files must land as the same personal text. The GBK file is made through std::system with
// printf and iconv, so this test needs a shell that has them.
TEST(MainTimersTest, HandOffFileInGbkReadsAsItsUtf8Twin) {
  // The add-in writes the file in the system's code page, GBK.
  for (const bool gbk : {true, false}) {
    platform::TempDir dir;
    Rig rig(dir.path());
    const auto file = dir.path() / kHandOffFileName;
    if (gbk) {
      const std::string command = "printf '张三' | iconv -f UTF-8 -t GBK > '" + file.string() + "'";
      ASSERT_EQ(std::system(command.c_str()), 0);
      // The byte check confirms the file holds the converted bytes before the hand-off reads it.
      ASSERT_EQ(platform::ReadFileBytes(file), std::string("\xD5\xC5\xC8\xFD"));
    } else {
      ASSERT_TRUE(platform::WriteFileBytes(file, "张三"));
    }
    TMainTimers timers(rig.Services());
    timers.OnMessage(kMsgExcelHandOff, 0, 1);
    EXPECT_THAT(rig.log, ElementsAre("personal: 张三", "forward"));
  }
}

}  // namespace
}  // namespace quillon
