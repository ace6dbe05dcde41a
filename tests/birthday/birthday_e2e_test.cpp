// The birthday page end to end: its checks and the personalised-send agent
// against the provider simulator, the window replaced by a recording view.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/config/error_log.h"
#include "core/db/user_files.h"
#include "core/send/submit_state.h"
#include "core/services/action_codec.h"
#include "core/ui/dispatcher.h"
#include "pages/cust_birth_controller.h"
#include "pages/cust_birth_services.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using std::chrono::year_month_day;
using sim::TReplyRule;

year_month_day D(int y, unsigned m, unsigned d) {
  return year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

struct RecordingView : TCustBirthView {
  void SetGroups(const std::vector<std::string>&) override {}
  void RowsReset() override {}
  void TicksChanged() override {}
  void SetSelectInfo(const std::string&) override {}
  void SetSelectAll(bool) override {}
  void SetDates(year_month_day, year_month_day) override {}
  void FocusQuery() override {}
  void ShowStatus(const std::string&) override {}
  void SetContent(const std::string& text) override { content = text; }
  void FocusContent(std::optional<TWordSelection>) override {}
  void SetMarks(const std::vector<std::string>&) override {}
  void PreviewChanged(const std::string&) override {}
  void ShowPreviewTab() override {}
  void ShowReplacePanel(const std::string& w) override { words = w; }
  void ShowSendTab() override {}
  void AddSendInfo(const std::string& line) override { send_info.push_back(line); }
  void ClearSendInfo() override { send_info.clear(); }
  void SetProgress(long long position, long long) override { progress = position; }
  void SetSendControlsEnabled(bool on) override { controls = on; }
  void SetBusy(bool) override {}
  void SetFormLocked(bool) override {}

  std::string content, words;
  std::vector<std::string> send_info;
  long long progress = 0;
  bool controls = true;
};

// One action-100 submission as the simulator received it.
struct Submission {
  std::string Content, RevMobile, ScheduleDate;
  bool operator==(const Submission&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Submission& s) {
  return out << "{" << s.Content << ", " << s.RevMobile << ", " << s.ScheduleDate << "}";
}

// Three customers with birthdays in a range across the new year, one of
// them with a company whose name the provider refuses.
class BirthdayE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    InstallErrorLog(&log_);
    db_ = folder_.Open();
    db_.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (1, 0, '老客户')");
    for (auto [name, number, birth, comp] : std::vector<std::tuple<const char*, const char*, const char*, const char*>>{
             {"张三", "13800000001", "1980-12-25", "华彩"},
             {"李四", "13800000002", "1990-01-05", "华彩"},
             {"王五", "13800000003", "2000-02-29", "华彩"}}) {
      db_.Execute("insert into t_PhoneList (GroupID, Cust_name, PhoneNum, Cust_Birth, Cust_Comp) values (1, ?, ?, ?, ?)",
                  {name, number, birth, comp});
    }
  }
  void TearDown() override { InstallErrorLog(nullptr); }

  std::unique_ptr<TCustBirthController> Make() {
    T3GInfo login = sim::DemoLogin(folder_.dir());
    login.SMSService = 1;
    login.Module2Account = "sms-account";
    TServerSettings settings = sim_.Settings();
    settings.CharLimit = "70";
    TCustBirthController::Services s;
    FillBirthProviderServices(s, MakeSendEnv(login, settings, {1000ms, 3000ms}), window_);
    // The page's own day; the documents keep the real clock.
    s.Clock = [] { return TLocalTime{2026, 12, 20, 10, 0, 0}; };
    s.Db = [this] { return &db_; };
    s.OpenWorkerDb = [this] { return folder_.Open(); };
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    s.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    s.RefreshBalance = [this] { ++balance_refreshes_; };
    s.SetHistoryChanged = [] {};
    s.SetAgentSendRunning = [this](bool on) { agent_running_ = on; };
    s.SetSending = [this](bool on) { sending_holds_ += on ? 1 : -1; };
    auto c = std::make_unique<TCustBirthController>(std::move(s), window_, view_);
    c->Start();
    EXPECT_TRUE(window_.RunUntil([&] { return !c->Checking(); }, 20s));
    c->Query(D(2026, 12, 20), D(2027, 3, 1), kBirthAllGroups);
    EXPECT_TRUE(window_.RunUntil([&] { return !c->Checking(); }, 20s));
    c->SetAllTicked(true);
    c->SetContent("{客户名称}，生日快乐！{公司名称}");
    return c;
  }

  std::vector<Submission> Submissions() {
    std::vector<Submission> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation != "DoAction" || call.ActionCode != 100) continue;
      pugi::xml_document doc;
      EXPECT_TRUE(doc.load_string(call.ActionXML.c_str()));
      auto text = [&](const char* name) {
        return std::string(doc.select_node((std::string("//") + name).c_str()).node().child_value());
      };
      out.push_back({text("Content"), text("RevMobile"), text("ScheduleDate")});
    }
    return out;
  }

  // Runs the window thread until the send is over for the page.
  void SendAndWait(TCustBirthController& c, bool on_birthday) {
    on_birthday ? c.SendOnBirthdays() : c.SendNow();
    ASSERT_TRUE(window_.RunUntil([&] { return !c.Checking(); }, 20s));
    ASSERT_FALSE(view_.controls) << (boxes_.empty() ? "" : boxes_.back());
    EXPECT_TRUE(agent_running_);
    EXPECT_EQ(sending_holds_, 1);
    EXPECT_FALSE(navigation_);
    ASSERT_TRUE(window_.RunUntil([&] { return view_.controls; }, 20s));
  }
  void ExpectSendOver() {
    EXPECT_TRUE(view_.controls);
    EXPECT_TRUE(navigation_);
    EXPECT_FALSE(agent_running_);
    EXPECT_EQ(sending_holds_, 0);
  }

  sim::ProviderSimulator sim_;
  testing::UserFolder folder_;
  TErrorLog log_{folder_.dir() + "Error.Log"};
  db::Connection db_;
  QueueDispatcher window_;
  RecordingView view_;
  std::vector<std::string> boxes_;
  bool navigation_ = true;
  bool agent_running_ = false;
  int sending_holds_ = 0;
  int balance_refreshes_ = 0;
};

TEST_F(BirthdayE2E, SendsEachGreetingNowOrOnItsBirthday) {
  for (bool on_birthday : {false, true}) {
    SCOPED_TRACE(on_birthday);
    sim_.ClearCalls();
    auto c = Make();
    SendAndWait(*c, on_birthday);
    ExpectSendOver();
    const std::vector<Submission> expected = {
        {"张三，生日快乐！华彩", "13800000001", on_birthday ? "2026-12-25" : ""},
        {"李四，生日快乐！华彩", "13800000002", on_birthday ? "2027-01-05" : ""},
        {"王五，生日快乐！华彩", "13800000003", on_birthday ? "2027-02-28" : ""},
    };
    EXPECT_EQ(Submissions(), expected);
    EXPECT_EQ(view_.progress, 0);  // the bar hidden and reset
    ASSERT_GE(view_.send_info.size(), 4u);
    EXPECT_EQ(view_.send_info[3], "13800000001  ===  发送成功");
    EXPECT_NE(std::find(view_.send_info.begin(), view_.send_info.end(), "号码总数:3, 成功:3, 失败:0"),
              view_.send_info.end());
    // The greetings went out: the preview and the text are cleared.
    EXPECT_TRUE(c->Preview().empty());
    EXPECT_EQ(view_.content, "");
    EXPECT_EQ(balance_refreshes_, on_birthday ? 2 : 1);
    // The send record and its send-list file, for the history.
    auto row = db_.Prepare("select Sms_Type, Phone_file, cnt_Success from v_SMS_Send order by id desc limit 1");
    ASSERT_TRUE(row.Step());
    EXPECT_EQ(row.Text(0), kBirthSendKind);
    EXPECT_TRUE(row.Text(1).starts_with(folder_.dir() + "sms/sms")) << row.Text(1);
    EXPECT_TRUE(std::filesystem::exists(row.Text(1)));
    EXPECT_EQ(row.Int(2), 3);
  }
}

// A refusal of the second greeting ends the send at once, whether or not
// a retry could change it, and so does its reply lost after the request
// arrived (the provider may hold it, so it is not sent again): one failure
// line, which for the lost reply says its result is uncertain; the second
// not repeated and the third never submitted. The record keeps the lost
// greeting apart from the one never sent.
TEST_F(BirthdayE2E, AFailedGreetingEndsTheSend) {
  const struct {
    const char* what;
    TReplyRule rule;
    std::string line;
    std::vector<std::string> uncertain, unsent;
  } cases[] = {
      {"202", TReplyRule::AnswerCode(202), SMSResultCodeText(202), {}, {"13800000002", "13800000003"}},
      {"200", TReplyRule::AnswerCode(200), SMSResultCodeText(200), {}, {"13800000002", "13800000003"}},
      {"the reply lost", TReplyRule::DropConnection(), UncertainSendText(1), {"13800000002"}, {"13800000003"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ClearCalls();
    TReplyRule rule = c.rule;
    rule.Pass = 1;
    sim_.SetRule("DoAction", 100, rule);
    auto page = Make();
    SendAndWait(*page, false);
    ExpectSendOver();
    // Longer than the agent's pause before a retry.
    std::this_thread::sleep_for(TSMSSendThread::kRetryPause + 300ms);
    window_.RunPending();
    EXPECT_EQ(Submissions().size(), 2u);
    EXPECT_EQ(std::count(view_.send_info.begin(), view_.send_info.end(), c.line), 1);
    EXPECT_EQ(view_.send_info.back(), "====================");
    EXPECT_FALSE(page->AgentSending());
    // As after a finished send: the send record and its send-list file keep
    // the greetings for a resend from the history.
    EXPECT_TRUE(page->Preview().empty());
    EXPECT_EQ(view_.content, "");
    const std::string list = testing::Scalar(db_, "select Phone_file from v_SMS_Send order by id desc limit 1");
    EXPECT_EQ(GetSentNumbers(list), std::vector<std::string>{"13800000001"});
    EXPECT_EQ(GetUncertainNumbers(list), c.uncertain);
    EXPECT_EQ(GetUnsentNumbers(list), c.unsent);
    sim_.ClearRules();
  }
}

TEST_F(BirthdayE2E, ARefusedWordIsReplacedBeforeTheSend) {
  db_.Execute("update t_PhoneList set Cust_Comp = '发票代开' where Cust_name = '李四'");
  auto c = Make();
  c->SendNow();
  ASSERT_TRUE(window_.RunUntil([&] { return !c->Checking(); }, 20s));
  EXPECT_EQ(view_.words, "发票");
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(boxes_.back().find("您可以将非法词语进行替换后再进行发送！"), std::string::npos);
  EXPECT_TRUE(Submissions().empty());

  c->ReplaceButton(view_.words, "礼品");
  SendAndWait(*c, false);
  ExpectSendOver();
  const std::vector<Submission> subs = Submissions();
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[1].Content, "李四，生日快乐！礼品代开");
}

// The page going away mid-send stops its agent and waits for the worker:
// the submission under way ends, nothing further is sent and the page's
// holds on the program's send state are given back.
TEST_F(BirthdayE2E, DestroyingThePageStopsItsAgent) {
  sim_.SetRule("DoAction", 100, TReplyRule::Wait(1s));
  auto c = Make();
  c->SendNow();
  ASSERT_TRUE(window_.RunUntil([&] { return !c->Checking(); }, 20s));
  ASSERT_TRUE(c->AgentSending()) << (boxes_.empty() ? "" : boxes_.back());
  ASSERT_TRUE(window_.RunUntil(
      [&] { return std::count(view_.send_info.begin(), view_.send_info.end(), "13800000001  ===  发送成功") == 1; },
      20s));
  c.reset();
  EXPECT_EQ(sending_holds_, 0);
  EXPECT_FALSE(agent_running_);
  // The second greeting may have been under way; the third never goes.
  std::this_thread::sleep_for(1s + TSMSSendThread::kRetryPause + 300ms);
  window_.RunPending();
  EXPECT_LE(Submissions().size(), 2u);
}

TEST_F(BirthdayE2E, ADroppedBlacklistCheckShowsItsFailure) {
  sim_.SetRule("DoAction", 400, TReplyRule::DropConnection());
  auto c = Make();
  c->PreviewButton();
  ASSERT_TRUE(window_.RunUntil([&] { return !c->Checking(); }, 20s));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].starts_with("网络超时,黑名单检测失败,请您稍候重试！")) << boxes_[0];
  EXPECT_TRUE(c->Preview().empty());
}

}  // namespace
}  // namespace quillon
