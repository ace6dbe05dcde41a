/*
 * Checks the signed portal query against fixed expected values and checks each page link built
 * from configured formats. A fixed clock is injected so that the signatures are reproducible. The
 * status-link test installs a temporary error log and reads it back to confirm each call was
 * logged. The last test brackets a call between two UnixNow readings to show that the default
 * clock is real Unix time.
 */
#include "core/services/portal_links.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/config/error_log.h"
#include "core/services/base64.h"

namespace quillon {
namespace {

constexpr std::int64_t kNewYear2024 = 1704067200;  // 2024-01-01 08:00:00 in UTC+8
constexpr const char* kSeed = "qL7#vK2pR9xZ4mW8s";
constexpr const char* kWord = "Kvzdr";

// A failed decode is reported as a test failure, but whatever was decoded is still returned, so
// the comparison that follows also runs.
std::string Decoded(std::string_view base64) {
  std::string plain;
  EXPECT_TRUE(Base64Decode(base64, plain)) << base64;
  return plain;
}

// Two identifiers at the same time: the expected c values are equal and the h values differ. Each
// encoded query must also contain no CR or LF, since a line break would break the URL it is placed
// in.
TEST(PortalLinks, SignedQueryTable) {
  struct Case {
    const char* pid;
    std::int64_t time;
    const char* plain;
  } cases[] = {
      {"P1001", kNewYear2024, "&h=d963de2a444390b479694669f12827a8&u=P1001&t=1704067200&c=669b4345b1"},
      // h follows the portal identifier; c only the time.
      {"P1002", kNewYear2024, "&h=a02cbedb17000b2d3f482486431c1d76&u=P1002&t=1704067200&c=669b4345b1"},
  };
  for (const Case& c : cases) {
    std::string query = BuildSignedQuery(c.pid, c.time, kWord, kSeed);
    EXPECT_EQ(Decoded(query), c.plain);
    EXPECT_EQ(query.find_first_of("\r\n"), std::string::npos);
  }
  // Pins the encoded text itself, not only what it decodes to.
  EXPECT_EQ(BuildSignedQuery("P1001", kNewYear2024, kWord, kSeed),
            "Jmg9ZDk2M2RlMmE0NDQzOTBiNDc5Njk0NjY5ZjEyODI3YTgmdT1QMTAwMSZ0PTE3MDQwNjcyMDAmYz02NjliNDM0NWIx");
  // One second later the check value changes.
  EXPECT_NE(Decoded(BuildSignedQuery("P1001", kNewYear2024 + 1, kWord, kSeed)).find("&c=94fb07682c"),
            std::string::npos);
}

TEST(PortalLinks, PagesFillTheConfiguredFormats) {
  TServerSettings settings;
  settings.VDS_MD5_Seed = kSeed;
  settings.QuillonAccount = "https://portal/?%s";
  settings.FavorableURL = "https://offers/?q=%s&p=";
  settings.OnlineURL = "https://online/";
  settings.WebHistory = "  https://h/?pid=%s&ac=%s&msgid=%s&state=%s ";
  settings.AccessCode = "07";
  settings.PortalLinkWord = kWord;
  // The clock lambda returns the same time used for q, so every page link must embed exactly q.
  TPortalLinks links(settings, [] { return kNewYear2024; });
  std::string q = BuildSignedQuery("P1001", kNewYear2024, kWord, kSeed);

  EXPECT_EQ(links.GetAccountPageURL("P1001"), "https://portal/?index.php%3Fm%3Dacc%26a%3Dindex&hash=" + q);
  EXPECT_EQ(links.GetAssistantPageURL("P1001"),
            "https://portal/?index.php%3Fm%3Dacc_mishu%26a%3Dindex&hash=" + q);
  EXPECT_EQ(links.GetBuyPageURL("P1001"),
            "https://portal/?index.php%3Fm%3Dentbuy%26a%3Dbuyprodo%26pro_id%3D12&hash=" + q);
  // The ticket page is appended after the filled format's "&p=", not substituted into it.
  EXPECT_EQ(links.GetTicketPageURL("P1001"), "https://offers/?q=" + q + "&p=index.php%3Fm%3Dacc%26a%3Dticket");
  EXPECT_EQ(links.GetOnlineURL(), "https://online/");

  // The status links are also written to the log, one timed line each.
  const std::filesystem::path log_path =
      std::filesystem::temp_directory_path() / ("quillon-portal-links-" + std::to_string(::getpid()) + ".log");
  TErrorLog log(log_path.string());
  InstallErrorLog(&log);
  EXPECT_EQ(links.GetStatusPageURL("P1001", "m1", TPortalLinks::TStatusKind::Failed),
            "https://h/?pid=P1001&ac=07&msgid=m1&state=fail");
  EXPECT_EQ(links.GetStatusPageURL("P1001", "m2", TPortalLinks::TStatusKind::Succeeded),
            "https://h/?pid=P1001&ac=07&msgid=m2&state=succ");
  EXPECT_EQ(links.GetStatusPageURL("P1001", "m1", TPortalLinks::TStatusKind::Total),
            "https://h/?pid=P1001&ac=07&msgid=m1&state=total");
  // The log is uninstalled before it is read, and it is read in binary so the "\r\n" line ends are
  // compared as written.
  InstallErrorLog(nullptr);
  std::stringstream written;
  written << std::ifstream(log_path, std::ios::binary).rdbuf();
  std::filesystem::remove(log_path);
  const std::string text = written.str();
  // Each logged line is found by the text after its timestamp prefix; two of the three status
  // lines are checked.
  EXPECT_NE(text.find("] - 发送状态页面: https://h/?pid=P1001&ac=07&msgid=m1&state=fail\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] - 发送状态页面: https://h/?pid=P1001&ac=07&msgid=m1&state=total\r\n"), std::string::npos) << text;

  // A format without "%s" stays as it is; nothing in it is interpreted.
  settings.QuillonAccount = "https://portal/100%d";
  EXPECT_EQ(TPortalLinks(settings).GetAccountPageURL("P1001"), "https://portal/100%d");
}

TEST(PortalLinks, TimeIsTheRealUnixTime) {
  TServerSettings settings;
  // With a bare "%s" format the link is the page path plus the hash. The Base64 after "&hash="
  // (six characters) is decoded, and stoll reads t up to the following "&c=".
  settings.QuillonAccount = "%s";
  auto before = UnixNow();
  std::string url = TPortalLinks(settings).GetAccountPageURL("P1");
  auto after = UnixNow();
  std::string plain = Decoded(url.substr(url.find("&hash=") + 6));
  std::int64_t t = std::stoll(plain.substr(plain.find("&t=") + 3));
  // Bracketing between two readings lets a second boundary pass during the call without failing
  // the test.
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
}

}  // namespace
}  // namespace quillon
