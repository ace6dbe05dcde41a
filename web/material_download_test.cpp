// Material downloads against the provider simulator's web folder: what
// lands in "tmp/", and what a page can never make the program fetch or
// write.
#include "web/material_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/ui/dispatcher.h"
#include "tools/provider_sim/simulator.h"
#include "web_test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Bytes(const fs::path& file) { return platform::ReadFileBytes(file).value_or("<missing>"); }

// Each test gets a fresh web folder holding two sample files, served by a started simulator, and
// an empty material folder, so existence checks see only that test's downloads.
class MaterialDownloadTest : public ::testing::Test {
 protected:
  MaterialDownloadTest() {
    const fs::path testdata = testing::SourceDir() / "core/mms/testdata";
    fs::copy_file(testdata / "photo.jpg", web_.path() / "photo.jpg");
    fs::copy_file(testdata / "ring.mid", web_.path() / "ring.mid");
    sim_.SetWebDir(web_.path().string());
    sim_.Start();
    // Without this, a file left by an earlier test would let the later checks that a file exists
    // pass by themselves.
    fs::remove_all(MaterialFolder());
  }

  // Counts the simulator calls for the "web" service, meaning requests that reached the web
  // folder; each bool adds 0 or 1.
  int WebCalls() const {
    int n = 0;
    for (const auto& call : sim_.Calls()) n += call.Service == "web";
    return n;
  }
  // Every file under the program folder but Error.Log.
  static std::set<std::string> FilesInHome() {
    std::set<std::string> files;
    // Paths are kept relative to the scratch home, and Error.Log is left out because every refused
    // download writes to it.
    for (const auto& entry : fs::recursive_directory_iterator(testing::WebScratchHome::Home())) {
      if (entry.is_regular_file() && entry.path().filename() != "Error.Log") {
        files.insert(fs::relative(entry.path(), testing::WebScratchHome::Home()).string());
      }
    }
    return files;
  }

  // The 300 ms idle bound ends a stalled transfer quickly and the 3 s deadline bounds each case;
  // MaxBytes, Workers and MaxWaiting keep their defaults.
  static TDownloadLimits Short() {
    TDownloadLimits limits;
    limits.Connect = 2s;
    limits.Idle = 300ms;
    limits.Deadline = 3s;
    return limits;
  }

  platform::TempDir web_{"quillon-web-pages"};
  sim::ProviderSimulator sim_;
};

TEST_F(MaterialDownloadTest, PicturesAndRingTonesLandInTmpUnderTheirNames) {
  for (const char* name : {"photo.jpg", "ring.mid"}) {
    SCOPED_TRACE(name);
    const auto path = DownloadMaterial(sim_.WebUrl() + name, name, HttpMaterialFetch(Short()));
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path), fs::path(MaterialFolder()) / name);
    EXPECT_EQ(Bytes(*path), Bytes(web_.path() / name));
  }
  // A later download of the same name replaces the file.
  platform::WriteFileAtomically(web_.path() / "photo.jpg", "newer");
  // WriteFileAtomically replaces the earlier "photo.jpg", so the folder holds only the newer five
  // bytes.
  ASSERT_TRUE(DownloadMaterial(sim_.WebUrl() + "photo.jpg", "photo.jpg", HttpMaterialFetch(Short())));
  EXPECT_EQ(Bytes(fs::path(MaterialFolder()) / "photo.jpg"), "newer");
  // The last simulator call being "web" shows that the replacing download went through the
  // simulator.
  const auto calls = sim_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().Service, "web");
}

TEST_F(MaterialDownloadTest, FailedTransfersSaveNothingAndAreLogged) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string url;
    TDownloadLimits limits;
  };
  TDownloadLimits small = Short();
  // MaxBytes goes to the transfer's MaxReplyBytes, so the picture's reply is cut off and the fetch
  // fails.
  small.MaxBytes = 100;  // the picture is larger
  const Case cases[] = {
      {"not found", [] {}, sim_.WebUrl() + "absent.jpg", Short()},
      {"server error", [&] { sim_.SetRule("photo.jpg", 0, sim::TReplyRule::HttpError(500)); },
       sim_.WebUrl() + "photo.jpg", Short()},
      {"redirect to a local file",
       [&] { sim_.SetRule("photo.jpg", 0, sim::TReplyRule::Redirect("file:///etc/hostname")); },
       sim_.WebUrl() + "photo.jpg", Short()},
      {"stalled server", [&] { sim_.SetRule("photo.jpg", 0, sim::TReplyRule::Stall()); },
       sim_.WebUrl() + "photo.jpg", Short()},
      {"over the size bound", [&] { sim_.ClearRules(); }, sim_.WebUrl() + "photo.jpg", small},
  };
  // Each case sets its own rule and clears it afterwards, so a rule from one case cannot reach the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const std::size_t log_before = testing::ErrorLogText().size();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DownloadMaterial(c.url, "photo.jpg", HttpMaterialFetch(c.limits)));
    // The stalled case must be ended by the 300 ms idle bound rather than hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // DownloadMaterial writes only after fetch returns, so a fetch that throws leaves no file.
    EXPECT_FALSE(fs::exists(fs::path(MaterialFolder()) / "photo.jpg"));
    EXPECT_GT(testing::ErrorLogText().size(), log_before);
    sim_.ClearRules();
  }
}

TEST_F(MaterialDownloadTest, ARedirectToHttpIsFollowed) {
  sim_.SetRule("moved.jpg", 0, sim::TReplyRule::Redirect(sim_.WebUrl() + "photo.jpg"));
  const auto path = DownloadMaterial(sim_.WebUrl() + "moved.jpg", "moved.jpg", HttpMaterialFetch(Short()));
  ASSERT_TRUE(path);
  EXPECT_EQ(Bytes(*path), Bytes(web_.path() / "photo.jpg"));
}

TEST_F(MaterialDownloadTest, NamesAndAddressesFromOutsideWriteNothingAnywhere) {
  const fs::path outside = testing::WebScratchHome::Home().string() + "-outside";
  const std::set<std::string> before = FilesInHome();
  // IsSafePathSegment refuses all of these, including an absolute path, before anything is
  // fetched.
  for (const std::string& name : std::vector<std::string>{"../x", "a/b", "..", "", ".", outside.string(), "..\\x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(DownloadMaterial(sim_.WebUrl() + "photo.jpg", name, HttpMaterialFetch(Short())));
  }
  // IsWebAddress refuses each of these, including an http address without a host.
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/photo.jpg", "javascript:alert(1)",
                          "http:///photo.jpg", "photo.jpg"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(DownloadMaterial(url, "photo.jpg", HttpMaterialFetch(Short())));
  }
  // Both checks come before the fetch, so the simulator saw no request at all.
  EXPECT_EQ(WebCalls(), 0) << "nothing was even fetched";
  EXPECT_EQ(FilesInHome(), before);
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(MaterialDownloadTest, TheDownloaderBringsTheFileBackAndAStopEndsAStall) {
  QueueDispatcher dispatcher;
  // The outer optional tells "done never ran" apart from "ran with a failed download".
  std::optional<std::optional<std::string>> got;
  {
    TMaterialDownloader downloader(dispatcher, Short());
    downloader.Start(sim_.WebUrl() + "ring.mid", "ring.mid", [&](std::optional<std::string> path) {
      got = path;
      return true;
    });
    ASSERT_TRUE(dispatcher.RunUntil([&] { return got.has_value(); }));
    ASSERT_TRUE(*got);
    EXPECT_EQ(Bytes(**got), Bytes(web_.path() / "ring.mid"));
  }
  // Freed during a stall (the window closed): ends at once, reports nothing.
  sim_.SetRule("photo.jpg", 0, sim::TReplyRule::Stall());
  // With 60 s idle and 120 s deadline bounds, only the stop request can end the stall within the
  // 10 s bound checked below.
  TDownloadLimits slow = Short();
  slow.Idle = 60s;
  slow.Deadline = 120s;
  bool called = false;
  const auto start = std::chrono::steady_clock::now();
  {
    TMaterialDownloader downloader(dispatcher, slow);
    downloader.Start(sim_.WebUrl() + "photo.jpg", "photo.jpg", [&](std::optional<std::string>) {
      called = true;
      return true;
    });
    // One call comes from the first block and one from the stalled request, so the transfer is
    // under way before the downloader is destroyed.
    ASSERT_TRUE(testing::WaitFor([&] { return WebCalls() >= 2; }, 5000));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // A stopped worker's Finish discards the file and posts nothing, so no `done` is waiting in the
  // queue.
  dispatcher.RunPending();
  EXPECT_FALSE(called);
}

// However many downloads a page asks for at once, a few workers fetch and
// a short queue waits; the rest is refused with a text for the page. Freeing
// the downloader ends what is under way at once.
TEST_F(MaterialDownloadTest, AFewWorkersAShortQueueAndTheRestRefused) {
  sim_.SetRule("photo.jpg", 0, sim::TReplyRule::Stall());
  TDownloadLimits limits = Short();
  limits.Idle = 60s;
  limits.Deadline = 120s;
  // Start refuses once in_hand_ plus waiting_ reaches Workers plus MaxWaiting: here 2 + 3 = 5.
  limits.Workers = 2;
  limits.MaxWaiting = 3;
  QueueDispatcher dispatcher;
  int done = 0;
  const auto threads = [] {
    std::size_t n = 0;
    // On Linux each entry of /proc/self/task is one thread of this process.
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
  };
  // The transport, opened at the first download, starts threads of its own.
  ASSERT_TRUE(DownloadMaterial(sim_.WebUrl() + "ring.mid", "ring.mid", HttpMaterialFetch(Short())));
  const std::size_t threads_before = threads();
  const int calls_before = WebCalls();
  const auto start = std::chrono::steady_clock::now();
  {
    TMaterialDownloader downloader(dispatcher, limits);
    std::vector<std::string> answers;
    for (int i = 0; i < 300; ++i) {
      answers.push_back(downloader.Start(sim_.WebUrl() + "photo.jpg", "p" + std::to_string(i) + ".jpg",
                                         [&](std::optional<std::string>) {
                                           ++done;
                                           return false;
                                         }));
    }
    // Requests 0 to 4 bring the count to 5, so request 5 and every later one get the refusal text.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), ""), 5) << "two at work, three waiting";
    EXPECT_EQ(answers[5], "素材下载请求过多，请稍后再试");
    EXPECT_EQ(answers.back(), answers[5]);
    // A worker is added only while idle_ < waiting_.size() and fewer than two exist, so 300
    // requests start two.
    EXPECT_EQ(downloader.Workers(), 2u);
    EXPECT_LE(threads(), threads_before + 8) << "two workers, and what their transfers may start";
    ASSERT_TRUE(testing::WaitFor([&] { return WebCalls() - calls_before >= 2; }, 5000));
    // The wait always fails, so this is a 200 ms sleep before checking that the queued three never
    // reached the server.
    testing::WaitFor([] { return false; }, 200);
    EXPECT_EQ(WebCalls() - calls_before, 2) << "the waiting ones wait";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  dispatcher.RunPending();
  // Every worker was stopped in a stall, so no `done` was posted.
  EXPECT_EQ(done, 0);
}

// A download no frame takes is removed at once (also one that arrives after
// its downloader is gone); one a frame took stays while the program runs.
TEST_F(MaterialDownloadTest, WhatNoFrameTakesGoesAtOnce) {
  const fs::path folder = MaterialFolder();
  QueueDispatcher dispatcher;
  {
    TMaterialDownloader downloader(dispatcher, Short());
    // Downloads `file` as `name`, whose end says whether a frame took it.
    const auto fetch = [&](const char* file, const char* name, bool take) {
      bool ran = false;
      EXPECT_EQ(downloader.Start(sim_.WebUrl() + file, name,
                                 [&](std::optional<std::string> path) {
                                   ran = path.has_value();
                                   return take;
                                 }),
                "");
      return dispatcher.RunUntil([&] { return ran; });
    };
    ASSERT_TRUE(fetch("ring.mid", "ring.mid", true));
    EXPECT_TRUE(fs::exists(folder / "ring.mid")) << "a frame plays its ring tone from the file";
    ASSERT_TRUE(fetch("photo.jpg", "photo.jpg", false));
    EXPECT_FALSE(fs::exists(folder / "photo.jpg"));
    // A later download of a name a frame took, that nothing takes, leaves
    // the frame its file.
    ASSERT_TRUE(fetch("ring.mid", "ring.mid", false));
    EXPECT_TRUE(fs::exists(folder / "ring.mid"));

    // The file is waited for on disk, but the posted `done` runs only after the downloader is
    // gone, when `alive` has expired.
    downloader.Start(sim_.WebUrl() + "photo.jpg", "late.jpg", [&](std::optional<std::string>) { return true; });
    ASSERT_TRUE(testing::WaitFor([&] { return fs::exists(folder / "late.jpg"); }, 5000));
  }
  dispatcher.RunPending();
  // An expired `alive` counts as not taken, so the posted task discarded the file.
  EXPECT_FALSE(fs::exists(folder / "late.jpg")) << "its downloader was gone before it arrived";
  // RemoveAll also deletes files that a frame took.
  RemoveMaterialDownloads();
  EXPECT_FALSE(fs::exists(folder / "ring.mid"));
}

// The program's end removes what frames took.
TEST(MaterialDownloads, WhatAFrameTookGoesWhenTheProgramEnds) {
  // Forked: the child has this scratch program folder too.
  GTEST_FLAG_SET(death_test_style, "fast");
  const fs::path file = fs::path(MaterialFolder()) / "taken-at-exit.mid";
  fs::create_directories(file.parent_path());
  platform::WriteFileAtomically(file, "MThd");
  // The child marks the file taken and exits normally; the static TSavedMaterial's destructor then
  // runs RemoveAll.
  EXPECT_EXIT(
      {
        KeepMaterialDownload(file.string());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The parent shares the folder, so it sees the file that the child's exit removed.
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace quillon
