// The online checks that pages run before a send, against the provider
// simulator: the content check (action 300) and the blacklist check (400).
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <filesystem>

#include "core/config/error_log.h"
#include "core/config/paths.h"
#include "core/send/appagent.h"
#include "send_test_support.h"
#include "support/program_folder.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using sim::TReplyRule;

// Set up at static initialisation so these checks run against a scratch program folder.
[[maybe_unused]] auto* const kProgramFolder = testing_support::UseScratchProgramFolder();

// The message a failed check is expected to give. It must match the ServiceWebsite and
// ServicePhone set in SetUp.
const char kFailure[] =
    "短信内容检测异常,请您稍候重试！\r\n如果仍然检测失败，请与您的管理员联系或与我们联系:\r\n网址: "
    "www.shop.example\r\n电话: 010-12345678.";

class OnlineChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    const T3GInfo login = sim::DemoLogin();
    TServerSettings settings = sim_.Settings();
    settings.ServiceWebsite = "www.shop.example";
    settings.ServicePhone = "010-12345678";
    // Short time-outs keep the dropped-connection cases quick.
    env_ = MakeSendEnv(login, settings, {1000ms, 3000ms});
  }

  sim::ProviderSimulator sim_;
  TSendEnv env_;
};

TEST_F(OnlineChecks, ContentCheck) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<TReplyRule> rule;
    bool ok;
    int code;
    std::string message;
  };
  // Every failure without a usable answer reports code 200. A reply that is not XML gives an empty
  // message, while a dropped connection gives kFailure.
  const Case cases[] = {
      {"clean", "周末全场八折", {}, true, 100, "内容检测未发现问题!"},
      {"illegal words", "代开发票，赌博", {}, false, 301,
       "您的短信内容(或签名)中含有非法词语!\r\n非法词语包括：赌博,发票"},
      {"failed", "周末", TReplyRule::AnswerCode(200), false, 200, kFailure},
      {"not XML", "周末", TReplyRule::BrokenReply(), false, 200, ""},
      {"dropped", "周末", TReplyRule::DropConnection(), false, 200, kFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearRules();
    if (c.rule) sim_.SetRule("DoAction", 300, *c.rule);
    // Starting from "stale" shows the check overwrites message on every outcome.
    std::string words = "stale", message = "stale";
    int code = 0;
    EXPECT_EQ(CheckContentOnline(env_, c.content, words, message, code, false), c.ok);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(code, c.code);
    // The illegal words are only reported on code 301.
    if (c.code == 301) {
      EXPECT_EQ(words, "赌博,发票");
    }
  }
}

// With the marker file present and the last argument true, the check writes its request XML and
// content to the installed error log, but never the account's password.
TEST_F(OnlineChecks, TheContentCheckIsTracedWhileTheMarkerExists) {
  const std::string marker = ProgramDir() + "yb.db";
  testing::WriteFile(marker, "");
  TErrorLog log(ProgramDir() + "trace-test.log");
  InstallErrorLog(&log);
  std::string words, message;
  int code = 0;
  EXPECT_TRUE(CheckContentOnline(env_, "周末全场八折", words, message, code, true));
  // Uninstalling the log and removing the marker before reading keeps later tests from being
  // traced.
  InstallErrorLog(nullptr);
  std::filesystem::remove(marker);
  const std::string text = testing::ReadFile(log.Path());
  EXPECT_NE(text.find("【短信内容检测XML】"), std::string::npos);
  EXPECT_NE(text.find("周末全场八折"), std::string::npos);
  EXPECT_EQ(text.find("demo123"), std::string::npos);
}

TEST_F(OnlineChecks, BlacklistCheck) {
  struct Case {
    const char* name;
    std::string numbers;
    std::optional<TReplyRule> rule;
    bool ok;
    int code;
    std::string message;
  };
  // On code 302, info holds only the listed number, not the whole list sent.
  const Case cases[] = {
      {"clean", "13800000001,13800000002", {}, true, 100, "黑名单检查未发现问题！"},
      {"listed", "13800000001,13900000000", {}, false, 302, "您的发送列表中有黑名单号码！"},
      {"other code", "13800000001", TReplyRule::AnswerCode(201), false, 201, kFailure},
      {"dropped", "13800000001", TReplyRule::DropConnection(), false, 200, kFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearRules();
    if (c.rule) sim_.SetRule("DoAction", 400, *c.rule);
    std::string info, message;
    int code = 0;
    EXPECT_EQ(CheckBlacklistOnline(env_, c.numbers, info, message, code), c.ok);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(code, c.code);
    if (c.code == 302) {
      EXPECT_EQ(info, "13900000000");
    }
  }
}

// Numbers with XML special characters come out intact after the simulator parses the request, so
// they were escaped on the way.
TEST_F(OnlineChecks, BlacklistCheckNumbersArriveEscaped) {
  std::string info, message;
  int code = 0;
  EXPECT_TRUE(CheckBlacklistOnline(env_, "138&1,<b>139", info, message, code));
  const auto calls = sim_.Calls();
  // A single call, which passed authentication.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].AuthProblem.empty());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(calls[0].ActionXML.c_str()));
  EXPECT_STREQ(doc.select_node("//ToMobile").node().child_value(), "138&1,<b>139");
}

}  // namespace
}  // namespace quillon
