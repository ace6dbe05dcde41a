// Downloads against the provider simulator on loopback: statuses,
// redirects, broken and stalled bodies, the checks of a package, https, and
// the anchor rule applied to a fetched version file.
#include "updater/downloader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "tools/provider_sim/simulator.h"
#include "updater/crc32.h"
#include "updater/trust.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;
using sim::ProviderSimulator;
using sim::TReplyRule;
using Clock = std::chrono::steady_clock;

// 200000 bytes of a repeating alphabet: a known body whose size, CRC and SHA-256 the cases check a
// download against.
const std::string kPackage = [] {
  std::string s;
  for (int i = 0; i < 200000; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}();
// What sha256sum says of it.
std::string Sha256OfPackage();

// Serves the files in files_ through a simulator on loopback and downloads into out_, so that
// Left() shows exactly what a download leaves behind.
class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The package that most cases fetch, and a version file for the signature test.
    ASSERT_TRUE(platform::WriteFileBytes(files_ / "pkg.zip", kPackage));
    ASSERT_TRUE(platform::WriteFileBytes(files_ / "VerInfo.inf", "[Infos]\r\nVer=2.0.1\r\n"));
    sim_.SetUpdateFilesDir(files_.path().string());
    sim_.Start();
  }
  std::string Url(const std::string& name) const { return sim_.UpdateFilesUrl() + name; }
  std::string Target(const std::string& name) const { return (out_ / name).string(); }
  // Lists every entry of the output folder, hidden ones too, so an empty list also proves that no
  // ".name.part-" temporary of a download remained.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out_.path())) names.push_back(e.path().filename().string());
    return names;
  }

  platform::TempDir files_{"updfiles"};
  platform::TempDir out_{"updout"};
  ProviderSimulator sim_;
};

// 0xCBF43926 is the standard CRC-32 check value of "123456789"; read as a signed 32-bit number it
// is 3421780262 - 4294967296 = -873187034, which is what SignedCrc and FileCrc32 give.
TEST(Crc32, TheCheckValueAndEmptyOrMissingFiles) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(SignedCrc(Crc32("123456789")), -873187034);
  platform::TempDir dir("crc");
  platform::WriteFileBytes((dir / "nine").string(), "123456789");
  platform::WriteFileBytes((dir / "empty").string(), "");
  EXPECT_EQ(FileCrc32((dir / "nine").string()), -873187034);
  // An empty file and a missing one both give 0, so the caller cannot tell them apart by the sum
  // alone.
  EXPECT_EQ(FileCrc32((dir / "empty").string()), 0);
  EXPECT_EQ(FileCrc32((dir / "missing").string()), 0);
  // In pieces as a download sees it.
  EXPECT_EQ(Crc32("6789", Crc32("12345")), 0xCBF43926u);
}

// Each case runs a probe, a download to file and a download to memory: a redirect must be followed
// to the package, and every error status must fail all three with a message.
TEST_F(Downloads, StatusesAndRedirects) {
  // Set once, before the loop; the "moved.zip" case therefore carries no rule of its own.
  sim_.SetRule("moved.zip", 0, TReplyRule::Redirect(Url("pkg.zip")));
  struct Case {
    const char* name;
    std::optional<TReplyRule> rule;
    bool present;
  } cases[] = {
      {"pkg.zip", std::nullopt, true},   {"moved.zip", std::nullopt, true},
      {"missing.zip", std::nullopt, false}, {"403.zip", TReplyRule::HttpError(403), false},
      {"410.zip", TReplyRule::HttpError(410), false}, {"500.zip", TReplyRule::HttpError(500), false},
      {"503.zip", TReplyRule::HttpError(503), false},
  };
  // Only the connect timeout is set; every other limit keeps its default.
  TDownloadLimits limits;
  limits.Connect = std::chrono::seconds(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rule) sim_.SetRule(c.name, 0, *c.rule);
    TVexDownloader d(limits);
    EXPECT_EQ(d.Probe(Url(c.name), std::chrono::milliseconds(2000)), c.present) << d.LastError();
    // No expectation is given, so no size, CRC or digest is checked and the reply is bounded only
    // by the limits' MaxFileBytes.
    EXPECT_EQ(d.DownloadToFile(Url(c.name), Target("got.zip")), c.present) << d.LastError();
    EXPECT_EQ(d.DownloadToMemory(Url(c.name), Target("mem.zip")), c.present) << d.LastError();
    if (c.present) {
      EXPECT_EQ(platform::ReadFileBytes(Target("got.zip")), kPackage);
      EXPECT_EQ(platform::ReadFileBytes(Target("mem.zip")), kPackage);
      fs::remove(Target("got.zip"));
      fs::remove(Target("mem.zip"));
    } else {
      EXPECT_FALSE(d.LastError().empty());
    }
    // Both results were removed above, so anything still here is a leftover temporary or a failed
    // download's target.
    EXPECT_EQ(Left(), std::vector<std::string>{});
  }
}

// A scheme must run from a letter up to "://" in letters, digits, "+", "-" and ".", and upper case
// counts.
TEST_F(Downloads, AProbeAddsHttpOnlyToAnAddressWithoutScheme) {
  EXPECT_EQ(WithScheme("u.example/files/a"), "http://u.example/files/a");
  EXPECT_EQ(WithScheme("HTTP://u.example/a"), "HTTP://u.example/a");
  EXPECT_EQ(WithScheme("https://u.example/a"), "https://u.example/a");
  EXPECT_EQ(WithScheme("u.example/x?r=http://y"), "http://u.example/x?r=http://y");
  const std::string no_scheme = Url("pkg.zip").substr(std::string("http://").size());
  EXPECT_TRUE(TVexDownloader().Probe(no_scheme, std::chrono::milliseconds(2000)));
}

// A download is renamed over its target only after the size, CRC and SHA-256 it was given all
// match; every failure must leave nothing in the output folder.
TEST_F(Downloads, APackageIsPutInPlaceOnlyWhenWholeAndCorrect) {
  const std::int32_t crc = SignedCrc(Crc32(kPackage));
  const std::string sha = Sha256OfPackage();
  std::string wrong_sha = sha;
  // Changes the first hex digit, so the digest stays well formed but differs.
  wrong_sha[0] = wrong_sha[0] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::optional<TReplyRule> rule;
    TExpectedFile expect;
    bool ok;
  } cases[] = {
      {"all three checks", std::nullopt, {kPackage.size(), crc, sha}, true},
      {"upper-case digest", std::nullopt, {kPackage.size(), crc, [&] {
         // An upper-case digest must still match, so the expected value is compared in the case of
         // the computed digest.
         std::string u = sha;
         for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return u;
       }()}, true},
      {"size short by one", std::nullopt, {kPackage.size() - 1, crc, sha}, false},
      {"size long by one", std::nullopt, {kPackage.size() + 1, crc, sha}, false},
      {"CRC", std::nullopt, {kPackage.size(), crc + 1, sha}, false},
      {"SHA-256", std::nullopt, {kPackage.size(), crc, wrong_sha}, false},
      {"a digest that is none", std::nullopt, {std::nullopt, std::nullopt, std::string("xyz")}, false},
      {"a truncated body", TReplyRule::Truncated(), {}, false},
      {"half a body as if whole", TReplyRule::BrokenReply(), {kPackage.size(), crc, sha}, false},
      {"a dropped connection", TReplyRule::DropConnection(), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets or clears the rule for pkg.zip, so that one case's reply does not carry into
    // the next.
    if (c.rule) sim_.SetRule("pkg.zip", 0, *c.rule);
    else sim_.ClearRules();
    // Removes the previous case's result, so that Left() shows only this case.
    fs::remove(Target("pkg.zip"));
    TVexDownloader d;
    std::vector<std::string> events;
    // Begin and end must be reported exactly once per request, a failed one included, since the
    // end notice is given when DownloadToFile returns.
    d.OnWorkBegin = [&](const std::string& u) { events.push_back("begin " + u); };
    d.OnWorkEnd = [&](const std::string& u) { events.push_back("end " + u); };
    std::uint64_t last = 0;
    // Keeps the last byte count reported; after a whole download it must equal the package size.
    d.OnWork = [&](const std::string&, std::uint64_t pos) { last = pos; };
    EXPECT_EQ(d.DownloadToFile(Url("pkg.zip"), Target("pkg.zip"), c.expect), c.ok) << d.LastError();
    // A malformed expectation is refused before any request.
    const bool requested = !c.expect.Sha256 || c.expect.Sha256->size() == 64;
    const std::vector<std::string> announced{"begin " + Url("pkg.zip"), "end " + Url("pkg.zip")};
    EXPECT_EQ(events, requested ? announced : std::vector<std::string>());
    if (c.ok) {
      EXPECT_EQ(platform::ReadFileBytes(Target("pkg.zip")), kPackage);
      EXPECT_EQ(last, kPackage.size());
      EXPECT_EQ(Left(), std::vector<std::string>{"pkg.zip"});
    } else {
      EXPECT_EQ(Left(), std::vector<std::string>{}) << "something was left at the target";
    }
  }
  // A failed download leaves an older file as it was.
  sim_.SetRule("pkg.zip", 0, TReplyRule::Truncated());
  // A previous good file at the target; because the rename comes only after all checks, a
  // truncated reply must leave it as it was.
  platform::WriteFileBytes(Target("pkg.zip"), "old");
  EXPECT_FALSE(TVexDownloader().DownloadToFile(Url("pkg.zip"), Target("pkg.zip")));
  EXPECT_EQ(platform::ReadFileBytes(Target("pkg.zip")), "old");
  // What a download that was killed left goes with the next one of that
  // file; another file's stays.
  sim_.ClearRules();
  // A leftover temporary of pkg.zip matches the prefix ".pkg.zip.part-" and is removed by the next
  // download of that file; the other file's temporary does not match and stays.
  platform::WriteFileBytes(Target(".pkg.zip.part-Ab12Cd"), "half");
  platform::WriteFileBytes(Target(".other.zip.part-Ab12Cd"), "other");
  EXPECT_TRUE(TVexDownloader().DownloadToFile(Url("pkg.zip"), Target("pkg.zip")));
  std::vector<std::string> left = Left();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".other.zip.part-Ab12Cd", "pkg.zip"}));
}

// The low-speed time also serves as the receive timeout, so one second of silence must end the
// download well before the twelve-hour deadline.
TEST_F(Downloads, AStalledServerFailsAfterTheLowSpeedTime) {
  sim_.SetRule("pkg.zip", 0, TReplyRule::Stall());
  TDownloadLimits limits;
  limits.LowSpeedTime = std::chrono::seconds(1);
  TVexDownloader d(limits);
  const auto start = Clock::now();
  EXPECT_FALSE(d.DownloadToFile(Url("pkg.zip"), Target("pkg.zip")));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the stall was waited out";
  EXPECT_EQ(Left(), std::vector<std::string>{});
  sim_.Stop();  // ends the stalled reply
}

// A version file fetched over plain http is refused when no key is given; with a key it needs a
// signature file beside it that the key verifies.
TEST_F(Downloads, AnHttpVersionFileNeedsASignatureByAConfiguredKey) {
  const std::string url = Url("VerInfo.inf");
  std::string why;
  TVexDownloader d;
  // An empty key list.
  EXPECT_FALSE(FetchVersionFile(d, url, Target("VerInfo.inf"), {}, why));
  EXPECT_NE(why.find("plain http"), std::string::npos) << why;
  EXPECT_EQ(Left(), std::vector<std::string>{});

  // Signed by the publisher's key, made as a publisher makes it.
  const std::string dir = files_.path().string();
  // Makes an ed25519 key, signs the raw bytes of the version file into a base64 ".sig" beside it,
  // and keeps the second line of the public PEM, which is the base64 body between its markers.
  const std::string cmd = "cd '" + dir + "' && openssl genpkey -algorithm ed25519 -out k.pem && "
                          "openssl pkeyutl -sign -rawin -inkey k.pem -in VerInfo.inf | openssl base64 -A "
                          "> VerInfo.inf.sig && openssl pkey -in k.pem -pubout | sed -n 2p > k.pub";
  // Needs openssl on the PATH; the test stops here if any step fails.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string key = platform::ReadFileBytes(dir + "/k.pub").value_or("");
  // Drops the trailing newline that sed leaves, so the key is the bare base64 text.
  key.erase(key.find_last_not_of("\n") + 1);
  EXPECT_TRUE(FetchVersionFile(d, url, Target("VerInfo.inf"), {key}, why)) << why;
  EXPECT_EQ(platform::ReadFileBytes(Target("VerInfo.inf")), "[Infos]\r\nVer=2.0.1\r\n");

  // Without the signature file a configured key refuses it.
  fs::remove(dir + "/VerInfo.inf.sig");
  fs::remove(Target("VerInfo.inf"));
  // The signature file is gone, so the key that was given now makes the fetch fail, and no file is
  // left.
  EXPECT_FALSE(FetchVersionFile(d, url, Target("VerInfo.inf"), {key}, why));
  EXPECT_EQ(Left(), std::vector<std::string>{});
}

// No shared simulator: each case starts its own one with the certificate it serves.
class HttpsDownloads : public ::testing::Test {
 protected:
  platform::TempDir certs_{"updcerts"};
  platform::TempDir files_{"updfiles"};
  platform::TempDir out_{"updout"};
};

TEST_F(HttpsDownloads, TheTestCaIsTrustedAndAWrongCertificateOrHostIsNot) {
  ASSERT_TRUE(platform::WriteFileBytes(files_ / "VerInfo.inf", "[Infos]\r\nVer=3\r\n"));
  fs::create_directories(certs_ / "good");
  fs::create_directories(certs_ / "other");
  fs::create_directories(certs_ / "host");
  // Two independent test CAs, and a third certificate made for the name elsewhere.example, while
  // the server is reached at 127.0.0.1.
  const auto good = sim::MakeTestCertificates((certs_ / "good").string());
  const auto other = sim::MakeTestCertificates((certs_ / "other").string());
  const auto wrong_host = sim::MakeTestCertificates((certs_ / "host").string(), "DNS:elsewhere.example");
  // A download must succeed only when the served certificate chains to the CA passed as the extra
  // CA file and names the host that was contacted.
  struct Case {
    const char* name;
    sim::TTestCertificates served;
    std::string trusted;
    bool ok;
  } cases[] = {
      {"the test CA", good, good.CAFile, true},
      {"no extra CA", good, "", false},
      {"a certificate of another CA", other, good.CAFile, false},
      {"another host name", wrong_host, wrong_host.CAFile, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TSimOptions options;
    options.TlsCertFile = c.served.CertFile;
    options.TlsKeyFile = c.served.KeyFile;
    ProviderSimulator sim(options);
    sim.SetUpdateFilesDir(files_.path().string());
    sim.Start();
    // A prefix test: with a certificate and key the simulator serves https on loopback.
    ASSERT_EQ(sim.UpdateFilesUrl().rfind("https://127.0.0.1:", 0), 0u);
    TDownloadLimits limits;
    // An empty CA file adds no CA, so the test CA is not trusted and the "no extra CA" case fails.
    limits.CAFile = c.trusted;
    TVexDownloader d(limits);
    std::string why;
    EXPECT_EQ(FetchVersionFile(d, sim.UpdateFilesUrl() + "VerInfo.inf", (out_ / "VerInfo.inf").string(), {}, why),
              c.ok)
        << why;
    EXPECT_EQ(fs::exists(out_ / "VerInfo.inf"), c.ok);
    // A probe must reach the same verdict as the fetch.
    EXPECT_EQ(d.Probe(sim.UpdateFilesUrl() + "VerInfo.inf", std::chrono::milliseconds(3000)), c.ok);
    fs::remove(out_ / "VerInfo.inf");
  }
}

// The https server redirects the version file to a plain http server; the fetch must fail and name
// the plain address it was sent to.
TEST_F(HttpsDownloads, AVersionFileRedirectedToPlainHttpIsRefused) {
  ASSERT_TRUE(platform::WriteFileBytes(files_ / "VerInfo.inf", "[Infos]\r\nVer=3\r\n"));
  const auto certs = sim::MakeTestCertificates(certs_.path().string());
  ProviderSimulator plain;
  plain.SetUpdateFilesDir(files_.path().string());
  plain.Start();
  sim::TSimOptions options;
  options.TlsCertFile = certs.CertFile;
  options.TlsKeyFile = certs.KeyFile;
  ProviderSimulator tls(options);
  tls.SetUpdateFilesDir(files_.path().string());
  tls.SetRule("VerInfo.inf", 0, TReplyRule::Redirect(plain.UpdateFilesUrl() + "VerInfo.inf"));
  tls.Start();
  TDownloadLimits limits;
  limits.CAFile = certs.CAFile;
  TVexDownloader d(limits);
  std::string why;
  EXPECT_FALSE(FetchVersionFile(d, tls.UpdateFilesUrl() + "VerInfo.inf", (out_ / "VerInfo.inf").string(), {}, why));
  EXPECT_NE(why.find("plain http from " + plain.UpdateFilesUrl()), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(out_ / "VerInfo.inf"));
}

// Writes the package to a file and runs sha256sum on it; the first 64 characters of its output are
// the hex digest, and an empty string is returned if the command fails.
std::string Sha256OfPackage() {
  platform::TempDir dir("sha");
  platform::WriteFileBytes((dir / "p").string(), kPackage);
  const std::string cmd = "sha256sum '" + (dir / "p").string() + "' > '" + (dir / "s").string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return platform::ReadFileBytes((dir / "s").string()).value_or("").substr(0, 64);
}

}  // namespace
}  // namespace quillon::updater
