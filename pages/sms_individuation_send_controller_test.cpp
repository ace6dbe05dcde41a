// The personalised page's controller without a display: labels, preview
// rows and hand-off lines as tables; the selection over a small address
// book; the replacements per tab; the send buttons' refusals in order; the
// agent's job; and the failure dialogue, all against faked provider
// answers on a queue dispatcher.
#include "pages/sms_individuation_send_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <fstream>

#include "core/send/submit_state.h"
#include "core/services/service_error.h"
#include "core/ui/dispatcher.h"
#include "personal_fixture.h"
#include "send_test_support.h"

namespace quillon {
namespace {

// Separator between a number and its text in a hand-off line. Only the first one splits the line;
// any later separator stays inside the text, as the last hand-off case and the check after the
// table show.
const std::string kSep = "\\^@^\\";

// Headless view that keeps the last value the controller pushed for each kind of output. Overrides
// that ignore their arguments just accept the call. The tests read the fields afterwards.
class RecordingView : public TSMSIndividuationSendView {
 public:
  void SelectionChanged(const std::string& text) override { count_text = text; }
  void UncheckTree() override { ++unchecks; }
  void ReloadTree() override { ++tree_reloads; }
  void PreviewChanged(TPerTab, const std::string& c) override { caption = c; }
  void ShowPreviewTab(TPerTab) override {}
  void ShowSendTab(TPerTab) override {}
  void ShowStatus(TPerTab, const std::string& text) override { status = text; }
  void SetContent(TPerTab, const std::string&) override {}
  void FocusContent(TPerTab, std::optional<TWordSelection> s) override { selection = s; }
  // The tab is stored as an int, so -1 means no mark was ever focused. The refusal cases compare
  // against that value.
  void FocusMark(TPerTab tab) override { focused_mark = static_cast<int>(tab); }
  void SetMarks(const std::vector<std::string>&) override {}
  void ClearMark(TPerTab) override {}
  void ShowReplacePanel(TPerTab, const std::string& w) override { words = w; }
  // The log holds only the lines added since the last ClearSendInfo. The tail checks in the stop
  // tests count back from its end for this reason.
  void AddSendInfo(TPerTab, const std::string& line) override { log.push_back(line); }
  void ClearSendInfo(TPerTab) override { log.clear(); }
  void SetProgress(TPerTab, long long, long long) override {}
  void SetSchedule(TPerTab, const std::string& text) override { schedule = text; }
  void SetSendButtonsEnabled(TPerTab, bool) override {}
  void SetSendRunning(TPerTab, bool r) override { running = r; }
  void SetHandOffState(bool on) override { hand_off = on; }
  void SetBusy(bool) override {}

  std::string count_text, caption, status, words, schedule;
  std::vector<std::string> log;
  std::optional<TWordSelection> selection;
  int focused_mark = -1, unchecks = 0, tree_reloads = 0;
  bool running = false, hand_off = false;
};

TSMSSelectData Card(std::string name, std::string number) {
  TSMSSelectData c;
  c.CustName = std::move(name);
  c.PhoneNum = std::move(number);
  c.CustTel = "010-1234";
  c.CustEMail = "a@b.cn";
  c.CustComp = "华彩";
  c.CustAddr = "北京路";
  return c;
}

// ------------------------------------------------------------ pure routines

TEST(PersonalLabels, FillsEachLabelOnceFromTheCard) {
  const TSMSSelectData c = Card("张三", "13800000001");
  // This card's name itself contains a label. The last-but-one case uses it to show that a filled
  // value is not scanned again, so "{手机号码}" in the name survives.
  TSMSSelectData holder = Card("{手机号码}", "13800000002");
  const std::string now = "2026-12-15 04:30:00";
  struct Case {
    const char* what;
    std::string text;
    const TSMSSelectData* card;
    std::string filled;
  } cases[] = {
      {"name", "{客户名称}您好", &c, "张三您好"},
      {"number", "{手机号码}", &c, "13800000001"},
      {"telephone", "{电话号码}", &c, "010-1234"},
      {"mail", "{电子邮箱}", &c, "a@b.cn"},
      {"company", "{公司名称}", &c, "华彩"},
      {"address", "{公司地址}", &c, "北京路"},
      {"time of the preview", "于{发送时间}", &c, "于2026-12-15 04:30:00"},
      {"every occurrence", "{客户名称}{客户名称}", &c, "张三张三"},
      {"unknown label kept", "{生日}{客户名称}", &c, "{生日}张三"},
      {"unclosed brace kept", "{客户名称", &c, "{客户名称"},
      {"a value holding a label stays as written", "{客户名称}:{手机号码}", &holder, "{手机号码}:13800000002"},
      {"the result trimmed", "  {客户名称}  ", &c, "张三"},
  };
  // Each case runs through FillCustomerLabels with the same time. For example, "{生日}{客户名称}" keeps
  // the unknown label and fills the name, giving "{生日}张三", and "  {客户名称}  " is trimmed to "张三".
  for (const Case& k : cases) EXPECT_EQ(FillCustomerLabels(k.text, *k.card, now), k.filled) << k.what;
}

TEST(PersonalPreview, RowsForMobileNumbersWithTheirCounts) {
  // Seventy characters against a page length of 70 hit the boundary exactly. The fourth case adds
  // one more character to cross it.
  const std::string seventy(70, 'a');
  struct Case {
    const char* what;
    std::string content, mark;
    std::string text;
    int length, pages;
  } cases[] = {
      {"Chinese with a signature", "{客户名称}您好", " 华彩 ", "张三您好[华彩]", 8, 1},
      {"ASCII", "Hi {客户名称}", "", "Hi 张三", 5, 1},
      {"exactly one page", seventy, "", seventy, 70, 1},
      {"one more starts a second", seventy + "b", "", seventy + "b", 71, 2},
  };
  for (const Case& k : cases) {
    TPerPreviewInput input;
    input.Content = k.content;
    input.Mark = k.mark;
    // With 70 per page, 70 characters give 1 page and 71 give 2. Length counts characters, not
    // bytes: "张三您好[华彩]" is 8, the brackets included.
    input.PageLength = 70;
    const std::vector<TPerSendInfo> rows =
        BuildCustomerPreview({Card("张三", " 13800000001 "), Card("坏号", "1380000"), Card("固话", "01061110001")}, input);
    ASSERT_EQ(rows.size(), 1u) << k.what << ": only the mobile number";
    EXPECT_EQ(rows[0].PhoneNum, "13800000001");
    EXPECT_EQ(rows[0].Content, k.text) << k.what;
    EXPECT_EQ(rows[0].Length, k.length) << k.what;
    EXPECT_EQ(rows[0].Pages, k.pages) << k.what;
  }
}

TEST(PersonalHandOff, LinesBecomeRowsAndBadOnesAreCounted) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> numbers;
    std::string count;
  } cases[] = {
      {"valid lines", "13800000001" + kSep + "您好\r\n 13800000002 " + kSep + " 再见 ",
       {"13800000001", "13800000002"}, "Excel导入号码2个。"},
      {"no separator", "13800000001 您好\n13800000002" + kSep + "您好", {"13800000002"},
       "Excel导入号码2个，过滤出不正确号码1个。"},
      {"empty text", "13800000001" + kSep + "  \n13800000002" + kSep + "您好", {"13800000002"},
       "Excel导入号码2个，过滤出不正确号码1个。"},
      {"invalid number", "12345" + kSep + "您好\n" + kSep + "您好\n13800000002" + kSep + "您好", {"13800000002"},
       "Excel导入号码3个，过滤出不正确号码2个。"},
      {"the text keeps a later separator", "13800000001" + kSep + "a" + kSep + "b", {"13800000001"},
       "Excel导入号码1个。"},
  };
  for (const Case& k : cases) {
    TPerPreviewInput input;
    input.Mark = "签名";
    // Lines may end in "\r\n" or "\n". Number and text are trimmed, and every row gets the
    // bracketed mark and an empty customer name.
    const THandOffPreview p = BuildHandOffPreview(k.text, input);
    std::vector<std::string> numbers;
    for (const TPerSendInfo& row : p.Rows) {
      numbers.push_back(row.PhoneNum);
      EXPECT_EQ(row.CustName, "") << k.what;
      EXPECT_TRUE(row.Content.ends_with("[签名]")) << k.what << ": " << row.Content;
    }
    EXPECT_EQ(numbers, k.numbers) << k.what;
    // The count names all lines and adds the filtered clause only when some were bad. For example,
    // a short number plus an empty number among three lines give 3 in total and 2 filtered.
    EXPECT_EQ(HandOffCountText(p), k.count) << k.what;
  }
  TPerPreviewInput input;
  // With no mark set, the text is exactly what follows the first separator, later separators
  // included.
  EXPECT_EQ(BuildHandOffPreview("13800000001" + kSep + "a" + kSep + "b", input).Rows[0].Content, "a" + kSep + "b");
}

// Send list names come from the timestamp. A name already on disk gets "-2", "-3" and so on, so a
// send never overwrites an earlier list from the same second.
TEST(PersonalSendList, ANewSendNeverTakesAnEarlierSendsFile) {
  testing::UserFolder folder;
  const auto path_of = [&](const std::string& name) { return folder.dir() + "sms/" + name + ".lst"; };
  const TLocalTime now{2026, 12, 15, 4, 30, 0};
  std::filesystem::create_directories(folder.dir() + "sms");
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const std::string path = NewSendListPath(path_of, now);
    // Writing the file is what makes the next call see the name as taken and move to the next
    // suffix.
    std::ofstream(path) << "x";
    names.push_back(std::filesystem::path(path).filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"sms20261215043000.lst", "sms20261215043000-2.lst",
                                            "sms20261215043000-3.lst"}));
}

// ------------------------------------------------------------ controller

class PersonalController : public ::testing::Test {
 protected:
  // The service is on, the page length is 70 (given as text) and a mark needs at least 2
  // characters. The "signature too short" refusal depends on that last value.
  PersonalController() : db_(folder_.Open()) {
    testing::FillPersonalFixture(db_);
    login_.SMSService = 1;
    settings_.CharLimit = "70";
    settings_.MarkMin = 2;
  }

  // Every outside call is a lambda that reads the fixture's fields when it is called. A case can
  // therefore change ping_, answer_, schedule_ or blacklist_ after Make() and still steer the
  // controller.
  TSMSIndividuationSendController::Services Services() {
    TSMSIndividuationSendController::Services s;
    s.Login = [this] { return login_; };
    s.Settings = [this] { return settings_; };
    s.Clock = [this] { return now_; };
    // Each worker gets its own connection. worker_sql_ runs only on that connection, so a case can
    // shadow a table for the worker while db_ keeps the real one.
    s.OpenWorkerDb = [this] {
      db::Connection db = folder_.Open();
      if (!worker_sql_.empty()) db.ExecScript(worker_sql_);
      return db;
    };
    s.CheckBlacklist = [this](std::stop_token, const std::vector<std::string>& numbers) {
      blacklisted_numbers_ = numbers;
      return blacklist_;
    };
    s.CheckContent = [this](std::stop_token, const std::string& text) {
      checked_content_.push_back(text);
      return content_;
    };
    s.CheckContentBatched = [this](std::stop_token, const std::vector<std::string>& texts) {
      batched_texts_ = texts;
      return batched_;
    };
    // Each balance check records its message count. An empty record proves a send was refused
    // before reaching the balance check.
    s.CheckBalance = [this](std::stop_token, std::int64_t count) {
      balance_counts_.push_back(count);
      return balance_;
    };
    s.Ping = [this](std::stop_token) { return ping_; };
    // New agents use HeldEnv, so a started send stays running until it is stopped.
    s.NewAgent = [this] { return std::make_unique<TSMSAppagent>(HeldEnv(), window_); };
    s.SendListPath = [this](const std::string& name) { return folder_.dir() + "sms/" + name + ".lst"; };
    // Records the text, then runs while_asking_ as if events ran under the box, and returns
    // answer_. The tests treat 1 as going on and 2 as "取消".
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      if (while_asking_) while_asking_();
      return answer_;
    };
    s.ChooseSendTime = [this] { return schedule_; };
    s.ShowInvalidNumbers = [this](const std::string&) { return filter_invalid_; };
    s.ShowBlacklistNotice = [](const std::string&) { return true; };
    s.AskGroupName = [this] { return group_name_; };
    s.AgentSendRunning = [this] { return other_agent_running_; };
    s.HoldHandOffs = [this] {
      ++hand_off_holds_;
      // The token's deleter decrements the count. hand_off_holds_ therefore equals the number of
      // tokens the controller still keeps, and it drops back to 0 only when it releases them all.
      return THandOffHold(new int(0), [this](int* token) {
        delete token;
        --hand_off_holds_;
      });
    };
    return s;
  }
  // An agent whose first submission waits until it is stopped: a send
  // stays running for as long as a case needs.
  TSendEnv HeldEnv() {
    T3GInfo login;
    login.UserDir = folder_.dir();
    login.Module2Account = "sms-account";
    TSendEnv env = MakeSendEnv(login, settings_);
    // A case that sets bind_ replaces the held service with its own.
    if (bind_) {
      env.BindService = bind_;
      return env;
    }
    env.BindService = testing::HeldService;
    return env;
  }
  // Starts the controller, then fills tab 0. JobOf pairs Content[0] with the customer tab, and the
  // Excel fixture fills index 1.
  std::unique_ptr<TSMSIndividuationSendController> Make() {
    auto c = std::make_unique<TSMSIndividuationSendController>(Services(), window_, view_);
    c->Start();
    c->Content[0] = "{客户名称}您好";
    c->Mark[0] = "华彩";
    return c;
  }
  void Drain(TSMSIndividuationSendController& c) {
    // Runs the queue dispatcher until no check and no worker is active, and fails the test if that
    // never happens.
    ASSERT_TRUE(window_.RunUntil([&] { return !c.Checking() && !c.Working(); }));
  }
  // A node of the fixture's tree.
  static std::unique_ptr<TTreeNode> Node(const char* kind, const char* id, const char* number = "") {
    auto n = std::make_unique<TTreeNode>();
    n->Data.Kind = kind;
    n->Data.ID = id;
    n->Data.PhoneNum = number;
    return n;
  }
  void SelectAll(TSMSIndividuationSendController& c) {
    // The root node "0" adds every customer of the fixture, which is five, as the later size
    // checks show.
    c.AddNodeCustomers(Node(kKindRoot, "0").get());
    Drain(c);
  }
  std::vector<std::string> Numbers(const TSMSIndividuationSendController& c) {
    std::vector<std::string> out;
    for (const TSMSSelectData& s : c.Selection()) out.push_back(s.PhoneNum);
    return out;
  }

  testing::UserFolder folder_;
  db::Connection db_;
  QueueDispatcher window_;
  RecordingView view_;
  T3GInfo login_;
  TServerSettings settings_;
  TLocalTime now_{2026, 12, 15, 4, 30, 0};
  // By default every check passes and the ping fails. A send therefore stops after the balance
  // check unless a case sets ping_.
  TBlacklistCheck blacklist_{true, "黑名单检查未发现问题！", ""};
  TContentCheck content_{true, "内容检测未发现问题!", ""};
  TBatchedContentCheck batched_{true, "", ""};
  TBalanceCheck balance_{true, ""};
  bool ping_ = false;
  int answer_ = 1;
  bool filter_invalid_ = false;
  bool other_agent_running_ = false;
  std::optional<std::string> schedule_;
  std::optional<std::string> group_name_;
  std::vector<std::string> boxes_, checked_content_, batched_texts_, blacklisted_numbers_;
  std::vector<std::int64_t> balance_counts_;
  // The refusal cases reassign login_, other_agent_running_ and schedule_ for each case, because
  // each arrange step changes them.
  std::function<void()> while_asking_;  // runs while a message box is up
  // The agent's service in place of one that holds its first submission.
  std::function<std::unique_ptr<SMSWSSoap>(std::stop_token)> bind_;
  int hand_off_holds_ = 0;              // the main window's hand-off tokens held
  std::string worker_sql_;              // run on each worker connection as it opens
};

TEST_F(PersonalController, NodesAddAndRemoveCustomersWithTheirWholeCard) {
  auto c = Make();
  auto old_group = Node(kKindGroup, "1");
  c->AddNodeCustomers(old_group.get());
  Drain(*c);
  // Group "1" holds two customers, and the view's count text follows the selection.
  EXPECT_EQ(Numbers(*c), (std::vector<std::string>{"13800000001", "13800000002"}));
  EXPECT_EQ(view_.count_text, "已选客户: 2");
  // A customer added by double click gets its whole card, as through its group.
  auto wang = Node(kKindCustomer, "3", "13900000003");
  // A customer added by itself gets the full card, with telephone and address read from the store.
  EXPECT_TRUE(c->AddCustomerNode(wang.get()));
  Drain(*c);
  ASSERT_EQ(c->Selection().size(), 3u);
  EXPECT_EQ(c->Selection()[2].CustTel, "021-52220003");
  EXPECT_EQ(c->Selection()[2].CustAddr, "南京路3号");
  // Selected already: named (and his node ticked), not added again; the
  // root adds only the others.
  EXPECT_TRUE(c->AddCustomerNode(wang.get()));
  // The second add still returns true but only shows the exists box. The selection stays at 3.
  EXPECT_EQ(boxes_.back(), kPerCustomerExistsText);
  Drain(*c);
  EXPECT_EQ(c->Selection().size(), 3u);
  SelectAll(*c);
  // The root adds only the two customers not yet selected: 3 + 2 = 5.
  EXPECT_EQ(c->Selection().size(), 5u);
  EXPECT_TRUE(c->IsSelected("13600000005"));
  // Removing the group takes out exactly its two customers. The remaining three keep the order
  // they were added in.
  c->RemoveNodeCustomers(old_group.get());
  Drain(*c);
  EXPECT_EQ(Numbers(*c), (std::vector<std::string>{"13900000003", "13700000004", "13600000005"}));
  EXPECT_FALSE(c->IsSelected("13800000001"));
  EXPECT_TRUE(c->IsSelected("13600000005"));
}

// Closing the page while it reads customers (a large address book added
// through its root) ends the read at once instead of waiting for its
// last row.
TEST_F(PersonalController, ClosingThePageEndsTheCustomerReadAtOnce) {
  // The worker's address book: the five customers behind a scan that takes
  // far longer than the test may wait.
  worker_sql_ =
      "create temp view t_PhoneList as select p.* from main.t_PhoneList p,"
      " (with recursive n(i) as (select 1 union all select i + 1 from n where i < 40000000) select i from n)"
      " where i = 0";
  // The temp view exists only on the worker's connection. Every read of the table there has to
  // walk a recursive sequence of forty million steps, far longer than the two-second bound.
  auto c = Make();
  c->AddNodeCustomers(Node(kKindRoot, "0").get());
  // Working() is true right after the call, so the read runs off the window thread.
  ASSERT_TRUE(c->Working());
  // Gives the worker time to get into the scan before the page closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  // Destroying the controller must stop the read. The elapsed time shows it did not wait for the
  // scan.
  c.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Runs whatever the stopped worker posted, so nothing is left on the queue.
  window_.RunPending();
}

TEST_F(PersonalController, ADeletedPreviewRowStaysOutOfTheSend) {
  auto c = Make();
  SelectAll(*c);
  c->PreviewButton();
  Drain(*c);
  ASSERT_EQ(c->Preview(TPerTab::kCustomer).size(), 5u);
  EXPECT_EQ(c->Preview(TPerTab::kCustomer)[4].Content, "钱七您好[华彩]");
  // Deleting preview row 1 (李四) also unselects that customer, and the caption count drops to 4.
  c->DeletePreviewRow(TPerTab::kCustomer, 1);
  EXPECT_FALSE(c->IsSelected("13800000002"));
  EXPECT_EQ(view_.caption, "内容预览(4)");
  // Cancelling at the question still happens after the batched content check. That check saw the
  // four remaining texts, none of them 李四's.
  answer_ = 2;  // "取消" at the send's question
  c->SendNow(TPerTab::kCustomer);
  Drain(*c);
  ASSERT_EQ(batched_texts_.size(), 4u);
  EXPECT_EQ(std::count(batched_texts_.begin(), batched_texts_.end(), "李四您好[华彩]"), 0);
}

TEST_F(PersonalController, ReplacementsHoldPerTabUntilThatTabsSendStarts) {
  auto c = Make();
  SelectAll(*c);
  c->Content[0] = "{客户名称}赌博";
  c->PreviewButton();
  Drain(*c);
  // The words are comma-separated. Only "赌博" occurs in the text, so only one pair is kept for the
  // tab, and the Excel tab gets none.
  c->ReplaceButton(TPerTab::kCustomer, "赌博, 发票", "**");
  EXPECT_EQ(c->Preview(TPerTab::kCustomer)[0].Content, "张三**[华彩]");
  ASSERT_EQ(c->Replacements(TPerTab::kCustomer).size(), 1u) << "only a word that occurred";
  EXPECT_TRUE(c->Replacements(TPerTab::kExcel).empty());
  // The next preview of the tab keeps the pair.
  c->PreviewButton();
  Drain(*c);
  EXPECT_EQ(c->Preview(TPerTab::kCustomer)[0].Content, "张三**[华彩]");
  // A send that starts empties the tab's pairs.
  ping_ = true;
  c->SendNow(TPerTab::kCustomer);
  Drain(*c);
  ASSERT_TRUE(c->Running());
  EXPECT_TRUE(c->Replacements(TPerTab::kCustomer).empty());
  EXPECT_EQ(batched_texts_[0], "张三**[华彩]");
}

// Each case adds one obstacle to a send that would otherwise reach the balance check. The expected
// refusal is the first box, which shows the order of the checks.
TEST_F(PersonalController, SendButtonsRefuseInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(TSMSIndividuationSendController&)> arrange;
    bool timed;
    std::string refusal;  // empty: the send reaches the balance check
    int focused_mark = -1;
  } cases[] = {
      {"service off",
       [this](TSMSIndividuationSendController&) {
         // The other agent also runs here. The service refusal coming first proves the service is
         // checked before the other agent.
         login_.SMSService = 0;
         other_agent_running_ = true;
       },
       false, kServiceStoppedText},
      {"another agent sends",
       [this](TSMSIndividuationSendController&) { other_agent_running_ = true; }, false,
       kPerAgentRunningText},
      {"nothing selected", [](TSMSIndividuationSendController& c) { c.ClearSelection(); },
       false, kPerChooseCustomersText},
      {"no number valid",
       [this](TSMSIndividuationSendController& c) {
         // Prefixing 0 to every stored number makes all of them invalid, so the re-selection holds
         // no valid number.
         db_.Execute("update t_PhoneList set PhoneNum = '0' || PhoneNum");
         c.ClearSelection();
         SelectAll(c);
       },
       false, kPerBadSelectionText},
      {"some invalid, not filtered: silent",
       [this](TSMSIndividuationSendController& c) {
         // Only 张三's number is invalid. Because ShowInvalidNumbers returns false, the send stops
         // without any box, which the "-" refusal stands for.
         db_.Execute("update t_PhoneList set PhoneNum = '123' where Cust_Name = '张三'");
         c.ClearSelection();
         SelectAll(c);
       },
       false, "-"},
      {"no signature", [](TSMSIndividuationSendController& c) { c.Mark[0] = " "; }, false,
       kMarkMissingText, 0},
      {"signature too short", [](TSMSIndividuationSendController& c) { c.Mark[0] = "华"; },
       false, "签名最少录入2个字，请您先填写完整，谢谢！", 0},
      {"schedule in the past",
       [this](TSMSIndividuationSendController&) { schedule_ = "2026-12-15 04:29:59"; }, true,
       kSchedulePastText},
      {"schedule this second",
       [this](TSMSIndividuationSendController&) { schedule_ = "2026-12-15 04:30:00"; }, true,
       ""},
      {"no right",
       [this](TSMSIndividuationSendController&) { login_.HasModule2 = "N"; }, false,
       NoRightText(TServerSettings{})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    boxes_.clear();
    balance_counts_.clear();
    // login_ is reset to the service being on, because arrange steps change it.
    login_ = {};
    login_.SMSService = 1;
    other_agent_running_ = false;
    schedule_.reset();
    // The store is refilled, because two arrange steps rewrite the numbers in it.
    testing::FillPersonalFixture(db_);
    view_ = RecordingView{};
    auto c = Make();
    SelectAll(*c);
    k.arrange(*c);
    // Boxes shown while selecting are dropped, so the front box is the send's own.
    boxes_.clear();
    k.timed ? c->SendByTime(TPerTab::kCustomer) : c->SendNow(TPerTab::kCustomer);
    Drain(*c);
    if (k.refusal.empty()) {
      EXPECT_EQ(balance_counts_.size(), 1u) << (boxes_.empty() ? "" : boxes_.front());
      // With ping_ false, the send ends after the balance check and the schedule shown is cleared
      // again.
      EXPECT_EQ(view_.schedule, "");  // collapsed again when the ping failed
      continue;
    }
    EXPECT_TRUE(balance_counts_.empty());
    if (k.refusal == "-") {
      EXPECT_TRUE(boxes_.empty());
    } else {
      ASSERT_FALSE(boxes_.empty());
      EXPECT_EQ(boxes_.front(), k.refusal);
    }
    EXPECT_EQ(view_.focused_mark, k.focused_mark);
  }
}

TEST_F(PersonalController, TheMessageCountIsTheSumOfEveryRowsPages) {
  auto c = Make();
  SelectAll(*c);
  // Each row is the name, 70 x's and "[华彩]", which is more than 70 characters, so 2 pages. Five
  // rows give 10 messages for the balance check and the question.
  c->Content[0] = "{客户名称}" + std::string(70, 'x');  // two pages with the signature
  ping_ = true;
  answer_ = 2;
  c->SendNow(TPerTab::kCustomer);
  Drain(*c);
  EXPECT_EQ(balance_counts_, (std::vector<std::int64_t>{10}));
  EXPECT_EQ(boxes_.back(),
            "一共提交5个号码，您确认对发送列表中的联系人进行个性化短信发送？\r\n(注：共提交10条短信)");
  EXPECT_FALSE(c->Running());
}

TEST_F(PersonalController, FillAgentDescribesTheJob) {
  // The same job is described once sent at once and once scheduled. The schedule must pass through
  // to the task unchanged.
  for (const std::string schedule : {"", "2026-12-16 08:00:00"}) {
    SCOPED_TRACE(schedule);
    auto c = Make();
    // Blanks and control characters are trimmed from both ends of the memo, but the inner tab
    // stays.
    c->Content[0] = "  {客户名称}\t您好\x01 ";
    c->Mark[0] = " 华彩 ";
    const std::vector<TPerSendInfo> rows = {MakePerSendInfo("13800000001", " 张三 ", "张三您好\x02", 70),
                                            MakePerSendInfo("13800000002", "李四", std::string(71, 'a'), 70)};
    // A default environment is enough because the agent is only filled, never started.
    TSMSAppagent agent(TSendEnv{}, window_);
    FillAgent(agent, "0", rows, c->JobOf(TPerTab::kCustomer, c->Content[0], c->Mark[0], schedule), "/tmp/x.lst");
    EXPECT_EQ(agent.LogFile(), "/tmp/x.lst");
    EXPECT_EQ(agent.RecordID(), "0");
    const TSMSTask& t = agent.Task;
    EXPECT_EQ(t.NumberCount, 2);
    EXPECT_EQ(t.Mode, TSendMode::PerEntry);
    EXPECT_EQ(t.SendKind, kPerCustomerKind);
    EXPECT_EQ(t.SMSType, "1");
    EXPECT_EQ(t.Content, "{客户名称}\t您好");
    EXPECT_EQ(t.Mark, "[华彩]");
    EXPECT_EQ(t.Schedule, schedule);
    ASSERT_EQ(t.SendList.size(), 2u);
    EXPECT_EQ(t.SendList[0].CustName, "张三");
    // Row text loses its control character, and the name its blanks. The 71-character row at 70
    // per page gets PartCount "2", given as text.
    EXPECT_EQ(t.SendList[0].Content, "张三您好");
    EXPECT_EQ(t.SendList[1].PartCount, "2");
    EXPECT_EQ(t.SendList[1].ScheduleDate, "") << "the job's schedule serves every entry";
    // The Excel tab's job carries the Excel kind, even with empty memo and mark.
    EXPECT_EQ(c->JobOf(TPerTab::kExcel, {}, {}, schedule).SendKind, kPerExcelKind);
  }
}

// The dialogue's decisions: each failure with the service reachable or
// not, and the answer to the question.
TEST_F(PersonalController, TheFailureDialogueRetriesThenAsks) {
  // One call to OnFail: whether the ping answers, the answer if a question is asked, whether the
  // run was stopped, and the counter afterwards.
  struct Step {
    bool reachable;
    int answer;  // to the question, when asked
    bool stopped;
    int counter;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"reachable: the provider's answer stops at once", {{true, 1, true, 0}}},
      {"unreachable: three retries, then 取消 stops",
       {{false, 1, false, 1}, {false, 1, false, 2}, {false, 1, false, 3}, {false, 2, true, 0}}},
      {"重发 resets the counter",
       {{false, 1, false, 1}, {false, 1, false, 2}, {false, 1, false, 3}, {false, 1, false, 0},
        {false, 1, false, 1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> log, questions;
    bool reachable = false;
    int answer = 1;
    // The dialogue takes three callbacks: a ping, a question box and a log line. Here they read
    // and record the step's locals.
    TAgentFailureDialog dialog(window_, {[&](std::stop_token) { return reachable; },
                                         [&](const std::string& text, int, int) {
                                           questions.push_back(text);
                                           return answer;
                                         },
                                         [&](const std::string& line) { log.push_back(line); }});
    // A run under way: its worker waits in its first submission.
    TSMSAppagent agent(HeldEnv(), window_);
    agent.SetLogFile(folder_.dir() + "sms/dialogue.lst");
    agent.SetRecordID("1");
    agent.Task.SendList.emplace_back().Numbers = "13800000001";
    ASSERT_TRUE(agent.Start());
    for (const Step& s : k.steps) {
      reachable = s.reachable;
      answer = s.answer;
      const std::size_t asked = questions.size();
      const int before = dialog.Counter();
      bool stopped = false;
      dialog.OnFail(agent, [&] { stopped = true; });
      // OnFail decides asynchronously, so the window runs until Deciding() is false.
      ASSERT_TRUE(window_.RunUntil([&] { return !dialog.Deciding(); }));
      EXPECT_EQ(stopped, s.stopped);
      EXPECT_EQ(dialog.Counter(), s.counter);
      // A question comes exactly when the counter stood at 3 before the failure.
      EXPECT_EQ(questions.size() > asked, before >= 3) << "asked only after three unreachable failures";
    }
    const long retries = std::count(log.begin(), log.end(), "短信重发中,请稍后...");
    long expected = 0;
    // A retry line is expected only for unreachable steps that left the counter above 0. The steps
    // that asked log none.
    for (const Step& s : k.steps) expected += !s.reachable && s.counter > 0;
    EXPECT_EQ(retries, expected);
  }
}

// The provider's service that never answers a submission, which it may
// have received.
class Unanswered final : public SMSWSSoap {
 public:
  // Counts the submissions it receives and answers each one with a timeout error, so the result of
  // the submitted numbers stays unknown.
  explicit Unanswered(std::atomic<int>& calls) : calls_(calls) {}
  bool Ping() override { return true; }
  std::string DoAction(int, std::string_view) override {
    ++calls_;
    throw TServiceError(TServiceError::Kind::Timeout, "no answer");
  }
  std::string DoActionEx(int, std::string_view) override { return {}; }

 private:
  std::atomic<int>& calls_;
};

// A step that got no answer ends the run: the page stops at once, neither
// pinging the service nor waiting for a retry that no worker would make,
// and its log says how many numbers are uncertain.
TEST_F(PersonalController, AStepWithoutAnAnswerStopsTheSendAtOnce) {
  std::atomic<int> calls{0};
  // The service from bind_ replaces the held one, so the first submission fails at once with the
  // timeout.
  bind_ = [&calls](std::stop_token) -> std::unique_ptr<SMSWSSoap> { return std::make_unique<Unanswered>(calls); };
  auto c = Make();
  SelectAll(*c);
  ping_ = true;
  // From the last question on, the service no longer answers a ping: the
  // dialogue would retry.
  while_asking_ = [this] { ping_ = false; };
  c->SendNow(TPerTab::kCustomer);
  ASSERT_TRUE(window_.RunUntil([&] { return !c->Checking() && !c->Working() && !c->Running(); }))
      << "the page still sends";
  // A single submission shows that no retry was sent.
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(view_.running);
  EXPECT_EQ(std::count(view_.log.begin(), view_.log.end(), "短信重发中,请稍后..."), 0);
  ASSERT_GE(view_.log.size(), 6u);
  const std::vector<std::string> tail(view_.log.end() - 5, view_.log.end());
  // The summary adds up: 4 failed plus 1 uncertain equals the 5 numbers, with none successful.
  EXPECT_EQ(tail, (std::vector<std::string>{{}, UncertainSendText(1), kPerResendLaterText, kAgentLogRule,
                                            "号码总数:5, 成功:0, 失败:4, 结果不确定:1"}));
}

TEST_F(PersonalController, AStopLogsTheCodeAndTheSummary) {
  auto c = Make();
  SelectAll(*c);
  ping_ = true;
  c->SendNow(TPerTab::kCustomer);
  Drain(*c);
  ASSERT_TRUE(c->Running());
  // The service answers: the provider refused.
  c->OnAgentFail(*c->Agent(), "202\\13800000002  ===  发送失败", 1);
  Drain(*c);
  EXPECT_FALSE(c->Running());
  EXPECT_FALSE(view_.running);
  ASSERT_GE(view_.log.size(), 6u);
  const std::vector<std::string> tail(view_.log.end() - 6, view_.log.end());
  EXPECT_EQ(tail[0], "13800000002  ===  发送失败");
  EXPECT_EQ(tail[3], kPerResendLaterText);
  EXPECT_EQ(tail[5], "号码总数:5, 成功:1, 失败:4");
  // A stopped send empties the customer tab's preview.
  EXPECT_TRUE(c->Preview(TPerTab::kCustomer).empty());
}

TEST_F(PersonalController, TheHandOffIsAReadyPreviewUntilCancelled) {
  auto c = Make();
  c->Content[0].clear();
  // Two lines, of which the second has a bad number. This yields one row, the hand-off state, and
  // a count naming 2 lines with 1 filtered.
  c->LoadExcelText("13800000001" + kSep + "您好\n坏" + kSep + "x");
  EXPECT_TRUE(c->HandOffState());
  EXPECT_TRUE(view_.hand_off);
  EXPECT_EQ(c->Preview(TPerTab::kCustomer).size(), 1u);
  EXPECT_EQ(view_.status, "Excel导入号码2个，过滤出不正确号码1个。");
  // No memo check in a hand-off, but the rows are checked.
  ping_ = true;
  answer_ = 2;
  c->SendNow(TPerTab::kCustomer);
  Drain(*c);
  // A hand-off skips the memo check. The row texts still go through the batched check, and the
  // numbers through the blacklist check.
  EXPECT_TRUE(checked_content_.empty());
  EXPECT_EQ(batched_texts_, (std::vector<std::string>{"您好"}));
  EXPECT_EQ(blacklisted_numbers_, (std::vector<std::string>{"13800000001"}));
  // Clearing the send list ends the hand-off and empties its preview and text.
  c->ClearSendList();
  EXPECT_FALSE(c->HandOffState());
  EXPECT_FALSE(view_.hand_off);
  EXPECT_TRUE(c->Preview(TPerTab::kCustomer).empty());
  EXPECT_EQ(c->HandOffText(), "");
}

// The main window's hand-offs wait while the page's own work on its lists
// runs, from its start to the end of its answer (whose message boxes run
// the window's events): a hand-off landing in between would be replaced by
// the answer. The page itself takes none meanwhile, so that the main
// window keeps the hand-off's file.
TEST_F(PersonalController, HandOffsWaitForThePagesOwnWork) {
  // A one-row sheet that SelectFile reads in the "a sheet being read" case.
  const std::string csv = folder_.dir() + "list.csv";
  std::ofstream(csv) << "姓名,手机\n张三,13800000001\n";
  const std::string rows = "13700000009" + kSep + "您好";
  struct Case {
    const char* what;
    std::function<void(TSMSIndividuationSendController&)> before, start;
    // runs: the work happens off the window thread, so the hold is visible right after start.
    // boxes: the boxes shown before the work ends.
    bool runs;    // work off the window thread, answered later
    int boxes;    // message boxes on the way
  } cases[] = {
      {"customers being read", [](TSMSIndividuationSendController&) {},
       [this](TSMSIndividuationSendController& c) { c.AddNodeCustomers(Node(kKindRoot, "0").get()); }, true, 0},
      {"a preview being checked and built", [this](TSMSIndividuationSendController& c) { SelectAll(c); },
       [](TSMSIndividuationSendController& c) { c.PreviewButton(); }, true, 0},
      {"the blacklist check and its notice", [this](TSMSIndividuationSendController& c) { SelectAll(c); },
       [](TSMSIndividuationSendController& c) { c.BlacklistButton(); }, true, 1},
      {"a sheet being read", [](TSMSIndividuationSendController&) {},
       [csv](TSMSIndividuationSendController& c) { c.SelectFile(csv); }, true, 0},
      {"the question before the preview is cleared",
       [this](TSMSIndividuationSendController& c) {
         SelectAll(c);
         c.PreviewButton();
         Drain(c);
       },
       [](TSMSIndividuationSendController& c) { c.ClearPreviewButton(TPerTab::kCustomer); }, false, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    boxes_.clear();
    auto c = Make();
    k.before(*c);
    // No hold may exist before the work starts, including after the preparation.
    ASSERT_EQ(hand_off_holds_, 0);
    int boxes_held = 0;
    while_asking_ = [&] {
      // Counts the boxes shown while the single hold is live. A hand-off offered under the box
      // must be refused.
      boxes_held += hand_off_holds_ == 1;
      EXPECT_FALSE(c->LoadExcelText(rows));
    };
    k.start(*c);
    if (k.runs) {
      ASSERT_TRUE(c->Checking() || c->Working() || c->Loading());
      EXPECT_EQ(hand_off_holds_, 1);
      // A hand-off offered while the work runs is refused.
      EXPECT_FALSE(c->LoadExcelText(rows));
    }
    ASSERT_TRUE(window_.RunUntil([&] { return !c->Checking() && !c->Working() && !c->Loading(); }));
    while_asking_ = nullptr;
    EXPECT_EQ(static_cast<int>(boxes_.size()), k.boxes) << (boxes_.empty() ? "" : boxes_.back());
    // Every box must come with the hold still taken, so an answer's box never lets a hand-off in.
    EXPECT_EQ(boxes_held, k.boxes) << "a box asked with the hand-offs let go";
    EXPECT_EQ(hand_off_holds_, 0);
    EXPECT_FALSE(c->HandOffState());
    // Once the work is done, the same text is accepted and becomes a one-row preview.
    EXPECT_TRUE(c->LoadExcelText(rows));
    ASSERT_EQ(c->Preview(TPerTab::kCustomer).size(), 1u);
    EXPECT_EQ(c->Preview(TPerTab::kCustomer)[0].PhoneNum, "13700000009");
  }
}

TEST_F(PersonalController, AGroupIsSavedUnderTheNameAsTyped) {
  auto c = Make();
  SelectAll(*c);
  // The name has blanks and a quote. It is saved trimmed, and the count below binds it as a
  // parameter.
  group_name_ = " O'Brien的客户 ";
  c->SaveAsGroup();
  Drain(*c);
  EXPECT_EQ(boxes_.back(), "号码列表已成功保存至分组【O'Brien的客户】!");
  // Saving reloads the tree once, and the group holds all five selected customers.
  EXPECT_EQ(view_.tree_reloads, 1);
  auto st = db_.Prepare("select count(*) from t_PhoneList p join t_PhoneListGroup g on p.GroupID = g.ID"
                        " where g.group_Name = ?");
  st.BindAll({std::string("O'Brien的客户")});
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Int(0), 5);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// ------------------------------------------------------------ Excel tab

TEST(PersonalExcel, MappingEntriesAndBoxItemsNameSheetColumns) {
  // An entry is "number - title". Anything without a number before " - ", including a bare number,
  // gives -1.
  struct Case {
    std::string entry;
    int column;
  } cases[] = {{"3 - 手机", 3}, {"12 - 姓名", 12}, {"", -1}, {"x - 姓名", -1}, {" - 姓名", -1}, {"3", -1}};
  for (const Case& k : cases) EXPECT_EQ(MappingEntryColumn(k.entry), k.column) << k.entry;
  // An empty title is no item, and the items after it keep their columns.
  const TMappingItems items = MappingBoxItems({"姓名", "", "手机", "内容"});
  EXPECT_EQ(items.Items, (std::vector<std::string>{"姓名", "手机", "内容"}));
  EXPECT_EQ(items.Columns, (std::vector<int>{0, 2, 3}));
}

// The mapping names column 0 as the name and column 1 as the phone.
TEST(PersonalExcel, ColumnLabelsAreShapedByTheMapping) {
  const std::vector<std::string> titles = {"姓名", "手机", "名", "备注"};
  // "?" marks inside the values are what the shaping removes. 备注's value carries a label to show
  // it is not rescanned.
  const std::vector<std::string> values = {" ?王五? ", "139?0000?0003", "?小?", "{姓名}?"};
  struct Case {
    const char* what;
    std::string text, filled;
  } cases[] = {
      {"the name column trimmed of blanks and ?", "[{姓名}]", "[王五]"},
      {"the phone column without ?", "{手机}", "13900000003"},
      {"a title inside the name entry is shaped as the name", "{名}", "小"},
      {"another column as it is, never scanned again", "{备注}", "{姓名}?"},
      {"an unknown label kept", "{生日}{姓名}", "{生日}王五"},
  };
  for (const Case& k : cases) {
    // The name value " ?王五? " loses its blanks and "?" marks and becomes "王五". The phone loses its
    // "?" marks, and 备注's value is kept as it is.
    EXPECT_EQ(FillColumnLabels(k.text, titles, values, "0 - 姓名", "1 - 手机"), k.filled) << k.what;
  }
}

class PersonalExcelController : public PersonalController {
 protected:
  // A sheet: a title row, four rows with one malformed number and one "?"
  // in a number.
  TSheet Sheet() {
    // A title row over four rows. The empty second column gives no box item, "1380000" is too
    // short, and 赵六's "?" is removed, giving 13700000004.
    return TSheet(SheetRows{{"姓名", "", "手机", "公司"},
                            {" 张三? ", "", "13800000001", "华彩"},
                            {"坏号", "", "1380000", "华彩"},
                            {"赵六", "", "137?00000004", "东方"},
                            {"钱七", "", "13600000005", "东方"}});
  }
  // Loads the sheet and fills tab 1, the Excel tab, with a memo that names two columns.
  std::unique_ptr<TSMSIndividuationSendController> MakeExcel() {
    auto c = Make();
    c->SetSheet("/x/customers.xlsx", Sheet());
    c->Content[1] = "{姓名}，{公司}欢迎您";
    c->Mark[1] = "华彩";
    return c;
  }
};

TEST_F(PersonalExcelController, ThePreviewRefusesInItsOrder) {
  struct Case {
    const char* what;
    std::function<void(TSMSIndividuationSendController&)> arrange;
    // The cases choose 1 for the name and 2 for the phone, while "boxes on item 0" shows that 0
    // leaves the mapping unchosen.
    std::string refusal;  // empty: a preview of three rows
  } cases[] = {
      {"no file", [](TSMSIndividuationSendController& c) { c.SetSheet({}, TSheet()); }, "请您先导入Excel数据！"},
      {"boxes on item 0", [](TSMSIndividuationSendController&) {}, "请您先选择手机和姓名的列名对应!"},
      {"no memo",
       [](TSMSIndividuationSendController& c) {
         c.ChoosePhoneColumn(2);
         c.ChooseNameColumn(1);
         c.Content[1].clear();
       },
       kEnterContentText},
      {"no valid number",
       [this](TSMSIndividuationSendController& c) {
         // A sheet whose only number is invalid passes every earlier check and then fails to find
         // a number.
         c.SetSheet("/x/a.csv", TSheet(SheetRows{{"姓名", "手机"}, {"张三", "12345"}}));
         c.Content[1] = "x";
         c.ChoosePhoneColumn(2);
         c.ChooseNameColumn(1);
         (void)this;
       },
       "获取手机号码失败，请您确认您导入的Excel资料格式是否正确！"},
      {"a preview",
       [](TSMSIndividuationSendController& c) {
         c.ChoosePhoneColumn(2);
         c.ChooseNameColumn(1);
       },
       ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    boxes_.clear();
    auto c = MakeExcel();
    k.arrange(*c);
    c->ExcelPreviewButton();
    Drain(*c);
    if (k.refusal.empty()) {
      EXPECT_TRUE(boxes_.empty()) << boxes_.front();
      const std::vector<TPerSendInfo>& rows = c->Preview(TPerTab::kExcel);
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(rows[0].CustName, "张三");
      // Three rows come out because the short number is dropped. 张三's name is trimmed and the
      // memo's labels are filled from the row.
      EXPECT_EQ(rows[0].Content, "张三，华彩欢迎您[华彩]");
      EXPECT_EQ(rows[1].PhoneNum, "13700000004");
      continue;
    }
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.front(), k.refusal);
    EXPECT_TRUE(c->Preview(TPerTab::kExcel).empty());
  }
}

TEST_F(PersonalExcelController, TheBlacklistFilterDeletesTheSheetRowsOfBlackNumbers) {
  auto c = MakeExcel();
  c->ChoosePhoneColumn(2);
  c->ChooseNameColumn(1);
  // The check returns two black numbers as a comma list, and their sheet rows are deleted.
  blacklist_ = {false, "", "13700000004,13600000005"};
  c->ExcelBlacklistButton();
  Drain(*c);
  // Only the three valid numbers are checked, and the "?" in 赵六's number is removed before the
  // check.
  EXPECT_EQ(blacklisted_numbers_, (std::vector<std::string>{"13800000001", "13700000004", "13600000005"}));
  EXPECT_EQ(boxes_.back(), "黑名单过滤完毕，共过滤出2个黑名单号码！");
  // The title, 张三 and the invalid row remain. Cell takes a row and a column, and column 2 holds
  // the phone.
  ASSERT_EQ(c->Sheet().RowCount(), 3u);
  EXPECT_EQ(c->Sheet().Cell(1, 2), "13800000001");
  EXPECT_EQ(c->Sheet().Cell(2, 2), "1380000");
  // An edited cell reaches the next preview.
  blacklist_ = {true, "", ""};
  // Edits 张三's company cell. The next preview reads the sheet again, so the new value reaches the
  // only valid row.
  c->SetCell(1, 3, "新公司");
  c->ExcelPreviewButton();
  Drain(*c);
  ASSERT_EQ(c->Preview(TPerTab::kExcel).size(), 1u);
  EXPECT_EQ(c->Preview(TPerTab::kExcel)[0].Content, "张三，新公司欢迎您[华彩]");
}

}  // namespace
}  // namespace quillon
