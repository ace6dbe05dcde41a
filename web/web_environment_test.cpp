// The checks on what a page passes and where it comes from, and the small
// rules of the chooser, without a browser.
#include "web/web_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "web/profession_select.h"
#include "web/script_object.h"
#include "web_test_support.h"

namespace quillon {
namespace {

// Covers scheme case, explicit ports, other schemes, a missing host, an embedded blank and the
// empty string.
TEST(WebChecksTest, OnlyHttpAndHttpsAddressesWithAHostPass) {
  const std::pair<const char*, bool> cases[] = {
      {"http://p.example/a.jpg", true},  {"HTTPS://p.example:8443/x?y=1", true},
      {"http://127.0.0.1:9/", true},     {"file:///etc/passwd", false},
      {"ftp://p.example/a", false},      {"javascript:alert(1)", false},
      {"data:text/html,x", false},       {"http://", false},
      {"http:///a", false},              {"http://p.example/a b", false},
      {"about:blank", false},            {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(IsWebAddress(url), ok) << url;
}

TEST(WebChecksTest, OriginsAreWrittenAsTheBrowserWritesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://P.Example/account/?x", "http://p.example"},
      {"http://p.example:80/", "http://p.example"},
      {"https://p.example:443/a", "https://p.example"},
      {"http://127.0.0.1:8012/web/a.html", "http://127.0.0.1:8012"},
      {"https://user:pw@p.example:8443/", "https://p.example:8443"},
      {"file:///etc/passwd", ""},
      {"about:blank", ""},
      {"not an address", ""},
  };
  // Checks that the host is lowered, default ports are dropped, other ports are kept and user info
  // is removed. Non-web addresses give the empty string.
  for (const auto& [url, origin] : cases) EXPECT_EQ(OriginOf(url), origin) << url;
}

TEST(WebChecksTest, TrustedOriginsComeFromTheSettingElseFromTheConfiguredPages) {
  platform::TempDir dir("quillon-web-ini");
  const std::string ini = (dir.path() / "web.ini").string();
  // Three sections, of which only two have a url key, so the fallback yields those two origins
  // plus the assistant page's.
  platform::WriteFileAtomically(ini,
                                "[Profession]\r\nurl=http://trade.example/pick.html\r\n"
                                "[MMSMaterial]\r\nurl=https://mms.example:8443/m\r\n[Other]\r\nname=x\r\n");
  const auto from_pages = TrustedOrigins("", ini, "http://portal.example/account/?q");
  EXPECT_EQ(from_pages, (std::vector<std::string>{"http://trade.example", "https://mms.example:8443",
                                                  "http://portal.example"}));
  EXPECT_TRUE(IsTrustedPage(from_pages, "http://trade.example/other.html"));
  // The scheme is part of the origin, so the same host over https is not trusted.
  EXPECT_FALSE(IsTrustedPage(from_pages, "https://trade.example/pick.html")) << "another scheme";
  // A host that merely begins with a trusted host does not match.
  EXPECT_FALSE(IsTrustedPage(from_pages, "http://trade.example.evil/pick.html"));
  EXPECT_FALSE(IsTrustedPage(from_pages, "about:blank"));

  // A setting that gives origins wins: neither the ini pages nor the assistant URL are added, and
  // each item's path is cut away. The empty item between ", " is skipped.
  const auto from_setting = TrustedOrigins("http://a.example:81/x, https://b.example", ini, "http://portal.example/");
  EXPECT_EQ(from_setting, (std::vector<std::string>{"http://a.example:81", "https://b.example"}));
  // With no setting, no readable ini and no assistant URL, the list is empty.
  EXPECT_TRUE(TrustedOrigins("", (dir.path() / "missing.ini").string(), "").empty());
}

// Only the text after the first "条" is kept, trimmed, and the whole text is kept when the results
// marker is missing.
TEST(WebChecksTest, TheTradeIsTakenFromTheProfessionPagesText) {
  const std::pair<const char*, const char*> cases[] = {
      {"检索结果共12条 餐饮", "餐饮"},
      {"检索结果共3条  服装 鞋帽 ", "服装 鞋帽"},
      {"检索结果:共2条教育条", "教育条"},  // after the first "条" only
      {"餐饮", "餐饮"},
      {"共12条 餐饮", "共12条 餐饮"},  // without "检索结果" the whole text
      {"", ""},
  };
  for (const auto& [text, trade] : cases) EXPECT_EQ(ProfessionFromText(text), trade) << text;
}

// 1000 is the last width that still gets the small size.
TEST(WebChecksTest, TheChooserFitsSmallScreens) {
  EXPECT_EQ(ProfessionChooserSize(800).Width, 640);
  EXPECT_EQ(ProfessionChooserSize(1000).Height, 480);
  EXPECT_EQ(ProfessionChooserSize(1001).Width, 800);
  EXPECT_EQ(ProfessionChooserSize(1920).Height, 600);
}

TEST(WebChecksTest, AsRootTheBrowserStartsOnlyWithoutItsSandbox) {
  // The check always passes for other users, so these cases only mean something as root.
  if (::geteuid() != 0) GTEST_SKIP() << "only root's browser needs its sandbox off";
  // The current value is saved here and written back after the cases.
  const std::string kept = std::getenv("QTWEBENGINE_DISABLE_SANDBOX") ? std::getenv("QTWEBENGINE_DISABLE_SANDBOX") : "";
  // "0" does not count as disabling the sandbox, and the flags pass only when they contain
  // --no-sandbox.
  const struct {
    const char* disable;
    const char* flags;
    bool starts;
  } cases[] = {{nullptr, nullptr, false}, {"1", nullptr, true},           {"0", nullptr, false},
               {nullptr, "--no-sandbox --disable-gpu", true},           {nullptr, "--disable-gpu", false}};
  for (const auto& c : cases) {
    // Each case sets or clears both variables, so no earlier case carries over into the next.
    c.disable ? ::setenv("QTWEBENGINE_DISABLE_SANDBOX", c.disable, 1) : ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    c.flags ? ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", c.flags, 1) : ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    EXPECT_EQ(WebEngineCanStart(), c.starts) << (c.disable ? c.disable : "-") << " " << (c.flags ? c.flags : "-");
  }
  ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", kept.c_str(), 1);
}

}  // namespace
}  // namespace quillon
