// Closing a page or window while the provider holds one of its calls: the
// close returns at once, not after the call's time-outs, for every page and
// window that calls the provider. Each row makes its page over the
// program's real provider services (the program's own time-outs of two
// minutes) against the provider simulator, drives it to the call the
// simulator holds, and closes it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/account/my_option_controller.h"
#include "app/history/history_resend.h"
#include "core/config/app_context.h"
#include "core/config/error_log.h"
#include "core/send/send_mgr.h"
#include "core/send/send_status.h"
#include "core/ui/dispatcher.h"
#include "history_fixture.h"
#include "pages/agent_failure.h"
#include "pages/cust_birth_controller.h"
#include "pages/cust_birth_services.h"
#include "pages/per_send_controller.h"
#include "pages/sms_individuation_send_controller.h"
#include "pages/recipient_list.h"
#include "personal_fixture.h"
#include "quiet_views.h"
#include "scratch_home.h"
#include "pages/send_services.h"
#include "pages/sms_send_controller.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using sim::TReplyRule;

using testing::QuietBirthView;
using testing::QuietPersonalView;
using testing::QuietPerSendView;
using testing::QuietRecipientView;
using testing::QuietSendView;

// The history's view that shows nothing (the pages' are in quiet_views.h):
// the rows look at how long the close takes.
struct QuietHistoryView : THistoryResendView {
  void ShowHistoryStatus(const std::string&, THistoryStatusKind) override {}
  void ShowHistoryProgress(long long, long long, bool) override {}
  void SetHistoryButtons(bool) override {}
  void LockHistoryForSend(bool) override {}
  void ClearSendStatus() override {}
  void AddSendStatus(const std::string&) override {}
  void ShowSendStatusTab() override {}
  void SetBusy(bool) override {}
  void ReloadHistory(const std::string&, THistoryStatusKind) override {}
};

// The account options' view: every question is answered yes.
struct QuietOptionView : TMyOptionView {
  void Alert(const std::string&, bool) override {}
  bool Confirm(const std::string&) override { return true; }
  void FocusField(TMyOptionField, bool) override {}
  void SetFieldText(TMyOptionField, const std::string&) override {}
  void SetBusy(bool) override {}
  void SetBoxChecked(TCustBox, bool) override {}
  void SetCustOldEnabled(bool) override {}
  bool RunCustPwdSet() override { return false; }
  std::optional<std::string> AskPassword(const std::string&, const std::string&) override { return std::nullopt; }
};

// A page with its view; destroying it is the page's close (the page first,
// then its view, as a window frees them).
template <typename View, typename Page>
struct Open {
  View view;
  std::unique_ptr<Page> page;
};

// Two customers whose birthday is today, in the scratch user database;
// an older plain send and an older personalised send with failed numbers
// for the history's resend.
class CloseDuringCallE2E : public ::testing::Test {
 public:
  void SetUp() override {
    // The program's context installs a log of its own: the test's replaces it.
    context_ = std::make_unique<AppContext>(testing::QuietContext());
    InstallErrorLog(&log_);
    login_ = sim::DemoLogin(folder_.dir());
    login_.SMSService = 1;
    login_.HasModule2 = "Y";
    login_.Module2Account = "sms-account";
    const TLocalTime now = LocalNow();
    char birth[16];
    std::snprintf(birth, sizeof birth, "1980-%02d-%02d", now.Month, now.Day);
    db_.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (1, 0, '老客户')");
    for (const char* number : {"13800000001", "13800000002"}) {
      db_.Execute("insert into t_PhoneList (GroupID, Cust_name, PhoneNum, Cust_Birth) values (1, '客户', ?, ?)",
                  {number, std::string(birth)});
    }
    testing::InsertOld(db_, {3, "GroupSend", "周末全场八折", "2024-05-15 09:00:00", 1, 2, "【百货】", "group3"});
    testing::WriteSmsFile(folder_.dir(), "group3.lst",
                          "[SMSNo]\r\nDestNo=13800000011;13800000012;13800000013\r\n"
                          "[SuccNo]\r\nDestNo=13800000012\r\n");
    testing::InsertOld(db_, {4, "CustPerson", "", "2024-05-15 08:30:00", 1, 2, "【百货】", "person4"});
    testing::WriteSmsFile(folder_.dir(), "person4.lst",
                          "[CustName]\r\n13800000021=甲\r\n13800000022=乙\r\n13800000023=丙\r\n"
                          "[CustContent]\r\n13800000021=甲您好\r\n13800000022=乙您好\r\n13800000023=丙您好\r\n"
                          "[SMSNo]\r\nDestNo=13800000021;13800000022;13800000023\r\n"
                          "[SuccNo]\r\nDestNo=13800000021\r\n");
  }
  void TearDown() override {
    status_.reset();
    InstallErrorLog(nullptr);
    context_.reset();
  }

  // A simulator of its own for each row: a call held in an earlier row
  // neither answers into this one nor keeps a thread of its server.
  void NewSimulator() {
    status_.reset();
    sim_.reset();
    sim_ = std::make_unique<sim::ProviderSimulator>();
    sim_->Start();
    settings_ = sim_->Settings();
    settings_.CharLimit = "70";
    // The program's own time-outs: a close that waited for the call would
    // take minutes.
    env_ = MakeSendEnv(login_, settings_);
    status_ = std::make_unique<TSMSSendStatus>(env_, mgr_);
  }

  static int Yes(const std::string&, int, int) { return 1; }

  // The services of a page that sends through the personalised-send agent:
  // the provider's, the user database's, and a window that says yes.
  template <typename Services>
  void FillAgentPageServices(Services& s) {
    FillBirthProviderServices(s, env_, window_);
    s.OpenWorkerDb = [this] { return folder_.Open(); };
    s.MsgBox = Yes;
    s.ShowBlacklistNotice = [](const std::string&) { return true; };
    s.SetNavigationEnabled = [](bool) {};
    s.RefreshBalance = [] {};
    s.SetHistoryChanged = [] {};
    s.SetAgentSendRunning = [](bool) {};
    s.SetSending = [](bool) {};
  }

  // --- the pages, each driven to its first provider call (public: the
  // table names them)

  // The group-send page's "立即发送": the liveness test, the content check
  // and the balance check, one after another.
  std::shared_ptr<void> GroupSendPage() {
    auto open = std::make_shared<Open<QuietSendView, TSmsSendController>>();
    TSmsSendController::Services s;
    FillProviderServices(s, env_, mgr_);
    s.MsgBox = Yes;
    s.SetNavigationEnabled = [](bool) {};
    s.RefreshBalance = [] {};
    s.SetGroupSendRunning = [](bool) {};
    s.SetHistoryChanged = [] {};
    s.ClearExcelHandOff = [] {};
    open->page = std::make_unique<TSmsSendController>(std::move(s), window_, open->view);
    open->page->Start();
    open->page->Form().Numbers = "13800000001";
    open->page->Form().Content = "周末全场八折";
    open->page->Form().Mark = "华彩";
    open->page->SendNow();
    return open;
  }

  // The group-send page's recipient list: its blacklist check.
  std::shared_ptr<void> RecipientList() {
    auto open = std::make_shared<Open<QuietRecipientView, TRecipientList>>();
    TRecipientList::Services s;
    s.MsgBox = Yes;
    s.CheckBlacklist = ProviderBlacklistCheck(env_);
    s.ShowBlackNotice = [](const std::string&) { return true; };
    open->view.list = "13800000001\r\n13800000002";
    open->page = std::make_unique<TRecipientList>(GroupSendRecipients(), std::move(s), window_, open->view);
    open->page->CheckBlacklist();
    return open;
  }

  // The birthday page with today's customers ticked; `drive` starts its
  // step.
  std::shared_ptr<void> BirthdayPage(const std::function<void(TCustBirthController&)>& drive) {
    auto open = std::make_shared<Open<QuietBirthView, TCustBirthController>>();
    TCustBirthController::Services s;
    FillAgentPageServices(s);
    s.Db = [this] { return &db_; };
    open->page = std::make_unique<TCustBirthController>(std::move(s), window_, open->view);
    TCustBirthController& page = *open->page;
    page.Start();
    EXPECT_TRUE(window_.RunUntil([&] { return !page.Checking(); }, 20s));
    EXPECT_EQ(page.Rows().size(), 2u);
    page.SetAllTicked(true);
    page.SetContent("{客户名称}，生日快乐");
    drive(page);
    return open;
  }

  // The personalised page with both customers selected and a text; `drive`
  // starts its step.
  std::shared_ptr<void> PersonalPage(const std::function<void(TSMSIndividuationSendController&)>& drive) {
    auto open = std::make_shared<Open<QuietPersonalView, TSMSIndividuationSendController>>();
    TSMSIndividuationSendController::Services s;
    FillAgentPageServices(s);
    open->page = std::make_unique<TSMSIndividuationSendController>(std::move(s), window_, open->view);
    TSMSIndividuationSendController& page = *open->page;
    page.Start();
    TTreeNode root;
    root.Data.Kind = kKindRoot;
    root.Data.ID = "0";
    page.AddNodeCustomers(&root);
    EXPECT_TRUE(window_.RunUntil([&] { return !page.Working(); }, 20s));
    EXPECT_EQ(page.Selection().size(), 2u);
    page.Content[0] = "{客户名称}，周末全场八折";
    page.Mark[0] = "华彩";
    drive(page);
    EXPECT_TRUE(page.Checking()) << "the step reached the provider";
    return open;
  }

  // The quick personalised window's greeting to both customers, "立即发送".
  std::shared_ptr<void> QuickPersonalWindow() {
    auto open = std::make_shared<Open<QuietPerSendView, TPerSendController>>();
    TPerSendController::Services s;
    FillBirthProviderServices(s, env_, window_);
    s.MsgBox = Yes;
    open->page = std::make_unique<TPerSendController>(std::move(s), window_, open->view);
    open->page->SetRows({{{"13800000001", "甲"}}, {{"13800000002", "乙"}}});
    open->page->Start();
    open->page->GreetingPreview();
    open->page->SendNow();
    EXPECT_TRUE(open->page->Checking()) << "the send reached the provider";
    return open;
  }

  // "重  发" of the history on the record `id`.
  std::shared_ptr<void> HistoryResend(const std::string& id, const std::string& sms_type) {
    auto open = std::make_shared<Open<QuietHistoryView, THistoryResend>>();
    THistoryResend::Services s;
    FillBirthProviderServices(s, env_, window_);
    s.OpenWorkerDb = [this] { return folder_.Open(); };
    s.UserDir = folder_.dir();
    s.Status = [this] { return status_.get(); };
    s.MsgBox = Yes;
    s.ShowBlacklistNotice = [](const std::string&) { return true; };
    s.SetNavigationEnabled = [](bool) {};
    s.RefreshBalance = [] {};
    s.SetAgentSendRunning = [](bool) {};
    open->page = std::make_unique<THistoryResend>(std::move(s), window_, open->view);
    THistoryRow row;
    row.ID = id;
    row.SendMark = "Old";
    row.SmsType = sms_type;
    row.Types = "短信发送";
    row.FailMobiles = "2";
    row.ShowContent = "周末全场八折";
    open->page->Button(row);
    return open;
  }

  // The account options' change of the login password or of the friendly
  // login name at the identity service, over the program's own binding.
  std::shared_ptr<void> AccountOptions(bool password) {
    context_->LoginState().Update([this](T3GInfo& l) {
      l.LoginName = login_.LoginName;
      l.Password = login_.Password;
    });
    context_->ServerSettings().Set(settings_);
    auto open = std::make_shared<Open<QuietOptionView, TMyOptionController>>();
    TMyOptionServices s;
    s.ChangeIdentity = ProviderIdentityChange(*context_);
    open->page = std::make_unique<TMyOptionController>(*context_, window_, std::move(s), open->view);
    open->page->Init();
    if (password) {
      open->page->SubmitPasswordChange(login_.Password, "新pw-2", "新pw-2");
    } else {
      open->page->SubmitLoginNameChange("华彩百货");
    }
    EXPECT_TRUE(open->page->Busy()) << "the change reached the provider";
    return open;
  }

  // The answer of the birthday, personalised and history pages to a
  // failure their agent reports: the liveness test before deciding.
  std::shared_ptr<void> AgentFailure() {
    struct Failing {
      std::unique_ptr<TSMSAppagent> agent;
      std::unique_ptr<TAgentFailureDialog> dialog;
      ~Failing() { dialog.reset(); }  // the dialogue before the agent it holds
    };
    auto open = std::make_shared<Failing>();
    TAgentPageServices s;
    FillBirthProviderServices(s, env_, window_);
    // A run under way (its submission held), whose failure is retried.
    TSendEnv held = env_;
    held.BindService = testing::HeldService;
    open->agent = std::make_unique<TSMSAppagent>(held, window_);
    open->agent->SetLogFile(folder_.dir() + "sms/failing.lst");
    open->agent->SetRecordID("1");
    open->agent->Task.SendList.emplace_back().Numbers = "13800000001";
    EXPECT_TRUE(open->agent->Start());
    open->dialog = std::make_unique<TAgentFailureDialog>(window_, TAgentFailureDialog::Hooks{s.Ping, Yes, {}});
    open->dialog->OnFail(*open->agent, [] {});
    return open;
  }

 protected:
  // The calls the simulator answered, for a failure's message.
  std::string Calls() const {
    std::string out;
    for (const auto& call : sim_->Calls()) out += call.Operation + " " + std::to_string(call.ActionCode) + "\n";
    return out;
  }

  std::unique_ptr<AppContext> context_;
  testing::UserFolder folder_;
  db::Connection db_ = folder_.Open();
  TErrorLog log_{folder_.dir() + "Error.Log"};
  std::unique_ptr<sim::ProviderSimulator> sim_;
  T3GInfo login_;
  TServerSettings settings_;
  TSendEnv env_;
  QueueDispatcher window_;
  TSendTaskThreadMgr mgr_{window_};
  std::unique_ptr<TSMSSendStatus> status_;
};

TEST_F(CloseDuringCallE2E, ClosingDuringAHeldProviderCallReturnsWithinASecond) {
  struct Call {
    const char* operation;
    int action = 0;
    int answered_before = 0;  // calls of this kind answered before the held one
  };
  struct Case {
    const char* what;
    Call held;
    std::optional<Call> after;  // the call answered just before the held one
    std::function<std::shared_ptr<void>(CloseDuringCallE2E&)> open;
  };
  const auto birthday = [](void (TCustBirthController::*step)()) {
    return [step](CloseDuringCallE2E& t) { return t.BirthdayPage([step](TCustBirthController& c) { (c.*step)(); }); };
  };
  const auto personal = [](bool preview) {
    return [preview](CloseDuringCallE2E& t) {
      return t.PersonalPage([preview](TSMSIndividuationSendController& c) {
        preview ? c.PreviewButton() : c.SendNow(TPerTab::kCustomer);
      });
    };
  };
  const Case cases[] = {
      {"group-send page: liveness test", {"Ping"}, {}, &CloseDuringCallE2E::GroupSendPage},
      {"group-send page: content check", {"DoAction", 300}, Call{"Ping"}, &CloseDuringCallE2E::GroupSendPage},
      {"group-send page: balance check", {"ModuleAuth"}, Call{"DoAction", 300}, &CloseDuringCallE2E::GroupSendPage},
      {"group-send page: the recipient list's blacklist check", {"DoAction", 400}, {},
       &CloseDuringCallE2E::RecipientList},
      {"birthday page: blacklist check", {"DoAction", 400}, {}, birthday(&TCustBirthController::BlacklistButton)},
      {"birthday page: the preview's content check", {"DoAction", 300}, Call{"DoAction", 400},
       birthday(&TCustBirthController::PreviewButton)},
      {"birthday page: the send's check of every greeting", {"DoAction", 300, 1}, Call{"DoAction", 300},
       birthday(&TCustBirthController::SendNow)},
      {"birthday page: balance check", {"ModuleAuth"}, Call{"DoAction", 300, 1},
       birthday(&TCustBirthController::SendNow)},
      {"birthday page: liveness test", {"Ping"}, Call{"ModuleAuth"}, birthday(&TCustBirthController::SendNow)},
      {"history resend of an older send: balance check", {"ModuleAuth"}, {},
       [](CloseDuringCallE2E& t) { return t.HistoryResend("3", "GroupSend"); }},
      {"history resend of a personalised send: blacklist check", {"DoAction", 400}, {},
       [](CloseDuringCallE2E& t) { return t.HistoryResend("4", "CustPerson"); }},
      {"history resend of a personalised send: balance check", {"ModuleAuth"}, Call{"DoAction", 400},
       [](CloseDuringCallE2E& t) { return t.HistoryResend("4", "CustPerson"); }},
      {"an agent's failure: liveness test", {"Ping"}, {}, &CloseDuringCallE2E::AgentFailure},
      {"personalised page: blacklist check", {"DoAction", 400}, {}, personal(false)},
      {"personalised page: content check of the text", {"DoAction", 300}, Call{"DoAction", 400}, personal(false)},
      {"personalised page: the send's check of every text", {"DoAction", 300, 1}, Call{"DoAction", 300},
       personal(false)},
      {"personalised page: balance check", {"ModuleAuth"}, Call{"DoAction", 300, 1}, personal(false)},
      {"personalised page: liveness test", {"Ping"}, Call{"ModuleAuth"}, personal(false)},
      {"personalised page: the preview's content check", {"DoAction", 300}, Call{"DoAction", 400}, personal(true)},
      {"quick personalised window: the check of every text", {"DoAction", 300}, {},
       &CloseDuringCallE2E::QuickPersonalWindow},
      {"quick personalised window: balance check", {"ModuleAuth"}, Call{"DoAction", 300},
       &CloseDuringCallE2E::QuickPersonalWindow},
      {"quick personalised window: liveness test", {"Ping"}, Call{"ModuleAuth"},
       &CloseDuringCallE2E::QuickPersonalWindow},
      {"account options: the login password's change", {"UpdatePassword"}, {},
       [](CloseDuringCallE2E& t) { return t.AccountOptions(true); }},
      {"account options: the friendly login name's change", {"UpdateLoginName"}, {},
       [](CloseDuringCallE2E& t) { return t.AccountOptions(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewSimulator();
    TReplyRule hold = TReplyRule::Wait(30s);
    hold.Pass = c.held.answered_before;
    sim_->SetRule(c.held.operation, c.held.action, hold);
    std::shared_ptr<void> page = c.open(*this);
    auto answered = [&](const Call& call) {
      int n = 0;
      for (const auto& received : sim_->Calls()) {
        n += received.Operation == call.operation && received.ActionCode == call.action;
      }
      return n > call.answered_before;
    };
    if (c.after) {
      ASSERT_TRUE(window_.RunUntil([&] { return answered(*c.after); }, 20s)) << Calls();
    }
    // The close comes while the provider holds the call (the window has its
    // turns meanwhile, as the pages need them to get there).
    auto held = [&] {
      for (const auto& received : sim_->HeldCalls()) {
        if (received.Operation == c.held.operation && received.ActionCode == c.held.action) return true;
      }
      return false;
    };
    ASSERT_TRUE(window_.RunUntil(held, 20s)) << Calls();
    ASSERT_FALSE(answered(c.held)) << "the held call was answered";
    const auto start = std::chrono::steady_clock::now();
    page.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    window_.RunPending();
  }
}

}  // namespace
}  // namespace quillon
