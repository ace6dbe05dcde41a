// The birthday page's controller without a display: the search on a small
// customer database, the greetings, their send dates, the word
// replacement, the agent's entries and failure messages, and the checks
// before a send with faked provider answers.
#include "pages/cust_birth_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "core/ui/dispatcher.h"
#include "send_test_support.h"

namespace quillon {
namespace {

using std::chrono::year_month_day;
using namespace std::chrono;

// Builds a std::chrono date from plain numbers so that the cases read as D(2027, 1, 5);
// year_month_day does not check it, so any validation is left to the controller under test.
year_month_day D(int y, unsigned m, unsigned d) { return year_month_day{year{y}, month{m}, day{d}}; }

// What the page showed.
class RecordingView : public TCustBirthView {
 public:
  // Each setter that a test reads keeps the last value it got, or appends it for statuses and send
  // lines; setters no test reads are left empty.
  void SetGroups(const std::vector<std::string>& items) override { groups = items; }
  // Counts every row reset rather than keeping the rows, because the rows themselves are read from
  // the controller.
  void RowsReset() override { ++resets; }
  void TicksChanged() override {}
  void SetSelectInfo(const std::string& text) override { select_info = text; }
  void SetSelectAll(bool on) override { select_all = on; }
  void SetDates(year_month_day b, year_month_day e) override {
    begin = b;
    end = e;
  }
  void FocusQuery() override {}
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void SetContent(const std::string& text) override { content = text; }
  // Keeps the selection as given, so a call with std::nullopt also overwrites an earlier
  // selection.
  void FocusContent(std::optional<TWordSelection> s) override { selection = s; }
  void SetMarks(const std::vector<std::string>&) override {}
  void PreviewChanged(const std::string& c) override { caption = c; }
  void ShowPreviewTab() override {}
  void ShowReplacePanel(const std::string& w) override { words = w; }
  void ShowSendTab() override {}
  void AddSendInfo(const std::string& line) override { send_info.push_back(line); }
  // Empties the recorded lines, so send_info holds only what was added since the page last cleared
  // it.
  void ClearSendInfo() override { send_info.clear(); }
  void SetProgress(long long, long long) override {}
  void SetSendControlsEnabled(bool on) override { controls = on; }
  void SetBusy(bool b) override { busy = b; }
  void SetFormLocked(bool on) override { locked = on; }

  std::vector<std::string> groups, statuses, send_info;
  int resets = 0;
  std::string select_info, content, caption, words;
  // select_all and controls start true and busy and locked start false, so a test sees a change
  // only when the page sets the opposite value.
  bool select_all = true, controls = true, busy = false, locked = false;
  year_month_day begin{}, end{};
  std::optional<TWordSelection> selection;
};

// Holds the provider's answer to one check, by its name, until the test
// lets it go: the page's checks stand still there while the user acts.
class HeldAnswer {
 public:
  // An empty name holds nothing.
  void Hold(std::string name) {
    // Resets reached_ and open_ with the new name, so neither the flag nor the release from an
    // earlier case carries over; call it before the check starts.
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
    reached_ = open_ = false;
  }
  // On the check's worker; a stop request (the page going) lets it go too.
  void Pass(const std::string& name, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // A check under any other name passes straight through, so only the one named check stands
    // still.
    if (name != name_) return;
    // Set under the lock before waiting, so Reached() on the test thread sees true only once the
    // worker is about to park.
    reached_ = true;
    // The stop_token overload of condition_variable_any wakes on Open() or on a stop request, and
    // rechecks open_ under the lock, so an Open() that came first is not lost.
    cv_.wait(lock, stop, [this] { return open_; });
  }
  bool Reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      // The flag stays set until the next Hold(), so a second pass under the same name returns at
      // once instead of waiting again.
      open_ = true;
    }
    // Notifies after the lock is released, so the woken worker can take the mutex right away.
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  // std::condition_variable has no wait that takes a stop_token, which is why the _any variant is
  // used here.
  std::condition_variable_any cv_;
  std::string name_;
  bool reached_ = false, open_ = false;
};

// Seven customers: birthdays on 12-25, 01-05, 02-29 and 05-06; two groups
// share the name "VIP"; one name holds an apostrophe; one customer has no
// group; one birthday is not written as an ISO date; one number is none.
class CustBirthFixture : public ::testing::Test {
 protected:
  // folder_ is declared before db_, so the folder exists before this initializer opens the
  // database in it.
  CustBirthFixture() : db_(folder_.Open()) {
    // Ids 1 and 3 share the name VIP, so a search by group name must take both; Parent_id 0 puts
    // every group at the top level.
    for (auto [id, name] : std::vector<std::pair<int, std::string>>{{1, "VIP"}, {2, "O'Brien's"}, {3, "VIP"}}) {
      db_.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (?, 0, ?)", {id, name});
    }
    struct C {
      int group;
      const char *name, *number, *birth;
    };
    // Group 99 has no row in t_PhoneListGroup. 格式's birthday is day first, and 坏号's number has
    // seven digits.
    for (const C& c : {C{1, "张三", "13800000001", "1980-12-25"}, C{2, "李四", "13800000002", "1990-01-05"},
                       C{3, "王五", "13800000003", "2000-02-29"}, C{2, "赵六", "13800000004", "1980-05-06"},
                       C{99, "无组", "13800000005", "1985-12-25"}, C{1, "格式", "13800000006", "25/12/1980"},
                       C{1, "坏号", "1380000", "1970-12-25"}}) {
      db_.Execute("insert into t_PhoneList (GroupID, Cust_name, PhoneNum, Cust_Birth, Cust_Comp) values (?, ?, ?, ?, ?)",
                  {c.group, c.name, c.number, c.birth, "华彩公司"});
    }
    // A non-zero SMSService lets sends go ahead; one test sets it to 0 to get kServiceStoppedText.
    // CharLimit is stored as text.
    login_.SMSService = 1;
    settings_.CharLimit = "70";
    // Holding the submission from the start parks every agent the page creates in BindService, so
    // its task can be read.
    submission_.Hold("submission");
  }

  // Every lambda captures this and reads the fixture's fields when it is called, so a test may
  // change blacklist_, batched_, ping_ or now_ after Make(). Each check records its input and then
  // passes held_ under its own name.
  TCustBirthController::Services Services() {
    TCustBirthController::Services s;
    s.Login = [this] { return login_; };
    s.Settings = [this] { return settings_; };
    s.Clock = [this] { return now_; };
    s.Db = [this] { return &db_; };
    // Gives the worker thread its own connection on the same folder; one test replaces it with a
    // throwing lambda.
    s.OpenWorkerDb = [this] { return folder_.Open(); };
    s.CheckBlacklist = [this](std::stop_token stop, const std::vector<std::string>& numbers) {
      checked_numbers_ = numbers;
      held_.Pass("blacklist", stop);
      return blacklist_;
    };
    s.CheckContent = [this](std::stop_token stop, const std::string& text) {
      checked_contents_.push_back(text);
      held_.Pass("content", stop);
      // The single content check always answers clean; tests only read what it was given.
      return TContentCheck{true, "内容检测未发现问题!", ""};
    };
    s.CheckContentBatched = [this](std::stop_token stop, const std::vector<std::string>& texts) {
      batched_texts_ = texts;
      held_.Pass("batched", stop);
      return batched_;
    };
    s.CheckBalance = [this](std::stop_token stop, std::int64_t count) {
      balance_counts_.push_back(count);
      held_.Pass("balance", stop);
      return TBalanceCheck{true, ""};
    };
    s.Ping = [this](std::stop_token stop) {
      held_.Pass("ping", stop);
      // ping_ starts false, so any send that reaches the liveness test fails with kPingFailedText
      // unless the test sets it to true.
      return ping_;
    };
    s.NewAgent = [this] {
      // An agent whose submission waits until it is stopped: its job
      // stays as the page gave it.
      T3GInfo login;
      login.UserDir = folder_.dir();
      login.Module2Account = "sms-account";
      TSendEnv env = MakeSendEnv(login, settings_);
      env.BindService = [this](std::stop_token stop) -> std::unique_ptr<SMSWSSoap> {
        submission_.Pass("submission", stop);
        // Throws only after the stop request frees the wait, so the agent never gets a service
        // object and its task keeps its entries.
        throw std::runtime_error("stopped");
      };
      return std::make_unique<TSMSAppagent>(env, window_);
    };
    // Builds the list path from the user folder, an "sms/" subfolder, the given name and ".lst".
    s.SendListPath = [this](const std::string& name) { return folder_.dir() + "sms/" + name + ".lst"; };
    s.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    // Records every box and answers 1 to each one. For the send confirmation, which starts with
    // 一共提交, it runs at_confirmation_ while the box is still up, so a test can act during the
    // question.
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      if (text.starts_with("一共提交") && at_confirmation_) at_confirmation_();
      return 1;
    };
    return s;
  }
  // Start() runs the opening search, and Drain waits for it, so the rows show today's birthdays
  // when the controller is returned.
  std::unique_ptr<TCustBirthController> Make() {
    auto c = std::make_unique<TCustBirthController>(Services(), window_, view_);
    c->Start();
    Drain(*c);
    return c;
  }
  void SetToday(int y, int m, int d) { now_ = {y, m, d, 9, 30, 0}; }
  // Sorting lets a case list the names it expects without depending on the order the rows come in.
  static std::vector<std::string> Names(const std::vector<TBirthRow>& rows) {
    std::vector<std::string> names;
    for (const TBirthRow& r : rows) names.push_back(r.CustName);
    std::sort(names.begin(), names.end());
    return names;
  }
  void Drain(TCustBirthController& c) {
    // RunUntil turns the window's queue until the controller stops checking, so the worker's
    // answer is delivered on this thread.
    ASSERT_TRUE(window_.RunUntil([&] { return !c.Checking(); }));
  }
  // Returns rows.size() when no row has that name, because find_if then gives end().
  static std::size_t RowOf(const TCustBirthController& c, const std::string& name) {
    const auto& rows = c.Rows();
    return static_cast<std::size_t>(
        std::find_if(rows.begin(), rows.end(), [&](const TBirthRow& r) { return r.CustName == name; }) - rows.begin());
  }
  // Keeps the grid's row order, unlike Names, so a comparison also checks the order of the rows.
  static std::vector<std::string> TickedNames(const TCustBirthController& c) {
    std::vector<std::string> names;
    for (const TBirthRow& r : c.Rows()) {
      if (r.IsChk) names.push_back(r.CustName);
    }
    return names;
  }
  // Four customers found from 20 December to 1 March (one without a
  // mobile number); 张三 and 李四 ticked, their greeting and signature typed.
  std::unique_ptr<TCustBirthController> Ready() {
    // Today is 20 December 2026, so the range is allowed: it starts today and spans 71 days. It
    // finds 坏号, 张三, 李四 and 王五 (02-29 falls on 28 February 2027).
    now_ = {2026, 12, 20, 9, 0, 0};
    auto c = Make();
    c->Query(D(2026, 12, 20), D(2027, 3, 1), kBirthAllGroups);
    Drain(*c);
    EXPECT_EQ(c->Rows().size(), 4u);
    c->SetTicked(RowOf(*c, "张三"), true);
    c->SetTicked(RowOf(*c, "李四"), true);
    // The label is filled for each row when the preview is built; the text kept on the page stays
    // as typed.
    c->SetContent("{客户名称}生日快乐");
    c->SetMark("华彩");
    return c;
  }

  testing::UserFolder folder_;
  db::Connection db_;
  QueueDispatcher window_;
  RecordingView view_;
  T3GInfo login_;
  TServerSettings settings_;
  // By default today is 25 December 2026. That gives the opening range 2026-12-25 to 2027-06-23: 6
  // days left in December, then 31+28+31+30+31 more, then 23 in June, 180 days in all.
  TLocalTime now_{2026, 12, 25, 9, 30, 0};
  // The blacklist and batched answers start clean, so a test sets only the check it wants refused.
  TBlacklistCheck blacklist_{true, "黑名单检查未发现问题！", ""};
  TBatchedContentCheck batched_{true, "内容检测未发现问题!", ""};
  bool ping_ = false;
  bool navigation_ = true;
  HeldAnswer held_;
  HeldAnswer submission_;  // holds every submission
  // Left empty unless a case changes the form during the send confirmation.
  std::function<void()> at_confirmation_;
  std::vector<std::string> checked_numbers_, checked_contents_, batched_texts_, boxes_;
  std::vector<std::int64_t> balance_counts_;
};

TEST_F(CustBirthFixture, SearchesBirthdaysInTheRange) {
  struct Case {
    const char* what;
    TLocalTime today;
    std::optional<year_month_day> begin, end;
    std::string group;
    std::vector<std::string> found;  // sorted
    std::string refusal;
  };
  // Today must be on or before the range's beginning, so each case sets the date the page believes
  // it is.
  const TLocalTime dec20{2026, 12, 20}, apr1{2026, 4, 1};
  const TLocalTime dec25{2026, 12, 25};
  const std::vector<Case> cases = {
      // No dates: what the page shows when it opens. Neither the customer
      // without a group nor the birthday written as no date is found.
      {"today's birthdays", dec25, std::nullopt, std::nullopt, "", {"坏号", "张三"}, ""},
      {"inside the year", apr1, D(2026, 4, 1), D(2026, 9, 1), "", {"赵六"}, ""},
      {"across the new year", dec20, D(2026, 12, 20), D(2027, 1, 10), "", {"坏号", "张三", "李四"}, ""},
      {"29 February on 28 February of 2027", dec20, D(2026, 12, 20), D(2027, 2, 28), "", {"坏号", "张三", "李四", "王五"}, ""},
      {"one day", dec20, D(2027, 1, 5), D(2027, 1, 5), "", {"李四"}, ""},
      {"both groups named VIP", dec20, D(2026, 12, 20), D(2027, 3, 1), "VIP", {"坏号", "张三", "王五"}, ""},
      {"a name with an apostrophe", dec20, D(2026, 12, 20), D(2027, 3, 1), "O'Brien's", {"李四"}, ""},
      {"more than 180 days", apr1, D(2026, 4, 1), D(2026, 12, 1), "", {}, kBirthSpanText},
      {"a beginning before today", dec20, D(2026, 12, 19), D(2027, 1, 10), "", {}, kBirthBeginPastText},
      {"a beginning after the end", dec20, D(2027, 1, 10), D(2026, 12, 30), "", {}, kBirthEndBeforeBeginText},
      {"no dates searched", dec20, std::nullopt, D(2027, 1, 10), "", {}, kBirthChooseDateText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    now_ = c.today;
    auto controller = Make();
    // Cleared after Make() so that anything the opening search showed is not counted against the
    // case.
    boxes_.clear();
    // With neither date given, Query is not called at all and the opening search's rows are
    // checked. With one date missing, Query is called and must refuse.
    if (c.begin || c.end) controller->Query(c.begin, c.end, c.group.empty() ? kBirthAllGroups : c.group);
    Drain(*controller);
    if (c.refusal.empty()) {
      EXPECT_TRUE(boxes_.empty());
      EXPECT_EQ(Names(controller->Rows()), c.found);
    } else {
      // A refusal case compares only the boxes, as the exact refusal text.
      EXPECT_EQ(boxes_, std::vector<std::string>{c.refusal});
    }
  }
}

// The search runs off the window thread: the grid keeps its rows until the
// answer reaches the window, a search asked for while one runs is not
// started, and a database that cannot be read leaves the rows and says why.
TEST_F(CustBirthFixture, ASearchRunsOffTheWindowThread) {
  now_ = {2026, 12, 20, 9, 0, 0};
  auto controller = Make();
  ASSERT_TRUE(controller->Rows().empty());
  controller->Query(D(2026, 12, 20), D(2027, 1, 10), kBirthAllGroups);
  // Query returns before the search ends: the worker is still checking and the view is busy until
  // Drain delivers its answer.
  EXPECT_TRUE(controller->Checking());
  EXPECT_TRUE(view_.busy);
  // Ignored because a search is still running. After the drain, LastSearch ends on 10 January and
  // the rows are those of the first query.
  controller->Query(D(2027, 1, 5), D(2027, 1, 5), kBirthAllGroups);  // while the first runs: nothing
  EXPECT_TRUE(controller->Rows().empty());
  Drain(*controller);
  EXPECT_FALSE(view_.busy);
  EXPECT_EQ(Names(controller->Rows()), (std::vector<std::string>{"坏号", "张三", "李四"}));
  EXPECT_EQ(controller->LastSearch().End, D(2027, 1, 10));

  TCustBirthController::Services broken = Services();
  // A connection that cannot open on the worker throws, and the exception's text is what the page
  // later shows.
  broken.OpenWorkerDb = []() -> db::Connection { throw std::runtime_error("用户数据库未打开"); };
  // Shares the fixture's window and view, so this controller's statuses and boxes land in the same
  // recorders.
  TCustBirthController other(std::move(broken), window_, view_);
  other.Start();
  Drain(other);
  EXPECT_TRUE(boxes_.empty());  // the opening's search fails quietly
  other.Query(D(2026, 12, 20), D(2027, 1, 10), kBirthAllGroups);
  Drain(other);
  EXPECT_TRUE(other.Rows().empty());
  EXPECT_EQ(boxes_, std::vector<std::string>{"用户数据库未打开"});
}

TEST_F(CustBirthFixture, OpensWithTheGroupsAndHalfAYear) {
  auto controller = Make();
  // The two groups named VIP appear once, and O'Brien's comes before VIP even though its id is
  // between theirs.
  EXPECT_EQ(view_.groups, (std::vector<std::string>{kBirthAllGroups, "O'Brien's", "VIP"}));
  EXPECT_EQ(view_.begin, D(2026, 12, 25));
  EXPECT_EQ(view_.end, D(2027, 6, 23));
  // No count in the caption before a preview exists; after a one-row preview it reads 内容预览(1).
  EXPECT_EQ(view_.caption, "内容预览");
}

TEST(BirthGreeting, FillsEveryLabelOnce) {
  TBirthRow row;
  row.CustName = "张三";
  row.PhoneNum = "13800000001";
  row.CustTel = "010-1234";
  row.CustEmail = "z@example.com";
  row.CustComp = "华彩";
  row.CustAddr = "北京";
  row.CustBirth = "1980-12-25";
  TBirthRow label_name = row;
  label_name.CustName = "{手机号码}";
  // Every field is empty, so each label in the text becomes nothing.
  TBirthRow empty;
  // The time has single-digit fields, so the {发送时间} case shows it zero-padded as 08:05:09.
  const TLocalTime now{2026, 12, 25, 8, 5, 9};
  struct Case {
    const char* what;
    std::string text, mark;
    const TBirthRow* row;
    std::string greeting;
  };
  const std::vector<Case> cases = {
      {"each label",
       "{客户名称}|{手机号码}|{电话号码}|{电子邮箱}|{公司名称}|{公司地址}|{发送时间}|{生日日期}", "", &row,
       "张三|13800000001|010-1234|z@example.com|华彩|北京|2026-12-25 08:05:09|1980-12-25"},
      {"a label twice", "{客户名称}，{客户名称}生日快乐", "", &row, "张三，张三生日快乐"},
      {"empty values", "  {客户名称}您好{电话号码}  ", "", &empty, "您好"},
      {"a value holding a label", "{客户名称}生日快乐", "", &label_name, "{手机号码}生日快乐"},
      {"unknown labels and stray braces", "{年龄}{{客户名称}}{", "", &row, "{年龄}{张三}{"},
      {"with a signature", " 生日快乐 ", " 华彩 ", &row, "生日快乐[华彩]"},
      {"a label in the signature", "生日快乐", "{公司名称}", &row, "生日快乐[华彩]"},
      {"a blank signature", "生日快乐", "  ", &row, "生日快乐"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillGreeting(c.text, c.mark, *c.row, now), c.greeting) << c.what;
  }
}

TEST(BirthSendDate, IsTheBirthdayInsideTheRange) {
  const TBirthSearch may{D(2026, 4, 1), D(2026, 9, 1), ""};
  const TBirthSearch winter{D(2026, 12, 20), D(2027, 3, 1), ""};
  const TBirthSearch leap_winter{D(2027, 12, 20), D(2028, 3, 1), ""};
  struct Case {
    std::string month_day;
    const TBirthSearch* range;
    std::string date;
  };
  // Each month-day goes into the year whose date falls inside the range: 01-05 in the winter range
  // becomes 2027. 02-29 becomes 28 February in 2027, which is not a leap year, but stays 29
  // February in 2028. Empty, out-of-range or non-MM-DD text gives "".
  const std::vector<Case> cases = {
      {"05-06", &may, "2026-05-06"},         {"12-25", &winter, "2026-12-25"},
      {"01-05", &winter, "2027-01-05"},      {"02-29", &winter, "2027-02-28"},
      {"02-29", &leap_winter, "2028-02-29"}, {"", &may, ""},
      {"13-01", &may, ""},                   {"5/6", &may, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BirthSendDate(c.month_day, *c.range), c.date) << c.month_day;
}

TEST(BirthPreview, SkipsInvalidNumbersAndRepeatsWhenAsked) {
  auto row = [](const char* name, const char* number, bool ticked = true) {
    TBirthRow r;
    r.IsChk = ticked;
    r.CustName = name;
    r.PhoneNum = number;
    r.BirthMonthDay = "01-05";
    return r;
  };
  // Ticked rows: one number with spaces around it, an exact repeat of 张三, 李四 on the same number, a
  // seven-digit number, and 王五's number, which starts 123. The fifth row is unticked.
  const std::vector<TBirthRow> rows = {row("张三", " 13800000001 "), row("张三", "13800000001"),
                                       row("李四", "13800000001"),  row("坏号", "1380000"),
                                       row("未选", "13800000009", false), row("王五", "12345678901")};
  TBirthPreviewInput input;
  input.Content = "{客户名称}生日快乐";
  input.Mark = "华彩";
  const TBirthSearch range{D(2026, 12, 20), D(2027, 1, 10), ""};
  const TOperatorPrefixes prefixes = TOperatorPrefixes::Defaults();

  auto numbers_and_names = [](const std::vector<TBirthInfo>& preview) {
    std::vector<std::string> out;
    for (const TBirthInfo& i : preview) out.push_back(i.PhoneNum + " " + i.CustName);
    return out;
  };
  const std::vector<TBirthInfo> all = BuildBirthPreview(rows, input, prefixes, range);
  // Without Dedup the trimmed number and its exact repeat both stay. 坏号, the unticked row and 王五
  // are dropped under the default operator prefixes.
  EXPECT_EQ(numbers_and_names(all),
            (std::vector<std::string>{"13800000001 张三", "13800000001 张三", "13800000001 李四"}));
  input.Dedup = true;
  const std::vector<TBirthInfo> dedup = BuildBirthPreview(rows, input, prefixes, range);
  // Dedup drops only the row that repeats both number and name; 李四 on the same number stays.
  EXPECT_EQ(numbers_and_names(dedup), (std::vector<std::string>{"13800000001 张三", "13800000001 李四"}));
  EXPECT_EQ(dedup[0].Content, "张三生日快乐[华彩]");
  // 张三生日快乐 is six characters and [华彩] four, so 10 shows that the length counts characters, not
  // UTF-8 bytes.
  EXPECT_EQ(dedup[0].ContentLength, 10);
  EXPECT_EQ(dedup[0].PartCount, 1);
  // 01-05 falls in the 20 December to 10 January range in 2027.
  EXPECT_EQ(dedup[0].SendDate, "2027-01-05");
}

TEST(BirthReplace, ReplacesEveryWordAndCountsAgain) {
  std::vector<TBirthInfo> preview(2);
  preview[0].Content = "赌博和发票，再赌博";
  preview[1].Content = "生日快乐";
  // The words are split at the comma, and every occurrence in every greeting is replaced.
  EXPECT_TRUE(ReplaceBirthWords(preview, "赌博,发票", "**", 70));
  EXPECT_EQ(preview[0].Content, "**和**，再**");
  // The length is counted again after replacing: ** and ** and ** with 和，再 make 2+1+2+1+1+2 = 9
  // characters.
  EXPECT_EQ(preview[0].ContentLength, 9);
  EXPECT_EQ(preview[1].Content, "生日快乐");
  // Returns false here, where no 赌博 is left in either greeting after the first call.
  EXPECT_FALSE(ReplaceBirthWords(preview, "赌博", "", 70));

  EXPECT_EQ(BirthReplaceQuestion("赌博,发票", "**"), "确认将内容预览中的非法字符【赌博,发票】替换为【**】?");
  // An empty replacement changes the question to one about removing the words.
  EXPECT_EQ(BirthReplaceQuestion("赌博", ""), "您没有填写替换词语,确认将内容预览中的非法字符【赌博】去掉?");
}

TEST(BirthSendEntries, CarryTheSendDateOnlyOnTheBirthdaySend) {
  std::vector<TBirthInfo> preview(2);
  // The name is padded and the content holds a control character, to show how entries clean both.
  preview[0] = {"13800000001", " 张三 ", "生日\x01快乐", 5, 1, "", "2026-12-25"};
  preview[1] = {"13800000002", "李四", "新年好", 3, 2, "", "2027-01-05"};
  for (bool on_birthday : {false, true}) {
    SCOPED_TRACE(on_birthday);
    const std::vector<TSMSSendInfo> entries = BirthSendEntries(preview, on_birthday);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Numbers, "13800000001");
    EXPECT_EQ(entries[0].CustName, "张三");
    // The name is trimmed, and the \x01 in the content comes out as a space.
    EXPECT_EQ(entries[0].Content, "生日 快乐");
    // The part count is passed to the agent as text.
    EXPECT_EQ(entries[1].PartCount, "2");
    EXPECT_EQ(entries[0].ScheduleDate, on_birthday ? "2026-12-25" : "");
    EXPECT_EQ(entries[1].ScheduleDate, on_birthday ? "2027-01-05" : "");
    // The signature is already in each greeting's content, so no entry carries a separate
    // signature, header or footer.
    for (const TSMSSendInfo& e : entries) EXPECT_TRUE(e.Signature.empty() && e.Header.empty() && e.Footer.empty());
  }
}

TEST(BirthFailure, ReadsTheCodeBeforeTheBackslash) {
  struct Case {
    std::string message;
    int code;
    std::string text;
  };
  // Only text with one backslash and a number before it is read as a code. No backslash, two
  // backslashes, an empty code or an empty message all give 200 with 操作失败!. A code without its own
  // text, such as 500, shows the whole message as it came.
  const std::vector<Case> cases = {
      {"-1\\x", -1, "网络超时"},
      {"202\\13800000001  ===  发送失败", 202, "您的余额不足,请及时充值!"},
      {"abc", 200, "操作失败!"},
      {"1\\2\\3", 200, "操作失败!"},
      {"\\x", 200, "操作失败!"},
      {"", 200, "操作失败!"},
      {"500\\13800000001  ===  发送失败", 500, "500\\13800000001  ===  发送失败"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BirthFailureCode(c.message), c.code) << c.message;
    EXPECT_EQ(BirthFailureText(c.message), c.text) << c.message;
  }
}

// The blacklist pre-check: a failed check shows its own message, findings
// the page's; only a clean list goes on to the content check.
TEST_F(CustBirthFixture, PreviewWaitsForACleanBlacklistCheck) {
  struct Case {
    const char* what;
    TBlacklistCheck answer;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"failed", {false, "网络超时,黑名单检测失败,请您稍候重试！", ""}, "网络超时,黑名单检测失败,请您稍候重试！"},
      {"findings", {false, "您的发送列表中有黑名单号码！", "13800000001"}, kBirthBlackInListText},
      {"clean", {true, "黑名单检查未发现问题！", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto controller = Make();
    // Set after Make(), which is fine because the check lambda reads blacklist_ when it is called.
    blacklist_ = c.answer;
    boxes_.clear();
    controller->PreviewButton();
    // Nothing is ticked yet, so the preview is refused before any check starts.
    EXPECT_EQ(boxes_, std::vector<std::string>{kBirthChooseCustomersText});
    boxes_.clear();
    // Today is 25 December, so ticking all ticks 坏号 and 张三. Only 张三's valid number goes to the
    // check.
    controller->SetAllTicked(true);
    controller->SetContent("{客户名称}生日快乐");
    controller->PreviewButton();
    EXPECT_TRUE(view_.busy);
    Drain(*controller);
    EXPECT_FALSE(view_.busy);
    // The number that is none never reaches the provider, nor the preview.
    EXPECT_EQ(checked_numbers_, std::vector<std::string>{"13800000001"});
    if (c.shown.empty()) {
      EXPECT_TRUE(boxes_.empty());
      ASSERT_EQ(controller->Preview().size(), 1u);
      EXPECT_EQ(controller->Preview()[0].Content, "张三生日快乐");
      // The caption now carries the preview's row count.
      EXPECT_EQ(view_.caption, "内容预览(1)");
    } else {
      // A failed check shows the provider's own text, while findings show the page's
      // kBirthBlackInListText instead.
      EXPECT_EQ(boxes_, std::vector<std::string>{c.shown});
      EXPECT_TRUE(controller->Preview().empty());
    }
  }
}

// Words the provider refused open the replacement panel; once replaced,
// the next send checks the texts with the replacement applied again.
TEST_F(CustBirthFixture, ReplacedWordsStayReplacedForTheNextSend) {
  now_ = {2026, 12, 20, 9, 0, 0};
  auto controller = Make();
  controller->Query(D(2026, 12, 20), D(2027, 1, 10), kBirthAllGroups);
  Drain(*controller);
  controller->SetAllTicked(true);
  // Three rows ticked: 坏号, 张三 and 李四. The preview later has two, since 坏号's number is dropped.
  EXPECT_EQ(view_.select_info, "已选择：3");
  controller->SetContent("{客户名称}生日快乐，送发票");
  batched_ = {false, "您发送的列表内容中含有非法词语\"发票\"!", "发票"};
  controller->SendNow();
  Drain(*controller);
  // The refused words from the batched answer are handed to the replacement panel.
  EXPECT_EQ(view_.words, "发票");
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), "您发送的列表内容中含有非法词语\"发票\"!\r\n您可以将非法词语进行替换后再进行发送！");

  // The replacement is trimmed. The question is asked through MsgBox, whose answer of 1 confirms
  // it, and the panel is then cleared.
  controller->ReplaceButton("发票", " 礼物 ");
  EXPECT_EQ(boxes_.back(), "确认将内容预览中的非法字符【发票】替换为【礼物】?");
  EXPECT_EQ(view_.words, "");
  ASSERT_EQ(controller->Preview().size(), 2u);
  EXPECT_EQ(controller->Preview()[0].Content, "张三生日快乐，送礼物");

  // The preview is built again from the content, and the replacement
  // applied to it before the check; the ping then fails.
  batched_ = {true, "内容检测未发现问题!", ""};
  controller->SendNow();
  Drain(*controller);
  // The replacement kept in Replacements() is applied to the rebuilt preview before the batched
  // check reads it.
  EXPECT_EQ(batched_texts_, (std::vector<std::string>{"张三生日快乐，送礼物", "李四生日快乐，送礼物"}));
  // ping_ is still false, so the send stops at the liveness test.
  EXPECT_EQ(boxes_.back(), kPingFailedText);
  EXPECT_EQ(controller->Replacements().size(), 1u);
}

TEST_F(CustBirthFixture, RefusesASendWhileTheServiceIsStopped) {
  login_.SMSService = 0;
  auto controller = Make();
  controller->SetAllTicked(true);
  controller->SetContent("生日快乐");
  // Refused on the calling thread: no check is started, so nothing needs draining.
  controller->SendOnBirthdays();
  EXPECT_FALSE(controller->Checking());
  EXPECT_EQ(boxes_, std::vector<std::string>{kServiceStoppedText});
}

// Each change the user can make, made while each check in turn holds its
// answer (or while the confirmation is asked): the view is locked, the
// navigation off and the controller refuses the change, so that every
// later check, the confirmation and the agent's job (its entries, and the
// text and signature the send log records) carry the form as the send
// began. A preview alone holds the same way and lets go once it stands.
TEST_F(CustBirthFixture, WhatIsSentIsWhatTheChecksRead) {
  struct Change {
    const char* what;
    std::function<void(TCustBirthController&)> make;
  };
  const std::vector<Change> changes = {
      {"a row ticked", [](TCustBirthController& c) { c.SetTicked(RowOf(c, "王五"), true); }},
      {"a row unticked", [](TCustBirthController& c) { c.SetTicked(RowOf(c, "张三"), false); }},
      {"全选", [](TCustBirthController& c) { c.SetAllTicked(true); }},
      {"the greeting edited", [](TCustBirthController& c) { c.SetContent("{客户名称}新年好"); }},
      {"the signature edited", [](TCustBirthController& c) { c.SetMark("别家"); }},
      {"替换", [](TCustBirthController& c) { c.ReplaceButton("生日快乐", "赌博"); }},
      {"清空 of the greeting", [](TCustBirthController& c) { c.ClearContentButton(); }},
      {"清 空 of the preview", [](TCustBirthController& c) { c.ClearPreviewButton(); }},
      {"a search", [](TCustBirthController& c) { c.Query(D(2027, 1, 5), D(2027, 1, 5), kBirthAllGroups); }},
  };
  const std::string kConfirmation = "confirmation";
  // A send passes through five provider checks and then the confirmation; a preview only goes
  // through the first two.
  const std::vector<std::string> send_holds = {"blacklist", "content", "batched", "balance", "ping", kConfirmation};
  const std::vector<std::string> preview_holds = {"blacklist", "content"};
  using Entry = std::pair<std::string, std::string>;
  const std::vector<Entry> greetings = {{"13800000001", "张三生日快乐[华彩]"}, {"13800000002", "李四生日快乐[华彩]"}};
  // The ping must succeed, or no send would reach the confirmation or the agent.
  ping_ = true;
  for (const bool send : {true, false}) {
    for (const Change& change : changes) {
      for (const std::string& held : send ? send_holds : preview_holds) {
        SCOPED_TRACE(std::string(send ? "send: " : "preview: ") + change.what + " during " + held);
        auto c = Ready();
        // Cleared after Ready() so that each combination checks only what its own send or preview
        // gave the checks.
        checked_numbers_.clear();
        checked_contents_.clear();
        batched_texts_.clear();
        balance_counts_.clear();
        boxes_.clear();
        int changes_made = 0;
        auto make_change = [&] {
          EXPECT_TRUE(c->FormLocked());
          EXPECT_TRUE(view_.locked);
          EXPECT_FALSE(navigation_);
          change.make(*c);
          ++changes_made;
        };
        // While the confirmation is held, the change is made from inside MsgBox. Otherwise it is
        // made on this thread once the named check is parked.
        at_confirmation_ = held == kConfirmation ? std::function<void()>(make_change) : nullptr;
        // An empty name makes no check wait when the confirmation is the one held.
        held_.Hold(held == kConfirmation ? "" : held);
        send ? c->SendNow() : c->PreviewButton();
        if (held != kConfirmation) {
          // Waits until the worker is parked inside the named check, so the change lands
          // mid-check.
          ASSERT_TRUE(window_.RunUntil([&] { return held_.Reached(); }));
          make_change();
          held_.Open();
        }
        // For a send, the form is unlocked once the checks end and the agent is running;
        // navigation stays off for as long as the agent runs.
        ASSERT_TRUE(window_.RunUntil([&] { return !c->Checking() && !c->FormLocked(); }));
        EXPECT_EQ(changes_made, 1);
        EXPECT_FALSE(view_.locked);
        // The change was refused: the page holds the form as it was.
        EXPECT_EQ(TickedNames(*c), (std::vector<std::string>{"张三", "李四"}));
        EXPECT_EQ(c->Content(), "{客户名称}生日快乐");
        EXPECT_EQ(c->Mark(), "华彩");
        EXPECT_EQ(c->Rows().size(), 4u);
        // What the checks read.
        EXPECT_EQ(checked_numbers_, (std::vector<std::string>{"13800000001", "13800000002"}));
        // The content check gets the template once, with the signature appended unbracketed, not
        // the filled greetings.
        EXPECT_EQ(checked_contents_, std::vector<std::string>{"{客户名称}生日快乐华彩"});
        std::vector<Entry> shown;
        for (const TBirthInfo& info : c->Preview()) shown.emplace_back(info.PhoneNum, info.Content);
        EXPECT_EQ(shown, greetings);
        if (!send) {
          // The preview stands and the page is the user's again.
          EXPECT_TRUE(navigation_);
          EXPECT_TRUE(boxes_.empty()) << boxes_.front();
          continue;
        }
        EXPECT_EQ(batched_texts_, (std::vector<std::string>{greetings[0].second, greetings[1].second}));
        // The balance check asks for one message per greeting, each one part.
        EXPECT_EQ(balance_counts_, std::vector<std::int64_t>{2});
        EXPECT_EQ(boxes_, std::vector<std::string>{"一共提交2个号码，您确认对发送列表中的联系人进行生日短信发送？"
                                                   "\r\n(注：共提交2条短信)"});
        // The job: the checked greetings, and the text and signature that
        // the send log records. The navigation stays off while it runs.
        ASSERT_NE(c->Agent(), nullptr);
        const TSMSTask& task = c->Agent()->Task;
        std::vector<Entry> entries;
        for (const TSMSSendInfo& e : task.SendList) entries.emplace_back(e.Numbers, e.Content);
        EXPECT_EQ(entries, greetings);
        EXPECT_EQ(task.NumberCount, 2);
        // The task records the typed template and the bracketed signature, apart from the filled
        // entries.
        EXPECT_EQ(task.Content, "{客户名称}生日快乐");
        EXPECT_EQ(task.Mark, "[华彩]");
        EXPECT_TRUE(c->AgentSending());
        EXPECT_TRUE(c->SendBusy());
        EXPECT_FALSE(navigation_);
        // Destroying the controller sends the stop request that frees the parked submission.
        c.reset();
        // Resets the flag for the next combination, since this send left navigation off.
        navigation_ = true;
      }
    }
  }
}

// A refusal gives the form and the navigation back at once, whichever
// check refused, and the next send holds it again.
TEST_F(CustBirthFixture, ARefusalLetsTheFormGo) {
  ping_ = true;
  struct Case {
    const char* what;
    std::function<void()> refuse;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"the blacklist", [this] { blacklist_ = {false, "您的发送列表中有黑名单号码！", "13800000001"}; },
       kBirthBlackInListText},
      {"the texts", [this] { batched_ = {false, "您发送的列表内容中含有非法词语\"发票\"!", "发票"}; },
       "您发送的列表内容中含有非法词语\"发票\"!\r\n" + std::string(kBirthReplaceHintText)},
      {"the liveness test", [this] { ping_ = false; }, kPingFailedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blacklist_ = {true, "黑名单检查未发现问题！", ""};
    batched_ = {true, "内容检测未发现问题!", ""};
    ping_ = true;
    // Each case starts from clean answers and refuses at exactly one check.
    c.refuse();
    auto controller = Ready();
    boxes_.clear();
    controller->SendNow();
    // The lock and the navigation change happen within SendNow itself, before any worker answers.
    EXPECT_TRUE(controller->FormLocked());
    EXPECT_FALSE(navigation_);
    Drain(*controller);
    EXPECT_EQ(boxes_, std::vector<std::string>{c.shown});
    EXPECT_FALSE(controller->FormLocked());
    EXPECT_FALSE(controller->SendBusy());
    EXPECT_FALSE(view_.locked);
    EXPECT_TRUE(navigation_);
    // Once a refusal has released the form, both changes are accepted again.
    EXPECT_TRUE(controller->SetContent("{客户名称}新年好"));
    EXPECT_TRUE(controller->SetTicked(RowOf(*controller, "王五"), true));
  }
}

}  // namespace
}  // namespace quillon
