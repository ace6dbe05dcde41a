// "重  发" of the send history end to end: the resend's controller with the
// real send engine, status object, agent and checks against the provider
// simulator, over a scratch user folder; the page replaced by a recording
// view. The three roads, the checks on the agent's road and the answer to
// the agent's failures.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <thread>

#include "app/history/history_resend.h"
#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "core/db/sent_journal.h"
#include "core/db/user_files.h"
#include "core/send/submit_state.h"
#include "core/send/send_common.h"
#include "core/send/send_status.h"
#include "core/ui/dispatcher.h"
#include "history_fixture.h"
#include "pages/cust_birth_services.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using sim::TReplyRule;
using testing::InsertOld;
using testing::Scalar;
using testing::WriteSmsFile;

struct RecordingView : THistoryResendView {
  void ShowHistoryStatus(const std::string& text, THistoryStatusKind k) override {
    status = text;
    kind = k;
  }
  void ShowHistoryProgress(long long p, long long m, bool v) override {
    position = p;
    maximum = m;
    progress_shown = v;
  }
  void SetHistoryButtons(bool on) override { buttons = on; }
  void LockHistoryForSend(bool on) override { locked = on; }
  void ClearSendStatus() override { memo.clear(); }
  void AddSendStatus(const std::string& line) override { memo.push_back(line); }
  void ShowSendStatusTab() override { status_tab = true; }
  void SetBusy(bool on) override { busy = on; }
  void ReloadHistory(const std::string& text, THistoryStatusKind k) override {
    ++reloads;
    status = text;
    kind = k;
    buttons = true;
  }

  std::string status;
  THistoryStatusKind kind = THistoryStatusKind::kPlain;
  long long position = 0, maximum = 0;
  bool progress_shown = false, buttons = true, locked = false, status_tab = false, busy = false;
  std::vector<std::string> memo;
  int reloads = 0;
};

// One action-100 submission of the agent as the simulator received it.
struct Submission {
  std::string Content, RevMobile;
  bool operator==(const Submission&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Submission& s) { return out << "{" << s.Content << ", " << s.RevMobile << "}"; }

// Five customers, three of them sent; their greetings in the send-list file.
const char* kPersonFile =
    "[CustName]\r\n13800000001=甲\r\n13800000002=乙\r\n13800000003=丙\r\n13800000004=丁\r\n13800000005=戊\r\n"
    "[CustContent]\r\n13800000001=甲您好\r\n13800000002=乙您好\r\n13800000003=丙您好\r\n"
    "13800000004=丁您好，新品到店\r\n13800000005=戊您好，会员日\r\n"
    "[SMSNo]\r\nDestNo=13800000001;13800000002;13800000003;13800000004;13800000005\r\n"
    "[SuccNo]\r\nDestNo=13800000001;13800000002;13800000003\r\n";

class HistoryResendE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    InstallErrorLog(&log_);
    T3GInfo login = sim::DemoLogin(folder_.dir());
    login.SMSService = 1;
    login.WapPushService = 1;
    settings_ = sim_.Settings();
    settings_.CharLimit = "70";
    env_ = MakeSendEnv(login, settings_, {1000ms, 3000ms});
    status_ = std::make_unique<TSMSSendStatus>(env_, mgr_);
  }
  void TearDown() override {
    resend_.reset();
    InstallErrorLog(nullptr);
  }

  THistoryResend& Make() {
    THistoryResend::Services s;
    FillBirthProviderServices(s, env_, window_);
    s.Settings = [this] { return settings_; };
    s.OpenWorkerDb = [this] { return folder_.Open(); };
    s.UserDir = folder_.dir();
    s.Status = [this] { return status_.get(); };
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      if (answers_.empty()) return 1;
      const int a = answers_.front();
      answers_.pop_front();
      return a;
    };
    s.ShowBlacklistNotice = [this](const std::string& numbers) {
      notices_.push_back(numbers);
      return filter_;
    };
    s.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    s.RefreshBalance = [this] { ++balances_; };
    s.SetAgentSendRunning = [this](bool on) { agent_running_ = on; };
    resend_ = std::make_unique<THistoryResend>(std::move(s), window_, view_);
    return *resend_;
  }

  // "重  发" on the row, then everything it started until it has ended.
  void Resend(const THistoryRow& row) {
    THistoryResend& r = resend_ ? *resend_ : Make();
    r.Button(row);
    ASSERT_TRUE(window_.RunUntil([&] { return !r.Working() && !r.Sending(); }, 60s)) << Boxes();
  }
  std::string Boxes() const {
    std::string out;
    for (const auto& b : boxes_) out += b + "\n";
    return out;
  }

  static THistoryRow OldRow(const std::string& id, const std::string& sms_type, const std::string& types,
                            const std::string& fail, const std::string& content = "") {
    THistoryRow row;
    row.ID = id;
    row.SendMark = "Old";
    row.SmsType = sms_type;
    row.Types = types;
    row.FailMobiles = fail;
    row.ShowContent = content.empty() ? "       请参看详细信息" : content;
    return row;
  }
  void PersonRecord(int id, const std::string& sms_type = "CustPerson", const std::string& mark = "【百货】") {
    InsertOld(db_, {id, sms_type, "", "2024-05-15 08:30:00", 3, 2, mark, "person" + std::to_string(id)});
    WriteSmsFile(folder_.dir(), "person" + std::to_string(id) + ".lst", kPersonFile);
  }
  std::vector<Submission> Submissions() const {
    std::vector<Submission> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation != "DoAction" || call.ActionCode != 100) continue;
      pugi::xml_document doc;
      EXPECT_TRUE(doc.load_string(call.ActionXML.c_str()));
      const auto text = [&](const char* name) {
        return std::string(doc.select_node((std::string("//") + name).c_str()).node().child_value());
      };
      out.push_back({text("Content"), text("RevMobile")});
    }
    return out;
  }
  std::vector<std::string> Packets() const {
    std::vector<std::string> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation == "DoActionEx" && call.ActionCode == 100) out.push_back(call.PacketNumbers);
    }
    return out;
  }
  // A personalised send of `numbers` ("您好" to each) through the agent, to
  // its end; the id of its new record.
  int RunPersonal(const std::vector<std::string>& numbers, const std::string& name) {
    TSMSAppagent agent(env_, window_);
    TSMSTask& task = agent.Task;
    task.NumberCount = static_cast<long long>(numbers.size());
    task.Mode = TSendMode::PerEntry;
    task.SendKind = "CustPerson";
    task.SMSType = "1";
    task.Content = "您好";
    task.Mark = "【百货】";
    for (const std::string& n : numbers) {
      TSMSSendInfo& entry = task.SendList.emplace_back();
      entry.Numbers = n;
      entry.CustName = "客户" + n;
      entry.Content = "您好";
      entry.PartCount = "1";
    }
    agent.SetLogFile(TUserFiles(folder_.dir()).SendListPath(name));
    agent.SetRecordID("0");
    EXPECT_TRUE(agent.Start());
    EXPECT_TRUE(window_.RunUntil([&] { return !agent.Sending(); }, 60s));
    agent.Abort();
    window_.RunPending();
    return std::stoi(agent.RecordID());
  }
  std::string ListOf(const std::string& name) const { return TUserFiles(folder_.dir()).SendListPath(name); }
  // How often each number reached the simulator in a submission.
  std::map<std::string, int> Reached() const {
    std::map<std::string, int> out;
    for (const Submission& s : Submissions()) ++out[s.RevMobile];
    for (const std::string& packet : Packets()) {
      ForEachLine(packet, [&](std::string_view n) {
        if (!Trim(n).empty()) ++out[std::string(Trim(n))];
      });
    }
    return out;
  }
  // The history's "刷新": every task of today, settled where the reply tells.
  void Refresh() {
    bool done = false;
    status_->SetQueryAll(true);
    const TLocalTime now = LocalNow();
    status_->SetBeginDate(TLocalTime{now.Year, now.Month, now.Day, 0, 0, 0});
    status_->SetEndDate(TLocalTime{now.Year, now.Month, now.Day, 23, 59, 59});
    status_->SetOnQueryDone([&] { done = true; });
    ASSERT_TRUE(status_->StartQuery());
    ASSERT_TRUE(window_.RunUntil([&] { return done; }, 30s));
  }
  std::string Counts(int id) {
    return Scalar(db_, "select cnt_success || '/' || cnt_Fail || '/' || ifnull(SendResult, '') from v_SMS_Send where id = ?",
                  {id});
  }

  testing::UserFolder folder_;
  db::Connection db_ = folder_.Open();
  TErrorLog log_{folder_.dir() + "Error.Log"};
  sim::ProviderSimulator sim_;
  TServerSettings settings_;
  TSendEnv env_;
  QueueDispatcher window_;
  TSendTaskThreadMgr mgr_{window_};
  std::unique_ptr<TSMSSendStatus> status_;
  RecordingView view_;
  std::deque<int> answers_;
  bool filter_ = true;
  std::vector<std::string> boxes_, notices_;
  bool navigation_ = true, agent_running_ = false;
  int balances_ = 0;
  std::unique_ptr<THistoryResend> resend_;
};

// An older plain record goes out as one group job of its unsent numbers;
// it leaves the history only once the job has stored its rows.
TEST_F(HistoryResendE2E, AnOlderPlainRecordIsResentAsAGroupJob) {
  InsertOld(db_, {3, "GroupSend", "周末全场八折", "2024-05-15 09:00:00", 1, 2, "【百货】", "group3"});
  WriteSmsFile(folder_.dir(), "group3.lst",
               "[SMSNo]\r\nDestNo=13800000011;13800000012;13800000013\r\n[SuccNo]\r\nDestNo=13800000012\r\n");
  const THistoryRow row = OldRow("3", "GroupSend", "短信发送", "2", "周末全场八折");

  // A job that cannot store its rows: the record stays listed.
  db_.Execute("create trigger refuse_rows before insert on v_SMS_SendNew begin select raise(abort, 'full'); end");
  Resend(row);
  EXPECT_EQ(boxes_.front(), "一共提交2条短信，您确认对当前未成功的短信进行重新发送？");
  EXPECT_EQ(view_.kind, THistoryStatusKind::kFail);
  EXPECT_FALSE(view_.status.empty());
  EXPECT_TRUE(navigation_) << view_.status;
  EXPECT_TRUE(view_.buttons);
  EXPECT_EQ(Counts(3), "1/2/0");
  EXPECT_TRUE(Packets().empty());
  EXPECT_FALSE(status_->Sending());

  db_.Execute("drop trigger refuse_rows");
  Resend(row);
  ASSERT_EQ(Packets().size(), 1u) << view_.status;
  EXPECT_EQ(Packets()[0], "13800000011\r\n13800000013");
  EXPECT_EQ(Scalar(db_, "select Content || '/' || SendMobiles from v_SMS_SendNew"), "周末全场八折/2");
  EXPECT_EQ(Counts(3), "3/0/2");
  EXPECT_EQ(view_.status, kResendSubmittedText);
  EXPECT_EQ(view_.kind, THistoryStatusKind::kSucc);
  EXPECT_EQ(view_.reloads, 1);
  EXPECT_TRUE(navigation_);
  EXPECT_FALSE(status_->Sending());
  EXPECT_EQ(balances_, 2);
}

// A send group whose failed-number files do not hold every failed number
// is not resent: the status line says so in red and the navigation is back.
TEST_F(HistoryResendE2E, AGroupWithIncompleteFailedNumbersIsNotResent) {
  auto job = std::make_unique<TSMSSendCommon>(env_);
  bool sent = false;
  job->OnSucc = [&](const TSendReport&) { sent = true; };
  TSMSCommonInfo info;
  info.Numbers = "13800000001\r\n13800000002\r\n13800000003";
  info.Content = "会员日满100减20";
  job->SetSendInfo(info);
  ASSERT_TRUE(mgr_.StartTask(std::move(job)));
  ASSERT_TRUE(window_.RunUntil([&] { return sent; }));
  const std::string msg_id = Scalar(db_, "select MsgID from v_SMS_SendNew");
  const std::string group = Scalar(db_, "select GroupID from v_SMS_SendNew");
  ASSERT_TRUE(sim_.Tasks().SetOutcome(msg_id, "13800000002", sim::TSimOutcome::Failed));
  bool queried = false;
  status_->SetOnQueryDone([&] { queried = true; });
  ASSERT_TRUE(status_->StartQuery());
  ASSERT_TRUE(window_.RunUntil([&] { return queried; }));
  db_.Execute("update v_SMS_SendNew set FailMobiles = 2");

  THistoryRow row;
  row.ID = group;
  row.SendMark = "New";
  row.SmsType = "GroupSend";
  row.Types = "短信发送";
  row.FailMobiles = "2";
  row.ShowContent = info.Content;
  sim_.ClearCalls();
  Resend(row);
  EXPECT_EQ(view_.status, kFailNumbersText);
  EXPECT_EQ(view_.kind, THistoryStatusKind::kFail);
  EXPECT_TRUE(navigation_);
  EXPECT_TRUE(Packets().empty());
  EXPECT_FALSE(status_->Sending());
}

// The agent's road: the two unsent customers get their own texts, and the
// record's own row and file take what was sent.
TEST_F(HistoryResendE2E, APersonalisedRecordSendsItsUnsentNumbersTheirOwnTexts) {
  PersonRecord(5);
  THistoryResend& r = Make();
  r.Button(OldRow("5", "CustPerson", "个性化", "2"));
  // Running: the page locked, the program told, the timer's query kept away.
  ASSERT_TRUE(window_.RunUntil([&] { return r.Sending(); }, 20s)) << Boxes();
  EXPECT_TRUE(view_.locked);
  EXPECT_TRUE(agent_running_);
  EXPECT_FALSE(navigation_);
  EXPECT_TRUE(status_->Sending());
  EXPECT_TRUE(view_.status_tab);
  EXPECT_EQ(view_.maximum, 2);
  ASSERT_TRUE(window_.RunUntil([&] { return !r.Sending(); }, 30s));

  EXPECT_EQ(boxes_, std::vector<std::string>{"一共提交2条短信，您确认对当前未成功的短信进行重新发送？"});
  EXPECT_EQ(Submissions(), (std::vector<Submission>{{"丁您好，新品到店", "13800000004"}, {"戊您好，会员日", "13800000005"}}));
  EXPECT_EQ(Counts(5), "5/0/0");
  EXPECT_EQ(Scalar(db_, "select count(*) from v_SMS_Send"), "1");
  EXPECT_TRUE(GetUnsentNumbers(TUserFiles(folder_.dir()).SendListPath("person5")).empty());
  EXPECT_FALSE(view_.locked);
  EXPECT_FALSE(agent_running_);
  EXPECT_TRUE(navigation_);
  EXPECT_FALSE(status_->Sending());
  EXPECT_FALSE(view_.progress_shown);
  EXPECT_EQ(view_.reloads, 1);
  ASSERT_GE(view_.memo.size(), 12u);
  EXPECT_EQ(view_.memo[0], "[任务开始日期]");
  EXPECT_EQ(view_.memo[2], "====================");
  EXPECT_EQ(view_.memo[4], "短信开始发送,共2个");
  EXPECT_EQ(view_.memo[7], "短信发送完毕");
  EXPECT_TRUE(view_.memo[8].starts_with("任务结束时间:"));
  EXPECT_EQ(view_.memo[10], "号码总数:2, 成功:2, 失败:0");
}

TEST_F(HistoryResendE2E, ABirthdayRecordTakesTheAgentsRoad) {
  PersonRecord(6, "CustBirth");
  Resend(OldRow("6", "CustBirth", "生日短信", "2", "生日快乐"));
  EXPECT_EQ(Submissions().size(), 2u) << Boxes();
  EXPECT_TRUE(Packets().empty());
  EXPECT_EQ(Counts(6), "5/0/0");
}

TEST_F(HistoryResendE2E, ABlacklistedNumberIsDroppedOnlyWhenTheUserFilters) {
  PersonRecord(5);
  // 13900000000 is on the provider's blacklist.
  WriteSmsFile(folder_.dir(), "person5.lst",
               ReplaceAllOf(kPersonFile, "13800000005", "13900000000"));
  filter_ = false;
  Resend(OldRow("5", "CustPerson", "个性化", "2"));
  EXPECT_EQ(notices_, std::vector<std::string>{"13900000000"});
  EXPECT_TRUE(boxes_.empty()) << Boxes();
  EXPECT_TRUE(Submissions().empty());

  filter_ = true;
  Resend(OldRow("5", "CustPerson", "个性化", "2"));
  EXPECT_EQ(Submissions(), (std::vector<Submission>{{"丁您好，新品到店", "13800000004"}}));
  EXPECT_EQ(boxes_, std::vector<std::string>{"一共提交1条短信，您确认对当前未成功的短信进行重新发送？"});
  EXPECT_EQ(std::count(view_.memo.begin(), view_.memo.end(), "被过滤的黑名单号码: 1个"), 1);
}

TEST_F(HistoryResendE2E, TheAgentsRoadRefusesBeforeSendingAnything) {
  const struct {
    const char* what;
    std::string file;  // the send-list file's text
    std::string mark;
    int mark_min;
    const char* refusal;
  } cases[] = {
      {"every unsent number malformed",
       ReplaceAllOf(ReplaceAllOf(kPersonFile, "13800000004", "1380000"), "13800000005", "x3800000005"), "【百货】", 2,
       kResendNoValidNumbersText},
      {"no signature while one is required", kPersonFile, " ", 3, kResendNoMarkText},
      {"nothing unsent", ReplaceAllOf(kPersonFile, "13800000003\r\n", "13800000003;13800000004;13800000005\r\n"),
       "【百货】", 2, kResendNoNumbersText},
  };
  int id = 10;
  for (const auto& c : cases) {
    boxes_.clear();
    settings_.MarkMin = c.mark_min;
    InsertOld(db_, {id, "CustPerson", "", "2024-05-15 08:30:00", 3, 2, c.mark, "refused" + std::to_string(id)});
    WriteSmsFile(folder_.dir(), "refused" + std::to_string(id) + ".lst", c.file);
    Resend(OldRow(std::to_string(id), "CustPerson", "个性化", "2"));
    EXPECT_EQ(boxes_, std::vector<std::string>{c.refusal}) << c.what;
    ++id;
  }
  EXPECT_TRUE(Submissions().empty());
  EXPECT_FALSE(agent_running_);
  EXPECT_TRUE(navigation_);
}

// A refusal while the service answers its ping is the provider's answer:
// the resend stops at once and the log says why.
TEST_F(HistoryResendE2E, ARefusalWhileTheServiceAnswersStopsTheResend) {
  PersonRecord(5);
  TReplyRule rule = TReplyRule::AnswerCode(200);
  rule.Pass = 1;
  sim_.SetRule("DoAction", 100, rule);
  Resend(OldRow("5", "CustPerson", "个性化", "2"));
  ASSERT_EQ(Submissions().size(), 2u);
  ASSERT_GE(view_.memo.size(), 6u);
  const std::vector<std::string> tail(view_.memo.end() - 6, view_.memo.end());
  EXPECT_EQ(tail[0], "13800000005  ===  发送失败");
  EXPECT_EQ(tail[1], "");
  EXPECT_EQ(tail[3], kResendGiveUpText);
  EXPECT_EQ(tail[4], "======================");
  EXPECT_EQ(tail[5], "号码总数:2, 成功:1, 失败:1");
  EXPECT_EQ(resend_->Failure().Counter(), 0);
  EXPECT_EQ(Counts(5), "4/1/0");
  EXPECT_FALSE(agent_running_);
  EXPECT_FALSE(view_.locked);
  EXPECT_TRUE(navigation_);
  EXPECT_FALSE(status_->Sending());
}

// While the service cannot be reached each failure is logged and retried,
// three times; then the user decides, and "重发" starts the count again.
TEST_F(HistoryResendE2E, AnUnreachableServiceIsRetriedThreeTimesBeforeTheQuestion) {
  PersonRecord(5);
  // No submission and no ping is answered, and once the resend runs the
  // simulator is gone altogether.
  sim_.SetRule("DoAction", 100, TReplyRule::DropConnection());
  sim_.SetRule("Ping", 0, TReplyRule::DropConnection());
  THistoryResend& r = Make();
  r.Button(OldRow("5", "CustPerson", "个性化", "2"));
  ASSERT_TRUE(window_.RunUntil([&] { return r.Sending(); }, 20s)) << Boxes();
  sim_.Stop();
  const auto retries = [&] { return std::count(view_.memo.begin(), view_.memo.end(), kResendSendingText); };
  const std::string question = "网络超时,短信未能完全发送，是否断线重发？\r\n(已经发送过的短信不会再次发送)";
  // The resend question had its "确定"; now "重发" once, then "取消".
  answers_ = {1, 2};
  ASSERT_TRUE(window_.RunUntil([&] { return !r.Sending(); }, 60s)) << Boxes();
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    if (boxes_[i] == question) asked.push_back(i);
  }
  ASSERT_EQ(asked.size(), 2u) << Boxes();
  EXPECT_EQ(retries(), 6) << "three before each question";
  EXPECT_EQ(view_.memo.back(), "号码总数:2, 成功:0, 失败:2");
  EXPECT_EQ(r.Failure().Counter(), 0);
  EXPECT_FALSE(agent_running_);
}

std::vector<std::string> Numbers(int count, long long first = 13800000101) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(std::to_string(first + i));
  return out;
}

// The status refresh settles a record's uncertain numbers by the provider's
// count of the run's message: a per-entry send of 20 numbers whose 20th
// reply was lost, of which the provider holds 19, leaves 19 sent and the
// 20th not sent.
TEST_F(HistoryResendE2E, TheStatusRefreshSettlesARecordsUncertainNumbers) {
  TReplyRule lost = TReplyRule::DropConnection();
  lost.Pass = 19;
  lost.Times = 1;
  sim_.SetRule("DoAction", 100, lost);
  const std::vector<std::string> numbers = Numbers(20);
  const int id = RunPersonal(numbers, "twenty");
  const std::string list = ListOf("twenty");
  ASSERT_EQ(GetSentNumbers(list).size(), 19u);
  ASSERT_EQ(GetUncertainNumbers(list), std::vector<std::string>{numbers[19]});
  EXPECT_EQ(Counts(id), "19/1/0") << "the uncertain number counts as not known sent";
  const std::optional<TRecordNumbers> before = ReadRecordNumbers(list);
  ASSERT_TRUE(before && before->Uncertain.size() == 1u);
  const std::string msg_id = before->Uncertain[0].MsgID;
  ASSERT_FALSE(msg_id.empty());

  sim_.ClearCalls();
  Refresh();
  std::vector<std::string> asked;
  for (const auto& call : sim_.Calls()) {
    if (call.Operation == "DoAction" && call.ActionCode == 620) asked.push_back(call.ActionXML);
  }
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find(msg_id), std::string::npos) << "the run's message is asked for";
  EXPECT_TRUE(GetUncertainNumbers(list).empty());
  EXPECT_EQ(GetUnsentNumbers(list), std::vector<std::string>{numbers[19]});
  EXPECT_EQ(GetSentNumbers(list).size(), 19u);
  EXPECT_EQ(Counts(id), "19/1/0");
  // The number is offered again, without the question about uncertain ones.
  sim_.ClearCalls();
  Resend(OldRow(std::to_string(id), "CustPerson", "个性化", "1"));
  EXPECT_EQ(boxes_, std::vector<std::string>{"一共提交1条短信，您确认对当前未成功的短信进行重新发送？"});
  EXPECT_EQ(Reached(), (std::map<std::string, int>{{numbers[19], 1}}));
}

// A resend asks before it sends an uncertain number again: 否 sends only
// the numbers never sent, so none reaches the provider twice, and keeps the
// uncertain one; 是 sends it with them, the only number that may reach the
// provider twice. A record left with only uncertain numbers and 否 has
// nothing to send, and says so.
TEST_F(HistoryResendE2E, AResendAsksBeforeItSendsAnUncertainNumberAgain) {
  const struct {
    const char* what;
    int answer;  // to the question about the uncertain number: 1 是, 2 否
    int twice;   // numbers that reached the provider twice
    std::string counts;
    std::size_t uncertain_left;
  } cases[] = {
      {"否", 2, 0, "4/1/0", 1},
      {"是", 1, 1, "5/0/0", 0},
  };
  long long first = 13800000201;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ClearCalls();
    boxes_.clear();
    // The second number's reply is lost: the first is sent, the second
    // uncertain, the last three never sent.
    TReplyRule lost = TReplyRule::DropConnection();
    lost.Pass = 1;
    lost.Times = 1;
    sim_.SetRule("DoAction", 100, lost);
    const std::vector<std::string> numbers = Numbers(5, first);
    first += 10;
    const std::string name = std::string("asked") + (c.answer == 1 ? "yes" : "no");
    const int id = RunPersonal(numbers, name);
    ASSERT_EQ(GetUncertainNumbers(ListOf(name)), std::vector<std::string>{numbers[1]});

    answers_ = {c.answer, 1};
    Resend(OldRow(std::to_string(id), "CustPerson", "个性化", "4"));
    const std::vector<std::string> asked{
        UncertainResendQuestion(1),
        "一共提交" + std::to_string(c.answer == 1 ? 4 : 3) + "条短信，您确认对当前未成功的短信进行重新发送？"};
    EXPECT_EQ(boxes_, asked);
    const std::map<std::string, int> reached = Reached();
    EXPECT_EQ(reached.size(), 5u);
    EXPECT_EQ(std::count_if(reached.begin(), reached.end(), [](const auto& r) { return r.second > 1; }), c.twice);
    if (c.twice) {
      EXPECT_EQ(reached.at(numbers[1]), 2);
    }
    EXPECT_EQ(Counts(id), c.counts);
    EXPECT_EQ(GetUncertainNumbers(ListOf(name)).size(), c.uncertain_left);
    EXPECT_TRUE(GetUnsentNumbers(ListOf(name)).empty());
    if (c.uncertain_left == 0) continue;

    // Only the uncertain number is left: 否 again sends nothing.
    sim_.ClearCalls();
    boxes_.clear();
    answers_ = {2};
    Resend(OldRow(std::to_string(id), "CustPerson", "个性化", "1"));
    EXPECT_EQ(boxes_, (std::vector<std::string>{UncertainResendQuestion(1), kResendOnlyUncertainText}));
    EXPECT_TRUE(Submissions().empty());
  }
}

// The group road follows the same rule: an older list send's uncertain
// numbers go into the job only after 是. After 否 the record stays listed
// with its uncertain number, and the numbers the job took over are done in
// it: a later resend offers none of them again.
TEST_F(HistoryResendE2E, TheGroupRoadSendsUncertainNumbersOnlyAfterYes) {
  const std::string file =
      "[SMSNo]\r\nDestNo=13800000011;13800000012;13800000013\r\n[SuccNo]\r\nDestNo=13800000012\r\n"
      "[UncertainNo]\r\nb7e1=13800000013\r\n[RunTaken]\r\nb7e1=1,1\r\n";
  const struct {
    const char* what;
    int answer;
    std::string packet;
    std::string question;
    std::string counts;  // sent/failed/SendResult after the resend
  } cases[] = {
      {"否", 2, "13800000011", "一共提交1条短信，您确认对当前未成功的短信进行重新发送？", "2/1/0"},
      {"是", 1, "13800000011\r\n13800000013", "一共提交2条短信，您确认对当前未成功的短信进行重新发送？", "3/0/2"},
  };
  int id = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ClearCalls();
    boxes_.clear();
    const std::string name = "list" + std::to_string(id);
    InsertOld(db_, {id, "GroupSend", "周末全场八折", "2024-05-15 09:00:00", 1, 2, "【百货】", name});
    WriteSmsFile(folder_.dir(), name + ".lst", file);
    answers_ = {c.answer, 1};
    THistoryRow row = OldRow(std::to_string(id), "GroupSend", "短信发送", "2", "周末全场八折");
    row.PhoneFile = name;
    Resend(row);
    EXPECT_EQ(boxes_, (std::vector<std::string>{UncertainResendQuestion(1), c.question}));
    ASSERT_EQ(Packets().size(), 1u) << view_.status;
    EXPECT_EQ(Packets()[0], c.packet);
    EXPECT_EQ(Counts(id), c.counts);
    if (c.answer == 2) {
      EXPECT_EQ(GetUncertainNumbers(ListOf(name)), std::vector<std::string>{"13800000013"});
      EXPECT_TRUE(GetUnsentNumbers(ListOf(name)).empty());
    }
    ++id;
  }
}

// A record is sent by one send at a time: a resend of a record that another
// send holds (another instance of the program, or this page's own resend
// still running) is refused at once, before any number is read or sent.
TEST_F(HistoryResendE2E, ASecondSendOfARecordIsRefusedAtOnce) {
  PersonRecord(5);
  InsertOld(db_, {3, "GroupSend", "周末全场八折", "2024-05-15 09:00:00", 1, 2, "【百货】", "group3"});
  WriteSmsFile(folder_.dir(), "group3.lst",
               "[SMSNo]\r\nDestNo=13800000011;13800000012;13800000013\r\n[SuccNo]\r\nDestNo=13800000012\r\n");
  {
    // Another instance of the program holds both records.
    TSentJournal person(ListOf("person5"), "5"), group(ListOf("group3"), "3");
    ASSERT_TRUE(person.Lock());
    ASSERT_TRUE(group.Lock());
    Resend(OldRow("5", "CustPerson", "个性化", "2"));
    EXPECT_EQ(boxes_, std::vector<std::string>{kRecordBusyText});
    THistoryRow row = OldRow("3", "GroupSend", "短信发送", "2", "周末全场八折");
    row.PhoneFile = "group3";
    Resend(row);
    EXPECT_EQ(view_.status, kRecordBusyText);
    EXPECT_TRUE(Reached().empty());
    EXPECT_EQ(Counts(3), "1/2/0");
  }

  // This page's own resend of the record runs while "重  发" is pressed again.
  boxes_.clear();
  sim_.SetRule("DoAction", 100, TReplyRule::Wait(1s));
  THistoryResend& r = *resend_;
  r.Button(OldRow("5", "CustPerson", "个性化", "2"));
  ASSERT_TRUE(window_.RunUntil([&] { return r.Sending(); }, 20s)) << Boxes();
  r.Button(OldRow("5", "CustPerson", "个性化", "2"));
  ASSERT_TRUE(window_.RunUntil([&] { return !r.Working(); }, 20s));
  EXPECT_EQ(boxes_.back(), kRecordBusyText);
  ASSERT_TRUE(window_.RunUntil([&] { return !r.Sending(); }, 30s));
  EXPECT_EQ(Reached(), (std::map<std::string, int>{{"13800000004", 1}, {"13800000005", 1}}));
}

// A resend whose submission got no answer ends there: the page stops at
// once, whether the service answers a ping or not, and its log says how
// many numbers are uncertain.
TEST_F(HistoryResendE2E, AResendWithoutAnAnswerStopsAndCountsItsUncertainNumber) {
  PersonRecord(5);
  TReplyRule lost = TReplyRule::DropConnection();
  lost.Times = 1;
  sim_.SetRule("DoAction", 100, lost);
  sim_.SetRule("Ping", 0, TReplyRule::DropConnection());
  Resend(OldRow("5", "CustPerson", "个性化", "2"));
  EXPECT_EQ(Submissions().size(), 1u);
  ASSERT_GE(view_.memo.size(), 5u);
  const std::vector<std::string> tail(view_.memo.end() - 4, view_.memo.end());
  EXPECT_EQ(tail, (std::vector<std::string>{UncertainSendText(1), kResendGiveUpText, "======================",
                                            "号码总数:2, 成功:0, 失败:1, 结果不确定:1"}));
  EXPECT_EQ(std::count(view_.memo.begin(), view_.memo.end(), kResendSendingText), 0);
  EXPECT_FALSE(agent_running_);
  EXPECT_TRUE(navigation_);
  EXPECT_EQ(Counts(5), "3/2/0");
  EXPECT_EQ(GetUncertainNumbers(ListOf("person5")), std::vector<std::string>{"13800000004"});
}

// Closing the page stops its resend: the agent's worker is waited for,
// and the program's flags and the sending count are given back.
TEST_F(HistoryResendE2E, ClosingThePageStopsTheResend) {
  PersonRecord(5);
  sim_.SetRule("DoAction", 100, TReplyRule::Wait(2s));
  THistoryResend& r = Make();
  r.Button(OldRow("5", "CustPerson", "个性化", "2"));
  ASSERT_TRUE(window_.RunUntil([&] { return r.Sending(); }, 20s)) << Boxes();
  ASSERT_TRUE(agent_running_);
  resend_.reset();
  EXPECT_FALSE(agent_running_);
  EXPECT_FALSE(status_->Sending());
  window_.RunPending();
  EXPECT_LE(Submissions().size(), 1u);
}

}  // namespace
}  // namespace quillon
