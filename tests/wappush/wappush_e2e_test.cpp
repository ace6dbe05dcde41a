// The WAP-push page end to end: its checks and its job against the provider
// simulator, the window replaced by a recording view.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>

#include "core/config/error_log.h"
#include "core/send/send_log.h"
#include "core/send/send_mgr.h"
#include "core/ui/dispatcher.h"
#include "pages/send_services.h"
#include "pages/sms_send_controller.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using sim::TReplyRule;

// Keeps only the last status text and colour, the last numbers text and every schedule text in
// call order. The other view calls are accepted and dropped, so a test sees what the page showed
// last.
struct RecordingView : TSmsSendView {
  std::string status;
  TStatusColour colour = TStatusColour::kBlack;
  std::string numbers;
  std::vector<std::string> schedules;
  void ShowStatus(const std::string& text, TStatusColour c) override {
    status = text;
    colour = c;
  }
  void ShowContentDisplay(const TContentDisplay&) override {}
  void SetNumbers(const TNumbersText& n) override { numbers = n.Text(); }
  void SetContent(const std::string&) override {}
  void SetScheduleText(const std::string& text) override { schedules.push_back(text); }
  void SetMarks(const std::vector<std::string>&) override {}
  void SetChecking(bool) override {}
  void SetFormLocked(bool) override {}
  void FocusContent(std::optional<TWordSelection>) override {}
  void FocusMark() override {}
};

// Each test gets a running simulator, an error log in the user folder and a controller wired to
// the simulator through mgr_. Message boxes, navigation, balance refreshes and the schedule choice
// are routed into the fields below, where the tests read them.
class WapPushE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    InstallErrorLog(&log_);
    // The demo login becomes a WAP-push login: WapPushService on, HasModule2 "Y", and WAPSectName
    // "1" in the server settings.
    T3GInfo login = sim::DemoLogin(folder_.dir());
    login.WapPushService = 1;
    login.HasModule2 = "Y";
    TServerSettings settings = sim_.Settings();
    settings.WAPSectName = "1";
    TSmsSendController::Services s;
    // The shared support fills the provider-facing services first. The assignments below then
    // replace the UI-facing ones the tests observe.
    FillProviderServices(s, MakeSendEnv(login, settings, {1000ms, 3000ms}), mgr_, true);
    // Each box records its text and how many simulator calls had arrived when it showed, then
    // answers 1. If two calls came before the question, calls_at_box_ holds 2, and a later call's
    // index must be at least 2.
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      calls_at_box_.push_back(sim_.Calls().size());
      return 1;
    };
    s.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    s.RefreshBalance = [this] { ++refreshes_; };
    s.SetGroupSendRunning = [](bool) {};
    s.SetHistoryChanged = [] {};
    s.ClearExcelHandOff = [] {};
    // Returns nullopt unless a test sets schedule_, as the timed test does.
    s.ChooseSchedule = [this] { return schedule_; };
    page_ = std::make_unique<TSmsSendController>(std::move(s), window_, view_);
    page_->Start();
  }
  // The page is destroyed while log_ is still installed, so anything it logs while being torn down
  // still has a log to reach.
  void TearDown() override {
    page_.reset();
    InstallErrorLog(nullptr);
  }
  // The view's numbers are set to match the form. A test can then tell whether the page cleared
  // them after a submit or left them in place.
  void Fill(std::string numbers, std::string content, std::string url) {
    page_->Form().Numbers = numbers;
    view_.numbers = std::move(numbers);
    page_->Form().Content = std::move(content);
    page_->Form().Url = std::move(url);
  }
  // Waits in two stages: first until the page is no longer busy, then until the send manager is
  // idle and navigation is back on. RunPending then applies the view updates posted last, before
  // any assertion reads them.
  void Send(bool timed) {
    boxes_.clear();
    calls_at_box_.clear();
    timed ? page_->SendByTime() : page_->SendNow();
    ASSERT_TRUE(window_.RunUntil([this] { return !page_->Busy(); }));
    ASSERT_TRUE(window_.RunUntil([this] { return !mgr_.Busy() && navigation_; }));
    window_.RunPending();
  }
  // Keeps the matching calls in the order the simulator received them.
  std::vector<sim::TReceivedCall> Calls(std::string_view operation, int action) {
    std::vector<sim::TReceivedCall> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation == operation && call.ActionCode == action) out.push_back(call);
    }
    return out;
  }
  // The kinds of the send log's rows.
  std::vector<std::string> LoggedKinds() {
    // Reads the sms_Type of every row of v_SMS_SendNew in the user folder's database.
    db::Connection db = folder_.Open();
    std::vector<std::string> kinds;
    auto st = db.Prepare("select sms_Type from v_SMS_SendNew");
    while (st.Step()) kinds.push_back(st.Text(0));
    return kinds;
  }

  // Members are built in declaration order, so folder_ exists before log_ takes its path, and
  // window_ exists before mgr_ takes it. page_ is destroyed before both.
  testing::UserFolder folder_;
  TErrorLog log_{folder_.dir() + "Error.Log"};
  sim::ProviderSimulator sim_;
  QueueDispatcher window_;
  TSendTaskThreadMgr mgr_{window_};
  RecordingView view_;
  std::unique_ptr<TSmsSendController> page_;
  std::vector<std::string> boxes_;
  std::vector<size_t> calls_at_box_;
  std::optional<std::string> schedule_;
  bool navigation_ = true;
  int refreshes_ = 0;
};

// The three numbers arrive out of order and go out sorted in one packet. The question counts them
// as 3 with no duplicates.
TEST_F(WapPushE2E, ThreeNumbersGetOnePacketWithContentAndAddress) {
  Fill("13800000003\r\n13800000001\r\n13800000002", "周末全场八折", "wap.example.cn/sale");
  Send(false);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].starts_with("一共提交3个号码，没有重复号码。您确认对发送列表中的联系人进行WapPush发送？"))
      << boxes_[0];
  // The question came before the balance check.
  const auto all = sim_.Calls();
  // The balance check is the first ModuleAuth call. Its index must be at or past the call count
  // recorded when the question showed.
  const auto balance = std::find_if(all.begin(), all.end(), [](const auto& c) { return c.Operation == "ModuleAuth"; });
  ASSERT_NE(balance, all.end());
  EXPECT_GE(static_cast<size_t>(balance - all.begin()), calls_at_box_[0]);
  // The content check carried the WAP-push flag.
  const auto checks = Calls("DoAction", 300);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_NE(checks[0].ActionXML.find("<IsWapPush>1</IsWapPush>"), std::string::npos) << checks[0].ActionXML;

  const auto packets = Calls("DoActionEx", 100);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].PacketNumbers, "13800000001\r\n13800000002\r\n13800000003");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(packets[0].PacketHeader.c_str()));
  EXPECT_EQ(std::string(doc.child("SMSInfo").child_value("SendURL")), "wap.example.cn/sale");
  EXPECT_NE(packets[0].PacketHeader.find("周末全场八折"), std::string::npos);
  // Exactly one send-log row, of the WAP-push kind.
  EXPECT_EQ(LoggedKinds(), std::vector<std::string>{kSmsTypeWapPush});
  EXPECT_EQ(view_.status, kSubmittedText);
  EXPECT_EQ(view_.colour, TStatusColour::kGreen);
  EXPECT_EQ(view_.numbers, "");
}

// The first module's CreditLine of 2 is what ModuleAuth reports, so the balance is refused. The
// test then expects a second box, one refresh, no packet, and the numbers still in the view.
TEST_F(WapPushE2E, ARefusedBalanceShowsItsMessageAndRefreshes) {
  sim::TSimAccount tight = sim_.Options().Accounts.front();
  tight.Modules[0].CreditLine = 2;
  sim_.SetAccount(tight);
  Fill("13800000001\r\n13800000002\r\n13800000003", "周末全场八折", "wap.example.cn");
  Send(false);
  ASSERT_EQ(boxes_.size(), 2u);  // the question, then the balance's answer
  EXPECT_EQ(boxes_[1], "对不起,您的发送金额超过了帐户余额!");
  EXPECT_EQ(refreshes_, 1);
  EXPECT_TRUE(Calls("DoActionEx", 100).empty());
  EXPECT_EQ(view_.numbers, "13800000001\r\n13800000002\r\n13800000003");
}

// A schedule a year ahead. ScheduleDate in the header must equal the chosen text exactly.
TEST_F(WapPushE2E, ATimedPushCarriesItsSchedule) {
  TLocalTime when = LocalNow();
  when.Year += 1;
  schedule_ = FormatDateTime(when);
  Fill("13800000001", "周末全场八折", "wap.example.cn");
  Send(true);
  const auto packets = Calls("DoActionEx", 100);
  ASSERT_EQ(packets.size(), 1u);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(packets[0].PacketHeader.c_str()));
  EXPECT_EQ(std::string(doc.child("SMSInfo").child_value("ScheduleDate")), *schedule_);
  EXPECT_EQ(std::string(doc.child("SMSInfo").child_value("SendURL")), "wap.example.cn");
}

}  // namespace
}  // namespace quillon
