// The quick personalised window's controller without a display: the
// greeting, the text-changed flag, the send's refusals, the failure texts
// and the worksheet rows, against faked provider answers.
#include "pages/per_send_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/db/sent_journal.h"
#include "core/db/user_files.h"
#include "core/send/submit_state.h"
#include "core/services/service_error.h"
#include "core/ui/dispatcher.h"
#include "pages/sms_individuation_send_controller.h"
#include "send_test_support.h"

namespace quillon {
namespace {

struct QuietView : TPerSendView {
  void PreviewChanged(const std::string& c) override { caption = c; }
  void ShowStatus(const std::string& text) override { status = text; }
  void AddSendLog(const std::string& line) override { log.push_back(line); }
  void ClearSendLog() override { log.clear(); }
  void SetProgress(long long, long long) override {}
  void SetSending(bool on) override { sending = on; }
  void ShowSendLogPage() override {}
  void ShowPreviewPage() override {}
  void LogChanged() override {}
  void ShowGreetingTab(bool) override {}
  void SetGreeting(const std::string&, const std::string&) override {}
  void SelectPreviewRow(int row) override { selected = row; }
  void SetBusy(bool) override {}
  std::string caption, status;
  std::vector<std::string> log;
  bool sending = false;
  int selected = -1;
};

TImportDataInfo Row(std::string number, std::string name) { return {{std::move(number), std::move(name)}}; }

TEST(PerSend, TheGreetingIsHeadNameAndTail) {
  const std::string g = PerGreeting(" 尊敬的 ", "王", "(先生/女士)……");
  EXPECT_EQ(g, "尊敬的王(先生/女士)……");
  EXPECT_EQ(MakePerSendInfo("13800000001", "王", g, 70).Length, 13);
}

TEST(PerSend, FailureMessagesAreParsedAndWorded) {
  struct Case {
    std::string message;
    int code;
    std::string text;
  } cases[] = {
      {"202\\13800000001  ===  发送失败", 202, SMSResultCodeText(202)},
      {"7", 8, "日期格式不正确或其他参数错误"},
      {"x\\line", 8, "日期格式不正确或其他参数错误"},
      {"-1\\line", -1, "网络超时"},
      {"0\\line", 0, "发送成功"},
      {"15\\line", 15, "其他错误15"},
      {"22\\line", 22, "未知错误22"},
      {"23\\line", 23, SMSResultCodeText(23).empty() ? "未知错误23" : SMSResultCodeText(23)},
      {"100\\line", 100, SMSResultCodeText(100).empty() ? "未知错误100" : SMSResultCodeText(100)},
      {"301\\line", 301, SMSResultCodeText(301).empty() ? "未知错误301" : SMSResultCodeText(301)},
      {"a\\b\\c", 8, "日期格式不正确或其他参数错误"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(PerSendFailureCode(k.message), k.code) << k.message;
    EXPECT_EQ(PerSendFailureText(k.message), k.text) << k.message;
  }
}

TEST(PerSend, WorksheetRowsJoinTheirContentAndCountBadNumbers) {
  const TPerSheetPreview p = BuildSheetRows(
      {{"13800000001", " 张三 ", "您好", "", "再见"}, {"1380000", "坏号", "x"}, {"", "", ""}, {" 13900000002", "李四"}}, 70);
  ASSERT_EQ(p.Rows.size(), 2u);
  EXPECT_EQ(p.Rows[0].CustName, "张三");
  EXPECT_EQ(p.Rows[0].Content, "您好再见");
  EXPECT_EQ(p.Rows[1].PhoneNum, "13900000002");
  EXPECT_EQ(p.Rows[1].Content, "");
  EXPECT_EQ(p.Bad, 2);
}

class PerSendFixture : public ::testing::Test {
 protected:
  std::unique_ptr<TPerSendController> Make() {
    TPerSendController::Services s;
    s.Login = [this] { return login_; };
    s.Settings = [] {
      TServerSettings settings;
      settings.CharLimit = "70";
      return settings;
    };
    s.CheckContentBatched = [this](std::stop_token, const std::vector<std::string>& texts) {
      batched_ = texts;
      return TBatchedContentCheck{true, "", ""};
    };
    s.CheckBalance = [this](std::stop_token, std::int64_t count) {
      balance_.push_back(count);
      return TBalanceCheck{true, ""};
    };
    s.Ping = [](std::stop_token) { return false; };
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    auto c = std::make_unique<TPerSendController>(std::move(s), window_, view_);
    c->SetRows({Row("13800000001", "王"), Row("13800000002", "李"), Row("12345", "坏")});
    c->Start();
    return c;
  }
  void Drain(TPerSendController& c) { ASSERT_TRUE(window_.RunUntil([&] { return !c.Checking(); })); }

  QueueDispatcher window_;
  QuietView view_;
  T3GInfo login_;
  std::vector<std::string> boxes_, batched_;
  std::vector<std::int64_t> balance_;
};

TEST_F(PerSendFixture, SendsAreRefusedInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(TPerSendController&)> arrange;
    std::string refusal;
  } cases[] = {
      {"no right", [this](TPerSendController& c) { login_.HasModule2 = "N"; c.GreetingPreview(); },
       NoRightText(TServerSettings{})},
      {"no preview", [](TPerSendController&) {}, kPerSendNoListText},
      {"text changed after the preview",
       [](TPerSendController& c) {
         c.GreetingPreview();
         c.SetHead("您好");
       },
       kPerSendChangedText},
      {"previewed again: the checks run", [](TPerSendController& c) {
         c.SetHead("您好");
         c.GreetingPreview();
       },
       ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    login_ = {};
    boxes_.clear();
    balance_.clear();
    auto c = Make();
    k.arrange(*c);
    boxes_.clear();
    c->SendNow();
    Drain(*c);
    if (k.refusal.empty()) {
      EXPECT_EQ(balance_, (std::vector<std::int64_t>{2}));
      EXPECT_EQ(batched_, (std::vector<std::string>{"您好王(先生/女士)……", "您好李(先生/女士)……"}));
      continue;
    }
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.front(), k.refusal);
    EXPECT_TRUE(balance_.empty());
  }
}

TEST_F(PerSendFixture, ThePreviewCaptionCountsItsRows) {
  auto c = Make();
  EXPECT_EQ(view_.caption, "预览列表");
  c->GreetingPreview();
  EXPECT_EQ(view_.caption, "预览列表(2)");
  EXPECT_EQ(c->Mode(), kPerCustomerKind);
  EXPECT_FALSE(c->TextChanged());
  c->DeletePreviewRows({0});
  EXPECT_EQ(view_.caption, "预览列表(1)");
}

// The provider of the controller's runs: answers each number with the
// codes set for it, one a call (100 when none is left; kNoAnswer: the
// request arrived and no answer came back), and counts what it received
// and what it took.
class ScriptedProvider {
 public:
  static constexpr int kNoAnswer = -1000;
  void Answer(const std::string& number, std::deque<int> codes) {
    std::lock_guard lock(mutex_);
    codes_[number] = std::move(codes);
  }
  std::map<std::string, int> Taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
  }
  std::map<std::string, int> Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::string DoAction(std::string_view xml) {
    const std::size_t from = xml.find("<RevMobile>") + 11;
    const std::string number(xml.substr(from, xml.find("</RevMobile>") - from));
    std::lock_guard lock(mutex_);
    ++received_[number];
    int code = 100;
    if (auto& codes = codes_[number]; !codes.empty()) {
      code = codes.front();
      codes.pop_front();
    }
    if (code == kNoAnswer) throw TServiceError(TServiceError::Kind::Timeout, "no answer");
    if (code == 100) ++taken_[number];
    return "<ActionResult><ResultInfo><MsgCode>" + std::to_string(code) + "</MsgCode><MsgInfo></MsgInfo>"
           "</ResultInfo></ActionResult>";
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<int>> codes_;
  std::map<std::string, int> taken_, received_;
};

class ScriptedBinding final : public SMSWSSoap {
 public:
  explicit ScriptedBinding(ScriptedProvider& provider) : provider_(provider) {}
  bool Ping() override { return true; }
  std::string DoAction(int, std::string_view xml) override { return provider_.DoAction(xml); }
  std::string DoActionEx(int, std::string_view) override { return {}; }

 private:
  ScriptedProvider& provider_;
};

// The controller with the real agent and send-list files in a scratch user
// folder, against the scripted provider; three customers.
class ScriptedPerSend : public ::testing::Test {
 protected:
  ScriptedPerSend() {
    login_.UserDir = folder_.dir();
    login_.HasModule2 = "Y";
    settings_.CharLimit = "70";
    TPerSendController::Services s;
    s.Login = [this] { return login_; };
    s.Settings = [this] { return settings_; };
    s.Db = [this] { return &db_; };
    s.CheckContentBatched = [](std::stop_token, const std::vector<std::string>&) {
      return TBatchedContentCheck{true, "", ""};
    };
    s.CheckBalance = [](std::stop_token, std::int64_t) { return TBalanceCheck{true, ""}; };
    s.Ping = [this](std::stop_token) { return reachable_; };
    s.NewAgent = [this] {
      TSendEnv env = MakeSendEnv(login_, settings_);
      env.BindService = [this](std::stop_token) { return std::make_unique<ScriptedBinding>(provider_); };
      return std::make_unique<TSMSAppagent>(env, window_);
    };
    s.SendListPath = [this](const std::string& name) { return TUserFiles(folder_.dir()).SendListPath(name); };
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      if (while_asking_) while_asking_();
      return text.starts_with("其中") ? uncertain_answer_ : 1;
    };
    c_ = std::make_unique<TPerSendController>(std::move(s), window_, view_);
    SetRows();
    c_->Start();
  }
  // The rows of a send; a send's end empties them.
  void SetRows() { c_->SetRows({Row("13800000001", "王"), Row("13800000002", "李"), Row("13800000003", "张")}); }
  // Until the run has ended and its agent has written what it sent.
  void Run() {
    ASSERT_TRUE(window_.RunUntil([&] { return !c_->Running() && !c_->Checking(); }));
    if (c_->Agent()) c_->Agent()->Abort();
    c_->ReloadLog();
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.dir() + "sms")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testing::UserFolder folder_;
  db::Connection db_ = folder_.Open();
  QueueDispatcher window_;
  QuietView view_;
  ScriptedProvider provider_;
  T3GInfo login_;
  TServerSettings settings_;
  bool reachable_ = true;
  std::function<void()> while_asking_;  // runs while a message box is up
  int uncertain_answer_ = 2;            // to the question of resending uncertain numbers: 否
  std::vector<std::string> boxes_;
  std::unique_ptr<TPerSendController> c_;
};

// A send the provider cuts short, then the log's resend of its record, cut
// short too, then the resend again: each goes into the record's own
// send-list file and row, so that what one sent is never offered to the
// next, and no number reaches the provider twice.
TEST_F(ScriptedPerSend, ResendsCutShortAndRepeatedSendEachNumberOnce) {
  provider_.Answer("13800000002", {205});
  c_->GreetingPreview();
  c_->SendNow();
  Run();
  ASSERT_EQ(c_->Log().size(), 1u);
  const std::vector<std::string> first_files = Files();
  ASSERT_EQ(first_files.size(), 1u);
  const std::string record_file = folder_.dir() + "sms/" + first_files[0];
  EXPECT_EQ(GetUnsentNumbers(record_file), (std::vector<std::string>{"13800000002", "13800000003"}));

  struct Round {
    const char* name;
    std::deque<int> third;  // the provider's answers to the third number
    std::vector<std::string> unsent;
    std::string counts;
  } rounds[] = {
      {"a resend cut short", {205}, {"13800000003"}, "2/1"},
      {"the resend repeated", {}, {}, "3/0"},
  };
  for (Round& r : rounds) {
    SCOPED_TRACE(r.name);
    provider_.Answer("13800000003", r.third);
    c_->Resend(0);
    Run();
    EXPECT_EQ(Files(), first_files) << "the resend wrote another file";
    EXPECT_EQ(GetUnsentNumbers(record_file), r.unsent);
    ASSERT_EQ(c_->Log().size(), 1u) << "the resend made another record";
    EXPECT_EQ(std::to_string(c_->Log()[0].Succeeded) + "/" + std::to_string(c_->Log()[0].Failed), r.counts);
  }
  EXPECT_EQ(provider_.Taken(), (std::map<std::string, int>{{"13800000001", 1}, {"13800000002", 1}, {"13800000003", 1}}));
}

// A step that left without an answer ends the send at once, whether the
// service answers a ping or not: the provider may hold it, so it is not
// tried again, and the log and the warning say how many numbers are
// uncertain. The record keeps them apart from the unsent one.
TEST_F(ScriptedPerSend, AStepWithoutAnAnswerEndsTheSendAndIsCountedApart) {
  for (const bool reachable : {false, true}) {
    SCOPED_TRACE(reachable ? "the service answers" : "the service does not answer");
    // The send's own ping passes; from its last question on the service
    // answers as the case says.
    reachable_ = true;
    while_asking_ = [this, reachable] { reachable_ = reachable; };
    boxes_.clear();
    provider_.Answer("13800000002", {ScriptedProvider::kNoAnswer});
    SetRows();
    c_->GreetingPreview();
    c_->SendNow();
    Run();
    ASSERT_GE(view_.log.size(), 3u) << (boxes_.empty() ? "" : boxes_.back());
    EXPECT_EQ(view_.log.back(), "号码总数:3, 成功:1, 失败:1, 结果不确定:1");
    EXPECT_NE(std::find(view_.log.begin(), view_.log.end(), UncertainSendText(1)), view_.log.end());
    EXPECT_EQ(std::count(view_.log.begin(), view_.log.end(), "短信重发中,请稍后..."), 0) << "no retry";
    EXPECT_EQ(boxes_.back(), "网络超时,部分短信发送失败!\r\n(原因：" + UncertainSendText(1) + ")");
  }
  EXPECT_EQ(provider_.Received(), (std::map<std::string, int>{{"13800000001", 2}, {"13800000002", 2}}));
  for (const std::string& file : Files()) {
    if (!file.ends_with(".lst")) continue;
    SCOPED_TRACE(file);
    const std::string path = folder_.dir() + "sms/" + file;
    EXPECT_EQ(GetSentNumbers(path), std::vector<std::string>{"13800000001"});
    EXPECT_EQ(GetUncertainNumbers(path), std::vector<std::string>{"13800000002"});
    EXPECT_EQ(GetUnsentNumbers(path), std::vector<std::string>{"13800000003"});
  }
}

// The log's resend of a record takes it before it reads its numbers: while
// another send holds the record it is refused at once. It asks before it
// sends an uncertain number again: 否 sends only the unsent, 是 the
// uncertain one too.
TEST_F(ScriptedPerSend, AResendTakesTheRecordAndAsksAboutItsUncertainNumbers) {
  // The second number's answer is lost, which ends the run; the third is
  // refused once, at the first resend.
  provider_.Answer("13800000002", {ScriptedProvider::kNoAnswer});
  provider_.Answer("13800000003", {205});
  c_->GreetingPreview();
  c_->SendNow();
  Run();
  ASSERT_EQ(c_->Log().size(), 1u);
  std::string record;
  for (const std::string& file : Files()) {
    if (file.ends_with(".lst")) record = folder_.dir() + "sms/" + file;
  }
  ASSERT_EQ(GetUncertainNumbers(record), std::vector<std::string>{"13800000002"});
  ASSERT_EQ(GetUnsentNumbers(record), std::vector<std::string>{"13800000003"});
  {
    TSentJournal elsewhere(record, std::to_string(c_->Log()[0].ID));
    ASSERT_TRUE(elsewhere.Lock());
    boxes_.clear();
    c_->Resend(0);
    Run();
    EXPECT_EQ(boxes_.back(), kRecordBusyText);
  }
  struct Round {
    const char* name;
    int answer;
    std::map<std::string, int> received;
  } rounds[] = {
      {"否", 2, {{"13800000001", 1}, {"13800000002", 1}, {"13800000003", 1}}},
      {"是", 1, {{"13800000001", 1}, {"13800000002", 2}, {"13800000003", 2}}},
  };
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.name);
    boxes_.clear();
    uncertain_answer_ = r.answer;
    c_->Resend(0);
    Run();
    ASSERT_GE(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1], UncertainResendQuestion(1));
    EXPECT_EQ(provider_.Received(), r.received);
  }
  EXPECT_TRUE(GetUncertainNumbers(record).empty());
  EXPECT_TRUE(GetUnsentNumbers(record).empty());
}

}  // namespace
}  // namespace quillon
