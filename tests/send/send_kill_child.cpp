// The child of the kill test (send_kill_test.cpp): runs one group send, or
// one status query, against the simulator the test runs, in a process of
// its own that the test can lose at any moment.
//
//   send_kill_child send  <user folder> <SMSWS address> <numbers>
//   send_kill_child query <user folder> <SMSWS address>
//
// For "send", QUILLON_KILL_AT ("<point>:<n>") makes the process kill itself
// with SIGKILL at the n-th time it reaches the point:
//   submit-before  a packet is about to leave
//   submit-after   a packet's reply has come back, before it is stored
//   row            a row of the send log changes, inside its transaction
//   file           a temporary file of a file write is created or written
// Nothing here reaches into the send engine: the points are seen from the
// outside (the service binding, SQLite's update hook, inotify).
//
// Exit status: 0 when the job or the query ended, 2 on wrong arguments,
// 3 when the database fails its integrity check.
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/db/data_module.h"
#include "core/send/send_common.h"
#include "core/send/send_status.h"
#include "core/ui/dispatcher.h"
#include "support/kill_point.h"
#include "support/watched_send_env.h"

namespace {

using namespace quillon;
using namespace std::chrono_literals;

testing::KillPoint g_kill;

void Reach(const char* point) { g_kill.Reach(point); }

void OnRowChange(void*, int, const char*, const char* table, sqlite3_int64) {
  if (std::strcmp(table, "v_SMS_SendNew") == 0) Reach("row");
}

int WatchEveryConnection(sqlite3* db, char**, const void*) {
  sqlite3_update_hook(db, OnRowChange, nullptr);
  return SQLITE_OK;
}

std::string NumberText(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += "\r\n";
    text += std::to_string(13800000000LL + i);
  }
  return text;
}

int Send(const TSendEnv& env, int count) {
  if (!g_kill.FromEnvironment()) return 2;
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(WatchEveryConnection));
  const std::string sms = env.UserDir() + "sms";
  std::filesystem::create_directories(sms);
  // The temporary files of whole-file writes.
  testing::WatchFolderWrites(sms, [](std::string_view name, std::uint32_t) {
    if (name.ends_with(".tmp")) Reach("file");
  });

  QueueDispatcher window;
  TSendTaskThreadMgr manager(window);
  bool done = false;
  auto job = std::make_unique<TSMSSendCommon>(env);
  job->OnSucc = [&](const TSendReport&) { done = true; };
  job->OnFail = [&](const std::string&) { done = true; };
  TSMSCommonInfo info;
  info.Numbers = NumberText(count);
  // Two pages.
  info.Content = std::string(50, 'x') + "周末全场八折，凭短信到店另有好礼相送，" + "活动时间为本周六至周日。";
  job->SetSendInfo(std::move(info));
  manager.StartTask(std::move(job));
  return window.RunUntil([&] { return done; }, std::chrono::seconds(60)) ? 0 : 1;
}

int Query(const TSendEnv& env) {
  {
    db::Connection db = env.OpenUserDb();
    db::Statement check = db.Prepare("PRAGMA integrity_check");
    if (!check.Step() || check.Text(0) != "ok") return 3;
  }
  QueueDispatcher window;
  TSendTaskThreadMgr manager(window);
  TSMSSendStatus status(env, manager);
  bool done = false;
  status.SetOnQueryDone([&] { done = true; });
  if (!status.StartQuery()) return 1;
  return window.RunUntil([&] { return done; }, std::chrono::seconds(60)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string mode = argv[1];
  const TSendEnv env = testing::WatchedDemoSendEnv(argv[2], argv[3], g_kill);
  if (mode == "send" && argc == 5) return Send(env, std::atoi(argv[4]));
  if (mode == "query") return Query(env);
  return 2;
}
