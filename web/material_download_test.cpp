// Material downloads against the provider simulator's web folder: what
// lands in "tmp/", and what a page can never make the program fetch or
// write.
#include "web/material_download.h"

#include <gtest/gtest.h>

#include <chrono>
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

class MaterialDownloadTest : public ::testing::Test {
 protected:
  MaterialDownloadTest() {
    const fs::path testdata = testing::SourceDir() / "core/mms/testdata";
    fs::copy_file(testdata / "photo.jpg", web_.path() / "photo.jpg");
    fs::copy_file(testdata / "ring.mid", web_.path() / "ring.mid");
    sim_.SetWebDir(web_.path().string());
    sim_.Start();
    fs::remove_all(MaterialFolder());
  }

  int WebCalls() const {
    int n = 0;
    for (const auto& call : sim_.Calls()) n += call.Service == "web";
    return n;
  }
  // Every file under the program folder but Error.Log.
  static std::set<std::string> FilesInHome() {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(testing::WebScratchHome::Home())) {
      if (entry.is_regular_file() && entry.path().filename() != "Error.Log") {
        files.insert(fs::relative(entry.path(), testing::WebScratchHome::Home()).string());
      }
    }
    return files;
  }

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
  ASSERT_TRUE(DownloadMaterial(sim_.WebUrl() + "photo.jpg", "photo.jpg", HttpMaterialFetch(Short())));
  EXPECT_EQ(Bytes(fs::path(MaterialFolder()) / "photo.jpg"), "newer");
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const std::size_t log_before = testing::ErrorLogText().size();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DownloadMaterial(c.url, "photo.jpg", HttpMaterialFetch(c.limits)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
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
  for (const std::string& name : std::vector<std::string>{"../x", "a/b", "..", "", ".", outside.string(), "..\\x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(DownloadMaterial(sim_.WebUrl() + "photo.jpg", name, HttpMaterialFetch(Short())));
  }
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/photo.jpg", "javascript:alert(1)",
                          "http:///photo.jpg", "photo.jpg"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(DownloadMaterial(url, "photo.jpg", HttpMaterialFetch(Short())));
  }
  EXPECT_EQ(WebCalls(), 0) << "nothing was even fetched";
  EXPECT_EQ(FilesInHome(), before);
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(MaterialDownloadTest, TheDownloaderBringsTheFileBackAndAStopEndsAStall) {
  QueueDispatcher dispatcher;
  std::optional<std::optional<std::string>> got;
  {
    TMaterialDownloader downloader(dispatcher, Short());
    downloader.Start(sim_.WebUrl() + "ring.mid", "ring.mid", [&](std::optional<std::string> path) { got = path; });
    ASSERT_TRUE(dispatcher.RunUntil([&] { return got.has_value(); }));
    ASSERT_TRUE(*got);
    EXPECT_EQ(Bytes(**got), Bytes(web_.path() / "ring.mid"));
  }
  // Freed during a stall (the window closed): ends at once, reports nothing.
  sim_.SetRule("photo.jpg", 0, sim::TReplyRule::Stall());
  TDownloadLimits slow = Short();
  slow.Idle = 60s;
  slow.Deadline = 120s;
  bool called = false;
  const auto start = std::chrono::steady_clock::now();
  {
    TMaterialDownloader downloader(dispatcher, slow);
    downloader.Start(sim_.WebUrl() + "photo.jpg", "photo.jpg", [&](std::optional<std::string>) { called = true; });
    ASSERT_TRUE(testing::WaitFor([&] { return WebCalls() >= 2; }, 5000));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  dispatcher.RunPending();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace quillon
