#include "child_reader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace quillon::access_internal {
namespace {

using namespace std::chrono_literals;

TEST(ChildReader, WhatTheChildWritesOrWhyItFailed) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> work;
    const char* reply;   // nullptr: a ChildError
    const char* error;
    bool from_work;
  };
  const Case cases[] = {
      {"reply", [](std::string& out) { PutText(out, "表"); }, "\x03\0\0\0\0\0\0\0表", nullptr, false},
      {"throws", [](std::string&) { throw std::runtime_error("not a Jet database"); }, nullptr, "not a Jet database", true},
      {"crashes", [](std::string&) { ::kill(::getpid(), SIGKILL); }, nullptr, "cannot be read", false},
      {"too slow", [](std::string&) { std::this_thread::sleep_for(5s); }, nullptr, "cannot be read", false},
      {"too much", [](std::string& out) { out.assign(2000, 'x'); }, nullptr, "cannot be read", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const std::string reply = RunInChild(c.work, 300ms, 1000, "cannot be read");
      ASSERT_NE(c.reply, nullptr) << "no error";
      EXPECT_EQ(reply, std::string(c.reply, 8 + 3));
    } catch (const ChildError& e) {
      ASSERT_EQ(c.reply, nullptr) << e.what();
      EXPECT_EQ(e.what(), std::string(c.error));
      EXPECT_EQ(e.FromWork(), c.from_work);
    }
  }
}

TEST(ChildReader, AStopRequestEndsTheChild) {
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(RunInChild([](std::string&) { std::this_thread::sleep_for(30s); }, 60s, 1000, "stopped",
                          stop.get_token()),
               ChildError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(ChildReader, TextsAndCountsReadBackAndRefuseACutReply) {
  std::string out;
  PutCount(out, 3);
  PutText(out, "");
  PutText(out, "客户");
  std::size_t pos = 0;
  EXPECT_EQ(TakeCount(out, pos), 3u);
  EXPECT_EQ(TakeText(out, pos), "");
  EXPECT_EQ(TakeText(out, pos), "客户");
  EXPECT_EQ(pos, out.size());
  for (std::size_t cut = 1; cut < out.size(); ++cut) {
    std::string_view part(out.data(), out.size() - cut);
    std::size_t p = 0;
    EXPECT_THROW(
        {
          TakeCount(part, p);
          TakeText(part, p);
          TakeText(part, p);
        },
        std::runtime_error);
  }
}

}  // namespace
}  // namespace quillon::access_internal
