// The updater's log: when it writes, what a line looks like, the mirror,
// and lines that come from a worker thread.
#include "updater/update_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "core/ui/dispatcher.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace quillon::updater {
namespace {

std::string FileText(const std::string& path) { return platform::ReadFileBytes(path).value_or(""); }

struct LogFixture {
  platform::TempDir dir{"updlog"};
  // Needs the trailing slash, since TUpdateLog appends file names directly.
  std::string folder = dir.path().string() + "/";
  std::vector<std::string> mirrored;
  // `mirrored` is declared before `log`, so it exists before the mirror can be called.
  TUpdateLog log{folder, [this](const std::string& line) { mirrored.push_back(line); }};
};

TEST(UpdateLog, WritesOnlyWhileOnAndMirrorsEveryLine) {
  LogFixture f;
  f.log.Write("before");
  // A line written while off creates no file, yet it is still mirrored as mirrored[0].
  EXPECT_FALSE(std::filesystem::exists(f.log.Path()));
  f.log.TurnOn();
  f.log.Write("=====", false);
  f.log.Write("下载版本信息文件：x");
  const std::string text = FileText(f.folder + "SMSUpdateLog.log");
  // File lines end in CRLF. Timed lines carry a "[YYYY-MM-DD hh:mm:ss.mmm] - " prefix; untimed
  // ones are bare.
  EXPECT_TRUE(std::regex_match(
      text, std::regex("=====\r\n\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] - 下载版本信息文件：x\r\n")))
      << text;
  ASSERT_EQ(f.mirrored.size(), 3u);
  EXPECT_TRUE(f.mirrored[0].ends_with("] - before"));
  EXPECT_EQ(f.mirrored[1], "=====");
  EXPECT_TRUE(std::regex_match(f.mirrored[2], std::regex("\\[[-0-9 :.]{23}\\] - 下载版本信息文件：x")));
}

TEST(UpdateLog, AMarkerFileBesideTheUpdaterTurnsItOnForGood) {
  LogFixture f;
  platform::WriteFileBytes(f.folder + "yb.db", "");
  f.log.Write("one", false);
  std::filesystem::remove(f.folder + "yb.db");
  f.log.Write("two", false);
  // Turned on by the marker, the log stays on after the marker is removed.
  EXPECT_TRUE(f.log.On());
  EXPECT_EQ(FileText(f.log.Path()), "one\r\ntwo\r\n");
}

TEST(UpdateLog, WorkerLinesArriveThroughTheDispatcherInOrder) {
  LogFixture f;
  f.log.TurnOn();
  QueueDispatcher window;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) LogFromWorker(window, f.log, "line " + std::to_string(i));
  });
  worker.join();
  // Until RunPending runs, the 50 posted writes sit in the queue.
  EXPECT_FALSE(std::filesystem::exists(f.log.Path()));  // nothing written off the window thread
  window.RunPending();
  const std::string text = FileText(f.log.Path());
  std::size_t at = 0;
  for (int i = 0; i < 50; ++i) {
    const auto found = text.find("] - line " + std::to_string(i) + "\r\n", at);
    ASSERT_NE(found, std::string::npos) << i;
    // Each search starts at the previous hit, so the lines must appear in posting order.
    at = found;
  }
}

}  // namespace
}  // namespace quillon::updater
