// A send cut off by a real kill. A child process (send_kill_child) runs a
// group send of three packets against the simulator and is killed with
// SIGKILL at a point the seed chooses: before or after a submission, inside
// the send log's transaction, in the middle of a file write. Then, from
// fresh processes, the user's files must still hold together, and one
// status query must leave no row of the dead job unsettled.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/config/strings.h"
#include "core/send/send_log.h"
#include "send_test_support.h"
#include "support/kill_point.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::TReplyRule;
using testing::ReadFile;

constexpr int kNumbers = 200003;  // packets of 100000, 100000 and 3
constexpr int kPackets = 3;

enum class Service { Accepts, RefusesTheFirst, DropsTheFirst };

struct Plan {
  std::string point;
  int at = 0;
  Service service = Service::Accepts;

  std::string KillAt() const { return point + ":" + std::to_string(at); }
};

// The points and how often a send of three packets and two pages reaches
// them (a little beyond, so that some jobs end before the kill).
Plan PlanFor(unsigned seed) {
  struct Point {
    const char* name;
    int reached;
  };
  static const Point kPoints[] = {{"submit-before", 3}, {"submit-after", 3}, {"row", 13}, {"file", 10}};
  std::mt19937 random(seed);
  const Point& point = kPoints[seed % std::size(kPoints)];
  Plan plan;
  plan.point = point.name;
  plan.at = 1 + static_cast<int>(random() % point.reached);
  plan.service = static_cast<Service>(random() % 3);
  return plan;
}

int RunChild(const std::vector<std::string>& args, const std::string& kill_at = {}) {
  const int status = testing::RunKillableChild(SEND_KILL_CHILD, args, kill_at);
  EXPECT_NE(status, -1) << "the child did not start or did not end";
  return status;
}

// Task-file text of each packet: its numbers, each followed by CR LF.
std::set<std::string> PacketTexts() {
  std::set<std::string> texts;
  for (int first = 0; first < kNumbers; first += 100000) {
    std::string text;
    for (int i = first; i < std::min(kNumbers, first + 100000); ++i) text += std::to_string(13800000000LL + i) + "\r\n";
    texts.insert(std::move(text));
  }
  return texts;
}

struct Row {
  std::string MsgID, TaskFile;
  int SendMobiles = 0, IsSend = 0;
};

class SendKillTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override { sim_.Start(); }

  std::vector<Row> Rows() {
    db::Connection db = folder_.Open();
    std::vector<Row> rows;
    auto st = db.Prepare("select MsgID, TaskFile, SendMobiles, IsSend from v_SMS_SendNew order by rowid");
    while (st.Step()) {
      rows.push_back({st.Text(0), st.Text(1), static_cast<int>(st.Int(2)), static_cast<int>(st.Int(3))});
    }
    return rows;
  }

  std::string Sms(const std::string& name) const { return folder_.dir() + "sms/" + name; }

  // Every task and failed-number file holds one whole packet; pieces of
  // writes cut short lie only in temporary files, which nobody reads.
  void ExpectFilesWhole(const std::string& when, bool marks_allowed) {
    for (const auto& entry : fs::directory_iterator(folder_.dir() + "sms")) {
      const std::string name = entry.path().filename().string();
      const std::string ext = entry.path().extension().string();
      if (ext == ".send" || ext == ".fail") {
        EXPECT_TRUE(packets_.count(ReadFile(entry.path().string()))) << when << ": " << name << " is not whole";
      } else if (ext == ".job") {
        EXPECT_TRUE(marks_allowed) << when << ": the mark " << name << " of a dead job is left";
      } else {
        EXPECT_TRUE(ext == ".tmp" || ext == ".new") << when << ": " << name;
      }
    }
  }

  void ExpectRowsHoldTogether(const std::string& when) {
    std::vector<Row> rows = Rows();
    if (rows.empty()) {
      // Nothing may leave before the rows and task files are written.
      for (const auto& call : sim_.Calls()) EXPECT_NE(call.ActionCode, 100) << when;
      return;
    }
    // Every number the job was given is in a packet of its rows.
    std::map<std::string, int> per_packet;
    for (const Row& row : rows) {
      const std::string task = ReadFile(Sms(row.TaskFile + ".send"));
      ASSERT_TRUE(packets_.count(task)) << when << ": task file " << row.TaskFile;
      EXPECT_EQ(row.SendMobiles, static_cast<int>(SplitTextLines(Trim(task)).size())) << when;
      ++per_packet[task];
      if (row.IsSend == kIsSendSubmitted) {
        EXPECT_TRUE(sim_.Tasks().Find(row.MsgID)) << when << ": " << row.MsgID << " marked sent, never accepted";
      }
      if (row.IsSend == kIsSendFailed) {
        EXPECT_EQ(ReadFile(Sms(row.MsgID + ".fail")), task) << when << ": failed numbers of " << row.MsgID;
      }
    }
    EXPECT_EQ(per_packet.size(), packets_.size()) << when;
    EXPECT_EQ(rows.size() % kPackets, 0u) << when;
  }

  testing::UserFolder folder_;
  sim::ProviderSimulator sim_;
  const std::set<std::string> packets_ = PacketTexts();
};

TEST_P(SendKillTest, AKilledSendLeavesFilesWholeAndIsFollowedUp) {
  const Plan plan = PlanFor(GetParam());
  SCOPED_TRACE("seed " + std::to_string(GetParam()) + ": killed at " + plan.KillAt() + ", service " +
               std::to_string(static_cast<int>(plan.service)));
  TReplyRule first = plan.service == Service::RefusesTheFirst ? TReplyRule::AnswerCode(200)
                     : plan.service == Service::DropsTheFirst ? TReplyRule::DropConnection()
                                                               : TReplyRule{};
  first.Times = 1;
  if (plan.service != Service::Accepts) sim_.SetRule("DoActionEx", 100, first);

  const std::string url = sim_.SMSWSUrl();
  const int sent = RunChild({"send", folder_.dir(), url, std::to_string(kNumbers)}, plan.KillAt());
  ASSERT_TRUE(WIFEXITED(sent) ? WEXITSTATUS(sent) == 0 : WIFSIGNALED(sent) && WTERMSIG(sent) == SIGKILL) << sent;

  {
    db::Connection db = folder_.Open();
    EXPECT_EQ(testing::Scalar(db, "PRAGMA integrity_check"), "ok");
  }
  ExpectRowsHoldTogether("after the kill");
  ExpectFilesWhole("after the kill", true);

  const int queried = RunChild({"query", folder_.dir(), url});
  ASSERT_TRUE(WIFEXITED(queried)) << queried;
  ASSERT_EQ(WEXITSTATUS(queried), 0) << "3: integrity check failed";

  for (const Row& row : Rows()) {
    EXPECT_TRUE(row.IsSend == kIsSendSubmitted || row.IsSend == kIsSendFailed)
        << row.MsgID << " left at IsSend " << row.IsSend;
    // Settled from the service's reply when it has the message.
    EXPECT_EQ(row.IsSend == kIsSendSubmitted, sim_.Tasks().Find(row.MsgID).has_value()) << row.MsgID;
  }
  ExpectRowsHoldTogether("after the query");
  ExpectFilesWhole("after the query", false);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SendKillTest, ::testing::Range(1u, 37u));

}  // namespace
}  // namespace quillon
