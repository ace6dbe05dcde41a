// The MMS page's send without its window: the checks in their order with
// the provider's answers faked, the question texts and the job of a send.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/ui/dispatcher.h"
#include "mms_test_support.h"
#include "pages/kz_mms_send_controller.h"
#include "pages/sms_send_controller.h"

namespace quillon {
namespace {

using mms_testing::ReadBytes;
using mms_testing::ScratchDir;
using mms_testing::TestData;

// The page's send with every service recorded: what it shows, what it asks
// the provider and the list as the panel holds it.
class MmsSend : public ::testing::Test {
 public:  // the cases of a table arrange the fixture
  void SetUp() override {
    login_ = {};
    settings_ = {};
    sending_ = false;
    schedule_.reset();
    balance_ = {true, {}};
    blacklist_ = {true, {}, {}};
    list_ = "13800000001\r\n13800000002";
    auto_same_ = true;
    login_.MMSService = 1;
    login_.Module22Account = "mms-account";
    settings_.MMSSectName = "1";
    settings_.ServiceWebsite = "www.example.cn";
    settings_.ServicePhone = "400-000-0000";
    Make();
  }
  void Make() {
    controller_.reset();
    TKZMMSSendController::Services s;
    s.ProgramDir = program_.dir();
    s.Warn = [this](const std::string& text) { shown_.push_back(text); };
    s.Inform = [this](const std::string& text) { shown_.push_back(text); };
    TMmsSendServices& send = s.Send;
    send.Login = [this] { return login_; };
    send.Settings = [this] { return settings_; };
    send.Clock = [] { return TLocalTime{2026, 3, 1, 12, 0, 0}; };
    send.MmsSending = [this] { return sending_; };
    send.ChooseSchedule = [this] { return schedule_; };
    send.AskSend = [this](const std::string& text) {
      shown_.push_back("ask: " + text);
      return false;
    };
    send.CheckBalance = [this](std::stop_token, std::int64_t count) {
      balance_counts_.push_back(count);
      return balance_;
    };
    send.CheckBlacklist = [this](std::stop_token, const std::vector<std::string>& numbers) {
      blacklist_calls_.push_back(numbers);
      return blacklist_;
    };
    send.ListText = [this] { return list_; };
    send.SetListText = [this](const std::string& text) { list_ = text; };
    send.AutoSame = [this] { return auto_same_; };
    send.FocusTitle = [this] { ++title_focused_; };
    controller_ = std::make_unique<TKZMMSSendController>(std::move(s), dispatcher_);
  }
  TKZMMSSendController& c() { return *controller_; }
  // A message of one frame whose ring tone has `bytes` bytes.
  void RingToneOf(std::size_t bytes) {
    c().AddMusicFile(program_.Write("tone.mid", std::string(bytes, 'M')));
  }
  // Presses a send button and waits for the provider's answers.
  std::vector<std::string> Send(bool timed = false) {
    shown_.clear();
    timed ? c().SendByTime() : c().SendNow();
    EXPECT_TRUE(dispatcher_.RunUntil([this] { return c().SendState() == TMmsSendState::Idle; }));
    return std::exchange(shown_, {});
  }

  ScratchDir program_;
  QueueDispatcher dispatcher_;
  T3GInfo login_;
  TServerSettings settings_;
  bool sending_ = false;
  std::optional<std::string> schedule_;
  TBalanceCheck balance_{true, {}};
  TBlacklistAnswer blacklist_{true, {}, {}};
  std::string list_ = "13800000001\r\n13800000002";
  bool auto_same_ = true;
  int title_focused_ = 0;
  std::vector<std::int64_t> balance_counts_;
  std::vector<std::vector<std::string>> blacklist_calls_;
  std::vector<std::string> shown_;
  std::unique_ptr<TKZMMSSendController> controller_;
};

TEST_F(MmsSend, ChecksInTheirOrder) {
  const std::string no_right = NoRightText(settings_);
  const std::string question = "ask: 一共提交2个号码，没有重复号码。您确认对发送列表中的联系人进行彩信发送？";
  struct Case {
    const char* what;
    std::function<void(MmsSend&)> arrange;
    std::vector<std::string> shown;
    bool provider_asked;  // the balance check ran
  };
  const Case cases[] = {
      {"another MMS still sending", [](MmsSend& t) { t.sending_ = true; }, {kMmsSendingText}, false},
      {"the service paused", [](MmsSend& t) { t.login_.MMSService = 0; }, {kServiceStoppedText}, false},
      {"no MMS right", [](MmsSend& t) { t.login_.Module22Account.clear(); }, {no_right}, false},
      {"no numbers", [](MmsSend& t) { t.list_ = " \r\n "; }, {kMmsAddNumbersText}, false},
      {"no title", [](MmsSend& t) { t.c().SetTitle("  "); }, {kMmsEnterTitleText}, false},
      {"one empty frame", [](MmsSend& t) { t.c().DeleteMusic(); }, {kMmsAddElementsText}, false},
      {"two empty frames", [](MmsSend& t) {
         t.c().DeleteMusic();
         t.c().NewFrame();
       }, {kMmsNoContentText}, false},
      {"the ring tone's file went", [](MmsSend& t) {
         std::filesystem::remove(t.program_.dir() + "tone.mid");
       }, {kMmsPartsUnreadableText}, false},
      {"one byte above 38 KB", [](MmsSend& t) { t.RingToneOf(38 * 1024 + 1); }, {kMmsTooLargeText}, false},
      {"exactly 38 KB", [](MmsSend& t) { t.RingToneOf(38 * 1024); }, {question}, true},
      {"a larger limit of the account", [](MmsSend& t) {
         t.login_.MMSMaxLength = 50;
         t.RingToneOf(38 * 1024 + 1);
       }, {question}, true},
      {"a China Unicom number", [](MmsSend& t) { t.list_ += "\r\n13012345678"; },
       {std::string(kBadNumbersText) + "\r\n(注：目前只支持移动手机号用户！)"}, false},
      {"the balance refused", [](MmsSend& t) { t.balance_ = {false, "您的余额不足,请及时充值,谢谢!"}; },
       {"您的余额不足,请及时充值,谢谢!"}, true},
      {"a blacklisted number", [](MmsSend& t) { t.blacklist_ = {false, "发现黑名单", "13800000002"}; },
       {kMmsBlacklistedText}, true},
      {"the blacklist check failed", [](MmsSend& t) { t.blacklist_ = {false, "网络问题，请稍候重发！", ""}; },
       {"网络问题，请稍候重发！"}, true},
  };
  for (const Case& k : cases) {
    SetUp();
    c().SetTitle("新品");
    RingToneOf(1000);
    k.arrange(*this);
    balance_counts_.clear();
    title_focused_ = 0;
    EXPECT_EQ(Send(), k.shown) << k.what;
    EXPECT_EQ(!balance_counts_.empty(), k.provider_asked) << k.what;
    EXPECT_EQ(title_focused_, k.shown.front() == kMmsEnterTitleText ? 1 : 0) << k.what;
    // A refusal keeps the list, the title and the frames.
    EXPECT_TRUE(c().InfoText().empty()) << k.what;
    EXPECT_EQ(c().Agent(), nullptr) << k.what;
  }
}

TEST_F(MmsSend, TheProviderIsAskedAboutTheDeduplicatedList) {
  c().SetTitle("新品");
  RingToneOf(1000);
  list_ = " 13800000002\r\n13800000001\r\n13800000002 ";
  const auto shown = Send();
  EXPECT_EQ(list_, "13800000001\r\n13800000002");
  EXPECT_EQ(balance_counts_, std::vector<std::int64_t>{2});
  ASSERT_EQ(blacklist_calls_.size(), 1u);
  EXPECT_EQ(blacklist_calls_[0], (std::vector<std::string>{"13800000001", "13800000002"}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "ask: 一共提交3个号码，过滤掉1个重复号码，实际提交2个号码。\r\n您确认对发送列表中的联系人进行彩信发送？");
}

TEST_F(MmsSend, TimedSends) {
  c().SetTitle("新品");
  RingToneOf(1000);
  // Cancelling the schedule dialog does nothing and says nothing.
  EXPECT_TRUE(Send(true).empty());
  EXPECT_TRUE(balance_counts_.empty());
  schedule_ = "2026-03-01 11:59:59";
  EXPECT_EQ(Send(true), std::vector<std::string>{kSchedulePastText});
  schedule_ = "2026-03-01 12:00:00";
  EXPECT_EQ(Send(true), std::vector<std::string>{"ask: 一共提交2个号码，没有重复号码。您确认对发送列表中的联系人进行彩信发送？"
                                                 "\r\n定时发送时间：2026-03-01 12:00:00"});
}

TEST(MmsSendQuestion, Texts) {
  struct Case {
    bool dedup;
    long long count, count2;
    const char* schedule;
    const char* text;
  };
  const Case cases[] = {
      {false, 3, 3, "", "一共提交3个号码。您确认对发送列表中的联系人进行彩信发送？"},
      {true, 3, 3, "", "一共提交3个号码，没有重复号码。您确认对发送列表中的联系人进行彩信发送？"},
      {true, 5, 3, "", "一共提交5个号码，过滤掉2个重复号码，实际提交3个号码。\r\n您确认对发送列表中的联系人进行彩信发送？"},
      {true, 3, 3, "2026-03-01 18:30:00",
       "一共提交3个号码，没有重复号码。您确认对发送列表中的联系人进行彩信发送？\r\n定时发送时间：2026-03-01 18:30:00"},
  };
  for (const Case& k : cases) EXPECT_EQ(MmsSendQuestion(k.dedup, k.count, k.count2, k.schedule), k.text);
}

TEST(MmsSendInfo, TheJobOfASend) {
  ScratchDir program;
  TFrameNames names;
  TFrameFactory factory(names);
  TFrameList frames(factory, program.dir());
  frames.AddMixFrame(TestData("anim.gif"), "第一帧");
  frames.AddMixFrame({}, "第二帧", TestData("ring.mid"));
  const TPartFiles parts = frames.BuildFileInfo();
  ASSERT_TRUE(parts.Error.empty()) << parts.Error;

  const TMMSSendInfo job = MmsSendInfo(frames, " 新年 ", "2026-03-01 18:30:00", "\r\n13800000001\r\n13800000002\r\n",
                                       parts.Files);
  EXPECT_EQ(job.Subject, "新年");
  EXPECT_EQ(job.ScheduleDate, "2026-03-01 18:30:00");
  EXPECT_EQ(job.RevMobile, "13800000001\r\n13800000002");
  EXPECT_EQ(job.NumberCount, 2);
  EXPECT_EQ(job.Smil, frames.BuildSMIL());
  EXPECT_EQ(job.MsgID.size(), 32u);
  EXPECT_NE(job.MsgID, MmsSendInfo(frames, "x", "", "1", {}).MsgID);
  // The parts in frame order: the first frame's picture and text, then the
  // second's text and ring tone.
  std::vector<std::string> names_sent;
  for (const TMMSFileInfo& f : job.Files) {
    if (!f.FileName.empty()) names_sent.push_back(f.FileName);
  }
  EXPECT_EQ(names_sent.size(), 4u);
  ASSERT_GE(names_sent.size(), 4u);
  EXPECT_TRUE(names_sent[0].ends_with(".gif")) << names_sent[0];
  EXPECT_TRUE(names_sent[1].ends_with(".txt")) << names_sent[1];
  EXPECT_TRUE(names_sent[2].ends_with(".txt")) << names_sent[2];
  EXPECT_TRUE(names_sent[3].ends_with(".mid")) << names_sent[3];
}

}  // namespace
}  // namespace quillon
