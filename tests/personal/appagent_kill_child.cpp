// The child of the personalised send's kill test (appagent_kill_test.cpp):
// one per-entry send through the agent against the simulator the test
// runs, in a process of its own that the test can lose at any moment.
//
//   appagent_kill_child send   <user folder> <SMSWS address> <send-list file> <entries>
//   appagent_kill_child resend <user folder> <SMSWS address> <send-list file> <record id>
//
// "send" starts a new record with the entries 13800000000, 13800000001, ...;
// "resend" opens the record and sends its unsent numbers again, as the
// history does when the user answers "否" to resending the uncertain ones.
// QUILLON_KILL_AT ("<point>:<n>:<microseconds>") makes the process kill
// itself with SIGKILL that long after the n-th time it reaches the point:
//   submit-before  a submission is about to leave
//   submit-after   a submission's reply has come back
//   file           a temporary file of a file write is created or written
//   journal        the send's journal is written
// The points are seen from the outside (the service binding, inotify).
//
// Exit status: 0 when the send finished, 1 when it did not, 2 on wrong
// arguments.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/db/user_files.h"
#include "core/send/appagent.h"
#include "core/ui/dispatcher.h"
#include "support/kill_point.h"
#include "support/watched_send_env.h"

namespace {

using namespace quillon;
using namespace std::chrono_literals;

testing::KillPoint g_kill;

void Reach(const char* point) { g_kill.Reach(point); }

int Send(const TSendEnv& env, const std::string& log_file, const std::vector<std::string>& numbers,
         const std::string& record_id) {
  QueueDispatcher window;
  TSMSAppagent agent(env, window);
  bool done = false;
  TSMSTask& task = agent.Task;
  task.Mode = TSendMode::PerEntry;
  task.NumberCount = static_cast<long long>(numbers.size());
  task.SendKind = "CustSend";
  task.SMSType = "1";
  for (const std::string& n : numbers) {
    TSMSSendInfo info;
    info.Numbers = n;
    info.CustName = "客户" + n.substr(n.size() - 3);
    info.Content = "尊敬的客户" + info.CustName + "，您好！";
    task.SendList.push_back(info);
  }
  task.OnFinish = [&](TSMSAppagent&) { done = true; };
  // A run that ended on a failure (an uncertain submission) is done too; a
  // failure it retries is not.
  task.OnFail = [&](TSMSAppagent& a, const std::string&, long long) { done = done || !a.Sending(); };
  agent.SetLogFile(log_file);
  agent.SetRecordID(record_id);
  if (!agent.Start()) return 1;
  return window.RunUntil([&] { return done; }, std::chrono::seconds(60)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string mode = argv[1];
  const TSendEnv env = testing::WatchedDemoSendEnv(argv[2], argv[3], g_kill);
  const std::string log_file = argv[4];
  if (!g_kill.FromEnvironment()) return 2;
  const std::string sms = env.UserDir() + "sms";
  std::filesystem::create_directories(sms);
  // The temporary files of whole-file writes, and writes of the journal.
  testing::WatchFolderWrites(sms, [](std::string_view name, std::uint32_t mask) {
    if (name.ends_with(".tmp")) Reach("file");
    if (name.ends_with(".journal") && (mask & IN_MODIFY)) Reach("journal");
  });
  if (mode == "send") {
    std::vector<std::string> numbers;
    for (int i = 0; i < std::atoi(argv[5]); ++i) numbers.push_back(std::to_string(13800000000LL + i));
    return Send(env, log_file, numbers, "0");
  }
  if (mode == "resend") {
    // As the history opens a record: what a send that died left in its
    // journal is on record first.
    db::Connection db = env.OpenUserDb();
    FoldSentJournal(log_file, argv[5], &db);
    const std::vector<std::string> unsent = GetUnsentNumbers(log_file);
    return unsent.empty() ? 0 : Send(env, log_file, unsent, argv[5]);
  }
  return 2;
}
