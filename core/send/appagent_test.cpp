// The personalised-send agent against a provider held in memory: what the
// send's record says after a stop, an abort or a closing page at every
// step, the record of a resend, the signature of each entry and the
// blacklist check of a number list.
#include "core/send/appagent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/config/strings.h"
#include "core/db/user_files.h"
#include "core/send/send_log.h"
#include "core/services/service_error.h"
#include "core/xml/xml_parser.h"
#include "send_test_support.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Scalar;

// 100 characters: two pages at a page length of 70.
const std::string kTwoPages(100, 'p');

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string Reply(int code, const std::string& info = {}) {
  return "<ActionResult><ResultInfo><MsgCode>" + std::to_string(code) + "</MsgCode><MsgInfo>" + info +
         "</MsgInfo></ResultInfo></ActionResult>";
}

// Where in a submission the test acts.
enum class Point {
  Arriving,  // the request has not reached the provider yet
  InFlight,  // the provider took the page; its answer is on the way
  Replied,   // the answer is back; the report has not reached the window
  Refused,   // the provider refused the page; the worker waits to retry
};
const char* Name(Point p) {
  const char* names[] = {"arriving", "in flight", "replied", "refused"};
  return names[static_cast<int>(p)];
}

// The provider: takes every page, keeps which numbers it took, and holds
// the submission `hold_at` at `point` until the caller's stop (or, so that
// a binding deaf to stops cannot hang the test, a few seconds).
class FakeProvider {
 public:
  struct Submission {
    std::string content;
    std::vector<std::string> numbers;
  };

  void Reset() {
    std::lock_guard lock(mutex_);
    hold_at_ = -1;
    reached_ = false;
    calls_ = 0;
    submissions_.clear();
    touched_.clear();
    accepted_.clear();
    answers_.clear();
    requests_.clear();
  }
  void HoldAt(int call, Point point) {
    std::lock_guard lock(mutex_);
    hold_at_ = call;
    point_ = point;
  }
  bool Reached() const {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  // Submissions that began after this.
  int CallsSince(int mark) const {
    std::lock_guard lock(mutex_);
    return calls_ - mark;
  }
  int Calls() const { return CallsSince(0); }
  std::vector<Submission> Submissions() const {
    std::lock_guard lock(mutex_);
    return submissions_;
  }
  // Numbers of every submission begun, and of every page taken.
  std::unordered_set<std::string> Touched() const {
    std::lock_guard lock(mutex_);
    return touched_;
  }
  std::unordered_set<std::string> Accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  // Answers every call of action `code` with `reply` (an empty one throws).
  void Answer(int code, std::optional<std::string> reply) {
    std::lock_guard lock(mutex_);
    answers_[code] = std::move(reply);
  }
  std::vector<std::string> Requests(int code) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [c, r] : requests_) {
      if (c == code) out.push_back(r);
    }
    return out;
  }

  std::string DoAction(const std::stop_token& stop, int code, std::string_view xml) {
    std::unique_lock lock(mutex_);
    requests_.emplace_back(code, std::string(xml));
    if (code != 100) {
      auto it = answers_.find(code);
      if (it == answers_.end()) return Reply(100);
      if (!it->second) throw std::runtime_error("connection refused");
      return *it->second;
    }
    const int call = calls_++;
    auto root = ParseFirstTag(xml);
    Submission s;
    s.content = root->FindChild("SMSInfo")->ChildText("Content");
    s.numbers = Split(root->ChildText("RevMobile"), ',');
    submissions_.push_back(s);
    touched_.insert(s.numbers.begin(), s.numbers.end());
    const bool hold = call == hold_at_;
    if (hold) reached_ = true;
    if (hold && (point_ == Point::Arriving || point_ == Point::InFlight)) {
      if (point_ == Point::InFlight) accepted_.insert(s.numbers.begin(), s.numbers.end());
      cv_.wait_for(lock, stop, 3s, [] { return false; });
      if (stop.stop_requested()) throw TServiceError(TServiceError::Kind::Cancelled, "调用已停止");
      if (point_ == Point::InFlight) return Reply(100);
    }
    if (hold && point_ == Point::Refused) return Reply(200);
    accepted_.insert(s.numbers.begin(), s.numbers.end());
    return Reply(100);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  int hold_at_ = -1;
  Point point_ = Point::Arriving;
  bool reached_ = false;
  int calls_ = 0;
  std::vector<Submission> submissions_;
  std::unordered_set<std::string> touched_, accepted_;
  std::map<int, std::optional<std::string>> answers_;
  std::vector<std::pair<int, std::string>> requests_;
};

class FakeBinding final : public SMSWSSoap {
 public:
  FakeBinding(FakeProvider& provider, std::stop_token stop) : provider_(provider), stop_(std::move(stop)) {}
  bool Ping() override { return true; }
  std::string DoAction(int code, std::string_view xml) override { return provider_.DoAction(stop_, code, xml); }
  std::string DoActionEx(int, std::string_view) override { throw std::logic_error("not used"); }

 private:
  FakeProvider& provider_;
  std::stop_token stop_;
};

// The window thread's queue, which can be shut so that reports the worker
// posts from then on wait until the test has acted.
class GatedWindow final : public Dispatcher {
 public:
  explicit GatedWindow(QueueDispatcher& window) : window_(window) {}
  void Post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      if (shut_ && shut_()) {
        held_.push_back(std::move(fn));
        return;
      }
    }
    window_.Post(std::move(fn));
  }
  void Invoke(std::function<void()> fn) override { window_.Invoke(std::move(fn)); }
  void ShutWhen(std::function<bool()> shut) {
    std::lock_guard lock(mutex_);
    shut_ = std::move(shut);
  }
  // Whether a report waits behind the shut queue (its worker with it).
  bool Holding() {
    std::lock_guard lock(mutex_);
    return !held_.empty();
  }
  void Open() {
    std::lock_guard lock(mutex_);
    shut_ = nullptr;
    for (auto& fn : held_) window_.Post(std::move(fn));
    held_.clear();
  }

 private:
  QueueDispatcher& window_;
  std::mutex mutex_;
  std::function<bool()> shut_;
  std::deque<std::function<void()>> held_;
};

class AppagentTest : public ::testing::Test {
 protected:
  AppagentTest() {
    T3GInfo login;
    login.LoginName = "demo";
    login.Password = "demo123";
    login.Module2Account = "sms-account";
    login.UserDir = folder_.dir();
    TServerSettings settings;
    settings.CharLimit = "70";
    settings.ServiceWebsite = "www.shop.example";
    settings.ServicePhone = "010-12345678";
    env_ = MakeSendEnv(login, settings);
    env_.BindService = [this](std::stop_token stop) {
      return std::make_unique<FakeBinding>(provider_, std::move(stop));
    };
  }

  // An agent whose page counts its callbacks; per entry each number is one
  // entry, in list mode all are the one entry's numbers.
  std::unique_ptr<TSMSAppagent> NewAgent(TSendMode mode, const std::vector<std::string>& numbers,
                                         const std::string& content, const std::string& log_name,
                                         const std::string& record_id = "0") {
    auto agent = std::make_unique<TSMSAppagent>(env_, window_);
    TSMSTask& task = agent->Task;
    task.Owner = page_;
    task.Mode = mode;
    task.NumberCount = static_cast<long long>(numbers.size());
    task.SendKind = "CustSend";
    task.SMSType = "1";
    task.Content = content;
    if (mode == TSendMode::List) {
      TSMSSendInfo info;
      for (const std::string& n : numbers) info.Numbers += n + ";";
      info.Content = content;
      task.SendList.push_back(info);
    } else {
      for (const std::string& n : numbers) {
        TSMSSendInfo info;
        info.Numbers = n;
        info.Content = content;
        task.SendList.push_back(info);
      }
    }
    task.OnSucc = [this](TSMSAppagent&, const std::string&, const std::string&, long long, long long, int) {
      ++callbacks_;
    };
    task.OnFail = [this](TSMSAppagent&, const std::string& m, long long) {
      ++callbacks_;
      fails_.push_back(m);
    };
    task.OnFinish = [this](TSMSAppagent&) {
      ++callbacks_;
      ++finished_;
    };
    agent->SetLogFile(LogPath(log_name));
    agent->SetRecordID(record_id);
    return agent;
  }

  std::string LogPath(const std::string& name) const { return folder_.dir() + "sms/" + name + ".lst"; }

  // What a resend would offer, were the process killed now: no number the
  // provider took, however recently, since a step is on record before it
  // is submitted. With `refused_waits`, the worker waits to retry the last
  // submission, which the provider refused: when it was its step's first
  // page, nothing of the step was taken, and its numbers are offered.
  void ExpectOnRecordIfKilledNow(const std::string& log, bool refused_waits) {
    const std::unordered_set<std::string> accepted = provider_.Accepted();
    const std::vector<FakeProvider::Submission> submissions = provider_.Submissions();
    const std::vector<std::string> unsent = GetUnsentNumbers(LogPath(log));
    const std::unordered_set<std::string> offered(unsent.begin(), unsent.end());
    std::size_t taken_offered = 0;
    for (const std::string& n : accepted) taken_offered += offered.count(n);
    EXPECT_EQ(taken_offered, 0u) << "killed now, numbers the provider took would be sent again";
    if (!refused_waits || submissions.empty()) return;
    const auto& last = submissions.back().numbers;
    const bool first_page = submissions.size() == 1 || submissions[submissions.size() - 2].numbers != last;
    std::size_t refused_offered = 0;
    for (const std::string& n : last) refused_offered += offered.count(n);
    EXPECT_EQ(refused_offered, first_page ? last.size() : 0u)
        << (first_page ? "a step refused whole counts as sent" : "a step taken in part does not count as sent");
  }

  std::string Counts(const std::string& id) {
    db::Connection db = folder_.Open();
    return Scalar(db, "select cnt_Success || '/' || cnt_Fail from v_SMS_Send where id = ?", {id});
  }

  testing::UserFolder folder_;
  testing::ScopedErrorLog error_log_{folder_.dir() + "Error.Log"};
  FakeProvider provider_;
  QueueDispatcher queue_;
  GatedWindow window_{queue_};
  TSendEnv env_;
  std::shared_ptr<int> page_ = std::make_shared<int>(0);
  int callbacks_ = 0;
  int finished_ = 0;
  std::vector<std::string> fails_;
};

std::vector<std::string> Numbers(int count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) out.push_back(std::to_string(13800000000LL + i));
  return out;
}

// A send stopped, aborted or closed with its page at a seeded point of
// every submission: every number the provider took is recorded as sent (the
// send-list file and the v_SMS_Send counts), no number the send never
// submitted is, a resend offers exactly the rest, the agent returns without
// waiting out the call under way, and nothing is submitted or reported
// after the stop.
TEST_F(AppagentTest, AStopAtAnyStepKeepsTheRecordOfWhatTheProviderTook) {
  enum class Act { Stop, Abort, Close };
  const char* act_names[] = {"stop", "abort", "close the page"};
  const std::vector<Point> every = {Point::Arriving, Point::InFlight, Point::Replied, Point::Refused};
  struct Shape {
    TSendMode mode;
    int numbers;
    std::string content;
    int first_call, calls;  // the submissions to stop at
    std::vector<Point> points;
  };
  // Texts of one and of two pages; in list mode also the second batch,
  // once the provider took the first 100000 numbers.
  const Shape shapes[] = {
      {TSendMode::PerEntry, 3, "您好", 0, 3, every},
      {TSendMode::PerEntry, 2, kTwoPages, 0, 4, every},
      {TSendMode::List, 3, "您好", 0, 1, every},
      {TSendMode::List, 3, kTwoPages, 0, 2, every},
      {TSendMode::List, 100002, "您好", 1, 2, {Point::InFlight, Point::Refused}},
  };
  unsigned seed = 7;  // fixed: which act comes at which point
  int run = 0;
  for (const Shape& shape : shapes) {
    const std::vector<std::string> all = Numbers(shape.numbers);
    for (int call = shape.first_call; call < shape.calls; ++call) {
      for (const Point point : shape.points) {
        seed = seed * 1103515245u + 12345u;
        const Act act = static_cast<Act>((seed >> 16) % 3);
        SCOPED_TRACE(std::string(shape.mode == TSendMode::List ? "list" : "per entry") + ", " +
                     std::to_string(shape.numbers) + " numbers, call " + std::to_string(call) + " " + Name(point) +
                     ", " + act_names[static_cast<int>(act)]);
        provider_.Reset();
        provider_.HoldAt(call, point);
        page_ = std::make_shared<int>(0);
        callbacks_ = 0;
        fails_.clear();
        const std::string log = "run" + std::to_string(++run);
        auto agent = NewAgent(shape.mode, all, shape.content, log);
        window_.ShutWhen([this, point] { return point == Point::Replied && provider_.Reached(); });
        ASSERT_TRUE(agent->Start());
        const std::string id = agent->RecordID();
        // At "replied" the worker goes on to an entry's next page by itself:
        // the step is reached once its report waits for the window.
        ASSERT_TRUE(queue_.RunUntil([&] {
          if (point == Point::Refused) return !fails_.empty();
          return point == Point::Replied ? window_.Holding() : provider_.Reached();
        }));
        const int calls_then = provider_.Calls();
        const int callbacks_then = callbacks_;
        ExpectOnRecordIfKilledNow(log, shape.mode == TSendMode::List && point == Point::Refused);

        const auto start = Clock::now();
        switch (act) {
          case Act::Stop:
            agent->Stop();
            EXPECT_FALSE(agent->Sending());
            break;
          case Act::Abort:
            agent->Abort();
            break;
          case Act::Close:
            page_.reset();
            agent.reset();
            break;
        }
        EXPECT_LT(Clock::now() - start, 2s) << "the call under way was waited out";
        agent.reset();
        window_.Open();
        queue_.RunPending();
        EXPECT_EQ(provider_.CallsSince(calls_then), 0);
        EXPECT_EQ(callbacks_, callbacks_then);
        EXPECT_EQ(finished_, 0);

        const std::unordered_set<std::string> accepted = provider_.Accepted();
        const std::unordered_set<std::string> touched = provider_.Touched();
        const std::vector<std::string> sent = GetSentNumbers(LogPath(log));
        const std::vector<std::string> uncertain = GetUncertainNumbers(LogPath(log));
        const std::unordered_set<std::string> sent_set(sent.begin(), sent.end());
        const std::unordered_set<std::string> uncertain_set(uncertain.begin(), uncertain.end());
        EXPECT_EQ(sent_set.size(), sent.size()) << "a number recorded twice";
        std::size_t hidden = 0, unsubmitted = 0, unanswered = 0;
        for (const std::string& n : accepted) hidden += sent_set.count(n) + uncertain_set.count(n) == 0;
        for (const std::string& n : sent) unanswered += accepted.count(n) == 0;
        for (const std::string& n : uncertain) unsubmitted += touched.count(n) == 0;
        EXPECT_EQ(hidden, 0u) << "numbers the provider took are recorded as not sent";
        EXPECT_EQ(unanswered, 0u) << "numbers the provider did not take are recorded as sent";
        EXPECT_EQ(unsubmitted, 0u) << "numbers never submitted are recorded as uncertain";
        EXPECT_EQ(Counts(id), std::to_string(sent.size()) + "/" + std::to_string(all.size() - sent.size()));

        // What the history's resend of this record would send: what was not
        // sent, the uncertain numbers only when the user says so.
        std::vector<std::string> rest;
        for (const std::string& n : all) {
          if (!sent_set.count(n) && !uncertain_set.count(n)) rest.push_back(n);
        }
        db::Connection db = folder_.Open();
        TSMSDataLog data_log(db, folder_.dir());
        std::string offered, content;
        ASSERT_TRUE(data_log.GetSendRecord(std::stoll(id), offered, content));
        EXPECT_TRUE(offered == JoinLines(rest)) << "the resend offers other numbers than those not sent";
      }
    }
  }
}

// A step cut short, or taken only in part, is uncertain: the provider may
// hold it, or part of it. The error log names its numbers.
TEST_F(AppagentTest, AStepEndedPartWayIsUncertainAndLogged) {
  provider_.HoldAt(1, Point::InFlight);  // the second page of the first entry
  auto agent = NewAgent(TSendMode::PerEntry, {"13800000001", "13800000002"}, kTwoPages, "part");
  ASSERT_TRUE(agent->Start());
  ASSERT_TRUE(queue_.RunUntil([&] { return provider_.Reached(); }));
  agent->Abort();
  EXPECT_EQ(GetSentNumbers(LogPath("part")), std::vector<std::string>{});
  EXPECT_EQ(GetUncertainNumbers(LogPath("part")), std::vector<std::string>{"13800000001"});
  EXPECT_EQ(GetUnsentNumbers(LogPath("part")), std::vector<std::string>{"13800000002"});
  EXPECT_EQ(Counts(agent->RecordID()), "0/2");
  EXPECT_NE(error_log_.Text().find("13800000001"), std::string::npos);
}

// A send that goes on with an existing record (the history's resend of it)
// writes no new row: it moves the counts of the numbers it sent.
TEST_F(AppagentTest, AResendMovesTheCountsOfItsRecord) {
  struct Case {
    const char* name;
    TSendMode mode;
    std::vector<std::string> numbers;
    std::string counts;
  } cases[] = {
      {"per entry", TSendMode::PerEntry, {"13800000001", "13800000002"}, "3/2"},
      {"list", TSendMode::List, {"13800000001", "13800000002", "13800000003"}, "4/1"},
  };
  int id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    folder_.Open().Execute(
        "insert into v_SMS_Send (ID, phone_file, content, cnt_success, cnt_Fail, sms_type) values (?, 'x', 'y', 1, 4,"
        " 'CustSend')",
        {static_cast<std::int64_t>(id)});
    finished_ = 0;
    auto agent = NewAgent(c.mode, c.numbers, "您好", c.name, std::to_string(id));
    ASSERT_TRUE(agent->Start());
    ASSERT_TRUE(queue_.RunUntil([&] { return finished_ > 0; }));
    EXPECT_EQ(agent->RecordID(), std::to_string(id));
    EXPECT_EQ(Counts(std::to_string(id)), c.counts);
    db::Connection db = folder_.Open();
    EXPECT_EQ(Scalar(db, "select count(*) from v_SMS_Send"), std::to_string(id - 40));
  }
}

// A resend after a send that died with its journal damaged: what a damaged
// line may name is uncertain, so no number the provider took goes out
// again; the numbers the journal does not name go out once; SuccNo keeps
// what it held; the record counts its files exactly.
TEST_F(AppagentTest, AResendAfterADamagedJournalSendsNoNumberTwice) {
  const std::vector<std::string> all = {"13811110000", "13822220000", "13833330000",
                                        "13844440000", "13855550000", "13866660000"};
  const auto line = [](char kind, const std::string& n) { return JournalLine(kind, n); };
  const auto damaged = [](std::string l, std::size_t at, char to) {
    l[at] = to;
    return l;
  };
  struct Case {
    const char* name;
    std::string steps;
    bool named;  // the first line names the record, as a journal of this build's does
  } cases[] = {
      {"CR LF line ends", "+13822220000\r\n+13833330000\r\n", true},
      {"a NUL in the first step", damaged(line('+', all[1]), 5, '\0') + line('+', all[2]), true},
      {"a NUL in the first line", damaged(line('+', all[1]), 5, '\0') + line('+', all[2]), false},
      {"a kind byte turned into #", damaged(line('+', all[1]), 0, '#') + line('+', all[2]), true},
      {"a cut last line", line('+', all[1]) + line('+', all[2]).substr(0, 7), true},
      {"a line of another record", line('+', all[1]) + line('+', "13999999999") + line('+', all[2]), true},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider_.Reset();
    finished_ = 0;
    const std::string log = "damaged" + std::to_string(++run);
    const std::string path = LogPath(log);
    const std::string id = std::to_string(60 + run);
    // The provider took the first three numbers; SuccNo holds the first,
    // the journal the next two, with no answer.
    std::vector<TSendListEntry> entries;
    for (const std::string& n : all) entries.push_back({n, "客户", "您好", ""});
    ASSERT_TRUE(WriteSendListFile(path, entries));
    ASSERT_TRUE(AppendIniList(path, "SuccNo", "DestNo", all[0]));
    folder_.Open().Execute(
        "insert into v_SMS_Send (ID, phone_file, content, cnt_success, cnt_Fail, sms_type) values (?, ?, '', 1, 5,"
        " 'CustPerson')",
        {id, path});
    const std::string header = c.named ? JournalLine('#', id + "\t" + log + ".lst\tabc") : "";
    testing::WriteFile(SentJournalPath(path), header + c.steps);

    // The history opens the record and resends its unsent numbers.
    {
      db::Connection db = folder_.Open();
      FoldSentJournal(path, id, &db);
    }
    EXPECT_EQ(GetUncertainNumbers(path), (std::vector<std::string>{all[1], all[2]}));
    const std::vector<std::string> unsent = GetUnsentNumbers(path);
    auto agent = NewAgent(TSendMode::PerEntry, unsent, "您好", log, id);
    ASSERT_TRUE(agent->Start());
    ASSERT_TRUE(queue_.RunUntil([&] { return finished_ > 0; }));
    std::map<std::string, int> submitted;
    for (const auto& sub : provider_.Submissions()) {
      for (const std::string& n : sub.numbers) ++submitted[n];
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(submitted[all[i]], i < 3 ? 0 : 1) << all[i];
    }
    EXPECT_TRUE(ReadIniString(path, "SuccNo", "DestNo").starts_with(all[0]));
    EXPECT_EQ(Counts(id), "4/2");
  }
}

// A step whose journal line cannot be written (a folder stands where the
// journal belongs; a full disk is the same) is not submitted: the page
// hears why, as at a failed step, and stops the send. Nothing went out,
// nothing is on record.
TEST_F(AppagentTest, AStepThatCannotBeJournaledIsNotSubmitted) {
  auto agent = NewAgent(TSendMode::PerEntry, {"13800000001", "13800000002"}, "您好", "blocked");
  std::filesystem::create_directories(SentJournalPath(LogPath("blocked")));
  agent->Task.OnFail = [this](TSMSAppagent& a, const std::string& m, long long) {
    fails_.push_back(m);
    a.Stop();
  };
  ASSERT_TRUE(agent->Start());
  ASSERT_TRUE(queue_.RunUntil([&] { return !fails_.empty(); }));
  agent->Abort();
  queue_.RunPending();
  EXPECT_EQ(provider_.Calls(), 0);
  ASSERT_EQ(fails_.size(), 1u);
  EXPECT_EQ(fails_[0], "200\\发送记录无法写入（同名的文件夹占用了它的位置），号码 13800000001 未提交");
  EXPECT_EQ(finished_, 0);
  EXPECT_EQ(Counts(agent->RecordID()), "0/2");
  EXPECT_EQ(GetUnsentNumbers(LogPath("blocked")), (std::vector<std::string>{"13800000001", "13800000002"}));
  EXPECT_NE(error_log_.Text().find("发送记录无法写入"), std::string::npos);
}

// Each entry goes out with its own signature behind its text, in both
// modes, on however many pages that takes.
TEST_F(AppagentTest, EachEntryCarriesItsSignature) {
  struct Case {
    const char* name;
    TSendMode mode;
    std::string content;
  } cases[] = {
      {"per entry, one page", TSendMode::PerEntry, "您好"},
      {"per entry, two pages", TSendMode::PerEntry, kTwoPages},
      {"list, two pages", TSendMode::List, kTwoPages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider_.Reset();
    finished_ = 0;
    auto agent = NewAgent(c.mode, {"13800000001", "13800000002"}, c.content, c.name);
    for (std::size_t i = 0; i < agent->Task.SendList.size(); ++i) {
      agent->Task.SendList[i].Signature = "[店" + std::to_string(i) + "]";
    }
    ASSERT_TRUE(agent->Start());
    ASSERT_TRUE(queue_.RunUntil([&] { return finished_ > 0; }));
    // The pages of each receiver, joined in order.
    std::map<std::string, std::string> received;
    for (const auto& s : provider_.Submissions()) {
      for (const std::string& n : s.numbers) received[n] += s.content;
    }
    const std::string first = c.content + "[店0]";
    const std::string second = c.mode == TSendMode::List ? first : c.content + "[店1]";
    EXPECT_EQ(received["13800000001"], first);
    EXPECT_EQ(received["13800000002"], second);
  }
}

// The blacklist check of a number list: the numbers go out as given, the
// reply's code decides, and anything but a verdict is a failed check.
TEST_F(AppagentTest, TheBlacklistCheckOfANumberList) {
  const std::string failed =
      "短信内容检测异常,请您稍候重试！\r\n如果仍然检测失败，请与您的管理员联系或与我们联系:\r\n网址: www.shop.example\r\n电话: "
      "010-12345678.";
  struct Case {
    const char* name;
    std::optional<std::string> reply;
    bool ok;
    int code;
    std::string message;
    std::string info;
  } cases[] = {
      {"clean", Reply(100), true, 100, "黑名单检查未发现问题！", ""},
      {"listed", Reply(302, "13900000000"), false, 302, "您的发送列表中有黑名单号码！", "13900000000"},
      {"other code", Reply(201), false, 201, failed, ""},
      {"no code", "<ActionResult/>", false, 200, failed, ""},
      {"no answer", std::nullopt, false, 200, failed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider_.Reset();
    provider_.Answer(400, c.reply);
    std::string info = "stale", message = "stale";
    int code = 0;
    EXPECT_EQ(CheckBlacklistOnline(env_, "13800000001,13900000000", info, message, code), c.ok);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(info, c.info);
    const auto requests = provider_.Requests(400);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(ParseFirstTag(requests[0])->ChildText("ToMobile"), "13800000001,13900000000");
  }
}

}  // namespace
}  // namespace quillon
