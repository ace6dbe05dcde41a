// How long a call to the provider may last and how much it may bring back:
// a stop request ends it at once, a trickling reply ends at the deadline,
// an oversized reply is refused. Against the provider simulator and small
// loopback servers that misbehave on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>

#include "core/send/send_common.h"
#include "core/send/send_status.h"
#include "core/services/action_bytes.h"
#include "core/services/service_error.h"
#include "core/services/smsws.h"
#include "core/ui/dispatcher.h"
#include "send_test_support.h"
#include "streaming_server.h"
#include "tools/provider_sim/simulator.h"
#include "../support/silent_server.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::SilentServer;
using testing_support::StreamingServer;

// The kind and text of the error a call raises; Kind::Transport with
// "no error" when it raises none.
std::pair<TServiceError::Kind, std::string> ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const TServiceError& e) {
    return {e.kind(), e.what()};
  }
  return {TServiceError::Kind::Transport, "no error"};
}

TEST(CallBounds, ATricklingReplyEndsAtTheConfiguredDeadline) {
  StreamingServer trickle(StreamingServer::Mode::Trickle, 50ms);
  TServerSettings settings;
  settings.SMSWS = trickle.Url("/SMSWS.asmx");
  settings.ServiceCallDeadline = 800ms;
  const auto start = Clock::now();
  // Bytes keep coming well within the receive time-out: only the deadline ends it.
  auto [kind, message] = ErrorOf([&] { GetSMSWSSoap(settings, {1000ms, 5000ms})->Ping(); });
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(kind, TServiceError::Kind::Timeout) << message;
  EXPECT_NE(message.find("在 800 毫秒的期限内"), std::string::npos) << message;
  EXPECT_GE(elapsed, 800ms);
  EXPECT_LT(elapsed, 3s);
  EXPECT_GT(trickle.BytesSent(), 3);  // it did trickle

  // The caller's own deadline, when it sets one, wins over the setting.
  settings.ServiceCallDeadline = 60s;
  const auto again = Clock::now();
  kind = ErrorOf([&] { GetSMSWSSoap(settings, {1000ms, 5000ms, {}, 300ms})->Ping(); }).first;
  EXPECT_EQ(kind, TServiceError::Kind::Timeout);
  EXPECT_LT(Clock::now() - again, 2s);
}

TEST(CallBounds, AReplyLargerThanTheBoundIsRefused) {
  // A body without an announced length is cut as soon as it passes the bound.
  StreamingServer flood(StreamingServer::Mode::Flood);
  TServerSettings settings;
  settings.SMSWS = flood.Url("/SMSWS.asmx");
  settings.ServiceReplyMaxBytes = 1 << 20;
  auto [kind, message] = ErrorOf([&] { GetSMSWSSoap(settings, {1000ms, 5000ms})->Ping(); });
  EXPECT_EQ(kind, TServiceError::Kind::BadReply) << message;
  EXPECT_EQ(message, "回复超过 1048576 字节, 已拒收");
  EXPECT_LT(flood.BytesSent(), 16 << 20);  // not read on and on

  // The largest legitimate reply, a failed-number file of a whole packet of
  // 100000 numbers, fits the default bound; with a smaller bound the same
  // announced reply is refused before its body is read.
  sim::ProviderSimulator simulator;
  simulator.Start();
  simulator.Tasks().SetDefaultOutcome(sim::TSimOutcome::Failed);
  sim::TSimMessage message_of_packet;
  message_of_packet.MsgID = "big";
  unsigned long long n = 12345;
  for (int i = 0; i < 100000; ++i) {
    n = (n * 6364136223846793005ULL + 1442695040888963407ULL);
    message_of_packet.Numbers.push_back("1" + std::to_string(3000000000ULL + (n >> 33) % 7000000000ULL));
  }
  simulator.Tasks().Add(message_of_packet);
  const std::string request = BuildFailFileRequest(sim::TSimTaskStore::FailFileName("big"));
  std::string failed;
  EXPECT_EQ(ParseFailFileReply(GetSMSWSSoap(simulator.Settings())->DoActionEx(701, request), failed), 100);
  EXPECT_EQ(std::count(failed.begin(), failed.end(), '\n'), 99999);

  TServerSettings small = simulator.Settings();
  small.ServiceReplyMaxBytes = 64 << 10;
  std::tie(kind, message) = ErrorOf([&] { GetSMSWSSoap(small)->DoActionEx(701, request); });
  EXPECT_EQ(kind, TServiceError::Kind::BadReply) << message;
  EXPECT_EQ(message, "回复超过 65536 字节, 已拒收");
}

// Whether a failed call's request left: only a request that was never
// written whole (no connection, the stop or the time-out before its last
// byte) is known not to have reached the service; everything else may have.
TEST(CallBounds, AFailedCallSaysWhetherItsRequestLeft) {
  const testing_support::ClosedPort closed;
  sim::ProviderSimulator simulator;
  simulator.Start();
  simulator.SetRule("DoAction", 100, sim::TReplyRule::DropConnection());
  SilentServer silent;
  std::stop_source stopped;
  stopped.request_stop();
  const std::string small = "<ActionInfo/>";
  // More than the loopback's socket buffers take from a server that reads nothing.
  const std::string large(64 << 20, 'x');
  struct Case {
    const char* name;
    std::string url;
    const std::string* document;
    TSoapTimeouts timeouts;
    bool left;
  } cases[] = {
      {"nothing listens", closed.Url("/SMSWS.asmx"), &small, {1000ms, 1000ms}, false},
      {"the name does not resolve", "http://provider.invalid/SMSWS.asmx", &small, {1000ms, 1000ms}, false},
      {"stopped before it began", simulator.SMSWSUrl(), &small, {1000ms, 1000ms, stopped.get_token()}, false},
      {"timed out before its last byte", silent.Url("/SMSWS.asmx"), &large, {1000ms, 500ms}, false},
      {"timed out waiting for the answer", silent.Url("/SMSWS.asmx"), &small, {1000ms, 500ms}, true},
      {"dropped after it was read", simulator.SMSWSUrl(), &small, {1000ms, 5000ms}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TServerSettings settings = simulator.Settings();
    settings.SMSWS = c.url;
    try {
      GetSMSWSSoap(settings, c.timeouts)->DoAction(100, *c.document);
      ADD_FAILURE() << "no error";
    } catch (const TServiceError& e) {
      EXPECT_EQ(e.RequestLeft(), c.left) << e.what();
    }
  }
}

TSMSCommonInfo TwoNumbers() {
  TSMSCommonInfo info;
  info.Numbers = "13800000000\r\n13800000001";
  info.Content = "周末特价";
  return info;
}

// Closing the send engine while its call waits on a server that does not
// answer: the receive time-out is a minute, so only the stop signal can end
// the call in time.
class ClosingMidCall : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    login_.LoginName = "demo";
    login_.Password = "demo123";
    login_.PID = "P1001";
    login_.UserDir = folder_.dir();
  }

  TSendEnv Env(const TServerSettings& settings) { return MakeSendEnv(login_, settings, {1000ms, 60s}); }
  TServerSettings At(const SilentServer& silent) {
    TServerSettings settings = sim_.Settings();
    settings.SMSWS = silent.Url("/SMSWS.asmx");
    return settings;
  }
  // Runs a job of two numbers against the simulator to its end.
  void SendThrough(TSendTaskThreadMgr& mgr) {
    bool done = false;
    auto job = std::make_unique<TSMSSendCommon>(Env(sim_.Settings()));
    job->OnSucc = [&](const TSendReport&) { done = true; };
    job->OnFail = [&](const std::string& m) { ADD_FAILURE() << m; done = true; };
    job->SetSendInfo(TwoNumbers());
    ASSERT_TRUE(mgr.StartTask(std::move(job)));
    ASSERT_TRUE(window_.RunUntil([&] { return done; }));
  }

  template <typename Owner>
  static std::chrono::nanoseconds TimeToDestroy(std::unique_ptr<Owner>& owner) {
    const auto start = Clock::now();
    owner.reset();
    return Clock::now() - start;
  }

  quillon::testing::UserFolder folder_;
  sim::ProviderSimulator sim_;
  T3GInfo login_;
  QueueDispatcher window_;
};

TEST_F(ClosingMidCall, DestroyingTheSendManagerEndsTheSubmission) {
  SilentServer silent;
  auto mgr = std::make_unique<TSendTaskThreadMgr>(window_);
  auto job = std::make_unique<TSMSSendCommon>(Env(At(silent)));
  job->SetSendInfo(TwoNumbers());
  ASSERT_TRUE(mgr->StartTask(std::move(job)));
  ASSERT_TRUE(silent.AwaitConnection());
  EXPECT_LT(TimeToDestroy(mgr), 2s);
}

TEST_F(ClosingMidCall, DestroyingTheStatusObjectEndsItsQueryAndItsFetch) {
  TSendTaskThreadMgr mgr(window_);
  sim_.Tasks().SetDefaultOutcome(sim::TSimOutcome::Failed);
  SendThrough(mgr);
  {
    // The query settles the packet and names its failed-number file.
    TSMSSendStatus status(Env(sim_.Settings()), mgr);
    bool done = false;
    status.SetOnQueryDone([&] { done = true; });
    ASSERT_TRUE(status.StartQuery());
    ASSERT_TRUE(window_.RunUntil([&] { return done; }));
  }
  db::Connection db = folder_.Open();
  const std::string group = quillon::testing::Scalar(db, "select GroupID from v_SMS_SendNew where FailFile <> ''");
  ASSERT_FALSE(group.empty());

  for (const bool fetch : {false, true}) {
    SCOPED_TRACE(fetch ? "failed-number fetch" : "status query");
    SilentServer silent;
    auto status = std::make_unique<TSMSSendStatus>(Env(At(silent)), mgr);
    status->SetQueryAll(true);
    ASSERT_TRUE(fetch ? status->FetchFailFiles(group) : status->StartQuery());
    ASSERT_TRUE(silent.AwaitConnection());
    EXPECT_LT(TimeToDestroy(status), 2s);
  }
}

TEST_F(ClosingMidCall, EitherStopSignalEndsACallOfTheEnvironment) {
  // The environment may carry a stop signal of its own (the program's
  // shutdown); the worker's signal joins it rather than replacing it.
  for (const bool worker_stops : {false, true}) {
    SCOPED_TRACE(worker_stops ? "worker" : "environment");
    SilentServer silent;
    std::stop_source program, worker;
    TSendEnv env = Env(At(silent));
    env.Timeouts.Stop = program.get_token();
    std::optional<TServiceError::Kind> kind;
    std::thread call([&] { kind = ErrorOf([&] { env.Bind(worker.get_token())->Ping(); }).first; });
    ASSERT_TRUE(silent.AwaitConnection());
    const auto start = Clock::now();
    (worker_stops ? worker : program).request_stop();
    call.join();
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(kind, TServiceError::Kind::Cancelled);
  }
}

}  // namespace
}  // namespace quillon
