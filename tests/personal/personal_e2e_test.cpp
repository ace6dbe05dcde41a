// The personalised send end to end against the provider simulator: both
// modes, retries and refusals, the send-list file and the v_SMS_Send row,
// stopping, pausing and the page going away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "core/config/error_log.h"
#include "core/db/user_files.h"
#include "core/send/appagent.h"
#include "core/send/submit_state.h"
#include "send_test_support.h"
#include "support/poll_until.h"
#include "support/program_folder.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sim::TReplyRule;
using testing::ReadFile;
using testing::Scalar;
using testing_support::PollUntil;

[[maybe_unused]] auto* const kProgramFolder = testing_support::UseScratchProgramFolder();

// The window's queue, counting the closures posted to it: a test sees a
// worker's callback queued while the window has not run it.
class CountingQueue final : public Dispatcher {
 public:
  void Post(std::function<void()> fn) override {
    ++posted_;
    queue_.Post(std::move(fn));
  }
  void Invoke(std::function<void()> fn) override { queue_.Invoke(std::move(fn)); }
  int RunPending() { return queue_.RunPending(); }
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return queue_.RunUntil(done, timeout);
  }
  int Posted() const { return posted_.load(); }

 private:
  QueueDispatcher queue_;
  std::atomic<int> posted_{0};
};

// One submission as the simulator received it.
struct Submission {
  std::string MsgID, Content, RevMobile, ScheduleDate, SMSType;
};

struct Succ {
  std::string numbers, report;
  long long progress, sent;
};

struct Seen {
  std::vector<Succ> succ;
  std::vector<std::string> fail;
  std::vector<Clock::time_point> fail_at, succ_at;
  int finish = 0;
};

// 100 characters: two pages at a page length of 70.
const std::string kTwoPages = std::string(60, 'a') + "两页的短信内容，每一页最多七十个字符，这里是第二页的开头部分啊啊啊";

class PersonalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    T3GInfo login = sim::DemoLogin(folder_.dir());
    login.Module2Account = "sms-account";
    TServerSettings settings = sim_.Settings();
    settings.CharLimit = "70";
    env_ = MakeSendEnv(login, settings, {1000ms, 3000ms});
    InstallErrorLog(&log_);
  }
  void TearDown() override { InstallErrorLog(nullptr); }

  std::unique_ptr<TSMSAppagent> NewAgent(TSendMode mode, std::vector<TSMSSendInfo> list, long long count) {
    auto agent = std::make_unique<TSMSAppagent>(env_, window_);
    TSMSTask& task = agent->Task;
    task.Owner = page_;
    task.Mode = mode;
    task.SendList = std::move(list);
    task.NumberCount = count;
    task.SendKind = "CustSend";
    task.SMSType = "1";
    task.Content = "per-entry content";
    task.Mark = "mark";
    task.OnSucc = [this](TSMSAppagent&, const std::string& n, const std::string& r, long long p, long long s, int) {
      seen_.succ.push_back({n, r, p, s});
      seen_.succ_at.push_back(Clock::now());
    };
    task.OnFail = [this](TSMSAppagent&, const std::string& m, long long) {
      seen_.fail.push_back(m);
      seen_.fail_at.push_back(Clock::now());
    };
    task.OnFinish = [this](TSMSAppagent&) { ++seen_.finish; };
    agent->SetLogFile(LogFile());
    agent->SetRecordID("0");
    return agent;
  }
  std::unique_ptr<TSMSAppagent> ListAgent(const std::string& numbers, const std::string& content, long long count) {
    TSMSSendInfo info;
    info.Numbers = numbers;
    info.Content = content;
    return NewAgent(TSendMode::List, {info}, count);
  }
  std::unique_ptr<TSMSAppagent> EntryAgent(const std::vector<std::string>& numbers,
                                           const std::string& content = "您好") {
    std::vector<TSMSSendInfo> list;
    for (const auto& n : numbers) {
      TSMSSendInfo info;
      info.Numbers = n;
      info.Content = content;
      list.push_back(info);
    }
    return NewAgent(TSendMode::PerEntry, list, static_cast<long long>(numbers.size()));
  }

  std::string LogFile() const { return folder_.dir() + "sms/list1.ini"; }

  std::vector<Submission> Submissions() {
    std::vector<Submission> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation != "DoAction" || call.ActionCode != 100) continue;
      pugi::xml_document doc;
      EXPECT_TRUE(doc.load_string(call.ActionXML.c_str()));
      auto text = [&](const char* name) {
        return std::string(doc.select_node((std::string("//") + name).c_str()).node().child_value());
      };
      out.push_back({text("MsgID"), text("Content"), text("RevMobile"), text("ScheduleDate"), text("SMSType")});
    }
    return out;
  }

  std::string RowCounts() {
    db::Connection db = folder_.Open();
    return Scalar(db, "select group_concat(cnt_Success || '/' || cnt_Fail) from v_SMS_Send");
  }

  bool RunUntilDone() { return window_.RunUntil([&] { return seen_.finish > 0; }); }

  sim::ProviderSimulator sim_;
  testing::UserFolder folder_;
  TErrorLog log_{folder_.dir() + "Error.Log"};
  CountingQueue window_;
  TSendEnv env_;
  std::shared_ptr<int> page_ = std::make_shared<int>(0);
  Seen seen_;
};

TEST_F(PersonalE2E, ListModeSendsEveryPageToTheBatchOnce) {
  auto agent = ListAgent(" 13800000001;13800000002;13800000003 ", kTwoPages, 3);
  ASSERT_TRUE(agent->Start());
  EXPECT_TRUE(agent->Sending());
  // The row exists before the worker's first result reaches the window.
  EXPECT_EQ(RowCounts(), "0/3");
  ASSERT_TRUE(RunUntilDone());
  EXPECT_FALSE(agent->Sending());

  const auto subs = Submissions();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_FALSE(subs[0].MsgID.empty());
  EXPECT_EQ(subs[0].MsgID, subs[1].MsgID);
  EXPECT_NE(subs[0].Content, subs[1].Content);
  EXPECT_EQ(subs[0].Content + subs[1].Content, kTwoPages);
  for (const auto& s : subs) {
    EXPECT_EQ(s.RevMobile, "13800000001,13800000002,13800000003");
    EXPECT_EQ(s.SMSType, "1");
  }

  ASSERT_EQ(seen_.succ.size(), 1u);
  EXPECT_EQ(seen_.succ[0].numbers, "13800000001;13800000002;13800000003");
  EXPECT_EQ(seen_.succ[0].report,
            "13800000001  ===  发送成功\r\n13800000002  ===  发送成功\r\n13800000003  ===  发送成功");
  EXPECT_EQ(seen_.succ[0].progress, 3);
  EXPECT_EQ(seen_.succ[0].sent, 3);
  EXPECT_TRUE(seen_.fail.empty());

  EXPECT_NE(ReadIniString(LogFile(), "SMSNo", "DestNo").find("13800000001;13800000002;13800000003"),
            std::string::npos);
  EXPECT_EQ(ReadIniString(LogFile(), "SuccNo", "DestNo"), "13800000001;13800000002;13800000003");
  EXPECT_EQ(RowCounts(), "3/0");
  EXPECT_EQ(agent->RecordID(), "1");
}

TEST_F(PersonalE2E, ListModeCutsBatchesOfOneHundredThousand) {
  std::string numbers;
  const int count = 250001;
  numbers.reserve(count * 12);
  for (int i = 0; i < count; ++i) numbers += std::to_string(13000000000LL + i) + ";";
  auto agent = ListAgent(numbers, "短信", count);
  ASSERT_TRUE(agent->Start());
  ASSERT_TRUE(window_.RunUntil([&] { return seen_.finish > 0; }, 60s));

  const auto subs = Submissions();
  ASSERT_EQ(subs.size(), 3u);
  const std::vector<std::size_t> sizes = {100000, 100000, 50001};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(static_cast<std::size_t>(std::count(subs[i].RevMobile.begin(), subs[i].RevMobile.end(), ',')) + 1,
              sizes[i]);
  }
  EXPECT_TRUE(subs[2].RevMobile.starts_with("13000200000,"));
  ASSERT_EQ(seen_.succ.size(), 3u);
  EXPECT_EQ(seen_.succ[0].progress, 100000);
  EXPECT_EQ(seen_.succ[1].progress, 200000);
  EXPECT_EQ(seen_.succ[2].progress, 250001);
  EXPECT_EQ(seen_.succ[2].sent, 250001);
  EXPECT_EQ(RowCounts(), "250001/0");
}

// A failure a retry can change: the message, the pause, then only the pages
// not yet accepted, in both modes.
TEST_F(PersonalE2E, ARetryResendsOnlyThePagesNotAccepted) {
  struct Case {
    const char* name;
    TSendMode mode;
    TReplyRule rule;
  };
  auto second_page = [](TReplyRule rule) {
    rule.Pass = 1;
    rule.Times = 1;
    return rule;
  };
  const Case cases[] = {
      {"list, 200", TSendMode::List, second_page(TReplyRule::AnswerCode(200))},
      {"entry, 200", TSendMode::PerEntry, second_page(TReplyRule::AnswerCode(200))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearCalls();
    sim_.SetRule("DoAction", 100, c.rule);
    seen_ = {};
    auto agent = c.mode == TSendMode::List ? ListAgent("13800000000", kTwoPages, 1)
                                           : EntryAgent({"13800000000"}, kTwoPages);
    ASSERT_TRUE(agent->Start());
    ASSERT_TRUE(RunUntilDone());
    ASSERT_EQ(seen_.fail.size(), 1u);
    EXPECT_EQ(seen_.fail[0], c.mode == TSendMode::List ? "200" : "200\\13800000000  ===  发送失败");
    ASSERT_EQ(seen_.succ.size(), 1u);
    EXPECT_GE(seen_.succ_at[0] - seen_.fail_at[0], 1400ms);
    const auto subs = Submissions();
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(subs[1].Content, subs[2].Content);
    EXPECT_NE(subs[0].Content, subs[1].Content);
    EXPECT_EQ(subs[0].MsgID, subs[2].MsgID);
  }
}

// A page whose submission left and got no answer (a dropped connection, a
// reply that cannot be read) is never sent again by the run: the provider
// may hold it. The run ends there and says so, and the step is uncertain.
TEST_F(PersonalE2E, AnUnansweredPageEndsTheRunUncertain) {
  struct Case {
    const char* name;
    TSendMode mode;
    TReplyRule rule;
  };
  auto second_page = [](TReplyRule rule) {
    rule.Pass = 1;
    rule.Times = 1;
    return rule;
  };
  const Case cases[] = {
      {"list, dropped", TSendMode::List, second_page(TReplyRule::DropConnection())},
      {"entry, broken reply", TSendMode::PerEntry, second_page(TReplyRule::BrokenReply())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearCalls();
    sim_.SetRule("DoAction", 100, c.rule);
    seen_ = {};
    folder_.Open().Execute("delete from v_SMS_Send");
    auto agent = c.mode == TSendMode::List ? ListAgent("13800000000", kTwoPages, 1)
                                           : EntryAgent({"13800000000", "13800000001"}, kTwoPages);
    ASSERT_TRUE(agent->Start());
    ASSERT_TRUE(window_.RunUntil([&] { return !seen_.fail.empty(); }));
    EXPECT_FALSE(agent->Sending());
    EXPECT_EQ(agent->Uncertain(), 1);
    EXPECT_EQ(seen_.fail[0], UncertainSendText(1));
    agent->Abort();
    window_.RunPending();
    EXPECT_EQ(Submissions().size(), 2u) << "the unanswered page went out again";
    EXPECT_TRUE(seen_.succ.empty());
    EXPECT_EQ(GetUncertainNumbers(LogFile()), std::vector<std::string>{"13800000000"});
    EXPECT_EQ(RowCounts(), c.mode == TSendMode::List ? "0/1" : "0/2");
  }
}

// Refusals a retry cannot change end the run on whichever page they come.
// Once the provider took a page of the batch, the batch is uncertain: it
// holds part of the message, and a resend would repeat that page.
TEST_F(PersonalE2E, AFinalRefusalEndsTheRun) {
  for (int pass : {0, 1}) {
    SCOPED_TRACE(pass);
    sim_.ClearCalls();
    TReplyRule rule = TReplyRule::AnswerCode(202);
    rule.Pass = pass;
    sim_.SetRule("DoAction", 100, rule);
    seen_ = {};
    folder_.Open().Execute("delete from v_SMS_Send");
    auto agent = ListAgent("13800000000;13800000001", kTwoPages, 2);
    ASSERT_TRUE(agent->Start());
    ASSERT_TRUE(window_.RunUntil([&] { return !seen_.fail.empty(); }));
    EXPECT_EQ(seen_.fail[0], "202");
    EXPECT_FALSE(agent->Sending());
    agent->Abort();
    window_.RunPending();
    EXPECT_EQ(Submissions().size(), static_cast<std::size_t>(pass + 1));
    EXPECT_EQ(seen_.fail.size(), 1u);
    EXPECT_EQ(seen_.finish, 0);
    EXPECT_TRUE(seen_.succ.empty());
    EXPECT_EQ(RowCounts(), "0/2");
    EXPECT_EQ(GetUncertainNumbers(LogFile()).size(), pass == 0 ? 0u : 2u);
    EXPECT_EQ(GetUnsentNumbers(LogFile()).size(), pass == 0 ? 2u : 0u);
  }
}

TEST_F(PersonalE2E, PerEntryModeSendsEachEntryWithItsOwnSchedule) {
  auto agent = EntryAgent({"13800000001", "13800000002"});
  agent->Task.SendList[1].ScheduleDate = "2027-01-02 08:00:00";
  agent->Task.SendList[1].Content = "生日快乐";
  agent->Task.Schedule = "2027-01-01 09:00:00";
  ASSERT_TRUE(agent->Start());
  ASSERT_TRUE(RunUntilDone());
  const auto subs = Submissions();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].ScheduleDate, "2027-01-01 09:00:00");
  EXPECT_EQ(subs[1].ScheduleDate, "2027-01-02 08:00:00");
  EXPECT_EQ(subs[1].Content, "生日快乐");
  EXPECT_EQ(subs[0].RevMobile, "13800000001");
  EXPECT_EQ(subs[0].MsgID, subs[1].MsgID);
  ASSERT_EQ(seen_.succ.size(), 2u);
  EXPECT_EQ(seen_.succ[1].numbers, "13800000002");
  EXPECT_EQ(seen_.succ[1].report, "13800000002  ===  发送成功");
  EXPECT_EQ(seen_.succ[1].progress, 2);
  EXPECT_EQ(seen_.succ[1].sent, 2);
  EXPECT_EQ(ReadSendListEntry(LogFile(), "13800000002").Content, "生日快乐");
  EXPECT_EQ(ReadIniString(LogFile(), "SuccNo", "DestNo"), "13800000001;13800000002");
  db::Connection db = folder_.Open();
  EXPECT_EQ(Scalar(db, "select Content || '|' || Mark || '|' || Sms_Type || '|' || Operator || '|' || ScheduleDate"
                       " from v_SMS_Send"),
            "per-entry content|mark|CustSend|sms-account|2027-01-01 09:00:00");
  EXPECT_EQ(RowCounts(), "2/0");
}

TEST_F(PersonalE2E, AnExistingRecordIsOnlyUpdated) {
  {
    db::Connection db = folder_.Open();
    db.Execute("insert into v_SMS_Send (ID, phone_file, content, cnt_success, cnt_Fail) values (7, 'x', 'y', 1, 2)");
  }
  auto agent = EntryAgent({"13800000001", "13800000002"});
  agent->SetRecordID("7");
  ASSERT_TRUE(agent->Start());
  ASSERT_TRUE(RunUntilDone());
  EXPECT_EQ(RowCounts(), "3/0");
  EXPECT_EQ(agent->RecordID(), "7");
}

TEST_F(PersonalE2E, ContentIsSubmittedAndStoredAsWritten) {
  const std::string content = "It's \"好\" <b> & 100%";
  auto agent = ListAgent("13800000001", content, 1);
  agent->Task.SendList[0].Signature = "【店'铺】";
  ASSERT_TRUE(agent->Start());
  ASSERT_TRUE(RunUntilDone());
  ASSERT_EQ(Submissions().size(), 1u);
  EXPECT_EQ(Submissions()[0].Content, content + "【店'铺】");
  db::Connection db = folder_.Open();
  EXPECT_EQ(Scalar(db, "select Content || '|' || Mark || '|' || phone_file from v_SMS_Send"),
            content + "|【店'铺】|" + LogFile());
}

TEST_F(PersonalE2E, ASuccessWhoseLogCannotBeWrittenIsStillReported) {
  auto agent = EntryAgent({"13800000001"});
  sim_.SetRule("DoAction", 100, TReplyRule::Wait(300ms));
  ASSERT_TRUE(agent->Start());
  {
    db::Connection db = folder_.Open();
    db.Execute("drop table v_SMS_Send");
  }
  ASSERT_TRUE(RunUntilDone());
  ASSERT_EQ(seen_.succ.size(), 1u);
  EXPECT_NE(ReadFile(folder_.dir() + "Error.Log").find("13800000001"), std::string::npos);
}

TEST_F(PersonalE2E, StopDuringThePauseEndsTheRunWithoutAnotherCallback) {
  sim_.SetRule("DoAction", 100, TReplyRule::AnswerCode(200));
  auto agent = EntryAgent({"13800000001"});
  ASSERT_TRUE(agent->Start());
  ASSERT_TRUE(window_.RunUntil([&] { return !seen_.fail.empty(); }));
  agent->Stop();
  EXPECT_FALSE(agent->Sending());
  const auto start = Clock::now();
  agent->Abort();
  EXPECT_LT(Clock::now() - start, 1000ms);
  window_.RunUntil([] { return false; }, 200ms);
  EXPECT_EQ(seen_.fail.size(), 1u);
  EXPECT_EQ(seen_.finish, 0);
  EXPECT_EQ(Submissions().size(), 1u);
}

TEST_F(PersonalE2E, APageThatGoesAwayGetsNoCallback) {
  sim_.SetRule("DoAction", 100, TReplyRule::Wait(100ms));
  auto agent = EntryAgent({"13800000001", "13800000002", "13800000003"});
  ASSERT_TRUE(agent->Start());
  page_.reset();
  window_.RunUntil([] { return false; }, 500ms);
  agent->Abort();
  window_.RunPending();
  EXPECT_TRUE(seen_.succ.empty());
  EXPECT_TRUE(seen_.fail.empty());
  EXPECT_EQ(seen_.finish, 0);
  // The worker ended at its next step instead of sending the whole list.
  EXPECT_LE(Submissions().size(), 1u);
}

TEST_F(PersonalE2E, PauseHoldsTheWorkerUntilResume) {
  auto agent = EntryAgent({"13800000001", "13800000002"});
  agent->Pause();
  ASSERT_TRUE(agent->Start());
  window_.RunUntil([] { return false; }, 300ms);
  EXPECT_TRUE(Submissions().empty());
  agent->Resume();
  ASSERT_TRUE(RunUntilDone());
  EXPECT_EQ(Submissions().size(), 2u);

  // Stop lets a held worker go, to its end.
  sim_.ClearCalls();
  seen_ = {};
  agent->Pause();
  ASSERT_TRUE(agent->Start());
  agent->Stop();
  const auto start = Clock::now();
  agent->Abort();
  EXPECT_LT(Clock::now() - start, 1000ms);
  window_.RunPending();
  EXPECT_TRUE(Submissions().empty());
  EXPECT_EQ(seen_.finish, 0);
}

TEST_F(PersonalE2E, ADocumentBuiltAheadIsBuiltAgainAfterAPause) {
  // The next entry's document is built while the window handles a success;
  // a page that pauses there must not make it go out later with an old
  // time stamp (and so an old password digest).
  auto agent = EntryAgent({"13800000001", "13800000002"});
  agent->Task.OnSucc = [this](TSMSAppagent& a, const std::string& n, const std::string& r, long long p, long long s,
                              int) {
    seen_.succ.push_back({n, r, p, s});
    if (seen_.succ.size() == 1) a.Pause();
  };
  ASSERT_TRUE(agent->Start());
  ASSERT_TRUE(window_.RunUntil([&] { return !seen_.succ.empty(); }));
  // More than a second, so the time stamps differ whatever the clock's
  // fraction of a second was.
  std::this_thread::sleep_for(1200ms);
  const std::string resumed_at = FormatTimestamp(LocalNow());
  agent->Resume();
  ASSERT_TRUE(RunUntilDone());
  std::vector<std::string> stamps;
  for (const auto& call : sim_.Calls()) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(call.ActionXML.c_str()));
    stamps.push_back(doc.select_node("//timestamp").node().child_value());
  }
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_LT(stamps[0], resumed_at);
  EXPECT_GE(stamps[1], resumed_at);
}

TEST_F(PersonalE2E, DestroyingTheAgentWaitsNeitherForTheCallNorForTheWindow) {
  {
    // During a slow call: the call ends at once, and its number is on
    // record as uncertain, since the provider may take it all the same.
    sim_.SetRule("DoAction", 100, TReplyRule::Wait(3s));
    auto agent = EntryAgent({"13800000001", "13800000002"});
    ASSERT_TRUE(agent->Start());
    // Inside the call, however long a loaded machine takes to make it.
    ASSERT_TRUE(PollUntil([&] { return !sim_.HeldCalls().empty(); }));
    const auto start = Clock::now();
    agent.reset();
    EXPECT_LT(Clock::now() - start, 1000ms);
    EXPECT_EQ(GetUncertainNumbers(LogFile()), std::vector<std::string>{"13800000001"});
    EXPECT_EQ(RowCounts(), "0/2");
    ASSERT_TRUE(PollUntil([&] { return !sim_.Calls().empty(); }));
    const auto calls = sim_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].AnsweredCode, 100);
  }
  folder_.Open().Execute("delete from v_SMS_Send");
  window_.RunPending();
  sim_.ClearRules();
  sim_.ClearCalls();
  {
    // While its callback waits in the queue: no deadlock, the queued
    // callback finds no agent, and the number is on record all the same.
    auto agent = EntryAgent({"13800000001", "13800000002"});
    const std::string log_file = folder_.dir() + "sms/list2.ini";
    agent->SetLogFile(log_file);
    const int posted = window_.Posted();
    ASSERT_TRUE(agent->Start());
    // The first number's success is queued for the window, which does not
    // run it: the worker waits for it.
    ASSERT_TRUE(PollUntil([&] { return window_.Posted() > posted; }));
    EXPECT_EQ(sim_.Calls().size(), 1u);
    agent.reset();
    window_.RunPending();
    EXPECT_EQ(ReadIniString(log_file, "SuccNo", "DestNo"), "13800000001");
    EXPECT_EQ(RowCounts(), "1/1");
  }
  EXPECT_TRUE(seen_.succ.empty());
  EXPECT_EQ(Submissions().size(), 1u);
}

// Sent numbers are logged in batches, but never left out when the run
// stops short.
TEST_F(PersonalE2E, ARunThatStopsShortHasItsSentNumbersLogged) {
  TReplyRule refuse = TReplyRule::AnswerCode(200);
  refuse.Pass = 1;
  sim_.SetRule("DoAction", 100, refuse);
  auto agent = EntryAgent({"13800000001", "13800000002", "13800000003"});
  agent->Task.OnFail = [this](TSMSAppagent& a, const std::string& m, long long) {
    seen_.fail.push_back(m);
    a.Stop();  // the page gives up
  };
  ASSERT_TRUE(agent->Start());
  ASSERT_TRUE(window_.RunUntil([&] { return !seen_.fail.empty(); }));
  EXPECT_EQ(ReadIniString(LogFile(), "SuccNo", "DestNo"), "13800000001");
  EXPECT_EQ(RowCounts(), "1/2");
  agent->Abort();
  window_.RunPending();
  EXPECT_EQ(seen_.succ.size(), 1u);
  EXPECT_EQ(Submissions().size(), 2u);
}

// A submission whose answer never came is uncertain: the provider holds the
// third submission past the client's time-out and then takes it, or drops
// the connection. The run ends there without trying it again; the page
// hears how many numbers are uncertain. The history's resend of the
// unsent numbers sends no number twice, and the record keeps the held one
// uncertain until the status query or the user decides.
TEST_F(PersonalE2E, ASubmissionWithoutAnAnswerIsUncertain) {
  struct Case {
    const char* name;
    TReplyRule rule;
    int held_taken;  // how often the provider takes the held number
  };
  const auto third = [](TReplyRule rule) {
    rule.Pass = 2;
    rule.Times = 1;
    return rule;
  };
  const Case cases[] = {
      {"time-out", third(TReplyRule::Wait(1500ms)), 1},
      {"dropped reply", third(TReplyRule::DropConnection()), 0},
  };
  const std::vector<std::string> numbers = {"13800000001", "13800000002", "13800000003", "13800000004",
                                            "13800000005"};
  const std::string& held = numbers[2];
  // Per number, how often the provider answered that it took it.
  const auto taken = [this] {
    std::map<std::string, int> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation != "DoAction" || call.ActionCode != 100 || call.AnsweredCode != 100) continue;
      pugi::xml_document doc;
      doc.load_string(call.ActionXML.c_str());
      ++out[doc.select_node("//RevMobile").node().child_value()];
    }
    return out;
  };
  T3GInfo login = sim::DemoLogin(folder_.dir());
  login.Module2Account = "sms-account";
  TServerSettings settings = sim_.Settings();
  settings.CharLimit = "70";
  env_ = MakeSendEnv(login, settings, {1000ms, 600ms});
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearCalls();
    sim_.SetRule("DoAction", 100, c.rule);
    seen_ = {};
    folder_.Open().Execute("delete from v_SMS_Send");
    auto agent = EntryAgent(numbers);
    agent->SetLogFile(folder_.dir() + "sms/unanswered" + std::to_string(++run) + ".lst");
    const std::string log_file = agent->LogFile();
    ASSERT_TRUE(agent->Start());
    const std::string id = agent->RecordID();
    ASSERT_TRUE(window_.RunUntil([&] { return !seen_.fail.empty(); }, 20s));
    EXPECT_FALSE(agent->Sending());
    agent->Abort();
    window_.RunPending();
    ASSERT_EQ(seen_.fail.size(), 1u);
    EXPECT_EQ(seen_.fail[0], UncertainSendText(1));
    // The provider is done with the held call before the record is read.
    ASSERT_TRUE(PollUntil([&] {
      const auto t = taken();
      const auto it = t.find(held);
      return c.held_taken == 0 || (it != t.end() && it->second >= c.held_taken);
    }));
    EXPECT_EQ(GetSentNumbers(log_file), std::vector<std::string>(numbers.begin(), numbers.begin() + 2));
    EXPECT_EQ(GetUncertainNumbers(log_file), std::vector<std::string>{held});
    EXPECT_EQ(RowCounts(), "2/3");

    // The history opens the record and resends its unsent numbers.
    {
      db::Connection db = folder_.Open();
      FoldSentJournal(log_file, id, &db);
    }
    const std::vector<std::string> unsent = GetUnsentNumbers(log_file);
    EXPECT_EQ(unsent, std::vector<std::string>(numbers.begin() + 3, numbers.end()));
    seen_ = {};
    auto resend = EntryAgent(unsent);
    resend->SetLogFile(log_file);
    resend->SetRecordID(id);
    ASSERT_TRUE(resend->Start());
    ASSERT_TRUE(RunUntilDone());
    const auto t = taken();
    for (const std::string& n : numbers) {
      const auto it = t.find(n);
      EXPECT_EQ(it == t.end() ? 0 : it->second, n == held ? c.held_taken : 1) << n;
    }
    EXPECT_EQ(RowCounts(), "4/1");
    EXPECT_EQ(GetUncertainNumbers(log_file), std::vector<std::string>{held});
  }
}

TEST_F(PersonalE2E, AnEmptyListDoesNotStart) {
  auto agent = EntryAgent({});
  EXPECT_FALSE(agent->Start());
  EXPECT_FALSE(agent->Sending());
}

}  // namespace
}  // namespace quillon
