// The send engine end to end against the provider simulator: jobs, packets,
// the send log, status queries, failed numbers and their resend.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>

#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "core/db/user_files.h"
#include "core/send/send_common.h"
#include "core/send/send_status.h"
#include "core/send/submit_state.h"
#include "core/services/action_bytes.h"
#include "core/services/action_codec.h"
#include "kzcommon/stream.h"
#include "platform/file_io.h"
#include "send/cut_off_provider.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::TReplyRule;
using sim::TSimOutcome;
using testing::ReadFile;
using testing::Scalar;

// A packet as the service receives it, decoded here from its bytes.
struct DecodedPacket {
  std::string header;
  std::string numbers;
  int post_num = -1;
  bool market = false;
  std::vector<std::pair<std::string, std::string>> items;  // MsgID, Content
};

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

DecodedPacket Decode(const std::string& compressed) {
  DecodedPacket p;
  std::string plain;
  EXPECT_TRUE(kz::Decompress(compressed, plain));
  EXPECT_EQ(plain.substr(0, 8), "VOZAR100");
  const std::uint32_t h = Le32(plain, 8);
  p.header = plain.substr(12, h);
  const std::uint32_t n = Le32(plain, 12 + h);
  p.numbers = plain.substr(16 + h, n);
  EXPECT_EQ(plain.size(), 16u + h + n);
  EXPECT_TRUE(p.header.starts_with(R"(<?xml version="1.0" encoding="UTF-8"?><SMSInfo version="1.0.0">)"));
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(p.header.c_str()));
  pugi::xml_node root = doc.child("SMSInfo");
  p.post_num = root.child("PostNum").text().as_int(-1);
  p.market = std::string_view(root.child_value("Isdbm")) == "1";
  for (pugi::xml_node item : root.child("Contents").children("Item")) {
    p.items.emplace_back(item.child_value("MsgID"), item.child_value("Content"));
  }
  return p;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : SplitTextLines(text)) out.emplace_back(line);
  return out;
}

std::string NumberText(int count, long long first = 13800000000LL) {
  std::string text;
  text.reserve(count * 13);
  for (int i = 0; i < count; ++i) {
    if (i) text += "\r\n";
    text += std::to_string(first + i);
  }
  return text;
}

// A job that holds the send manager until it is released.
class HeldJob : public TSMSSendMgr {
 public:
  explicit HeldJob(std::atomic<bool>& release) : release_(release) {}
  void Execute(TSendTaskThread& thread) override {
    while (!release_ && !thread.StopRequested()) std::this_thread::sleep_for(1ms);
    thread.NotifySucc({});
  }

 private:
  std::atomic<bool>& release_;
};

struct Row {
  std::string MsgID, TaskFile, GroupID, Content, SmsType, AgainStatus, FailFile;
  int Send, Again, Succ, Fail, Undealt, IsSend;
};

struct Outcome {
  int succ = 0, fail = 0;
  TSendReport report;
  std::string message;
  bool Done() const { return succ + fail > 0; }
};

class SendE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    const T3GInfo login = sim::DemoLogin(folder_.dir());
    TServerSettings settings = sim_.Settings();
    settings.CharLimit = "70";
    env_ = MakeSendEnv(login, settings, {1000ms, 3000ms});
    env_.Clock = [this] { return clock_ ? *clock_ : LocalNow(); };
    InstallErrorLog(&log_);
  }
  void TearDown() override { InstallErrorLog(nullptr); }

  // A job whose callbacks record what the window thread saw in `out`.
  std::unique_ptr<TSMSSendCommon> NewJob(Outcome& out) {
    auto job = std::make_unique<TSMSSendCommon>(env_);
    job->OnSucc = [&out](const TSendReport& r) {
      ++out.succ;
      out.report = r;
      out.message = r.Message;
    };
    job->OnFail = [&out](const std::string& m) {
      ++out.fail;
      out.message = m;
    };
    job->OnFailReport = [&out](const TSendReport& r) {
      ++out.fail;
      out.report = r;
      out.message = r.Message;
    };
    return job;
  }

  // Runs one job to its end and returns what the window thread saw.
  Outcome Run(const TSMSCommonInfo& info, const std::string& task_id = {}) {
    Outcome out;
    auto job = NewJob(out);
    job->SetSendInfo(info, task_id);
    EXPECT_TRUE(mgr_.StartTask(std::move(job)));
    EXPECT_TRUE(window_.RunUntil([&] { return out.Done(); }));
    return out;
  }
  Outcome Send(const std::string& numbers, const std::string& content = "周末全场八折") {
    TSMSCommonInfo info;
    info.Numbers = numbers;
    info.Content = content;
    return Run(info);
  }

  std::vector<DecodedPacket> Packets() {
    std::vector<DecodedPacket> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation == "DoActionEx" && call.ActionCode == 100) out.push_back(Decode(call.ActionBytes));
    }
    return out;
  }

  std::vector<Row> Rows() {
    db::Connection db = folder_.Open();
    std::vector<Row> rows;
    auto st = db.Prepare(
        "select MsgID, TaskFile, GroupID, Content, sms_Type, AgainStatus, FailFile, SendMobiles,"
        " SendAgainMobiles, SuccMobiles, FailMobiles, UndealtMobiles, IsSend from v_SMS_SendNew order by rowid");
    while (st.Step()) {
      rows.push_back({st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5), st.Text(6),
                      static_cast<int>(st.Int(7)), static_cast<int>(st.Int(8)), static_cast<int>(st.Int(9)),
                      static_cast<int>(st.Int(10)), static_cast<int>(st.Int(11)), static_cast<int>(st.Int(12))});
    }
    return rows;
  }

  std::string SmsFile(const std::string& name) { return folder_.dir() + "sms/" + name; }
  std::vector<std::string> SmsFiles(const std::string& extension) {
    std::vector<std::string> names;
    if (!fs::exists(folder_.dir() + "sms")) return names;
    for (const auto& e : fs::directory_iterator(folder_.dir() + "sms")) {
      if (e.path().extension() == extension) names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Waits for the status query's OnQueryDone.
  // Resends a group's failed numbers and waits until that job has ended.
  void ResendGroup(TSMSSendStatus& status, const std::string& group_id) {
    bool done = false;
    std::string error;
    status.SetOnQueryDone([&] { done = true; });
    status.SetOnError([&](const std::string& m) { error = m; });
    ASSERT_TRUE(status.ResendGroupFailures(group_id));
    ASSERT_TRUE(window_.RunUntil([&] { return done || !error.empty(); }));
    EXPECT_TRUE(error.empty()) << error;
  }

  void Query(TSMSSendStatus& status) {
    bool done = false;
    status.SetOnQueryDone([&] { done = true; });
    ASSERT_TRUE(status.StartQuery());
    ASSERT_TRUE(window_.RunUntil([&] { return done; }));
  }

  testing::UserFolder folder_;
  TErrorLog log_{folder_.dir() + "Error.Log"};
  sim::ProviderSimulator sim_;
  TSendEnv env_;
  std::optional<TLocalTime> clock_;
  QueueDispatcher window_;
  TSendTaskThreadMgr mgr_{window_};
};

TEST_F(SendE2E, NumbersAreCutIntoPacketsOfAtMost100000) {
  const std::pair<int, std::vector<int>> cases[] = {
      {100000, {100000}}, {100001, {100000, 1}}, {200000, {100000, 100000}}};
  for (const auto& [count, sizes] : cases) {
    sim_.ClearCalls();
    const std::string numbers = NumberText(count);
    Outcome out = Send(numbers);
    ASSERT_EQ(out.succ, 1) << out.message;
    EXPECT_TRUE(out.message.empty());
    std::vector<DecodedPacket> packets = Packets();
    ASSERT_EQ(packets.size(), sizes.size()) << count;
    std::string joined;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(packets[i].post_num, sizes[i]);
      EXPECT_EQ(Lines(packets[i].numbers).size(), static_cast<std::size_t>(sizes[i]));
      EXPECT_FALSE(packets[i].numbers.ends_with("\r\n"));
      joined += (i ? "\r\n" : "") + packets[i].numbers;
    }
    EXPECT_EQ(joined, numbers);
  }
}

TEST_F(SendE2E, TwoPagesAndTwoPacketsWriteFourRowsAndTwoTaskFiles) {
  // Two pages of at most 70; an apostrophe, quotes, a character outside
  // GBK and entities the user typed travel unchanged.
  std::string content = "It's \"our\" 😀 sale: fish &amp; chips, 1 &lt; 2";
  for (int i = 0; i < 90; ++i) content += "好";
  Outcome out = Send(NumberText(100001), content);
  ASSERT_EQ(out.succ, 1) << out.message;

  std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  std::vector<DecodedPacket> packets = Packets();
  ASSERT_EQ(packets.size(), 2u);
  std::set<std::string> groups, ids;
  for (std::size_t p = 0; p < 2; ++p) {
    ASSERT_EQ(packets[p].items.size(), 2u);
    EXPECT_NE(packets[p].items[0].first, packets[p].items[1].first);
    for (const auto& [id, text] : packets[p].items) {
      auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.MsgID == id; });
      ASSERT_NE(row, rows.end());
      EXPECT_EQ(row->Content, text);
      EXPECT_EQ(row->Send, p == 0 ? 100000 : 1);
      EXPECT_EQ(row->Undealt, row->Send);
      EXPECT_EQ(row->IsSend, kIsSendSubmitted);
      EXPECT_EQ(row->SmsType, "GroupSend");
      groups.insert(row->GroupID);
      ids.insert(id);
    }
  }
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(groups.size(), 2u);  // one group per page
  EXPECT_TRUE(packets[0].items[0].second.starts_with("It's \"our\" 😀 sale: fish &amp; chips, 1 &lt; 2"));
  EXPECT_EQ(packets[0].items[0].second + packets[0].items[1].second, content);
  EXPECT_EQ(SmsFiles(".send"), (std::vector<std::string>{std::min(rows[0].TaskFile, rows[1].TaskFile),
                                                            std::max(rows[0].TaskFile, rows[1].TaskFile)}));
  EXPECT_EQ(Lines(ReadFile(SmsFile(rows[1].TaskFile + ".send"))), std::vector<std::string>{"13800100000"});
}

TEST_F(SendE2E, RefusedPacketsFailTheirRowsAndKeepTheirNumbers) {
  for (int code : {200, 202}) {
    sim_.SetRule("DoActionEx", 100, TReplyRule::AnswerCode(code));
    fs::remove_all(folder_.dir() + "sms");
    Outcome out = Send(NumberText(3, 13900000000LL + code * 10));
    EXPECT_EQ(out.fail, 1);
    EXPECT_EQ(out.message, std::string(kSendFailedText) + "：" + SMSResultCodeText(code));
    Row row = Rows().back();
    EXPECT_EQ(row.IsSend, kIsSendFailed);
    EXPECT_EQ(row.Fail, 3);
    EXPECT_EQ(Lines(ReadFile(SmsFile(row.MsgID + ".fail"))), Lines(NumberText(3, 13900000000LL + code * 10)));
  }
}

TEST_F(SendE2E, ADroppedConnectionLeavesTheRowsUncertainUntilAQuery) {
  sim_.SetRule("DoActionEx", 100, TReplyRule::DropConnection());
  Outcome out = Send(NumberText(5));
  ASSERT_EQ(out.succ, 1);
  EXPECT_TRUE(out.report.IsUncertain());
  EXPECT_EQ(out.message, UncertainSendText(5));
  Row row = Rows().front();
  EXPECT_EQ(row.IsSend, kIsSendUncertain);
  EXPECT_EQ(row.Fail, 5);
  EXPECT_NE(ReadFile(log_.Path()).find("【短信提交】"), std::string::npos);

  // The service never got it: the next query turns the row into a failed one
  // whose numbers are failed numbers, ready for the resend.
  TSMSSendStatus status(env_, mgr_);
  Query(status);
  EXPECT_EQ(Rows().front().IsSend, kIsSendFailed);
  EXPECT_EQ(Lines(ReadFile(SmsFile(row.MsgID + ".fail"))), Lines(NumberText(5)));

  sim_.ClearRules();
  sim_.ClearCalls();
  ResendGroup(status, row.GroupID);
  std::vector<DecodedPacket> packets = Packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].numbers, NumberText(5));
}

// Each packet of a send ends sent (the provider answered that it took it),
// not sent (refused, never tried, or its request never reached the
// provider) or uncertain (it left and no answer came), and the record, the
// failed-number files and the job's report say the same: a failed job's
// report lists exactly the numbers not sent, which a page offers again.
// Three packets: 100000, 100000 and 1 numbers.
TEST_F(SendE2E, EachPacketIsSentNotSentOrUncertainAsTheProviderSawIt) {
  struct Case {
    const char* what;
    int reached;                      // submissions that reach the provider; -1 all
    std::optional<TReplyRule> second;  // the rule for the second packet only
    const char* states;               // per packet: S sent, N not sent, U uncertain
    const char* received;             // per packet: 1 the simulator received it
    const char* taken;                // per packet: 1 the simulator holds its message
    std::string message;
  };
  auto second = [](TReplyRule rule) {
    rule.Pass = 1;
    rule.Times = 1;
    return std::optional<TReplyRule>(rule);
  };
  const std::string failed = std::string(kSendFailedText) + "：";
  const Case cases[] = {
      {"unreachable before the first packet", 0, {}, "NNN", "000", "000", failed + kSendNotLeftText},
      {"unreachable from the second packet on", 1, {}, "SNN", "100", "100", failed + kSendNotLeftText},
      {"second reply dropped, not taken", -1, second(TReplyRule::DropConnection()), "SUS", "111", "101",
       UncertainSendText(100000)},
      {"second reply dropped, taken", -1, second(TReplyRule::TakeThenDrop()), "SUS", "111", "111",
       UncertainSendText(100000)},
      {"second packet refused", -1, second(TReplyRule::AnswerCode(200)), "SNS", "111", "101",
       failed + SMSResultCodeText(200)},
  };
  const std::string numbers = NumberText(200001);
  const std::vector<std::string> lines = Lines(numbers);
  auto packet_numbers = [&](int j) {
    std::string text;
    for (std::size_t i = j * 100000; i < std::min<std::size_t>(lines.size(), (j + 1) * 100000); ++i) {
      text += (text.empty() ? "" : "\r\n") + lines[i];
    }
    return text;
  };
  const TSendEnv plain = env_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_ = plain;
    testing::ProviderForCase(sim_, env_, c.reached, "DoActionEx", 100, c.second);
    fs::remove_all(folder_.dir() + "sms");
    folder_.Open().Execute("delete from v_SMS_SendNew");

    const Outcome out = Send(numbers);
    const bool all_left = std::string_view(c.states).find('N') == std::string_view::npos;
    EXPECT_EQ(out.succ, all_left ? 1 : 0);
    EXPECT_EQ(out.message, c.message);

    std::set<std::string> received;
    for (const DecodedPacket& p : Packets()) received.insert(p.numbers);
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    std::string not_sent;
    long long counts[3] = {};  // sent, not sent, uncertain
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(j);
      const char state = c.states[j];
      const std::string packet = packet_numbers(j);
      EXPECT_EQ(received.count(packet), c.received[j] == '1' ? 1u : 0u);
      EXPECT_EQ(sim_.Tasks().Find(rows[j].MsgID).has_value(), c.taken[j] == '1');
      EXPECT_EQ(rows[j].IsSend, state == 'S' ? kIsSendSubmitted : state == 'N' ? kIsSendFailed : kIsSendUncertain);
      const std::string fail_file = SmsFile(rows[j].MsgID + ".fail");
      EXPECT_EQ(fs::exists(fail_file), state == 'N');
      if (state == 'N') {
        EXPECT_TRUE(Lines(ReadFile(fail_file)) == Lines(packet)) << "the failed numbers";
        not_sent += (not_sent.empty() ? "" : "\r\n") + packet;
      }
      counts[state == 'S' ? 0 : state == 'N' ? 1 : 2] += j == 2 ? 1 : 100000;
    }
    EXPECT_EQ(out.report.SentNumbers, counts[0]);
    EXPECT_EQ(out.report.NotSentNumbers, counts[1]);
    EXPECT_EQ(out.report.UncertainNumbers, counts[2]);
    EXPECT_TRUE(out.report.NotSent == not_sent) << "the numbers offered again";
    // The user reads why in plain words; the transport's own reason is logged.
    if (c.reached >= 0) {
      EXPECT_NE(ReadFile(log_.Path()).find("Couldn't connect"), std::string::npos);
    }
  }
}

// The service accepted the packet, but the send log cannot store that:
// another connection holds the database's write lock, or the database
// refuses every change (as a full disk does). Lifted within the job's retry
// time, the result is stored late; lasting beyond it, the job says the
// submission is uncertain, never plain success, and the status query
// settles the rows once the job has ended.
TEST_F(SendE2E, AnAcceptedPacketWhoseResultCannotBeStoredIsNotAPlainSuccess) {
  struct Case {
    bool lock;  // else every change refused
    std::chrono::milliseconds retry;
    bool lifted;  // after a while, else only after the job
    bool stored;
  };
  const Case cases[] = {
      {true, 5000ms, true, true},
      {true, 300ms, false, false},
      {false, 5000ms, true, true},
      {false, 300ms, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lock ? "locked" : "refused") + (c.lifted ? ", lifted" : ", lasting"));
    fs::remove_all(folder_.dir() + "sms");
    folder_.Open().Execute("delete from v_SMS_SendNew");
    sim_.SetRule("DoActionEx", 100, TReplyRule::Wait(500ms));
    Outcome out;
    auto job = NewJob(out);
    job->SetSaveRetryTime(c.retry);
    TSMSCommonInfo info;
    info.Numbers = NumberText(5);
    info.Content = "周末全场八折";
    job->SetSendInfo(info);
    ASSERT_TRUE(mgr_.StartTask(std::move(job)));
    // The rows are written before the packet leaves; then the obstacle.
    while (Rows().empty()) std::this_thread::sleep_for(1ms);
    db::Connection other = folder_.Open();
    const auto lift = [&] {
      other.Execute(c.lock ? "ROLLBACK" : "DROP TRIGGER refuse_changes");
    };
    other.Execute(c.lock ? "BEGIN IMMEDIATE"
                         : "CREATE TRIGGER refuse_changes BEFORE UPDATE ON v_SMS_SendNew"
                           " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    if (c.lifted) {
      std::this_thread::sleep_for(1500ms);
      lift();
    }
    ASSERT_TRUE(window_.RunUntil([&] { return out.Done(); }));
    if (!c.lifted) lift();

    ASSERT_EQ(out.succ, 1) << out.message;
    const Row row = Rows().front();
    if (c.stored) {
      EXPECT_TRUE(out.message.empty());
      EXPECT_EQ(row.IsSend, kIsSendSubmitted);
      continue;
    }
    EXPECT_TRUE(out.report.IsUncertain());
    EXPECT_EQ(out.report.Submitted, 0);
    EXPECT_EQ(out.message, UncertainSendText(5));
    EXPECT_EQ(row.IsSend, kIsSendWritten);  // nothing could be written
    EXPECT_EQ(ReadFile(SmsFile(row.TaskFile + ".send")), NumberText(5) + "\r\n");

    // The job has ended: its rows are the status query's to settle.
    TSMSSendStatus status(env_, mgr_);
    EXPECT_TRUE(status.HasUndealtTasks());
    Query(status);
    const Row settled = Rows().front();
    EXPECT_EQ(settled.IsSend, kIsSendSubmitted);
    EXPECT_EQ(settled.Succ, 5);
    EXPECT_EQ(settled.Undealt, 0);
    EXPECT_FALSE(status.HasUndealtTasks());
  }
}

// A send whose job ended without settling its rows, in this process or in
// one that died: the query settles a packet the service has from its reply,
// and fails one it does not know, with its failed-number file for a resend.
// A running job's rows are left alone.
TEST_F(SendE2E, RowsOfAJobThatNoLongerRunsAreFollowedUp) {
  TSMSCommonInfo info;
  info.Numbers = NumberText(4);
  info.Content = "周末全场八折";
  db::Connection db = folder_.Open();
  TSMSDataLog log(db, folder_.dir());
  std::vector<std::unique_ptr<TSMSSendCommon>> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(std::make_unique<TSMSSendCommon>(env_));
    jobs.back()->SetSendInfo(info);
    ASSERT_EQ(jobs.back()->Prepare(log), 1);
  }
  // Only the first packet reached the service before its job ended.
  ASSERT_EQ(ParsePacketReply(env_.Bind()->DoActionEx(100, *jobs[0]->BuildPacket(0, 1))), 100);
  const std::string submitted_id = jobs[0]->PacketList().front().MsgID;
  const std::string lost_id = jobs[1]->PacketList().front().MsgID;
  const std::string running_id = jobs[2]->PacketList().front().MsgID;

  TSMSSendStatus status(env_, mgr_);
  EXPECT_FALSE(status.HasUndealtTasks());  // every job still runs
  Query(status);
  EXPECT_EQ(Scalar(db, "select group_concat(IsSend) from v_SMS_SendNew"), "0,0,0");
  // Two jobs end without a word about their rows.
  jobs[0].reset();
  jobs[1].reset();
  EXPECT_TRUE(status.HasUndealtTasks());
  Query(status);
  auto state = [&](const std::string& id) {
    return std::stoi(Scalar(db, "select IsSend from v_SMS_SendNew where MsgID = ?", {id}));
  };
  EXPECT_EQ(state(submitted_id), kIsSendSubmitted);
  EXPECT_EQ(state(lost_id), kIsSendFailed);
  EXPECT_EQ(Lines(ReadFile(SmsFile(lost_id + ".fail"))), Lines(NumberText(4)));
  EXPECT_EQ(state(running_id), kIsSendWritten);
  EXPECT_EQ(SmsFiles(".job").size(), 1u);  // the running job's mark alone
}

TEST_F(SendE2E, StatusQueryStoresTheServicesCountsForTheCurrentYear) {
  ASSERT_EQ(Send(NumberText(10)).succ, 1);
  const std::string msg_id = Rows().front().MsgID;
  for (int i : {2, 5, 7}) ASSERT_TRUE(sim_.Tasks().SetOutcome(msg_id, std::to_string(13800000000LL + i), TSimOutcome::Failed));

  TSMSSendStatus status(env_, mgr_);
  status.SetSending(true);  // a send runs: its rows are not touched
  Query(status);
  EXPECT_EQ(Rows().front().Fail, 0);
  status.SetSending(false);

  const TLocalTime now = LocalNow();
  clock_ = now;
  Query(status);
  Row row = Rows().front();
  EXPECT_EQ(row.Succ, 7);
  EXPECT_EQ(row.Fail, 3);
  EXPECT_EQ(row.Undealt, 0);
  EXPECT_EQ(row.FailFile, msg_id + ".fail");
  EXPECT_EQ(row.IsSend, kIsSendSubmitted);
  const std::string request = sim_.Calls().back().ActionXML;
  char begin[64], end[64];
  std::snprintf(begin, sizeof begin, "<BeginDate>%04d-01-01 00:00:00</BeginDate>", now.Year);
  std::snprintf(end, sizeof end, "<EndDate>%04d-%02d-%02d 23:59:59</EndDate>", now.Year, now.Month, now.Day);
  EXPECT_NE(request.find(begin), std::string::npos) << request;
  EXPECT_NE(request.find(end), std::string::npos) << request;
  EXPECT_FALSE(status.HasUndealtTasks());
}

TEST_F(SendE2E, FailedNumbersAreFetchedAndResentInTheirGroup) {
  ASSERT_EQ(Send(NumberText(10)).succ, 1);
  const Row sent = Rows().front();
  const std::vector<std::string> failed = {"13800000002", "13800000005", "13800000007"};
  for (const auto& n : failed) sim_.Tasks().SetOutcome(sent.MsgID, n, TSimOutcome::Failed);
  TSMSSendStatus status(env_, mgr_);
  Query(status);

  std::string ready;
  status.SetOnFailFile([&](const std::string& group) { ready = group; });
  ASSERT_TRUE(status.FetchFailFiles(sent.GroupID));
  ASSERT_TRUE(window_.RunUntil([&] { return !ready.empty(); }));
  EXPECT_EQ(ready, sent.GroupID);
  EXPECT_EQ(Lines(ReadFile(SmsFile(sent.MsgID + ".fail"))), failed);
  EXPECT_EQ(sim_.Calls().back().FailFile, sent.MsgID + ".fail");

  bool done = false;
  std::string error;
  status.SetOnQueryDone([&] { done = true; });
  status.SetOnError([&](const std::string& m) { error = m; });
  sim_.ClearCalls();
  ASSERT_TRUE(status.ResendGroupFailures(sent.GroupID));
  // The resend reports where it was told to when it was asked for, even
  // when another caller (the status timer) sets the callbacks meanwhile.
  bool replaced = false;
  status.SetOnQueryDone([&] { replaced = true; });
  // The job is handed to the window thread, not started by the worker.
  while (status.FailFileRunning()) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(Packets().empty());
  ASSERT_TRUE(window_.RunUntil([&] { return done || !error.empty(); }));
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_FALSE(replaced);

  std::vector<DecodedPacket> packets = Packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Lines(packets[0].numbers), failed);
  EXPECT_EQ(packets[0].post_num, 3);
  std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].AgainStatus, "True");
  EXPECT_EQ(rows[0].Fail, 0);
  EXPECT_EQ(rows[1].GroupID, sent.GroupID);
  EXPECT_EQ(rows[1].Send, 0);
  EXPECT_EQ(rows[1].Again, 3);
  EXPECT_EQ(rows[1].Undealt, 3);
  EXPECT_EQ(rows[1].AgainStatus, "False");
  EXPECT_EQ(rows[1].Content, sent.Content);
}

// A failed-number file cut short (as a write under a size limit used to
// leave it) is made whole again from the task file before the resend.
TEST_F(SendE2E, AResendRepairsAFailedNumberFileCutShort) {
  sim_.SetRule("DoActionEx", 100, TReplyRule::AnswerCode(200));
  const std::string numbers = NumberText(300);
  ASSERT_EQ(Send(numbers).fail, 1);
  const Row row = Rows().front();
  const std::string fail = SmsFile(row.MsgID + ".fail");
  const std::string whole = ReadFile(fail);
  ASSERT_EQ(whole.size(), 3900u);
  testing::WriteFile(fail, whole.substr(0, 1000));

  sim_.ClearRules();
  sim_.ClearCalls();
  TSMSSendStatus status(env_, mgr_);
  ResendGroup(status, row.GroupID);
  ASSERT_EQ(Packets().size(), 1u);
  EXPECT_EQ(Packets().front().numbers, numbers);
  EXPECT_EQ(ReadFile(fail), whole);
}

TEST_F(SendE2E, AResendStopsWhenNotEveryFailedNumberArrived) {
  ASSERT_EQ(Send(NumberText(10)).succ, 1);
  const Row sent = Rows().front();
  for (const char* n : {"13800000002", "13800000005", "13800000007"}) {
    sim_.Tasks().SetOutcome(sent.MsgID, n, TSimOutcome::Failed);
  }
  TSMSSendStatus status(env_, mgr_);
  Query(status);
  db::Connection db = folder_.Open();
  db.Execute("update v_SMS_SendNew set FailMobiles = 5");

  std::string error;
  status.SetOnError([&](const std::string& m) { error = m; });
  ASSERT_TRUE(status.ResendGroupFailures(sent.GroupID));
  ASSERT_TRUE(window_.RunUntil([&] { return !error.empty(); }));
  EXPECT_EQ(error, kFailNumbersText);
  EXPECT_EQ(Rows().size(), 1u);
  error.clear();
  ASSERT_TRUE(status.ResendGroupFailures("no-such-group"));
  ASSERT_TRUE(window_.RunUntil([&] { return !error.empty(); }));
  EXPECT_EQ(error, kFailNumbersText);
}

TEST_F(SendE2E, AMultiPageResendResetsItsGroupOnce) {
  ASSERT_EQ(Send(NumberText(2)).succ, 1);
  const std::string group = Rows().front().GroupID;
  TSMSSendStatus status(env_, mgr_);
  bool done = false;
  status.SetOnQueryDone([&] { done = true; });
  ASSERT_TRUE(status.ResendNumbers("13800000001", std::string(100, 'x'), group, ""));
  ASSERT_TRUE(window_.RunUntil([&] { return done; }));
  std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].AgainStatus, "True");
  for (int i : {1, 2}) {
    EXPECT_EQ(rows[i].GroupID, group);
    EXPECT_EQ(rows[i].AgainStatus, "False") << i;
    EXPECT_EQ(rows[i].Again, 1);
  }
}

TEST_F(SendE2E, AnOlderRecordIsResentFromItsUnsentNumbers) {
  const std::string list = TUserFiles(folder_.dir()).SendListPath("old1");
  ASSERT_TRUE(WriteSendListFile(list, {{"13800000001", "", "x", ""}, {"13800000002", "", "x", ""}}));
  db::Connection db = folder_.Open();
  db.Execute(
      "insert into v_SMS_Send (ID, phone_file, content, cnt_success, cnt_Fail, sms_type)"
      " values (3, 'old1', ?, 0, 2, 'CustSend')",
      {"老客户\x01回馈"});
  TSMSSendStatus status(env_, mgr_);
  bool done = false;
  std::string error;
  status.SetOnQueryDone([&] { done = true; });
  status.SetOnError([&](const std::string& m) { error = m; });

  // While another send runs the record is left as it is.
  std::atomic<bool> release{false};
  ASSERT_TRUE(mgr_.StartTask(std::make_unique<HeldJob>(release)));
  EXPECT_FALSE(status.ResendRecord(3));
  window_.RunPending();
  EXPECT_EQ(error, kSendBusyText);
  EXPECT_EQ(Scalar(db, "select cnt_success || '/' || cnt_Fail from v_SMS_Send"), "0/2");
  release = true;
  while (mgr_.Busy()) std::this_thread::sleep_for(1ms);
  error.clear();

  // A job that cannot store its rows leaves the record as it was.
  db.Execute("create trigger refuse_rows before insert on v_SMS_SendNew begin select raise(abort, 'full'); end");
  ASSERT_TRUE(status.ResendRecord(3));
  ASSERT_TRUE(window_.RunUntil([&] { return !error.empty(); }));
  EXPECT_EQ(Scalar(db, "select cnt_success || '/' || cnt_Fail || '/' || ifnull(SendResult, '') from v_SMS_Send"), "0/2/");
  EXPECT_TRUE(Packets().empty());
  db.Execute("drop trigger refuse_rows");
  error.clear();

  // The setters changed after the call reach nothing of this resend.
  bool later = false;
  ASSERT_TRUE(status.ResendRecord(3));
  status.SetOnQueryDone([&] { later = true; });
  ASSERT_TRUE(window_.RunUntil([&] { return done; }));
  EXPECT_FALSE(later);
  DecodedPacket packet = Packets().front();
  EXPECT_EQ(packet.numbers, "13800000001\r\n13800000002");
  EXPECT_EQ(packet.items.front().second, "老客户 回馈");  // control characters become spaces
  EXPECT_EQ(Scalar(db, "select cnt_success || '/' || cnt_Fail || '/' || ifnull(SendResult, '') from v_SMS_Send"), "2/0/2");
  EXPECT_EQ(Rows().front().Send, 2);

  EXPECT_TRUE(status.ResendRecord(4));
  ASSERT_TRUE(window_.RunUntil([&] { return !error.empty(); }));
  EXPECT_EQ(error, kFailNumbersText);
}

TEST_F(SendE2E, MarketingNumbersAreStoredEncodedAndSentPlain) {
  TSMSCommonInfo info;
  info.Numbers = NumberText(4);
  info.Content = "新品上市";
  info.IsMarket = true;
  // The service takes the marketing form only: numbers that end with CR LF.
  Outcome sent = Run(info);
  ASSERT_EQ(sent.succ, 1) << sent.message;
  EXPECT_TRUE(sent.message.empty());
  DecodedPacket packet = Packets().front();
  EXPECT_TRUE(packet.market);
  EXPECT_EQ(packet.numbers, NumberText(4) + "\r\n");
  EXPECT_EQ(Rows().front().IsSend, kIsSendSubmitted);

  sim_.SetRule("DoActionEx", 100, TReplyRule::AnswerCode(200));
  Outcome out = Run(info);
  EXPECT_EQ(out.fail, 1);
  Row row = Rows().back();
  EXPECT_EQ(row.SmsType, "Market");
  const std::string task_file = ReadFile(SmsFile(row.TaskFile + ".send"));
  EXPECT_EQ(task_file.find("1380000000"), std::string::npos);
  EXPECT_EQ(TaskFileNumbers(task_file, true), NumberText(4) + "\r\n");
  EXPECT_EQ(Lines(ReadFile(SmsFile(row.MsgID + ".fail"))), Lines(NumberText(4)));
}

// The simulator takes a packet's number text only in the form the provider
// reads, so that a client sending another form fails its tests.
TEST_F(SendE2E, TheSimulatorTakesOnlyTheExactNumberForm) {
  struct Case {
    bool market;
    const char* numbers;
    int code;
  };
  const Case cases[] = {
      {false, "13800000001\r\n13800000002", 100},
      {false, "13800000001\r\n13800000002\r\n", 201},
      {true, "13800000001\r\n13800000002\r\n", 100},
      {true, "13800000001\r\n13800000002", 201},
      {false, "13800000001\r\n\r\n13800000002", 201},
      {true, "13800000001\r\n 13800000002\r\n", 201},
      {false, "13800000001\n13800000002", 201},
  };
  const TActionAuth auth = env_.Auth();
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "form" + std::to_string(++n);
    const std::string header = BuildTaskXML(auth, 2, "", "", {{id, "x"}}, c.market);
    const int code = ParsePacketReply(env_.Bind()->DoActionEx(100, BuildSendPacket(header, c.numbers)));
    EXPECT_EQ(code, c.code) << c.market << " " << ::testing::PrintToString(c.numbers);
    EXPECT_EQ(sim_.Tasks().Find(id).has_value(), c.code == 100) << id;
  }
}

TEST_F(SendE2E, AJobThatCannotStartEndsWithOnFailAndLeavesNothing) {
  Outcome out = Send(" \r\n ");
  EXPECT_EQ(out.fail, 1);
  EXPECT_EQ(out.message, kSendFailedText);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(SmsFiles(".send").empty());
  EXPECT_FALSE(mgr_.Sending());

  // Packets are being built while the rows and task files are written; a
  // job whose files cannot be written waits for those builders, fails,
  // and submits nothing.
  ASSERT_TRUE(platform::WriteFileBytes(folder_.dir() + "sms", "not a folder"));
  sim_.ClearCalls();
  out = Send(NumberText(100001));
  EXPECT_EQ(out.fail, 1);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(sim_.Calls().empty());
  EXPECT_FALSE(mgr_.Sending());
}

}  // namespace
}  // namespace quillon
