/*
 * Tests the server-config loader end to end, along with the program_info helpers. The loader tests
 * cover the default URL shapes, reading a compressed GBK file, fallbacks for bad numbers, and
 * resets to defaults when the file is missing, uncompressed, oversized or a folder. Each test
 * writes into its own ScratchDir and passes the path to LoadServerConfigFile directly, so
 * ProgramDir plays no part. The program_info tests check the version file's precedence, the
 * install location, and the short host name.
 */
#include "core/config/server_config.h"

#include <gtest/gtest.h>

#include "core/config/paths.h"
#include "core/config/program_info.h"
#include "kzcommon/ini.h"
#include "kzcommon/stream.h"
#include "platform/encoding.h"
#include "test_support.h"

namespace quillon {
namespace {

using testing::ScratchDir;
using testing::WriteFile;

// Settings whose file keys all hold something other than their default.
TServerSettings Scribbled() {
  // The chained assignment sets five string keys to "stale" and both marks to 99. AccessCode is
  // set too, though no table row reads it, to prove that it survives a load.
  TServerSettings s;
  s.SMSWS = s.Server = s.CharLimit = s.VDS_MD5_Seed = s.MMSSect = "stale";
  s.MarkMin = s.MarkMax = 99;
  s.AccessCode = "42";
  return s;
}

// Checks only the scribbled keys. The defaults "58", "", 2 and -1 are hard-coded here, so changing
// them in TServerSettings means updating this helper.
void ExpectFileKeysAtDefaults(const TServerSettings& s) {
  const TServerSettings d;
  EXPECT_EQ(s.Server, d.Server);
  EXPECT_EQ(s.SMSWS, d.SMSWS);
  EXPECT_EQ(s.CharLimit, "58");
  EXPECT_EQ(s.VDS_MD5_Seed, d.VDS_MD5_Seed);
  EXPECT_EQ(s.MMSSect, "");
  EXPECT_EQ(s.MarkMin, 2);
  EXPECT_EQ(s.MarkMax, -1);
  EXPECT_EQ(s.AccessCode, "42");  // not carried by the file: left alone
}

TEST(ServerConfig, DefaultsKeepThePortsPathsAndFormats) {
  const TServerSettings d;
  // Pins fragments of the defaults, not whole strings: the hosts may change, but the ports, paths
  // and query layout must stay.
  EXPECT_NE(d.Server.find(":8000"), std::string::npos);
  EXPECT_NE(d.VDS3rdURL.find(":8001/Service_VDS3rd.asmx"), std::string::npos);
  EXPECT_NE(d.SMSWS.find(":8012/SMSWS.asmx"), std::string::npos);
  EXPECT_NE(d.WebHistory.find(":8012/smsws/NewSearch.aspx?pid=%s&accesscode=%s&msgid=%s&state=%s"),
            std::string::npos);
  EXPECT_NE(d.VDS_GetPasswordURL.find("/helper/index.html"), std::string::npos);
  EXPECT_NE(d.UserRegister.find("/register.php"), std::string::npos);
  // Counts "%s" occurrences that do not overlap, restarting two characters past each match;
  // "a%sb%s" gives 2.
  auto count = [](const std::string& s) {
    size_t n = 0;
    for (size_t p = s.find("%s"); p != std::string::npos; p = s.find("%s", p + 2)) ++n;
    return n;
  };
  EXPECT_EQ(count(d.QuillonAccount), 1u);
  // Only the seed's length is pinned, not its content.
  EXPECT_EQ(d.VDS_MD5_Seed.size(), 17u);
  EXPECT_EQ(d.SOAP_Port, "IVestaZUrPort");
  EXPECT_EQ(d.SOAP_ServiceName, "IVestaIDsservice");
  EXPECT_EQ(d.SOAP_Location, "/PVestaZUr.dll/wsdl/IVestaZUr");
  EXPECT_EQ(d.MMSSectName, "1");
  EXPECT_EQ(d.WAPSectName, "1");
}

TEST(ServerConfig, ReadsTheCompressedFileWithDefaultsForMissingKeys) {
  ScratchDir dir;
  // The section header is written in lower case yet its keys are still read, so section lookup
  // ignores case. The ';' in WebHistory shows that inline comments are not stripped, and the
  // Chinese text checks the round trip through GBK.
  std::string ini =
      "[vestazurws]\r\n"
      "SMSWS=http://sms.example:8012/SMSWS.asmx\r\n"
      "WebHistory=http://h/x?pid=%s&a=%s;b=%s&c=%s\r\n"
      "3GAssistantPage=http://assist\r\n"
      "QuillonAccount=http://portal/名称?%s\r\n"
      "[SMS]\r\nCharLimit=70\r\n"
      "[MMSSect]\r\nSect=9\r\n";
  // The loader expects GBK text that is then compressed, so the UTF-8 source is converted first;
  // ASSERT stops the test if the conversion fails.
  auto gbk = platform::Utf8ToGbk(ini);
  ASSERT_TRUE(gbk);
  WriteFile(dir / "IMServerCfg.db", kz::Compress(*gbk));
  TServerSettings s = Scribbled();
  ServerConfigResult r = LoadServerConfigFile(dir / "IMServerCfg.db", s);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(s.SMSWS, "http://sms.example:8012/SMSWS.asmx");
  EXPECT_EQ(s.WebHistory, "http://h/x?pid=%s&a=%s;b=%s&c=%s");
  EXPECT_EQ(s.ThreeGAssistantPage, "http://assist");
  EXPECT_EQ(s.QuillonAccount, "http://portal/名称?%s");
  EXPECT_EQ(s.CharLimit, "70");
  EXPECT_EQ(s.MMSSect, "9");
  // Keys absent from the file take their defaults: MMSSectName becomes "1", and Server loses the
  // "stale" that Scribbled gave it.
  EXPECT_EQ(s.MMSSectName, "1");
  EXPECT_EQ(s.Server, TServerSettings().Server);
  // The [SMS] section has no marks, so the 99s from Scribbled return to 2 and -1.
  EXPECT_EQ(s.MarkMin, 2);
  EXPECT_EQ(s.MarkMax, -1);
}

TEST(ServerConfig, UpdateKeysComeFromTheirSectionWithDefaultsForBadNumbers) {
  ScratchDir dir;
  WriteFile(dir / "IMServerCfg.db",
            kz::Compress("[Update]\r\nUpdateCAFile=/etc/quillon/update-ca.pem\r\n"
                         "UpdatePublicKeys=MCowBQYDK2VwAyEAkey1,MCowBQYDK2VwAyEAkey2\r\n"
                         "UpdateConnectTimeout=5\r\nUpdateLowSpeedTime=0\r\nUpdateLowSpeedLimit=x\r\n"
                         "UpdateCloseTimeout=9\r\nUpdateExcelHosts=calc.bin\r\n"
                         "UpdateWebSite=https://quillon.example/news\r\n"));
  TServerSettings s;
  // Preset to 7 so the check below shows that a file value of 0 yields the default 60, not 0 and
  // not the earlier 7.
  s.UpdateLowSpeedTime = 7;
  ASSERT_TRUE(LoadServerConfigFile(dir / "IMServerCfg.db", s).ok());
  EXPECT_EQ(s.UpdateCAFile, "/etc/quillon/update-ca.pem");
  EXPECT_EQ(s.UpdatePublicKeys, "MCowBQYDK2VwAyEAkey1,MCowBQYDK2VwAyEAkey2");
  EXPECT_EQ(s.UpdateConnectTimeout, 5);
  EXPECT_EQ(s.UpdateLowSpeedTime, 60);  // 0 would mean no abort at all
  // "x" does not parse, so it gets the default, which is 1.
  EXPECT_EQ(s.UpdateLowSpeedLimit, 1);
  EXPECT_EQ(s.UpdateCloseTimeout, 9);
  EXPECT_EQ(s.UpdateExcelHosts, "calc.bin");
  EXPECT_EQ(s.UpdateWebSite, "https://quillon.example/news");

  // A file without the section leaves every key at its default.
  WriteFile(dir / "IMServerCfg.db", kz::Compress("[SMS]\r\nCharLimit=70\r\n"));
  // This second file has no [Update] section, so the stale strings and the preset timeout all
  // return to their defaults (30, 20 and so on).
  s = TServerSettings();
  s.UpdateCAFile = "stale";
  s.UpdateWebSite = "stale";
  // 1 is a valid value, equal to the minimum; it is set only to show that an absent key still
  // resets it.
  s.UpdateConnectTimeout = 1;
  ASSERT_TRUE(LoadServerConfigFile(dir / "IMServerCfg.db", s).ok());
  EXPECT_EQ(s.UpdateCAFile, "");
  EXPECT_EQ(s.UpdatePublicKeys, "");
  EXPECT_EQ(s.UpdateConnectTimeout, 30);
  EXPECT_EQ(s.UpdateCloseTimeout, 20);
  EXPECT_EQ(s.UpdateExcelHosts, "soffice.bin,quillon-addin");
  EXPECT_EQ(s.UpdateWebSite, TServerSettings().UpdateWebSite);
}

TEST(ServerConfig, MarkLimitsFallBackOnBadText) {
  struct Case {
    const char* lines;
    int min, max;
  } cases[] = {
      {"MarkMin=abc\r\nMarkMax=\r\n", 2, -1},
      {"MarkMin=0\r\nMarkMax=8\r\n", 0, 8},
      {"MarkMin=-4\r\nMarkMax=x1\r\n", -4, -1},
      {"MarkMin=3.5\r\nMarkMax=99999999999\r\n", 2, -1},
      {"", 2, -1},
  };
  for (const auto& c : cases) {
    TServerSettings s;
    // Calls ApplyServerConfigText directly with plain text, so no compression or encoding step is
    // involved.
    ApplyServerConfigText(std::string("[SMS]\r\n") + c.lines, s);
    EXPECT_EQ(s.MarkMin, c.min) << c.lines;
    EXPECT_EQ(s.MarkMax, c.max) << c.lines;
  }
}

TEST(ServerConfig, MissingOrDamagedFileGivesAMessageAndDefaults) {
  ScratchDir dir;
  TServerSettings s = Scribbled();
  // The scratch folder starts empty, so this is the missing-file case, and its message must
  // contain the path.
  ServerConfigResult r = LoadServerConfigFile(dir / "IMServerCfg.db", s);
  EXPECT_EQ(r.status, ServerConfigResult::Status::kUnreadable);
  EXPECT_NE(r.message.find(dir / "IMServerCfg.db"), std::string::npos) << r.message;
  ExpectFileKeysAtDefaults(s);

  // Written raw, so inflating it fails and the status is kCorrupt, even though the text is valid
  // INI.
  WriteFile(dir / "IMServerCfg.db", "[SMS]\r\nCharLimit=70\r\n");  // not compressed
  s = Scribbled();
  r = LoadServerConfigFile(dir / "IMServerCfg.db", s);
  EXPECT_EQ(r.status, ServerConfigResult::Status::kCorrupt);
  EXPECT_FALSE(r.message.empty());
  ExpectFileKeysAtDefaults(s);

  // A few KB that unpack past the bound; the keys it opens with are not used.
  WriteFile(dir / "IMServerCfg.db",
            kz::Compress("[SMS]\r\nCharLimit=70\r\n" + std::string(kz::kMaxCompressedIniText, '\n')));
  s = Scribbled();
  r = LoadServerConfigFile(dir / "IMServerCfg.db", s);
  EXPECT_EQ(r.status, ServerConfigResult::Status::kCorrupt);
  EXPECT_NE(r.message.find("解压后超过"), std::string::npos) << r.message;
  ExpectFileKeysAtDefaults(s);

  std::filesystem::remove(dir / "IMServerCfg.db");
  // A folder where the file should be cannot be read as a file, which also gives kUnreadable.
  std::filesystem::create_directory(dir / "IMServerCfg.db");
  s = Scribbled();
  r = LoadServerConfigFile(dir / "IMServerCfg.db", s);
  EXPECT_EQ(r.status, ServerConfigResult::Status::kUnreadable);
  ExpectFileKeysAtDefaults(s);
}

TEST(ProgramInfo, VersionTextPrefersTheVersionFile) {
  struct Case {
    const char* file;  // nullptr: no file
    std::string want;
  } cases[] = {
      {"[VersionInfo]\r\nVersion=2.1.0.5\r\n", "2.1.0.5"},
      {"[versioninfo]\r\nversion=  3.0 ; beta \r\n", "3.0 ; beta"},
      {"[VersionInfo]\r\nOther=1\r\n", ExecutableVersionText()},
      {"[VersionInfo]\r\nVersion=\r\n", ExecutableVersionText()},
      {nullptr, ExecutableVersionText()},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    if (c.file) WriteFile(dir / "SM_Version.tag", c.file);
    EXPECT_EQ(GetVersionText(dir.str()), c.want) << (c.file ? c.file : "(none)");
  }
  const std::string built = ExecutableVersionText();
  // The version in use must have four parts separated by dots.
  EXPECT_EQ(std::count(built.begin(), built.end(), '.'), 3) << built;
}

TEST(ProgramInfo, InstallLocationComesFromTheInstallFile) {
  ScratchDir dir;
  EXPECT_EQ(ReadInstallLocation(dir.str()), "");
  // The trailing space is trimmed before one slash is added.
  WriteFile(dir / "Install.ini", "[Corvel_is1]\r\nInstallLocation=/opt/corvel \r\n");
  EXPECT_EQ(ReadInstallLocation(dir.str()), "/opt/corvel/");
  WriteFile(dir / "Install.ini", "[Corvel_is1]\r\nInstallLocation=\r\n");
  EXPECT_EQ(ReadInstallLocation(dir.str()), "");
}

TEST(ProgramInfo, ComputerNameIsTheShortHostName) {
  std::string name = GetComputerNameText();
  EXPECT_FALSE(name.empty());
  // Needs a host name to be set; the short name never contains a dot.
  EXPECT_EQ(name.find('.'), std::string::npos);
}

}  // namespace
}  // namespace quillon
