// A personalised send cut off by a real kill. A child process
// (appagent_kill_child) sends 40 entries, one submission each, against the
// simulator and is killed with SIGKILL at a point the seed chooses: before
// or after a submission, at a write of the send-list file or of the send's
// journal, at once or some microseconds later. Then, read from this
// process, the record says sent only for what the provider took, not sent
// only for what it never received, and uncertain for the rest: at most the
// step the kill cut off and the submission whose reply was dropped. The
// record, opened as the history opens it, counts exactly what its files
// hold. A resend of its unsent numbers from a fresh process (the user's
// "否" to resending the uncertain ones) sends no number twice, and leaves
// the record's counts exact.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/db/user_files.h"
#include "send_test_support.h"
#include "support/kill_point.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::TReplyRule;
using testing::Scalar;

constexpr int kEntries = 40;

enum class Service { AnswersIn2ms, RefusesOnce, DropsOnce };

struct Plan {
  std::string point;
  int at = 0;
  long after_us = 0;
  Service service = Service::AnswersIn2ms;
  int odd_call = 0;  // the call the service refuses or drops

  std::string KillAt() const { return point + ":" + std::to_string(at) + ":" + std::to_string(after_us); }
};

// The points and how often a send of 40 entries reaches them (a little
// beyond, so that some sends end before the kill).
Plan PlanFor(unsigned seed) {
  struct Point {
    const char* name;
    int reached;
  };
  static const Point kPoints[] = {
      {"submit-before", kEntries + 2}, {"submit-after", kEntries + 2}, {"journal", kEntries + 2}, {"file", 6}};
  std::mt19937 random(seed);
  const Point& point = kPoints[seed % std::size(kPoints)];
  Plan plan;
  plan.point = point.name;
  plan.at = 1 + static_cast<int>(random() % point.reached);
  plan.after_us = seed % 3 == 0 ? 0 : static_cast<long>(1 + random() % 3000);
  plan.service = static_cast<Service>(random() % 3);
  plan.odd_call = static_cast<int>(random() % kEntries);
  return plan;
}

int RunChild(const std::vector<std::string>& args, const std::string& kill_at = {}) {
  const int status = testing::RunKillableChild(APPAGENT_KILL_CHILD, args, kill_at);
  EXPECT_NE(status, -1) << "the child did not start or did not end";
  return status;
}

class AppagentKillTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override { sim_.Start(); }

  // Per number: how often the simulator received it, and how often it
  // answered that it took it.
  struct Tally {
    std::map<std::string, int> received, taken;
    std::map<std::string, int> landed;  // taken, or answered not at all
  };
  Tally Calls() const {
    Tally tally;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation != "DoAction" || call.ActionCode != 100) continue;
      pugi::xml_document doc;
      EXPECT_TRUE(doc.load_string(call.ActionXML.c_str()));
      const std::string number = doc.select_node("//RevMobile").node().child_value();
      ++tally.received[number];
      if (call.AnsweredCode == 100) ++tally.taken[number];
      if (call.AnsweredCode.value_or(100) == 100) ++tally.landed[number];
    }
    return tally;
  }

  std::string SendList() const { return folder_.dir() + "sms/kill.lst"; }

  // The row counts as sent exactly the numbers the send-list file and its
  // journal hold, and as failed those not known to be sent.
  void ExpectCountsOfFiles(db::Connection& db, const std::string& id, const std::string& when) {
    const std::size_t sent = GetSentNumbers(SendList()).size();
    EXPECT_EQ(Scalar(db, "select cnt_Success || '/' || cnt_Fail from v_SMS_Send where id = ?", {id}),
              std::to_string(sent) + "/" + std::to_string(all_.size() - sent))
        << when;
  }

  // Each number's state against what the simulator did with it.
  void ExpectStatesOfCalls(const Tally& tally, const std::string& when) {
    const std::vector<std::string> sent = GetSentNumbers(SendList());
    const std::vector<std::string> unsent = GetUnsentNumbers(SendList());
    for (const std::string& n : sent) EXPECT_TRUE(tally.taken.count(n)) << n << " is sent but was not taken, " << when;
    for (const std::string& n : unsent) {
      EXPECT_FALSE(tally.taken.count(n)) << n << " was taken and is offered again, " << when;
    }
  }

  sim::ProviderSimulator sim_;
  testing::UserFolder folder_;
  std::vector<std::string> all_ = [] {
    std::vector<std::string> numbers;
    for (int i = 0; i < kEntries; ++i) numbers.push_back(std::to_string(13800000000LL + i));
    return numbers;
  }();
};

TEST_P(AppagentKillTest, NoNumberTheProviderTookIsOfferedAgain) {
  const Plan plan = PlanFor(GetParam());
  SCOPED_TRACE("seed " + std::to_string(GetParam()) + ": killed at " + plan.KillAt() + ", service " +
               std::to_string(static_cast<int>(plan.service)) + " at call " + std::to_string(plan.odd_call));
  TReplyRule rule = plan.service == Service::AnswersIn2ms ? TReplyRule::Wait(2ms)
                    : plan.service == Service::RefusesOnce ? TReplyRule::AnswerCode(205)
                                                           : TReplyRule::DropConnection();
  if (plan.service != Service::AnswersIn2ms) {
    rule.Pass = plan.odd_call;
    rule.Times = 1;
  }
  sim_.SetRule("DoAction", 100, rule);
  const std::string url = sim_.SMSWSUrl();

  const int sent = RunChild({"send", folder_.dir(), url, SendList(), std::to_string(kEntries)}, plan.KillAt());
  ASSERT_TRUE(WIFEXITED(sent) ? WEXITSTATUS(sent) == 0 : WIFSIGNALED(sent) && WTERMSIG(sent) == SIGKILL) << sent;
  const bool killed = WIFSIGNALED(sent);

  Tally first = Calls();
  if (!fs::exists(SendList())) {
    EXPECT_TRUE(first.received.empty()) << "a number left before the send was on record";
    return;
  }
  ExpectStatesOfCalls(first, "after the kill");
  // Uncertain: at most the step the kill cut off, and the dropped reply.
  EXPECT_LE(GetUncertainNumbers(SendList()).size(),
            (killed ? 1u : 0u) + (plan.service == Service::DropsOnce ? 1u : 0u));
  if (!killed && plan.service != Service::DropsOnce) {
    EXPECT_TRUE(GetUnsentNumbers(SendList()).empty());
    EXPECT_FALSE(fs::exists(SentJournalPath(SendList()))) << "a finished send leaves its journal";
  }

  db::Connection db = folder_.Open();
  const std::string id = Scalar(db, "select id from v_SMS_Send where Phone_file = ?", {SendList()});
  if (id.empty()) {
    EXPECT_TRUE(first.received.empty()) << "a number left before the send's row was written";
    return;
  }
  // The history's details open the record: its counts are those of its files.
  FoldSentJournal(SendList(), id, &db);
  EXPECT_FALSE(fs::exists(SentJournalPath(SendList()))) << "opening the record leaves the journal";
  ExpectCountsOfFiles(db, id, "the record as the history opens it");
  ExpectStatesOfCalls(first, "the record as the history opens it");

  // The history's resend of the record's unsent numbers, in a fresh process.
  const int resent = RunChild({"resend", folder_.dir(), url, SendList(), id});
  ASSERT_TRUE(WIFEXITED(resent) && WEXITSTATUS(resent) == 0) << resent;

  const Tally both = Calls();
  for (const std::string& n : all_) {
    const auto landed = both.landed.find(n);
    EXPECT_LE(landed == both.landed.end() ? 0 : landed->second, 1) << n << " reached the provider twice";
  }
  ExpectStatesOfCalls(both, "after the resend");
  EXPECT_EQ(GetUncertainNumbers(SendList()).size() + GetSentNumbers(SendList()).size() +
                GetUnsentNumbers(SendList()).size(),
            all_.size());
  ExpectCountsOfFiles(db, id, "after the resend");
}

INSTANTIATE_TEST_SUITE_P(Seeds, AppagentKillTest, ::testing::Range(1u, 41u));

}  // namespace
}  // namespace quillon
