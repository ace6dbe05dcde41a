// The MMS send end to end against the provider simulator: batches of 1000
// with one MsgID, the request file and the ".lst" task file, the v_SMS_Send
// row, the parts as the provider receives them, refusals, dropped
// connections and stopping.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "core/config/error_log.h"
#include "core/config/paths.h"
#include "core/config/text_routines.h"
#include "core/db/user_files.h"
#include "core/mms/frame_list.h"
#include "core/mms/mms_agent.h"
#include "core/services/base64.h"
#include "core/services/smsws.h"
#include "core/send/send_mgr.h"
#include "core/send/submit_state.h"
#include "mms/mms_submission.h"
#include "send/cut_off_provider.h"
#include "mms_test_support.h"
#include "send_test_support.h"
#include "support/program_folder.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mms_testing::ReadBytes;
using mms_testing::TestData;
using sim::TReplyRule;
using testing::Scalar;
using mms_testing::Decode;
using mms_testing::Submission;

[[maybe_unused]] auto* const kProgramFolder = testing_support::UseScratchProgramFolder();

// Keeps every reply the service gave, to compare with what the task file kept.
class RecordingBinding final : public SMSWSSoap {
 public:
  RecordingBinding(std::unique_ptr<SMSWSSoap> inner, std::shared_ptr<std::vector<std::string>> replies,
                   std::shared_ptr<std::mutex> mutex)
      : inner_(std::move(inner)), replies_(std::move(replies)), mutex_(std::move(mutex)) {}
  bool Ping() override { return inner_->Ping(); }
  std::string DoAction(int code, std::string_view xml) override {
    std::string reply = inner_->DoAction(code, xml);
    std::lock_guard lock(*mutex_);
    replies_->push_back(reply);
    return reply;
  }
  std::string DoActionEx(int code, std::string_view bytes) override { return inner_->DoActionEx(code, bytes); }

 private:
  std::unique_ptr<SMSWSSoap> inner_;
  std::shared_ptr<std::vector<std::string>> replies_;
  std::shared_ptr<std::mutex> mutex_;
};

struct Sent {
  std::string message;
  long long sent, progress;
};

class MMSE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    T3GInfo login = sim::DemoLogin(folder_.dir());
    login.Module2Account = "mms-account";
    env_ = MakeSendEnv(login, sim_.Settings(), {1000ms, 3000ms});
    InstallErrorLog(&log_);

    // The message: a GIF with its text, then a bitmap sent as JPEG with a ring tone.
    list_.AddMixFrame(TestData("anim.gif"), "新年好！");
    list_.AddMixFrame(TestData("rgb24.bmp"), {}, TestData("ring.mid"));
  }
  void TearDown() override { InstallErrorLog(nullptr); }

  std::unique_ptr<TMMSAgent> NewAgent(std::size_t count) {
    auto agent = std::make_unique<TMMSAgent>(env_, window_, sending_);
    agent->SetRecordID("0");
    agent->Owner = page_;
    TPartFiles parts = list_.BuildFileInfo();
    EXPECT_TRUE(parts.Error.empty());
    agent->Job.Subject = "It's 新年";
    agent->Job.Files = parts.Files;
    agent->Job.MsgID = NewGuidHex();
    agent->Job.Smil = list_.BuildSMIL();
    std::string numbers;
    for (std::size_t i = 0; i < count; ++i) numbers += std::to_string(13900000000LL + static_cast<long long>(i)) + "\r\n";
    agent->Job.RevMobile = numbers;
    agent->Job.NumberCount = static_cast<std::int32_t>(count);
    agent->SetOnSent([this](TMMSAgent&, const std::string& m, long long s, long long p) { sent_.push_back({m, s, p}); });
    agent->SetOnFail([this](TMMSAgent&, const std::string& m, long long) { fails_.push_back(m); });
    agent->SetOnFinish([this](TMMSAgent&) { ++finished_; });
    return agent;
  }

  std::vector<Submission> Submissions() const {
    std::vector<Submission> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation == "DoAction" && call.ActionCode == 110) out.push_back(Decode(call.ActionXML));
    }
    return out;
  }
  std::vector<std::string> Ini(const TMMSAgent& agent, const char* section) const {
    std::string value = ReadIniString(agent.BaseName() + ".lst", section, "Mobile");
    std::replace(value.begin(), value.end(), ',', ' ');
    std::istringstream in(value);
    std::vector<std::string> out;
    for (std::string n; in >> n;) out.push_back(n);
    return out;
  }
  std::string Row() {
    db::Connection db = folder_.Open();
    return Scalar(db, "select group_concat(cnt_Success || '/' || cnt_Fail) from v_SMS_Send");
  }
  bool RunUntilDone() { return window_.RunUntil([&] { return finished_ > 0; }, 30s); }

  sim::ProviderSimulator sim_;
  testing::UserFolder folder_;
  TErrorLog log_{folder_.dir() + "Error.Log"};
  QueueDispatcher window_;
  TSendEnv env_;
  std::atomic<bool> sending_{false};
  std::shared_ptr<int> page_ = std::make_shared<int>(0);
  TFrameNames names_;
  TFrameFactory factory_{names_};
  TFrameList list_{factory_, ProgramDir()};
  std::vector<Sent> sent_;
  std::vector<std::string> fails_;
  int finished_ = 0;
};

TEST_F(MMSE2E, TwentyFiveHundredNumbersGoInBatchesOfAThousandWithOneMsgID) {
  auto replies = std::make_shared<std::vector<std::string>>();
  auto mutex = std::make_shared<std::mutex>();
  const TSendEnv plain = env_;
  env_.BindService = [plain, replies, mutex](std::stop_token) {
    return std::make_unique<RecordingBinding>(GetSMSWSSoap(plain.Settings(), plain.Timeouts), replies, mutex);
  };
  TReplyRule slow_first = TReplyRule::Wait(500ms);
  slow_first.Times = 1;
  sim_.SetRule("DoAction", 110, slow_first);

  auto agent = NewAgent(2500);
  ASSERT_TRUE(agent->Send());
  EXPECT_TRUE(sending_.load());
  // The row exists, all numbers still counted as failed, while the first batch is out.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (Row().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Row(), "0/2500");
  ASSERT_TRUE(RunUntilDone());
  EXPECT_FALSE(sending_.load());
  EXPECT_TRUE(fails_.empty());

  // Three submissions, each with its batch only, one MsgID, the whole message.
  const auto subs = Submissions();
  ASSERT_EQ(subs.size(), 3u);
  const std::size_t sizes[] = {1000, 1000, 500};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(subs[i].MsgID, agent->Job.MsgID);
    EXPECT_EQ(subs[i].Subject, "It's 新年");
    ASSERT_EQ(subs[i].Numbers.size(), sizes[i]);
    EXPECT_EQ(subs[i].Numbers.front(), std::to_string(13900000000LL + static_cast<long long>(i * 1000)));
    ASSERT_EQ(subs[i].Files.size(), 4u);
  }
  // The parts as the provider receives them: the GIF as it was, the text in
  // GBK, the JPEG made from the bitmap, the ring tone.
  const auto* gif_frame = static_cast<TFrameMixSingle*>(list_.GetFrame(0));
  const auto* bmp_frame = static_cast<TFrameMixSingle*>(list_.GetFrame(1));
  const std::vector<std::pair<std::string, std::string>> files = {
      {gif_frame->Picture()->GetFileName(), ReadBytes(TestData("anim.gif"))},
      {gif_frame->Text()->GetFileName(), "\xD0\xC2\xC4\xEA\xBA\xC3\xA3\xA1"},
      {bmp_frame->Picture()->GetFileName(), bmp_frame->Picture()->Data()},
      {bmp_frame->Music()->GetFileName(), ReadBytes(TestData("ring.mid"))},
  };
  EXPECT_EQ(subs[2].Files, files);
  EXPECT_TRUE(subs[2].Files[2].first.ends_with(".jpg"));
  EXPECT_TRUE(subs[2].Files[2].second.starts_with("\xFF\xD8\xFF"));

  // The request file: one line, every number of the job.
  const std::string request = ReadBytes(agent->BaseName() + ".xml");
  EXPECT_EQ(request.find('\n'), std::string::npos);
  EXPECT_TRUE(fs::path(agent->BaseName()).filename().string().starts_with("mms"));
  EXPECT_EQ(fs::path(agent->BaseName()).parent_path(), fs::path(folder_.dir() + "sms"));
  const Submission whole = Decode(request);
  EXPECT_EQ(whole.Numbers.size(), 2500u);
  EXPECT_EQ(whole.Files, files);

  ASSERT_EQ(sent_.size(), 3u);
  const long long progress[] = {1000, 2000, 2500};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent_[i].progress, progress[i]);
    EXPECT_EQ(sent_[i].sent, progress[i]);
  }
  EXPECT_TRUE(sent_[2].message.starts_with("13900002000  ===  发送成功\r\n13900002001  ===  发送成功"));

  // The task file: every accepted number, the last batch's ids.
  EXPECT_EQ(Ini(*agent, "SendMobile").size(), 2500u);
  EXPECT_TRUE(Ini(*agent, "FailMobile").empty());
  ASSERT_EQ(replies->size(), 3u);
  const TSMSSendResult last = ParseSendReply(replies->back());
  EXPECT_EQ(ReadIniString(agent->BaseName() + ".lst", "TaskInfo", "TaskID"), last.TaskID);
  EXPECT_EQ(ReadIniString(agent->BaseName() + ".lst", "TaskInfo", "SendID"), last.SendZUr);
  EXPECT_NE(last.TaskID, ParseSendReply(replies->front()).TaskID);

  // The row, with the subject as typed and the account that sent it.
  EXPECT_EQ(Row(), "2500/0");
  db::Connection db = folder_.Open();
  EXPECT_EQ(Scalar(db, "select Content || '|' || Sms_Type || '|' || operator || '|' || Phone_file from v_SMS_Send"),
            "标题:It's 新年|mmsSend|mms-account|" + agent->BaseName());
  EXPECT_EQ(agent->RecordID(), "1");
}

TEST_F(MMSE2E, AThousandNumbersMakeOneBatch) {
  auto agent = NewAgent(1000);
  ASSERT_TRUE(agent->Send());
  ASSERT_TRUE(RunUntilDone());
  const auto subs = Submissions();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].Numbers.size(), 1000u);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].progress, 1000);
  EXPECT_EQ(Row(), "1000/0");
}

// Refusals a retry cannot change end the run at once; their batch is
// recorded as failed once.
TEST_F(MMSE2E, AFinalRefusalEndsTheRunWithItsText) {
  const std::pair<int, const char*> cases[] = {{301, "内容超过限制大小!"}, {202, "您的余额不足,请及时充值!"}};
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    sim_.ClearCalls();
    fails_.clear();
    sent_.clear();
    TReplyRule refuse = TReplyRule::AnswerCode(code);
    refuse.Pass = 1;  // the first batch goes through
    sim_.SetRule("DoAction", 110, refuse);
    auto agent = NewAgent(1500);
    ASSERT_TRUE(agent->Send());
    ASSERT_TRUE(window_.RunUntil([&] { return !fails_.empty(); }));
    window_.RunUntil([] { return false; }, 1800ms);  // no retry follows
    EXPECT_EQ(fails_, std::vector<std::string>{text});
    EXPECT_EQ(Submissions().size(), 2u);
    EXPECT_FALSE(sending_.load());
    EXPECT_EQ(finished_, 0);
    EXPECT_EQ(Ini(*agent, "SendMobile").size(), 1000u);
    const auto failed = Ini(*agent, "FailMobile");
    ASSERT_EQ(failed.size(), 500u);
    EXPECT_EQ(failed.front(), "13900001000");
  }
}

// A batch whose request never reached the provider was not sent: reported
// each time, tried again after the pause while the page lets it, and
// recorded as failed once.
TEST_F(MMSE2E, ABatchThatNeverLeftIsTriedAgain) {
  const std::shared_ptr<testing::TCutOff> cut = testing::CutOffSubmissions(env_, 0);
  auto agent = NewAgent(3);
  agent->SetOnFail([&](TMMSAgent&, const std::string& m, long long) {
    fails_.push_back(m);
    if (fails_.size() == 2) cut->Reconnect();
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(agent->Send());
  ASSERT_TRUE(RunUntilDone());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);
  EXPECT_EQ(fails_, (std::vector<std::string>{kSendNotLeftText, kSendNotLeftText}));
  EXPECT_EQ(Submissions().size(), 1u);
  EXPECT_EQ(Ini(*agent, "FailMobile"), (std::vector<std::string>{"13900000000", "13900000001", "13900000002"}));
  EXPECT_EQ(Ini(*agent, "SendMobile").size(), 3u);
  EXPECT_EQ(Row(), "3/0");
  EXPECT_FALSE(sending_.load());
}

// Each batch ends sent (the provider answered that it took it), not sent
// (its request never reached the provider) or uncertain (it left and no
// answer came); the task file, the record's counts and the page's message
// say the same. An uncertain batch ends the run without a retry, which
// could send it twice. 2500 numbers: batches of 1000, 1000 and 500; the
// page stops the send at its first failure.
TEST_F(MMSE2E, EachBatchIsSentNotSentOrUncertainAsTheProviderSawIt) {
  struct Case {
    const char* what;
    int reached;                      // submissions that reach the provider; -1 all
    std::optional<TReplyRule> second;  // the rule from the second batch on
    int received;                     // batches the provider received
    std::size_t taken;                // numbers it holds
    const char* record;               // cnt_Success/cnt_Fail
    std::size_t sent, failed, uncertain;  // numbers of the task file's three lists
    std::string message;
  };
  auto second = [](TReplyRule rule) {
    rule.Pass = 1;
    return std::optional<TReplyRule>(rule);
  };
  const Case cases[] = {
      {"unreachable before the first batch", 0, {}, 0, 0, "0/2500", 0, 1000, 0, kSendNotLeftText},
      {"unreachable from the second batch on", 1, {}, 1, 1000, "1000/1500", 1000, 1000, 0, kSendNotLeftText},
      {"second reply dropped, not taken", -1, second(TReplyRule::DropConnection()), 2, 1000, "1000/1500", 1000, 0,
       1000, UncertainSendText(1000)},
      {"second reply dropped, taken", -1, second(TReplyRule::TakeThenDrop()), 2, 2000, "1000/1500", 1000, 0, 1000,
       UncertainSendText(1000)},
  };
  const TSendEnv plain = env_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_ = plain;
    testing::ProviderForCase(sim_, env_, c.reached, "DoAction", 110, c.second);
    folder_.Open().Execute("delete from v_SMS_Send");
    fails_.clear();
    auto agent = NewAgent(2500);
    long long uncertain = -1;
    agent->SetOnFail([&](TMMSAgent& a, const std::string& m, long long) {
      fails_.push_back(m);
      uncertain = a.Uncertain();
      // As the page does, but not where the run ends by itself: no retry
      // may follow.
      if (c.reached >= 0) a.Stop();
    });
    ASSERT_TRUE(agent->Send());
    ASSERT_TRUE(window_.RunUntil([&] { return !fails_.empty(); }));
    window_.RunUntil([] { return false; }, 1800ms);
    EXPECT_EQ(fails_, std::vector<std::string>{c.message});
    EXPECT_EQ(uncertain, static_cast<long long>(c.uncertain));
    EXPECT_FALSE(sending_.load());
    EXPECT_EQ(finished_, 0);

    EXPECT_EQ(static_cast<int>(Submissions().size()), c.received);
    const std::optional<sim::TSimMessage> held = sim_.Tasks().Find(agent->Job.MsgID);
    EXPECT_EQ(held ? held->Numbers.size() : 0u, c.taken);
    EXPECT_EQ(Row(), c.record);
    const auto sent = Ini(*agent, "SendMobile");
    const auto failed = Ini(*agent, "FailMobile");
    const auto in_doubt = ReadTaskListNumbers(agent->BaseName() + ".lst", kTaskListUncertain);
    EXPECT_EQ(sent.size(), c.sent);
    EXPECT_EQ(failed.size(), c.failed);
    EXPECT_EQ(in_doubt.size(), c.uncertain);
    // The first batch is sent unless nothing reached the provider; the one
    // after it fails or is in doubt.
    const std::string next = c.sent > 0 ? "13900001000" : "13900000000";
    if (!failed.empty()) {
      EXPECT_EQ(failed.front(), next);
    }
    if (!in_doubt.empty()) {
      EXPECT_EQ(in_doubt.front(), next);
      EXPECT_EQ(ReadIniString(agent->BaseName() + ".lst", kTaskListUncertain, "MsgID"), agent->Job.MsgID);
    }
  }
}

TEST_F(MMSE2E, StopFromTheFailureCallbackEndsTheRun) {
  sim_.SetRule("DoAction", 110, TReplyRule::AnswerCode(200));
  auto agent = NewAgent(10);
  agent->SetOnFail([this](TMMSAgent& a, const std::string& m, long long) {
    fails_.push_back(m);
    a.Stop();
  });
  ASSERT_TRUE(agent->Send());
  ASSERT_TRUE(window_.RunUntil([&] { return !fails_.empty(); }));
  EXPECT_FALSE(sending_.load());
  const auto start = std::chrono::steady_clock::now();
  agent->StopThread();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  window_.RunUntil([] { return false; }, 200ms);
  EXPECT_EQ(fails_, std::vector<std::string>{"操作失败!"});
  EXPECT_EQ(Submissions().size(), 1u);
  EXPECT_EQ(finished_, 0);

  // The flag blocks nothing: the next send runs.
  sim_.ClearRules();
  ASSERT_TRUE(agent->Send());
  ASSERT_TRUE(RunUntilDone());
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(MMSE2E, APageThatGoesAwayGetsNoCallbackAndTheSendEnds) {
  sim_.SetRule("DoAction", 110, TReplyRule::Wait(200ms));
  auto agent = NewAgent(3000);
  ASSERT_TRUE(agent->Send());
  page_.reset();
  window_.RunUntil([] { return false; }, 700ms);
  agent.reset();
  window_.RunPending();
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(finished_, 0);
  EXPECT_LE(Submissions().size(), 2u);
}

}  // namespace
}  // namespace quillon
