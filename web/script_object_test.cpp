// The script object's dispatch without a browser: what each kind of GetData
// does to a fake MMS frame and the material window, and where DataMarket's
// text goes.
#include "web/script_object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

#include "web_test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

class FakeTarget : public TMMSTarget {
 public:
  void AddImageFile(const std::string& path) override { calls.push_back("image " + fs::path(path).filename().string()); }
  void AddMusicFile(const std::string& path) override { calls.push_back("music " + fs::path(path).filename().string()); }
  void SetFrameText(const std::string& text) override { calls.push_back("text " + text); }
  std::vector<std::string> calls;
};

// The material window and the downloads as the script object sees them:
// a download of a URL holding "missing" fails, any other writes a file.
struct FakeWorld {
  std::vector<std::string> opened;  // "url|caption"
  int closes = 0;
  std::vector<std::string> downloads;
  std::vector<bool> taken;  // what each download's end answered
  platform::TempDir files{"quillon-web-fake"};

  TMyExternal::Services Services() {
    TMyExternal::Services s;
    s.ShowMoreWindow = [this](const std::string& url, const std::string& caption) {
      opened.push_back(url + "|" + caption);
      return true;
    };
    s.CloseMoreWindow = [this] { ++closes; };
    s.Download = [this](const std::string& url, const std::string& name, TDownloadDone done) {
      downloads.push_back(name);
      if (url.find("missing") != std::string::npos) {
        taken.push_back(done(std::nullopt));
        return std::string();
      }
      const fs::path file = files.path() / name;
      platform::WriteFileAtomically(file, "bytes");
      taken.push_back(done(file.string()));
      return std::string();
    };
    return s;
  }
};

struct DispatchCase {
  const char* type;
  const char* url;
  const char* desc;
  std::vector<std::string> frame;  // what reached the MMS frame
  const char* opened;              // the material window opened ("" none)
  int closes;
};

TEST(ScriptObjectTest, EachKindReachesTheFrameOrTheMaterialWindow) {
  const DispatchCase cases[] = {
      {"images", "http://p/a.jpg", "a.jpg", {"image a.jpg"}, "", 1},
      {"0", "http://p/a.jpg", "a.jpg", {"image a.jpg"}, "", 1},
      {"IMAGES", "http://p/a.jpg", "a.jpg", {"image a.jpg"}, "", 1},
      {"music", "http://p/r.mid", "r.mid", {"music r.mid"}, "", 1},
      {"1", "http://p/r.mid", "r.mid", {"music r.mid"}, "", 1},
      {"Music", "http://p/r.mid", "r.mid", {"music r.mid"}, "", 1},
      // The text is the first argument, never the description.
      {"text", "新年快乐", "描述", {"text 新年快乐"}, "", 1},
      {"2", "新年快乐", "描述", {"text 新年快乐"}, "", 1},
      {"TEXT", "新年快乐", "描述", {"text 新年快乐"}, "", 1},
      {"more", "http://p/more.html", "素材", {}, "http://p/more.html|素材", 0},
      {"10", "http://p/more.html", "素材", {}, "http://p/more.html|素材", 0},
      {"MORE", "", "素材", {}, "|素材", 0},
      // A page opens no other scheme in the material window.
      {"more", "file:///etc/passwd", "素材", {}, "", 0},
      {"video", "http://p/v.3gp", "v.3gp", {}, "", 1},
      {"", "http://p/a.jpg", "a.jpg", {}, "", 1},
      // A failed download leaves the frame as it was; the window closes anyway.
      {"images", "http://p/missing.jpg", "a.jpg", {}, "", 1},
      {"music", "http://p/missing.mid", "r.mid", {}, "", 1},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.url);
    FakeTarget target;
    TMMSTargetRegistration registration(target);
    FakeWorld world;
    TMyExternal external(world.Services());
    external.GetData(c.url, c.type, c.desc);
    EXPECT_EQ(target.calls, c.frame);
    EXPECT_EQ(world.opened, std::string(c.opened).empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.opened});
    EXPECT_EQ(world.closes, c.closes);
  }
}

TEST(ScriptObjectTest, WithoutAnMmsPageNothingIsFetchedAndTheWindowStillCloses) {
  ASSERT_EQ(CurrentMMSTarget(), nullptr);
  for (const char* type : {"images", "music", "text"}) {
    SCOPED_TRACE(type);
    FakeWorld world;
    TMyExternal external(world.Services());
    const std::size_t log_before = testing::ErrorLogText().size();
    external.GetData("http://p/a.jpg", type, "a.jpg");
    EXPECT_TRUE(world.downloads.empty());
    EXPECT_EQ(world.closes, 1);
    EXPECT_GT(testing::ErrorLogText().size(), log_before) << "a line in Error.Log";
  }
}

TEST(ScriptObjectTest, TheLatestMmsPageTakesTheFileAndAnEndedOneNoLonger) {
  FakeTarget first, second;
  TMMSTargetRegistration keep(first);
  {
    TMMSTargetRegistration latest(second);
    EXPECT_EQ(CurrentMMSTarget(), &second);
  }
  EXPECT_EQ(CurrentMMSTarget(), &first);
  // A download that ends after its script object is gone touches nothing.
  FakeWorld world;
  TDownloadDone pending;
  TMyExternal::Services s = world.Services();
  s.Download = [&](const std::string&, const std::string&, TDownloadDone done) {
    pending = std::move(done);
    return std::string();
  };
  auto external = std::make_unique<TMyExternal>(s);
  EXPECT_EQ(external->GetData("http://p/a.jpg", "images", "a.jpg"), "");
  external.reset();
  EXPECT_FALSE(pending(std::string("/nonexistent"))) << "not taken: the downloader removes it";
  EXPECT_TRUE(first.calls.empty());
  EXPECT_EQ(world.closes, 0);
}

class ThrowingTarget : public TMMSTarget {
 public:
  void AddImageFile(const std::string&) override { throw std::bad_alloc(); }
  void AddMusicFile(const std::string&) override { throw std::runtime_error("no player"); }
  void SetFrameText(const std::string&) override { throw std::runtime_error("no frame"); }
};

// Whatever fails behind a call stops at the script object: the page is
// told (a text), Error.Log has it, and nothing is thrown into the browser
// or the window thread's queue. A file that no frame took is said to be so.
TEST(ScriptObjectTest, EveryFailureStopsAtTheEdgeAndIsReportedToThePage) {
  const struct {
    const char* name;
    const char* type;
    std::function<void(TMyExternal::Services&)> arrange;
    bool throwing_target;
    const char* answer;  // a part of the page's answer; "" for none
  } cases[] = {
      {"a thread that cannot start", "images",
       [](TMyExternal::Services& s) {
         s.Download = [](const std::string&, const std::string&, TDownloadDone) -> std::string {
           throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
         };
       },
       false, "调用失败"},
      {"a queue that is full", "music",
       [](TMyExternal::Services& s) {
         s.Download = [](const std::string&, const std::string&, TDownloadDone) {
           return std::string("素材下载请求过多，请稍后再试");
         };
       },
       false, "素材下载请求过多"},
      {"a material window that cannot open", "more",
       [](TMyExternal::Services& s) {
         s.ShowMoreWindow = [](const std::string&, const std::string&) -> bool { throw std::bad_alloc(); };
       },
       false, "调用失败"},
      {"a frame that fails to take a text", "text", [](TMyExternal::Services&) {}, true, "调用失败"},
      {"a frame that fails to take a picture", "images", [](TMyExternal::Services&) {}, true, ""},
      {"a frame that fails to take a ring tone", "music", [](TMyExternal::Services&) {}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTarget fake;
    ThrowingTarget throwing;
    std::optional<TMMSTargetRegistration> registration;
    if (c.throwing_target) registration.emplace(throwing);
    else registration.emplace(fake);
    FakeWorld world;
    TMyExternal::Services s = world.Services();
    c.arrange(s);
    TMyExternal external(s);
    const std::size_t log_before = testing::ErrorLogText().size();
    std::string answer;
    EXPECT_NO_THROW(answer = external.GetData("http://p/a.jpg", c.type, "a.jpg"));
    EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
    EXPECT_EQ(answer.empty(), std::string(c.answer).empty()) << answer;
    EXPECT_GT(testing::ErrorLogText().size(), log_before);
    if (!world.taken.empty()) {
      EXPECT_EQ(world.taken, std::vector<bool>{false});
    }
  }
}

TEST(ScriptObjectTest, DataMarketReachesOnlyTheLivingReceiverItNames) {
  std::vector<std::string> got;
  TMyExternal external({});
  {
    TProfessionReceiverRegistration receiver([&](const std::string& text) { got.push_back(text); });
    external.SetFormHandle(receiver.Id() + 1000);  // nobody's
    external.DataMarket("服装");
    EXPECT_TRUE(got.empty());
    external.SetFormHandle(receiver.Id());
    external.DataMarket("餐饮");
    EXPECT_EQ(got, std::vector<std::string>{"餐饮"});
  }
  // The chooser has closed: its id now reaches nobody.
  external.DataMarket("教育");
  EXPECT_EQ(got, std::vector<std::string>{"餐饮"});
  TMyExternal unset({});
  unset.DataMarket("汽车");
  EXPECT_EQ(got.size(), 1u);
}

}  // namespace
}  // namespace quillon
