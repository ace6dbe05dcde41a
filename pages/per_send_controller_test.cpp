// The quick personalised window's controller without a display: the
// greeting, the text-changed flag, the send's refusals, the failure texts
// and the worksheet rows, against faked provider answers.
#include "pages/per_send_controller.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillon
