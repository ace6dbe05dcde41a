/*
 * Checks ReplyOf against small shell scripts run as programs of their own, checks that a stop
 * request ends a reader blocked on a pipe, and checks that counts and texts read back and refuse a
 * cut reply.
 */
#include "child_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/access/mdb_child.h"
#include "platform/temp_dir.h"

namespace quillon::access_internal {
namespace {

using namespace std::chrono_literals;

// Stand-ins for the reader program: small scripts, each a program of its
// own.
TEST(ChildReader, WhatTheReaderWritesOrWhyItFailed) {
  // reply holds the expected bytes, or is nullptr when a ChildError is expected; error and
  // from_work then give its message and FromWork.
  struct Case {
    const char* what;
    const char* script;
    const char* reply;  // nullptr: a ChildError
    const char* error;
    bool from_work;
  };
  const Case cases[] = {
      {"reply", "printf '+\\003\\000\\000\\000\\000\\000\\000\\000表'", "\x03\0\0\0\0\0\0\0表", nullptr, false},
      {"throws", "printf '!not a Jet database'", nullptr, "not a Jet database", true},
      {"crashes", "printf +; kill -KILL $$", nullptr, "cannot be read", false},
      {"too slow", "printf +; exec sleep 5", nullptr, "cannot be read", false},
      {"too much", "printf +; head -c 2000 /dev/zero", nullptr, "cannot be read", false},
      {"no status", "printf x", nullptr, "cannot be read", false},
      {"missing", nullptr, nullptr, "cannot be read", false},
  };
  platform::TempDir dir("child-reader-test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path program = dir / c.what;
    if (c.script) {
      // A shebang script with owner permissions can be run directly as the program; the "missing"
      // case writes no file at all.
      std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
      std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    try {
      // With a 300 ms limit and 1000 bytes of output, "too slow" sleeps past the limit and "too
      // much" writes 2000 bytes, so both fail.
      const std::string reply = ReplyOf(platform::RunIsolated(program, {}, 300ms, 1000), "cannot be read");
      ASSERT_NE(c.reply, nullptr) << "no error";
      // The reply is the 8-byte count 3 and then the 3 UTF-8 bytes of 表, hence 8 + 3; the explicit
      // length keeps the embedded zero bytes.
      EXPECT_EQ(reply, std::string(c.reply, 8 + 3));
    } catch (const ChildError& e) {
      ASSERT_EQ(c.reply, nullptr) << e.what();
      EXPECT_EQ(e.what(), std::string(c.error));
      EXPECT_EQ(e.FromWork(), c.from_work);
    }
  }
}

// A file that never finishes opening (a pipe nobody writes to) keeps the
// reader program waiting until the stop.
TEST(ChildReader, AStopRequestEndsTheReader) {
  platform::TempDir dir("child-reader-test");
  const std::string fifo = dir / "rundata.mdb";
  // Opening a FIFO for reading blocks until a writer appears, and none ever does.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  // The 60 s limit is far beyond the test, so only the stop at about 100 ms can end the run.
  EXPECT_THROW(RunInChild({std::string(kMdbTablesRequest), fifo}, 60s, 1000, "stopped", stop.get_token()),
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
  // 8 + 8 + (8 + 6) = 30 bytes, all consumed.
  EXPECT_EQ(pos, out.size());
  // Each shorter prefix leaves some count or text past the end, so every cut must throw.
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
