// The MMS page's send without its window: the checks in their order with
// the provider's answers faked, the question texts and the job of a send.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/send/send_env.h"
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
    answer_ = false;
    during_question_ = nullptr;
    events_.clear();
    balance_counts_.clear();
    blacklist_calls_.clear();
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
      if (during_question_) during_question_(*this);
      return answer_;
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
    send.SetNavigationEnabled = [this](bool on) { events_.push_back(on ? "navigation on" : "navigation off"); };
    // An agent whose start fails (its user folder is a file): the job stays
    // with it, and the page hears of the failure as of any other.
    send.NewAgent = [this] {
      T3GInfo login = login_;
      login.UserDir = program_.Write("not-a-folder", "") + "/";
      return std::make_unique<TMMSAgent>(MakeSendEnv(login, settings_), dispatcher_, agent_sending_);
    };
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
    EXPECT_TRUE(dispatcher_.RunUntil([this] { return !c().SendBusy(); }));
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
  bool answer_ = false;  // to the question: 取消
  std::function<void(MmsSend&)> during_question_;
  std::atomic<bool> agent_sending_{false};
  std::vector<std::string> events_;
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

// What a user changes while a check is held (the provider's balance or
// blacklist answer on its way, the question open) never reaches the job:
// it carries the numbers the checks read, the title, the schedule, and the
// SMIL and parts of the frames as the content check read them. Edits of
// the message are refused with a word and leave it as it was checked.
TEST_F(MmsSend, TheJobIsWhatTheChecksRead) {
  struct Change {
    const char* what;
    std::function<void(MmsSend&)> make;
    int refused;  // edits of the message, each refused with kMmsSendingText
  };
  const Change changes[] = {
      {"the recipient list edited", [](MmsSend& t) { t.list_ = "13800000009"; }, 0},
      {"a number added", [](MmsSend& t) { t.list_ += "\r\n13800000003"; }, 0},
      {"the title edited", [](MmsSend& t) { t.c().SetTitle("改过的标题"); }, 1},
      {"a frame's text edited", [](MmsSend& t) { t.c().SetFrameText("改过的文字"); }, 1},
      {"a picture added", [](MmsSend& t) { t.c().AddImageFile(TestData("anim.gif")); }, 1},
      {"the first frame's picture deleted (删除图片)", [](MmsSend& t) {
         t.c().ShowFrame(0);
         t.c().DeletePicture();
       }, 1},
      {"a frame deleted", [](MmsSend& t) { t.c().DeleteFrame(); }, 1},
      {"a text, a ring tone and a picture from the material window", [](MmsSend& t) {
         t.c().FrameMessage(2, "素材文字");
         t.c().FrameMessage(1, TestData("ring.mid"));
         t.c().FrameMessage(0, TestData("photo.jpg"));
       }, 3},
      {"an .ems imported", [](MmsSend& t) { t.c().ImportFrom(TestData("gbk-message.ems")); }, 1},
  };
  struct Held {
    const char* what;
    // The status while the check is held; none: the change comes while the
    // question is open.
    const char* status;
  };
  const Held helds[] = {
      {"the balance check", kMmsBalanceCheckingText},
      {"the blacklist check", kMmsBlackCheckingText},
      {"the question", nullptr},
  };
  const std::string question =
      "ask: 一共提交3个号码，过滤掉1个重复号码，实际提交2个号码。\r\n您确认对发送列表中的联系人进行彩信发送？"
      "\r\n定时发送时间：2026-03-01 12:30:00";
  for (const Held& h : helds) {
    for (const Change& k : changes) {
      SCOPED_TRACE(std::string(h.what) + ": " + k.what);
      SetUp();
      // Two frames: a picture with its text, then a text with a ring tone.
      c().SetTitle(" 新品 ");
      c().AddImageFile(TestData("anim.gif"));
      ASSERT_TRUE(dispatcher_.RunUntil([this] { return !c().Busy(); }));
      c().SetFrameText("第一帧");
      c().NewFrame();
      c().SetFrameText("第二帧");
      RingToneOf(1000);
      list_ = "13800000002\r\n13800000001\r\n13800000002";
      schedule_ = "2026-03-01 12:30:00";
      answer_ = true;
      const std::string smil = c().Frames().BuildSMIL();
      const ArrMMSFileInfo parts = c().Frames().BuildFileInfo().Files;
      const std::int64_t size = c().Frames().GetTotalSize();
      auto same_parts = [&parts](const ArrMMSFileInfo& files) {
        ASSERT_EQ(files.size(), parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
          EXPECT_EQ(files[i].FileName, parts[i].FileName) << i;
          EXPECT_EQ(files[i].Kind, parts[i].Kind) << i;
          EXPECT_EQ(files[i].Base64, parts[i].Base64) << i;
        }
      };
      shown_.clear();
      if (!h.status) during_question_ = k.make;
      c().SendByTime();
      if (h.status) {
        // The provider's answers wait in the queue until it runs: the
        // balance check is held at once, the blacklist check once the
        // balance's answer has run.
        if (c().InfoText() != h.status) {
          ASSERT_TRUE(dispatcher_.RunUntil([&] { return c().InfoText() == h.status; }));
        }
        EXPECT_TRUE(c().FormLocked());
        k.make(*this);
      }
      ASSERT_TRUE(dispatcher_.RunUntil([this] { return !c().SendBusy(); }));

      ASSERT_NE(c().Agent(), nullptr);
      const TMMSSendInfo& job = c().Agent()->Job;
      ASSERT_EQ(blacklist_calls_.size(), 1u);
      EXPECT_EQ(blacklist_calls_[0], (std::vector<std::string>{"13800000001", "13800000002"}));
      EXPECT_EQ(balance_counts_, std::vector<std::int64_t>{2});
      EXPECT_EQ(job.RevMobile, "13800000001\r\n13800000002");
      EXPECT_EQ(job.NumberCount, 2);
      EXPECT_EQ(job.Subject, "新品");
      EXPECT_EQ(job.ScheduleDate, "2026-03-01 12:30:00");
      EXPECT_EQ(job.Smil, smil);
      same_parts(job.Files);
      ASSERT_FALSE(shown_.empty());
      EXPECT_EQ(std::count(shown_.begin(), shown_.end(), question), 1);
      EXPECT_EQ(std::count(shown_.begin(), shown_.end(), kMmsSendingText), k.refused);
      EXPECT_TRUE(shown_.back().starts_with(kMmsFailedText)) << shown_.back();
      // The message stays as it was checked, for another try.
      EXPECT_EQ(c().Title(), " 新品 ");
      EXPECT_EQ(c().Frames().BuildSMIL(), smil);
      EXPECT_EQ(c().Frames().GetTotalSize(), size);
      same_parts(c().Frames().BuildFileInfo().Files);
      // Off from the first check, back when the start failed.
      EXPECT_EQ(events_, (std::vector<std::string>{"navigation off", "navigation on"}));
    }
  }
}

// The main window's navigation is off while a send holds it or a worksheet
// loads, and comes back only once neither does.
TEST_F(MmsSend, TheNavigationWaitsForTheSendAndTheWorksheet) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> events;  // the steps and the navigation
  };
  const Case cases[] = {
      {"a send refused while a worksheet loads",
       {"worksheet on", "send", "refused", "worksheet off"},
       {"worksheet on", "navigation off", "send", "refused", "worksheet off", "navigation on"}},
      {"a worksheet that ends during the checks",
       {"worksheet on", "send", "worksheet off", "refused"},
       {"worksheet on", "navigation off", "send", "worksheet off", "refused", "navigation on"}},
      {"a worksheet that starts and ends during the checks",
       {"send", "worksheet on", "worksheet off", "refused"},
       {"send", "navigation off", "worksheet on", "worksheet off", "refused", "navigation on"}},
      {"a worksheet alone", {"worksheet on", "worksheet off"},
       {"worksheet on", "navigation off", "worksheet off", "navigation on"}},
  };
  for (const Case& k : cases) {
    SetUp();
    c().SetTitle("新品");
    RingToneOf(1000);
    balance_ = {false, "您的余额不足,请及时充值,谢谢!"};
    for (const std::string& step : k.steps) {
      events_.push_back(step);
      if (step == "send") {
        c().SendNow();
        EXPECT_TRUE(c().FormLocked()) << k.what;
      } else if (step == "refused") {
        ASSERT_TRUE(dispatcher_.RunUntil([this] { return !c().SendBusy(); })) << k.what;
      } else {
        c().WorksheetLoading(step == "worksheet on");
      }
    }
    EXPECT_EQ(events_, k.events) << k.what;
  }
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

  const TMmsSendForm form{"\r\n13800000001\r\n13800000002\r\n", " 新年 ", "2026-03-01 18:30:00", parts.Files,
                          frames.BuildSMIL()};
  const TMMSSendInfo job = MmsSendInfo(form);
  EXPECT_EQ(job.Subject, "新年");
  EXPECT_EQ(job.ScheduleDate, "2026-03-01 18:30:00");
  EXPECT_EQ(job.RevMobile, "13800000001\r\n13800000002");
  EXPECT_EQ(job.NumberCount, 2);
  EXPECT_EQ(job.Smil, frames.BuildSMIL());
  EXPECT_EQ(job.MsgID.size(), 32u);
  EXPECT_NE(job.MsgID, MmsSendInfo(form).MsgID);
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
