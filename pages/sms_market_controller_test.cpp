// The marketing page without a display: the search text, the numbers taken
// from the selection window, the recipient tools, and the shared checks and
// job with the marketing traits.
#include "pages/sms_market_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "core/config/sms_text.h"
#include "core/db/user_files.h"
#include "core/send/send_common.h"
#include "core/send/send_mgr.h"
#include "core/ui/dispatcher.h"
#include "send_test_support.h"

namespace quillon {
namespace {

// Records what the controller shows: the last status and colour, each non-empty status in order,
// the last content display, the numbers text and the submitted flag. All other view calls are
// ignored.
struct MarketView : TSmsSendView {
  std::string status;
  TStatusColour colour = TStatusColour::kBlack;
  TContentDisplay display;
  std::string numbers;
  bool submitted = false;
  std::vector<std::string> statuses;
  void ShowStatus(const std::string& text, TStatusColour c) override {
    status = text;
    colour = c;
    if (!text.empty()) statuses.push_back(text);
  }
  void ShowContentDisplay(const TContentDisplay& d) override { display = d; }
  void SetNumbers(const TNumbersText& n) override { numbers = n.Text(); }
  void SetContent(const std::string&) override {}
  void SetScheduleText(const std::string&) override {}
  void SetMarks(const std::vector<std::string>&) override {}
  void SetChecking(bool) override {}
  void SetFormLocked(bool) override {}
  void FocusContent(std::optional<TWordSelection>) override {}
  void FocusMark() override {}
  void SetSubmitted(bool on) override { submitted = on; }
};

// Each case sets one group of fields and checks the text built from them. The placeholders case
// shows the combo-box defaults drop out, and the "in order" case fixes the order of all seven
// parts.
TEST(MarketSearchText, FromTheAdvancedFields) {
  struct Case {
    const char* what;
    // province, city, full key, all keys, any keys, excluded keys, trade
    std::vector<std::string> fields;
    std::string text;
  } cases[] = {
      {"province and city", {"广东", "深圳", "", "", "", "", ""}, "+广东 +深圳 "},
      {"all keys with inner blanks", {"", "", "", " 餐饮 酒店 ", "", "", ""}, "+餐饮 +酒店 "},
      {"a full key", {"", "", " 深圳 华彩 公司 ", "", "", "", ""}, "\"深圳华彩公司\" "},
      {"any keys", {"", "", "", "", "餐饮 酒店", "", ""}, "餐饮 酒店 "},
      {"excluded keys", {"", "", "", "", "", "培训 中介", ""}, "-培训 -中介 "},
      {"a trade alone", {"", "", "", "", "", "", "餐饮"}, "+(餐饮)"},
      {"placeholders", {kProvincePlaceholder, kCityPlaceholder, "", "", "", "", ""}, ""},
      {"in order", {"广东", "", "华 彩", "a b", "c", "d", "IT"}, "+广东 +a +b \"华彩\" c -d +(IT)"},
      {"everything empty", {"", "", "", "", "", "", ""}, ""},
  };
  for (const Case& c : cases) {
    TMarketSearchFields f;
    f.Province = c.fields[0];
    f.City = c.fields[1];
    f.FullKey = c.fields[2];
    f.AllKeys = c.fields[3];
    f.AnyKeys = c.fields[4];
    f.NoKeys = c.fields[5];
    f.Trade = c.fields[6];
    EXPECT_EQ(MarketSearchText(f), c.text) << c.what;
  }
}

// The login has the service on and the module right "Y", with a zero minimum mark length, so any
// check passes until a test breaks one condition. Access code 58 and account A1001 are the values
// the search query must carry.
class SmsMarketControllerTest : public ::testing::Test {
 protected:
  SmsMarketControllerTest() {
    login_.SMSService = 1;
    login_.HasModule2 = "Y";
    login_.AccountID = "A1001";
    login_.UserDir = folder_.dir();
    settings_.CharLimit = "70";
    settings_.MarkMin = 0;
    settings_.AccessCode = "58";
    TSmsMarketController::Services s;
    // Login and Settings return the fixture members at each call, so a change to login_ or
    // settings_ inside a test affects the very next check.
    s.Send.Login = [this] { return login_; };
    s.Send.Settings = [this] { return settings_; };
    // The check callbacks log into calls_ under lock_, and Calls returns a copy taken under the
    // same lock.
    s.Send.Ping = [this](std::stop_token) {
      Log("ping");
      return true;
    };
    s.Send.CheckContent = [this](std::stop_token, const std::string& text) {
      Log("content:" + text);
      return TContentCheck{true, "", ""};
    };
    s.Send.CheckBalance = [this](std::stop_token, std::int64_t count) {
      Log("balance:" + std::to_string(count));
      return TBalanceCheck{true, ""};
    };
    // NewJob builds a real job from the current login and settings. StartTask only keeps it in
    // job_, so a non-null job_ means every check and question passed.
    s.Send.NewJob = [this] { return std::make_unique<TSMSSendCommon>(MakeSendEnv(login_, settings_)); };
    s.Send.StartTask = [this](std::unique_ptr<TSMSSendMgr> job) {
      job_ = std::move(job);
      return true;
    };
    s.Send.LoadMarks = [] { return std::vector<std::string>{}; };
    s.Send.AddMark = [](const std::string&) { return true; };
    // Every box text is recorded and answered with answer_; the tests use 1 to confirm and 2 for
    // "取消".
    s.Send.MsgBox = [this](const std::string& text, int, int) {
      Log("box:" + text);
      boxes_.push_back(text);
      return answer_;
    };
    s.Send.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    s.Send.RefreshBalance = [this] { ++refreshes_; };
    s.Send.SetGroupSendRunning = [this](bool on) { running_ = on; };
    s.Send.SetHistoryChanged = [this] { history_ = true; };
    s.SelectNumbers = [this](const TMarketQuery& q) {
      queries_.push_back(q);
      return selected_;
    };
    // The save chooser always picks the same file in the test folder, so the export test can read
    // it back.
    s.ChooseSaveFile = [this] { return std::optional<std::string>(folder_.dir() + "号码列表.txt"); };
    c_ = std::make_unique<TSmsMarketController>(std::move(s), window_, view_);
    // Started once here, as the page does after building its controller.
    c_->Send().Start();
  }

  void Log(const std::string& what) {
    std::lock_guard guard(lock_);
    calls_.push_back(what);
  }
  std::vector<std::string> Calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }
  // Numbers go through the send controller so the view receives them too; content and mark are
  // written straight into the form.
  void Fill(std::string numbers, std::string content, std::string mark = {}) {
    c_->Send().SetNumbers(std::move(numbers));
    c_->Form().Content = std::move(content);
    c_->Form().Mark = std::move(mark);
  }
  // Clears the boxes so each case sees only its own. It then waits until the send controller is no
  // longer busy, and runs what is still queued so callbacks posted at the end reach the view.
  void SendNow() {
    boxes_.clear();
    c_->Send().SendNow();
    ASSERT_TRUE(window_.RunUntil([this] { return !c_->Send().Busy(); }));
    window_.RunPending();
  }

  testing::UserFolder folder_;
  T3GInfo login_;
  TServerSettings settings_;
  QueueDispatcher window_;
  MarketView view_;
  std::unique_ptr<TSmsMarketController> c_;
  std::unique_ptr<TSMSSendMgr> job_;
  std::vector<std::string> boxes_;
  std::vector<TMarketQuery> queries_;
  std::optional<std::string> selected_;
  int answer_ = 1;
  bool navigation_ = true;
  bool running_ = false;
  bool history_ = false;
  int refreshes_ = 0;
  std::mutex lock_;
  std::vector<std::string> calls_;
};

TEST_F(SmsMarketControllerTest, SearchingTakesTheChosenNumbers) {
  // A blank keyword shows one box and sends no query.
  EXPECT_FALSE(c_->Search("   "));
  EXPECT_EQ(boxes_, std::vector<std::string>{kEnterKeywordText});
  EXPECT_TRUE(queries_.empty());

  // An existing number is put in first, to show the search result replaces it.
  Fill("13900000009", "");
  selected_ = "13900000003\r\n13900000001\r\n13900000003\r\n13900000002\r\n13900000001\r\n";
  boxes_.clear();
  EXPECT_TRUE(c_->Search(" 餐饮 "));
  ASSERT_EQ(queries_.size(), 1u);
  const TMarketQuery& q = queries_[0];
  EXPECT_EQ(q.KeyWord, "餐饮");
  EXPECT_EQ(q.AccessCode, "58");
  EXPECT_EQ(q.AccountID, "A1001");
  EXPECT_EQ(q.PageItems, 50);
  EXPECT_EQ(q.PageIndex, 1);
  EXPECT_EQ(q.Fields, kMarketFieldList);
  // Replaced, not added to; duplicates gone, with the counts.
  EXPECT_EQ(c_->Form().Numbers, "13900000001\r\n13900000002\r\n13900000003");
  EXPECT_EQ(view_.numbers, c_->Form().Numbers);
  EXPECT_EQ(boxes_, std::vector<std::string>{"共选择5个客户号码，过滤掉2个重复号码，导入3个号码！"});

  // Without the box ticked the duplicates stay and nothing is said;
  // a cancelled window changes nothing.
  c_->Form().AutoSame = false;
  boxes_.clear();
  // With dedup off all 5 selected lines stay and no count box appears.
  c_->Search("餐饮");
  EXPECT_EQ(c_->RecipientCount(), 5);
  EXPECT_TRUE(boxes_.empty());
  // No value from the window stands for a cancelled selection; the count stays at 5.
  selected_.reset();
  c_->Search("餐饮");
  EXPECT_EQ(c_->RecipientCount(), 5);
}

// Filter is checked on an empty list, on an all-valid list, and on a list holding a short number.
// Then export, then clear with cancel and with confirm.
TEST_F(SmsMarketControllerTest, RecipientTools) {
  c_->FilterNumbers();
  EXPECT_EQ(boxes_.back(), "未发现过滤的短信号码，请确认！");
  Fill("13900000001\r\n13900000002", "");
  c_->FilterNumbers();
  EXPECT_EQ(boxes_.back(), "您当前的号码列表不需要过滤!");
  Fill("13900000001\r\n12345\r\n13900000002", "");
  c_->FilterNumbers();
  EXPECT_EQ(c_->Form().Numbers, "13900000001\r\n13900000002");

  ASSERT_TRUE(c_->SaveNumbers());
  EXPECT_EQ(boxes_.back(), "号码导出完毕！");
  // The export holds only masked numbers, each ending in CRLF.
  EXPECT_EQ(testing::ReadFile(folder_.dir() + "号码列表.txt"), "13900****01\r\n13900****02\r\n");

  answer_ = 2;  // "取消"
  c_->ClearNumbers();
  EXPECT_EQ(boxes_.back(), "您确认清空当前选择的客户信息？");
  EXPECT_EQ(c_->RecipientCount(), 2);
  answer_ = 1;
  c_->ClearNumbers();
  EXPECT_EQ(c_->RecipientCount(), 0);
  EXPECT_EQ(view_.numbers, "");
}

TEST_F(SmsMarketControllerTest, PreviewReadsHeaderAndFooterAsText) {
  std::string text;
  // 19 repeats of a 6-character phrase make 114 characters; the signature "[华彩]" counts 4. With
  // CharLimit 70 the count text shows 2 pages.
  for (int i = 0; i < 19; ++i) text += "周末全场八折";  // 114 characters and "[华彩]"
  Fill("", text, "华彩");
  c_->Form().Header = "100%:";
  c_->Form().Footer = "%s(#P/#T)";
  c_->Send().UpdateContentDisplay();
  ASSERT_EQ(view_.display.Pages, 2);
  EXPECT_EQ(view_.display.CountText, "内容114字,签名4字,分2条");
  // The "%" signs in header and footer stay as written, while #P and #T become page numbers.
  EXPECT_NE(view_.display.Preview.find("%s(1/2)"), std::string::npos) << view_.display.Preview;
  EXPECT_NE(view_.display.Preview.find("100%:"), std::string::npos) << view_.display.Preview;
}

// Each case resets the service, the module right and the mark minimum, then breaks one condition.
// Exactly one box with the expected refusal must appear, no job may start and the list must stay.
TEST_F(SmsMarketControllerTest, ChecksInOrder) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string numbers, content, mark;
    std::string message;  // the first message box
  } cases[] = {
      {"service", [this] { login_.SMSService = 0; }, "13900000001", "你好", "", kServiceStoppedText},
      {"right", [this] { login_.HasModule2 = "N"; }, "13900000001", "你好", "", NoRightText(settings_)},
      {"no recipients", [] {}, "", "你好", "", kAddNumbersText},
      {"empty content", [] {}, "13900000001", "  ", "", kEnterContentText},
      {"no mark", [this] { settings_.MarkMin = 2; }, "13900000001", "你好", "", kMarkMissingText},
      {"short mark", [this] { settings_.MarkMin = 3; }, "13900000001", "你好", "华彩",
       "签名最少录入3个字，请您先填写完整，谢谢！"},
      {"invalid number", [] {}, "13900000001\r\n123", "你好", "", kBadNumbersText},
  };
  for (const Case& c : cases) {
    login_.SMSService = 1;
    login_.HasModule2 = "Y";
    settings_.MarkMin = 0;
    // Arrange runs after the reset, so only the condition this case breaks differs from a passing
    // send.
    c.arrange();
    Fill(c.numbers, c.content, c.mark);
    SendNow();
    ASSERT_FALSE(boxes_.empty()) << c.what;
    EXPECT_EQ(boxes_[0], c.message) << c.what;
    EXPECT_EQ(boxes_.size(), 1u) << c.what;
    EXPECT_EQ(job_, nullptr) << c.what;
    EXPECT_EQ(c_->Form().Numbers, c.numbers) << c.what;  // the list survives every refusal
  }
  // No ping on this page.
  for (const std::string& call : Calls()) EXPECT_NE(call, "ping");
}

// Each case cancels at the question, so only the question text and the count passed to the balance
// check are compared. Two pages times 3 numbers gives 6 messages; with 2 unique numbers it gives
// 4.
TEST_F(SmsMarketControllerTest, QuestionsAndMessageCounts) {
  std::string two_pages;
  for (int i = 0; i < 19; ++i) two_pages += "周末全场八折";
  struct Case {
    const char* what;
    bool auto_same;
    std::string numbers;
    std::string question;
    std::string balance;
  } cases[] = {
      {"unticked", false, "13900000001\r\n13900000001\r\n13900000002",
       "一共提交3个号码。您确认对选择的客户进行短信发送？\r\n(注：短信内容分2页，共提交6条短信)", "balance:6"},
      {"no duplicates", true, "13900000001\r\n13900000002",
       "一共提交2个号码，没有重复号码。您确认对选择的客户进行短信发送？\r\n(注：短信内容分2页，共提交4条短信)",
       "balance:4"},
      {"duplicates", true, "13900000001\r\n13900000001\r\n13900000002",
       "一共提交3个号码，过滤掉1个重复号码，实际提交2个号码。\r\n您确认对发选择的客户进行短信发送？\r\n"
       "(注：短信内容分2页，共提交4条短信)",
       "balance:4"},
  };
  for (const Case& c : cases) {
    answer_ = 2;  // "取消": nothing is sent
    c_->Form().AutoSame = c.auto_same;
    Fill(c.numbers, two_pages, "华彩");
    {
      std::lock_guard guard(lock_);
      calls_.clear();
    }
    SendNow();
    ASSERT_EQ(boxes_.size(), 1u) << c.what;
    EXPECT_EQ(boxes_[0], c.question) << c.what;
    const std::vector<std::string> calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), c.balance), calls.end()) << c.what;
    EXPECT_EQ(job_, nullptr) << c.what;
  }
  // The page count is the one the job's text has at the check, with the
  // segment length of that moment, not the count of the last preview.
  c_->Send().UpdateContentDisplay();
  // With a limit of 300, the 114 characters and the signature fit one page, so the question must
  // say 1 page and 1 message.
  settings_.CharLimit = "300";
  Fill("13900000001", two_pages, "华彩");
  SendNow();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("短信内容分1页，共提交1条短信"), std::string::npos) << boxes_[0];
}

// After the checks pass: the statuses go checking, then the traits' balance text, then submitting.
// The page is marked running with navigation off and the send button submitted. The job record
// carries the market flag, the trimmed bracketed signature, no header while HeaderOn is off, and
// the trimmed footer.
TEST_F(SmsMarketControllerTest, TheJobCarriesTheMarketingFlagAndTheCallbacksResetThePage) {
  Fill("13900000001\r\n13900000002", "周末全场八折", " 华彩 ");
  c_->Form().HeaderOn = false;
  c_->Form().Footer = " (第#P/#T条) ";
  view_.statuses.clear();
  SendNow();
  ASSERT_NE(job_, nullptr);
  EXPECT_EQ(view_.statuses,
            (std::vector<std::string>{kCheckingText, "短信余额检测中,请稍后...", kSubmittingText}));
  EXPECT_TRUE(running_);
  EXPECT_FALSE(navigation_);
  EXPECT_TRUE(view_.submitted);
  EXPECT_EQ(view_.status, kSubmittingText);
  const TSMSCommonInfo record = c_->Send().BuildRecord({});
  EXPECT_TRUE(record.IsMarket);
  EXPECT_EQ(record.ScheduleDate, "");
  EXPECT_EQ(record.Signature, "[华彩]");
  EXPECT_EQ(record.Header, "");
  EXPECT_EQ(record.Footer, "(第#P/#T条)");
  EXPECT_EQ(record.Numbers, "13900000001\r\n13900000002");

  TSendReport report;
  report.Message = "engine text";
  // Success resets the page: green submitted status, running and submitted flags off, navigation
  // on, history marked, balance refreshed once and the list emptied.
  c_->Send().OnSendSucc(report);
  EXPECT_EQ(view_.status, kSubmittedText);
  EXPECT_EQ(view_.colour, TStatusColour::kGreen);
  EXPECT_FALSE(running_);
  EXPECT_TRUE(navigation_);
  EXPECT_FALSE(view_.submitted);
  EXPECT_TRUE(history_);
  EXPECT_EQ(refreshes_, 1);
  EXPECT_EQ(view_.numbers, "");

  Fill("13900000001", "周末全场八折");
  // Failure shows its text in red and keeps the list, but still refreshes the balance.
  c_->Send().OnSendFail("提交失败");
  EXPECT_EQ(view_.status, "提交失败");
  EXPECT_EQ(view_.colour, TStatusColour::kRed);
  EXPECT_EQ(c_->Form().Numbers, "13900000001");  // kept for another try
  EXPECT_EQ(refreshes_, 2);
}

}  // namespace
}  // namespace quillon
