#include "platform/isolated_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace quillon::platform {
namespace {

using namespace std::chrono_literals;
using Outcome = TIsolatedRun::Outcome;

TEST(IsolatedRunTest, WhatTheChildDoesStaysInTheChild) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> work;
    Outcome outcome;
    std::string output;
  };
  static int parent_value = 1;
  const std::vector<Case> cases = {
      {"writes", [](std::string& out) { out = std::string("a\0b", 3); }, Outcome::kDone, std::string("a\0b", 3)},
      {"writes nothing", [](std::string&) {}, Outcome::kDone, ""},
      // A write to the parent's memory changes only the child's copy.
      {"changes memory",
       [](std::string& out) {
         parent_value = 2;
         out = "x";
       },
       Outcome::kDone, "x"},
      {"throws", [](std::string&) { throw std::runtime_error("x"); }, Outcome::kFailed, ""},
      {"crashes", [](std::string&) { std::abort(); }, Outcome::kFailed, ""},
      {"never ends", [](std::string&) { std::this_thread::sleep_for(30s); }, Outcome::kFailed, ""},
      {"writes too much", [](std::string& out) { out.assign(2000, 'x'); }, Outcome::kFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TIsolatedRun run = RunIsolated(c.work, 500ms, 1000);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.output, c.output);
  }
  EXPECT_EQ(parent_value, 1);
}

TEST(IsolatedRunTest, AStopKillsTheChild) {
  std::stop_source source;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    source.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const TIsolatedRun run = RunIsolated([](std::string&) { std::this_thread::sleep_for(30s); }, 60s, 1000,
                                       source.get_token());
  EXPECT_EQ(run.outcome, Outcome::kStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace quillon::platform
