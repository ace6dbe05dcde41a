// The group-send page end to end: its checks and its job against the
// provider simulator, the window replaced by a recording view.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>

#include "core/config/error_log.h"
#include "core/send/send_mgr.h"
#include "core/send/submit_state.h"
#include "core/ui/dispatcher.h"
#include "pages/send_services.h"
#include "pages/sms_market_controller.h"
#include "pages/sms_send_controller.h"
#include "send/cut_off_provider.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using sim::TReplyRule;

struct RecordingView : TSmsSendView {
  std::string status;
  TStatusColour colour = TStatusColour::kBlack;
  std::string numbers;
  std::optional<TWordSelection> selection;
  void ShowStatus(const std::string& text, TStatusColour c) override {
    status = text;
    colour = c;
  }
  void ShowContentDisplay(const TContentDisplay&) override {}
  void SetNumbers(const TNumbersText& n) override { numbers = n.Text(); }
  void SetContent(const std::string&) override {}
  void SetScheduleText(const std::string& text) override { schedules.push_back(text); }
  std::vector<std::string> schedules;
  void SetMarks(const std::vector<std::string>&) override {}
  void SetChecking(bool) override {}
  void SetFormLocked(bool) override {}
  void FocusContent(std::optional<TWordSelection> s) override { selection = s; }
  void FocusMark() override {}
};

// The contents of an action-100 packet's pages.
std::vector<std::string> PacketPages(const std::string& header) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(header.c_str()));
  std::vector<std::string> pages;
  for (pugi::xml_node item : doc.child("SMSInfo").child("Contents").children("Item")) {
    pages.emplace_back(item.child_value("Content"));
  }
  return pages;
}

class SendPageE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    InstallErrorLog(&log_);
    Make();
  }
  void TearDown() override {
    page_.reset();
    InstallErrorLog(nullptr);
  }

  // The pages that send one group job over this controller.
  enum class Kind { kGroup, kWapPush, kMarket };

  TSendEnv Env(std::chrono::milliseconds receive = 3000ms) const {
    T3GInfo login = sim::DemoLogin(folder_.dir());
    login.SMSService = 1;
    login.WapPushService = 1;
    login.HasModule2 = "Y";
    TServerSettings settings = sim_.Settings();
    settings.CharLimit = "70";
    settings.MarkMin = 2;
    settings.WAPSectName = "1";
    return MakeSendEnv(login, settings, {1000ms, receive});
  }
  void Make(std::chrono::milliseconds receive = 3000ms) { Make(Kind::kGroup, Env(receive)); }
  void Make(Kind kind, TSendEnv env) {
    page_.reset();
    TSmsSendController::Services s;
    FillProviderServices(s, std::move(env), mgr_, kind == Kind::kWapPush);
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    s.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    s.RefreshBalance = [this] { ++refreshes_; };
    s.SetGroupSendRunning = [this](bool on) { running_ = on; };
    s.SetHistoryChanged = [] {};
    s.ClearExcelHandOff = [] {};
    s.ChooseSchedule = [this] { return schedule_; };
    page_ = std::make_unique<TSmsSendController>(std::move(s), window_, view_,
                                                 kind == Kind::kMarket ? MarketSendTraits() : TSendPageTraits());
    page_->Start();
  }
  void Fill(std::string numbers, std::string content, std::string mark = "华彩") {
    page_->Form().Numbers = numbers;
    view_.numbers = std::move(numbers);
    page_->Form().Content = std::move(content);
    page_->Form().Mark = std::move(mark);
  }
  // Presses "立即发送" and waits for the page to settle: the checks, and a
  // submitted job's callback.
  void SendNow(bool timed = false) {
    boxes_.clear();
    if (timed) {
      page_->SendByTime();
    } else {
      page_->SendNow();
    }
    ASSERT_TRUE(window_.RunUntil([this] { return !page_->Busy(); }));
    ASSERT_TRUE(window_.RunUntil([this] { return !mgr_.Busy() && navigation_; }));
    window_.RunPending();
  }
  std::vector<sim::TReceivedCall> Packets() {
    std::vector<sim::TReceivedCall> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation == "DoActionEx" && call.ActionCode == 100) out.push_back(call);
    }
    return out;
  }

  testing::UserFolder folder_;
  TErrorLog log_{folder_.dir() + "Error.Log"};
  sim::ProviderSimulator sim_;
  QueueDispatcher window_;
  TSendTaskThreadMgr mgr_{window_};
  RecordingView view_;
  std::unique_ptr<TSmsSendController> page_;
  std::vector<std::string> boxes_;
  std::optional<std::string> schedule_;  // what the schedule dialog gives
  bool navigation_ = true;
  bool running_ = false;
  int refreshes_ = 0;
};

std::string TwoPageText() {
  std::string text;
  for (int i = 0; i < 19; ++i) text += "周末全场八折";  // 114 characters and "[华彩]"
  return text;
}

TEST_F(SendPageE2E, ThreeNumbersGetOnePacketWithNumberedPages) {
  Fill("13800000003\r\n13800000001\r\n13800000002", TwoPageText());
  SendNow();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].starts_with("一共提交3个号码，没有重复号码。")) << boxes_[0];
  EXPECT_NE(boxes_[0].find("短信内容分2页，共提交6条短信"), std::string::npos) << boxes_[0];

  const auto packets = Packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].PacketNumbers, "13800000001\r\n13800000002\r\n13800000003");
  const auto pages = PacketPages(packets[0].PacketHeader);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].starts_with("周末全场八折"));
  EXPECT_TRUE(pages[0].ends_with("(第1/2条)")) << pages[0];
  EXPECT_TRUE(pages[1].starts_with("续上:")) << pages[1];
  EXPECT_TRUE(pages[1].ends_with("[华彩](第2/2条)")) << pages[1];

  EXPECT_EQ(view_.status, kSubmittedText);
  EXPECT_EQ(view_.colour, TStatusColour::kGreen);
  EXPECT_EQ(view_.numbers, "");
  EXPECT_TRUE(navigation_);
  EXPECT_FALSE(running_);
  EXPECT_EQ(refreshes_, 1);
}

TEST_F(SendPageE2E, ATimedSendCarriesItsScheduleToTheProvider) {
  TLocalTime when = LocalNow();
  when.Year += 1;
  schedule_ = FormatDateTime(when);
  Fill("13800000001\r\n13800000002", "周末全场八折");
  SendNow(true);
  // Shown while the job runs, cleared with the form once it is done.
  const std::string shown = " 定时发送时间：" + *schedule_;
  EXPECT_NE(std::find(view_.schedules.begin(), view_.schedules.end(), shown), view_.schedules.end());
  ASSERT_FALSE(view_.schedules.empty());
  EXPECT_EQ(view_.schedules.back(), "");
  const auto packets = Packets();
  ASSERT_EQ(packets.size(), 1u);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(packets[0].PacketHeader.c_str()));
  EXPECT_EQ(std::string(doc.child("SMSInfo").child_value("ScheduleDate")), *schedule_);
  EXPECT_EQ(view_.status, kSubmittedText);

  // The dialog closed without a time: nothing is sent.
  sim_.ClearCalls();
  schedule_.reset();
  Fill("13800000001", "周末全场八折");
  page_->SendByTime();
  window_.RunPending();
  EXPECT_TRUE(Packets().empty());
}

// A refused send keeps the list and the text: pressing "立即发送" again
// sends the same numbers once the provider takes them.
TEST_F(SendPageE2E, ARefusedPacketShowsTheFailureInRedAndTheSameSendCanBeRetried) {
  TReplyRule refuse = TReplyRule::AnswerCode(200);
  refuse.Times = 1;
  sim_.SetRule("DoActionEx", 100, refuse);
  Fill("13800000002\r\n13800000001", "周末全场八折");
  SendNow();
  EXPECT_EQ(Packets().size(), 1u);
  EXPECT_FALSE(view_.status.empty());
  EXPECT_EQ(view_.colour, TStatusColour::kRed);
  EXPECT_EQ(view_.numbers, "13800000001\r\n13800000002");
  EXPECT_EQ(page_->Form().Content, "周末全场八折");
  EXPECT_TRUE(navigation_);
  EXPECT_EQ(refreshes_, 1);

  SendNow();
  const auto packets = Packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1].PacketNumbers, packets[0].PacketNumbers);
  EXPECT_EQ(view_.status, kSubmittedText);
  EXPECT_EQ(view_.numbers, "");
}

// Closing the page while the provider holds any of its three checks
// returns at once, not after the network time-outs.
TEST_F(SendPageE2E, ClosingThePageDuringAProviderCheckReturnsAtOnce) {
  struct Case {
    const char* what;
    const char* operation;  // the call the simulator holds
    int action;
    const char* before;  // the call answered just before it, if any
    int before_action;
  };
  const Case cases[] = {
      {"ping", "Ping", 0, nullptr, 0},
      {"content check", "DoAction", 300, "Ping", 0},
      {"balance check", "ModuleAuth", 0, "DoAction", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ClearRules();
    sim_.ClearCalls();
    sim_.SetRule(c.operation, c.action, TReplyRule::Wait(30s));
    Make(120s);  // the program's own time-outs
    Fill("13800000001", "周末全场八折");
    page_->SendNow();
    auto answered = [&] {
      for (const auto& call : sim_.Calls()) {
        if (call.Operation == c.before && call.ActionCode == c.before_action) return true;
      }
      return false;
    };
    if (c.before) {
      ASSERT_TRUE(window_.RunUntil(answered));
    }
    // The simulator records a call once it answers: give the held one time
    // to arrive (and the window its turn). Were it still on its way, the
    // stop would end it as well.
    window_.RunUntil([] { return false; }, 300ms);
    const auto start = std::chrono::steady_clock::now();
    page_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
}

// A failed send leaves in the list exactly the numbers the provider did
// not take, keeps the content and says how many were submitted, how many
// stay and how many are uncertain (which leave the list too); the send log
// says the same of each packet, and a second "立即发送" sends none of the
// numbers the provider has or may have. For the group-send, WAP-push and
// marketing pages alike; two packets: 100000 numbers and 1.
TEST_F(SendPageE2E, AFailedSendKeepsOnlyWhatTheProviderDidNotTake) {
  struct Case {
    const char* what;
    int reached;                    // submissions that reach the provider; -1 all
    std::optional<TReplyRule> rule;  // for the packets
    const char* states;             // per packet: S sent, N not sent, U uncertain
    std::string status;             // after the first send
  };
  auto only = [](TReplyRule rule, int pass) {
    rule.Pass = pass;
    rule.Times = 1;
    return std::optional<TReplyRule>(rule);
  };
  const Case cases[] = {
      {"unreachable before the first packet", 0, {}, "NN",
       "您的短信提交失败：无法连接到服务商\r\n已提交0个号码，未提交的100001个号码留在发送列表中。"},
      {"unreachable from the second packet on", 1, {}, "SN",
       "您的短信提交失败：无法连接到服务商\r\n已提交100000个号码，未提交的1个号码留在发送列表中。"},
      {"the second packet refused", -1, only(TReplyRule::AnswerCode(200), 1), "SN",
       "您的短信提交失败：操作失败!\r\n已提交100000个号码，未提交的1个号码留在发送列表中。"},
      {"the second reply dropped once the packet was taken", -1, only(TReplyRule::TakeThenDrop(), 1), "SU",
       UncertainSendText(1)},
      {"the first reply dropped, then unreachable", 1, only(TReplyRule::DropConnection(), 0), "UN",
       "您的短信提交失败：无法连接到服务商\r\n已提交0个号码，未提交的1个号码留在发送列表中。\r\n" +
           UncertainSendText(100000) + "这些号码已移出发送列表。"},
  };
  std::string numbers;
  for (long long n = 13800000000LL; n <= 13800100000LL; ++n) {
    numbers += (numbers.empty() ? "" : "\r\n") + std::to_string(n);
  }
  const std::string packets[] = {numbers.substr(0, numbers.rfind("\r\n")), numbers.substr(numbers.rfind("\r\n") + 2)};
  sim::TSimAccount rich = sim_.Options().Accounts.front();
  rich.Modules[0].CreditLine = 1000000;
  sim_.SetAccount(rich);
  const std::pair<Kind, const char*> kinds[] = {
      {Kind::kGroup, "group send"}, {Kind::kWapPush, "WAP push"}, {Kind::kMarket, "marketing"}};
  for (const auto& [kind, kind_name] : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind_name) + ": " + c.what);
      TSendEnv env = Env();
      const std::shared_ptr<testing::TCutOff> cut =
          testing::ProviderForCase(sim_, env, c.reached, "DoActionEx", 100, c.rule);
      Make(kind, env);
      folder_.Open().Execute("delete from v_SMS_SendNew");
      Fill(numbers, "周末全场八折");
      if (kind == Kind::kWapPush) page_->Form().Url = "wap.example.cn";
      SendNow();

      // The send log: one row a packet, in packet order.
      db::Connection db = folder_.Open();
      auto st = db.Prepare("select IsSend from v_SMS_SendNew order by rowid");
      std::string states;
      while (st.Step()) states += "?SNU"[st.Int(0)];
      EXPECT_EQ(states, c.states);
      std::string kept;
      for (int j = 0; j < 2; ++j) {
        if (c.states[j] == 'N') kept += (kept.empty() ? "" : "\r\n") + packets[j];
      }
      EXPECT_TRUE(view_.numbers == kept) << "the list holds exactly the numbers not taken";
      EXPECT_EQ(page_->Form().Content, "周末全场八折");
      const bool failed = !kept.empty();
      EXPECT_EQ(view_.colour, failed ? TStatusColour::kRed : TStatusColour::kGreen);
      EXPECT_EQ(view_.status, c.status);

      // The provider is back: a second send offers only what it never took.
      if (!failed) continue;
      if (cut) cut->Reconnect();
      sim_.ClearRules();
      sim_.ClearCalls();
      SendNow();
      std::string resent;
      for (const auto& call : Packets()) {
        std::string_view text = call.PacketNumbers;
        if (text.ends_with("\r\n")) text.remove_suffix(2);  // a marketing packet's form
        resent += (resent.empty() ? "" : "\r\n") + std::string(text);
      }
      EXPECT_TRUE(resent == kept) << "the second send";
      EXPECT_EQ(view_.numbers, "");
    }
  }
}

}  // namespace
}  // namespace quillon
