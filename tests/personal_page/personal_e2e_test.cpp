// The personalised page end to end: its controller with the real agent and
// checks against the provider simulator, over the address book of two
// groups and five customers, the window replaced by a recording view.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/config/error_log.h"
#include "core/db/user_files.h"
#include "core/ui/dispatcher.h"
#include "pages/cust_birth_services.h"
#include "pages/sms_individuation_send_controller.h"
#include "personal_fixture.h"
#include "quiet_views.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"
#include "../support/loopback_listener.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using sim::TReplyRule;

// What the send tells the page, kept; the rest shows nothing.
struct RecordingView : testing::QuietPersonalView {
  // Each override keeps only the latest value. The exception is log, which keeps every send line
  // in order until ClearSendInfo empties it.
  void SelectionChanged(const std::string& text) override { count_text = text; }
  void FocusContent(TPerTab, std::optional<TWordSelection> s) override { selection = s; }
  void ShowReplacePanel(TPerTab, const std::string& w) override { words = w; }
  void AddSendInfo(TPerTab, const std::string& line) override { log.push_back(line); }
  void ClearSendInfo(TPerTab) override { log.clear(); }
  void SetSendRunning(TPerTab, bool r) override { running = r; }
  void SetHandOffState(bool on) override { hand_off = on; }

  std::string count_text, words;
  std::vector<std::string> log;
  std::optional<TWordSelection> selection;
  bool running = false, hand_off = false;
};

// One action-100 submission as the simulator received it.
struct Submission {
  std::string Content, RevMobile, SMSType, ScheduleDate;
  // The defaulted comparison lets a whole submission be compared in one check.
  bool operator==(const Submission&) const = default;
};

// Lets gtest print a Submission when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Submission& s) {
  return out << "{" << s.Content << ", " << s.RevMobile << ", " << s.SMSType << ", " << s.ScheduleDate << "}";
}

// sim_ is built with these options, so the simulator's blacklist check flags this one number in
// every test.
sim::TSimOptions Options() {
  sim::TSimOptions o;
  o.Blacklist = {"13700000004"};  // 赵六
  return o;
}

// Drives the personalised page controller. Hooks on the services record the boxes, notices,
// navigation, agent and sending state that the tests assert on.
class PersonalE2E : public ::testing::Test {
 protected:
  // The fixture rows are written through db_ before any controller exists, so the connections
  // opened by OpenWorkerDb see them.
  void SetUp() override {
    sim_.Start();
    InstallErrorLog(&log_);
    db_ = folder_.Open();
    testing::FillPersonalFixture(db_);
  }
  void TearDown() override { InstallErrorLog(nullptr); }

  // Builds and starts a controller whose customer memo combines two placeholders and whose mark is
  // 华彩.
  std::unique_ptr<TSMSIndividuationSendController> Make() {
    T3GInfo login = sim::DemoLogin(folder_.dir());
    login.SMSService = 1;
    login.Module2Account = "sms-account";
    TServerSettings settings = sim_.Settings();
    settings.CharLimit = "70";
    TSMSIndividuationSendController::Services s;
    TSendEnv env = MakeSendEnv(login, settings, {1000ms, 3000ms});
    // Once the send is confirmed the provider may become unreachable: no
    // connection can be made, so nothing leaves.
    env.Settings = [settings, this] {
      TServerSettings now = settings;
      if (unreachable_after_question_ && !boxes_.empty()) now.SMSWS = closed_.Url("/SMSWS.asmx");
      return now;
    };
    FillBirthProviderServices(s, std::move(env), window_);
    // Each call opens a fresh connection to the same user folder.
    s.OpenWorkerDb = [this] { return folder_.Open(); };
    // Returns answer_, which tests switch to 2 to cancel a later question.
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return answer_;
    };
    // Always returns true. The first test shows this removes the blacklisted number and lets the
    // preview go on.
    s.ShowBlacklistNotice = [this](const std::string& numbers) {
      notices_.push_back(numbers);
      return true;
    };
    // Always returns the same time, which the timed test expects in ScheduleDate.
    s.ChooseSendTime = [] { return std::optional<std::string>("2099-01-02 08:00:00"); };
    s.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    s.SetAgentSendRunning = [this](bool on) { agent_running_ = on; };
    s.AgentSendRunning = [this] { return agent_running_; };
    // Counts SetSending(true) calls minus SetSending(false) calls. SendAndWait expects 1 during a
    // send and 0 after, so any unbalanced call shows up.
    s.SetSending = [this](bool on) { sending_holds_ += on ? 1 : -1; };
    s.ClearHandOffMode = [this] { ++hand_off_cleared_; };
    auto c = std::make_unique<TSMSIndividuationSendController>(std::move(s), window_, view_);
    c->Start();
    // With 张三's company, this memo and mark give "张三您好，华彩[华彩]": the placeholders are filled and
    // the mark is appended in brackets.
    c->Content[0] = "{客户名称}您好，{公司名称}";
    c->Mark[0] = "华彩";
    return c;
  }
  // A root node with ID "0" hands every customer to AddNodeCustomers. Drain then waits for the
  // work that call starts.
  void SelectAll(TSMSIndividuationSendController& c) {
    TTreeNode root;
    root.Data.Kind = kKindRoot;
    root.Data.ID = "0";
    c.AddNodeCustomers(&root);
    Drain(c);
  }
  void Drain(TSMSIndividuationSendController& c) {
    // Waits up to 20s until the controller is neither checking nor working.
    ASSERT_TRUE(window_.RunUntil([&] { return !c.Checking() && !c.Working(); }, 20s));
  }
  // Runs the window thread until the send is over for the page.
  void SendAndWait(TSMSIndividuationSendController& c, bool timed = false) {
    timed ? c.SendByTime(TPerTab::kCustomer) : c.SendNow(TPerTab::kCustomer);
    Drain(c);
    ASSERT_TRUE(c.Running()) << (boxes_.empty() ? "" : boxes_.back());
    // While the send runs, the agent is marked running, one sending hold is taken and navigation
    // is disabled. Each of these is reversed once the send ends.
    EXPECT_TRUE(agent_running_);
    EXPECT_EQ(sending_holds_, 1);
    EXPECT_FALSE(navigation_);
    ASSERT_TRUE(window_.RunUntil([&] { return !c.Running(); }, 30s));
    EXPECT_TRUE(navigation_);
    EXPECT_FALSE(agent_running_);
    EXPECT_EQ(sending_holds_, 0);
  }
  // Each action-100 body is parsed as XML, and the first element of each name anywhere in it is
  // read. A missing element reads as an empty string.
  std::vector<Submission> Submissions() {
    std::vector<Submission> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation != "DoAction" || call.ActionCode != 100) continue;
      pugi::xml_document doc;
      EXPECT_TRUE(doc.load_string(call.ActionXML.c_str()));
      auto text = [&](const char* name) {
        return std::string(doc.select_node((std::string("//") + name).c_str()).node().child_value());
      };
      out.push_back({text("Content"), text("RevMobile"), text("SMSType"), text("ScheduleDate")});
    }
    return out;
  }
  // Returns the phone numbers of the current selection in order.
  std::vector<std::string> Numbers(const TSMSIndividuationSendController& c) {
    std::vector<std::string> out;
    for (const TSMSSelectData& s : c.Selection()) out.push_back(s.PhoneNum);
    return out;
  }

  sim::ProviderSimulator sim_{Options()};
  testing::UserFolder folder_;
  TErrorLog log_{folder_.dir() + "Error.Log"};
  db::Connection db_;
  QueueDispatcher window_;
  RecordingView view_;
  std::vector<std::string> boxes_, notices_;
  int answer_ = 1;
  // Read by the Settings callback on every call, so a test can set it before the send starts.
  std::atomic<bool> unreachable_after_question_ = false;
  // A port on which no connection can be made, used as the unreachable provider address.
  testing_support::ClosedPort closed_;
  bool navigation_ = true;
  bool agent_running_ = false;
  int sending_holds_ = 0;
  int hand_off_cleared_ = 0;
};

// "过滤" in the blacklist notice of "内容预览" takes the customer out and
// previews the others at once.
TEST_F(PersonalE2E, ABlacklistedCustomerIsFilteredAndTheRestArePreviewed) {
  auto c = Make();
  SelectAll(*c);
  ASSERT_EQ(c->Selection().size(), 5u);
  c->PreviewButton();
  Drain(*c);
  // Exactly one notice lists the blacklisted number, and one box reports the count of one.
  EXPECT_EQ(notices_, (std::vector<std::string>{"13700000004"}));
  EXPECT_EQ(boxes_, (std::vector<std::string>{"黑名单过滤完毕，共过滤出1个黑名单号码！"}));
  EXPECT_FALSE(c->IsSelected("13700000004"));
  EXPECT_EQ(view_.count_text, "已选客户: 4");
  const std::vector<TPerSendInfo>& rows = c->Preview(TPerTab::kCustomer);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Content, "张三您好，华彩[华彩]");
  // The third remaining customer, 王五, has 东方 as his company, so his text differs from 张三's.
  EXPECT_EQ(rows[2].Content, "王五您好，东方[华彩]");
}

TEST_F(PersonalE2E, RefusedWordsAreSelectedThenReplacedAndEveryCustomerGetsHisText) {
  // Puts into 李四's company a word that only the batch check of the rows refuses.
  db_.Execute("update t_PhoneList set Cust_Comp = '发票代开' where Cust_Name = '李四'");
  // Removes the blacklisted customer so the remaining four are sent without a notice.
  db_.Execute("delete from t_PhoneList where Cust_Name = '赵六'");
  auto c = Make();
  SelectAll(*c);
  // The memo's own refused word is selected.
  c->Content[0] = "{客户名称}，赌博";
  c->PreviewButton();
  Drain(*c);
  ASSERT_TRUE(view_.selection.has_value());
  EXPECT_EQ(view_.selection->Start, 7);
  EXPECT_EQ(view_.selection->Length, 2);
  EXPECT_TRUE(c->Preview(TPerTab::kCustomer).empty());
  // A card's refused word comes from the batch check of the rows.
  c->Content[0] = "{客户名称}您好，{公司名称}" + std::string(60, '.');
  c->SendNow(TPerTab::kCustomer);
  Drain(*c);
  // The refused word taken from 李四's company is offered for replacement, and nothing is submitted.
  EXPECT_EQ(view_.words, "发票");
  EXPECT_NE(boxes_.back().find("您可以将非法词语进行替换后再进行发送!"), std::string::npos);
  EXPECT_TRUE(Submissions().empty());
  c->ReplaceButton(TPerTab::kCustomer, view_.words, "礼品");
  SendAndWait(*c);
  std::vector<Submission> subs = Submissions();
  // Every text is two pages: one submission per page and customer.
  ASSERT_EQ(subs.size(), 8u);
  for (const Submission& s : subs) EXPECT_EQ(s.SMSType, "1");
  EXPECT_EQ(subs[0].RevMobile, "13800000001");
  // With two pages per customer, indices 0 and 1 are 张三's pages, and 2 is 李四's first page.
  EXPECT_EQ(subs[2].RevMobile, "13800000002");
  EXPECT_NE(subs[2].Content.find("李四您好，礼品代开"), std::string::npos) << subs[2].Content;
  EXPECT_EQ(std::count(view_.log.begin(), view_.log.end(), "号码总数:4, 成功:4, 失败:0"), 1);
  // The record moved its counts, and the send-list file holds the entries.
  auto row = db_.Prepare("select Sms_Type, Phone_file, cnt_Success, cnt_Fail from v_SMS_Send order by id desc limit 1");
  ASSERT_TRUE(row.Step());
  EXPECT_EQ(row.Text(0), kPerCustomerKind);
  EXPECT_EQ(row.Int(2), 4);
  EXPECT_EQ(row.Int(3), 0);
  const std::string file = row.Text(1);
  // The record's send-list file lives under the user folder's "sms" directory with an "sms"
  // prefix.
  EXPECT_TRUE(file.starts_with(folder_.dir() + "sms/sms")) << file;
  EXPECT_EQ(GetSentNumbers(file).size(), 4u);
  EXPECT_TRUE(GetUnsentNumbers(file).empty());
  // Here 27 bytes are nine three-byte UTF-8 characters, which is exactly the replaced phrase.
  EXPECT_EQ(ReadSendListEntry(file, "13800000002").Content.substr(0, 27), "李四您好，礼品代开");
}

TEST_F(PersonalE2E, ABalanceBelowTheCountRefusesWithTheServicesText) {
  sim::TSimAccount account = sim_.Options().Accounts.front();
  // A credit line of 3 is below the four customers left after the deletion below.
  account.Modules[0].CreditLine = 3;
  sim_.SetAccount(account);
  db_.Execute("delete from t_PhoneList where Cust_Name = '赵六'");
  auto c = Make();
  SelectAll(*c);
  c->SendNow(TPerTab::kCustomer);
  Drain(*c);
  EXPECT_EQ(boxes_.back(), "对不起,您的发送金额超过了帐户余额!");
  EXPECT_FALSE(c->Running());
  EXPECT_TRUE(Submissions().empty());
}

TEST_F(PersonalE2E, ATimedSendCarriesItsSchedule) {
  // Only 张三 is kept, so one submission carries the schedule.
  db_.Execute("delete from t_PhoneList where Cust_Name <> '张三'");
  auto c = Make();
  SelectAll(*c);
  SendAndWait(*c, true);
  const std::vector<Submission> subs = Submissions();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0], (Submission{"张三您好，华彩[华彩]", "13800000001", "1", "2099-01-02 08:00:00"}));
  // The second log line reports the chosen time.
  EXPECT_EQ(view_.log[1], "定时时间:=====2099-01-02 08:00:00");
}

TEST_F(PersonalE2E, ARefusalWhileTheServiceAnswersStopsAtOnce) {
  db_.Execute("delete from t_PhoneList where Cust_Name = '赵六'");
  // The first action-100 call passes, and the next is answered with code 200. The send then stops:
  // 1 success and 3 failures, with only two submissions received in total.
  TReplyRule rule = TReplyRule::AnswerCode(200);
  rule.Pass = 1;
  sim_.SetRule("DoAction", 100, rule);
  auto c = Make();
  SelectAll(*c);
  SendAndWait(*c);
  EXPECT_EQ(std::count(view_.log.begin(), view_.log.end(), kPerResendLaterText), 1);
  EXPECT_EQ(view_.log.back(), "号码总数:4, 成功:1, 失败:3");
  // No retries were counted after the refusal.
  EXPECT_EQ(c->Failure().Counter(), 0);
  // Waits past the retry pause and pumps the window again, so any delayed retry would appear in
  // the count below.
  std::this_thread::sleep_for(TSMSSendThread::kRetryPause + 300ms);
  window_.RunPending();
  EXPECT_EQ(Submissions().size(), 2u) << "the refused one not repeated, the rest never sent";
}

TEST_F(PersonalE2E, AnUnreachableServiceIsRetriedThreeTimesBeforeTheQuestion) {
  db_.Execute("delete from t_PhoneList where Cust_Name <> '张三'");
  // From the confirmation on no connection can be made: neither the
  // submissions nor the pings leave, so each retry is safe.
  unreachable_after_question_ = true;
  auto c = Make();
  SelectAll(*c);
  // Answer 1 accepts the send confirmation.
  answer_ = 1;
  c->SendNow(TPerTab::kCustomer);
  Drain(*c);
  ASSERT_TRUE(c->Running());
  // Switched before the retries end, so the reconnect question is answered with cancel.
  answer_ = 2;  // "取消" at the question
  ASSERT_TRUE(window_.RunUntil([&] { return !c->Running(); }, 60s));
  const auto question = std::find_if(boxes_.begin(), boxes_.end(), [](const std::string& b) {
    return b.starts_with("网络超时,短信未能完全发送，是否断线重发？");
  });
  ASSERT_NE(question, boxes_.end());
  // Three retry lines appear before the question is asked.
  EXPECT_EQ(std::count(view_.log.begin(), view_.log.end(), "短信重发中,请稍后..."), 3);
  EXPECT_EQ(view_.log.back(), "号码总数:1, 成功:0, 失败:1");
  EXPECT_TRUE(Submissions().empty()) << "nothing could have left";
}

// The Excel tab's rows go out with its own log and send kind; the sheet's
// blacklisted row is filtered away first.
TEST_F(PersonalE2E, TheExcelTabSendsItsRows) {
  auto c = Make();
  // The header row counts as a sheet row, and the column numbers below count from 1: 2 picks 手机
  // and 1 picks 姓名.
  c->SetSheet("/x/customers.csv", TSheet(SheetRows{{"姓名", "手机", "城市"},
                                                   {"孙八", "13800000011", "上海"},
                                                   {"周九", "13700000004", "北京"},
                                                   {"吴十", "13800000012", "广州"}}));
  c->ChoosePhoneColumn(2);
  c->ChooseNameColumn(1);
  c->Content[1] = "{姓名}，{城市}见";
  c->Mark[1] = "华彩";
  c->ExcelPreviewButton();
  Drain(*c);
  // The row with the blacklisted number is removed, so RowCount drops from 4 to 3, header
  // included.
  EXPECT_EQ(boxes_.back(), "黑名单过滤完毕，共过滤出1个黑名单号码！");
  EXPECT_EQ(c->Sheet().RowCount(), 3u);
  c->SendNow(TPerTab::kExcel);
  Drain(*c);
  ASSERT_TRUE(c->Running()) << boxes_.back();
  // The running send belongs to the Excel tab, not the customer tab.
  EXPECT_EQ(c->RunningTab(), TPerTab::kExcel);
  ASSERT_TRUE(window_.RunUntil([&] { return !c->Running(); }, 30s));
  const std::vector<Submission> subs = Submissions();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0], (Submission{"孙八，上海见[华彩]", "13800000011", "1", ""}));
  EXPECT_EQ(subs[1].Content, "吴十，广州见[华彩]");
  EXPECT_EQ(std::count(view_.log.begin(), view_.log.end(), "号码总数:2, 成功:2, 失败:0"), 1);
  auto row = db_.Prepare("select Sms_Type from v_SMS_Send order by id desc limit 1");
  ASSERT_TRUE(row.Step());
  // The latest record carries the Excel send kind.
  EXPECT_EQ(row.Text(0), kPerExcelKind);
}

TEST_F(PersonalE2E, TheHandOffSendsItsRowsWithoutTheMemoCheck) {
  auto c = Make();
  // The memo is emptied, so the send has to rely only on the loaded rows.
  c->Content[0].clear();
  // Rows are split on newlines, and each row on the separator between number and text. The row
  // with no valid number does not produce a submission.
  c->LoadExcelText("13800000001\\^@^\\您好，张三\n13800000002\\^@^\\您好，李四\n坏号\\^@^\\x");
  EXPECT_TRUE(c->HandOffState());
  SendAndWait(*c);
  std::vector<Submission> subs = Submissions();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[1], (Submission{"您好，李四", "13800000002", "1", ""}));
  // Blacklist and batch checks ran, the memo's check did not.
  int content_checks = 0, blacklist_checks = 0;
  for (const auto& call : sim_.Calls()) {
    content_checks += call.Operation == "DoAction" && call.ActionCode == 300;
    blacklist_checks += call.Operation == "DoAction" && call.ActionCode == 400;
  }
  // Action 300 runs once, for the batch check of the rows; action 400 runs once, for the
  // blacklist.
  EXPECT_EQ(content_checks, 1) << "the batch check of the rows only";
  EXPECT_EQ(blacklist_checks, 1);
  // After the send, hand-off mode is cleared in the controller and the view, and ClearHandOffMode
  // is called exactly once.
  EXPECT_FALSE(c->HandOffState());
  EXPECT_FALSE(view_.hand_off);
  EXPECT_EQ(hand_off_cleared_, 1);
}

}  // namespace
}  // namespace quillon
