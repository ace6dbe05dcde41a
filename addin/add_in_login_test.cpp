/*
 * Tests the login helpers against scratch program folders. It covers the service address read from
 * the compressed configuration, and the shared history's appending and first creation. It also
 * checks that Authenticate writes none of the reply to the log. The history fixture seeds three
 * names with a saved password each, so every case can check that saving a login leaves those
 * passwords intact.
 */
#include "addin/add_in_login.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/config/paths.h"
#include "core/db/user_files.h"
#include "kzcommon/stream.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "tools/provider_sim/simulator.h"

namespace quillon::addin {
namespace {

namespace fs = std::filesystem;

// Lists only the top level, which is enough to see any file a read leaves beside the
// configuration.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The address is read from the compressed configuration without leaving a
// decompressed copy in the program folder.
TEST(LoadServiceURL, ReadsTheCompressedConfigurationOrKeepsTheDefault) {
  // The value a fresh TServerSettings holds, expected whenever the file yields no address.
  const std::string kDefault = TServerSettings{}.VDS3rdURL;
  struct Case {
    const char* name;
    std::string file;  // the bytes of IMServerCfg.db
    std::string expected;
  } cases[] = {
      {"the key present",
       kz::Compress("[VestaZURWs]\r\nVDS3rdURL=https://id.example:8443/Service_VDS3rd.asmx\r\n"),
       "https://id.example:8443/Service_VDS3rd.asmx"},
      {"the section without the key", kz::Compress("[VestaZURWs]\r\nOther=1\r\n[SMS]\r\nCharLimit=70\r\n"), kDefault},
      {"a damaged file", "\x78\x9c not a zlib stream at all", kDefault},
      {"a compressed stream cut short", kz::Compress("[VestaZURWs]\r\nVDS3rdURL=https://id.example/x\r\n").substr(0, 12),
       kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case, so no case sees another's files.
    platform::TempDir program("addin-cfg");
    ASSERT_TRUE(platform::WriteFileBytes(program / "IMServerCfg.db", c.file));
    EXPECT_EQ(LoadServiceURL(program.path().string() + "/"), c.expected);
    // ElementsAre fails on any extra entry, whether the case decodes or fails.
    EXPECT_THAT(FolderEntries(program.path()), ::testing::ElementsAre("IMServerCfg.db"));
  }
}

// The login history the add-in shares with the main program: the names and
// the last login change, the main program's remembered passwords stay.
class AddInHistoryTest : public ::testing::Test {
 protected:
  // Members initialize in declaration order, so kSaved and program_ exist before path_ is built
  // and before the body uses them.
  AddInHistoryTest() : path_(HistoryPath(program_.path().string() + "/")) {
    const std::string key = MakeCipherKey(TServerSettings{});
    // Seeds last login Alice and three names, one of them non-ASCII, before any case runs.
    EXPECT_TRUE(WriteHistory(path_, "Alice", {"Alice", "bob", "张三"}));
    // Ciphered with the key of default settings; Saved deciphers with the same key.
    for (const auto& [name, password] : kSaved) EXPECT_TRUE(SaveLoginPassword(path_, name, password, key));
  }

  std::string Saved(const std::string& name) const {
    return DecipherText(ReadSavedPassword(path_, name), MakeCipherKey(TServerSettings{}));
  }

  const std::vector<std::pair<std::string, std::string>> kSaved = {{"Alice", "a/1%"}, {"bob", "b-2"}, {"张三", "密码3"}};
  platform::TempDir program_{"addin-history"};
  std::string path_;
};

TEST_F(AddInHistoryTest, SavingAppendsNewNamesOnlyAndKeepsSavedPasswords) {
  // Only carol is new. BOB and alice match listed names by ASCII case and the Chinese name matches
  // byte for byte, so those cases keep the three names.
  struct Case {
    const char* login;
    std::vector<std::string> names;
  } cases[] = {
      {"carol", {"Alice", "bob", "张三", "carol"}},
      {"BOB", {"Alice", "bob", "张三"}},
      {"alice", {"Alice", "bob", "张三"}},
      {"张三", {"Alice", "bob", "张三"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    const TLoginHistory before = LoadHistory(path_);
    ASSERT_TRUE(SaveHistory(path_, before.Names, c.login));
    const TLoginHistory after = LoadHistory(path_);
    // LastLogin keeps the login as typed, e.g. BOB, even though the list keeps bob.
    EXPECT_EQ(after.LastLogin, c.login);
    EXPECT_EQ(after.Names, c.names);
    for (const auto& [name, password] : kSaved) EXPECT_EQ(Saved(name), password) << name;
    // Restores the seeded history so each case starts from the same three names.
    ASSERT_TRUE(WriteHistory(path_, "Alice", {"Alice", "bob", "张三"}));
  }
}

TEST(AddInHistory, AFirstLoginCreatesTheFileWithItsFolder) {
  platform::TempDir program("addin-history");
  const std::string path = HistoryPath(program.path().string() + "/");
  EXPECT_EQ(path, (program / "Data/SMSOrel.ini").string());
  // Loading a history that is missing creates the file together with its Data folder.
  const TLoginHistory empty = LoadHistory(path);
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(empty.LastLogin, "");
  // The name list is empty, so demo becomes its only entry.
  ASSERT_TRUE(SaveHistory(path, empty.Names, "demo"));
  const TLoginHistory after = LoadHistory(path);
  EXPECT_EQ(after.LastLogin, "demo");
  EXPECT_EQ(after.Names, std::vector<std::string>{"demo"});
}

// The reply carries the account's module passwords: the main program traces
// it while "yb.db" lies in the program folder, the add-in never does.
TEST(AddInAuthenticate, NeverTracesTheReply) {
  sim::ProviderSimulator sim;
  sim.Start();
  // The log and the marker both sit in ProgramDir(), the folder whose yb.db decides whether a
  // login traces.
  const fs::path log = ProgramDir() + "Error.Log";
  const fs::path marker = ProgramDir() + "yb.db";
  ASSERT_TRUE(platform::WriteFileBytes(marker, ""));
  // Clears any earlier log, so a log that exists afterwards shows that the main login traced.
  fs::remove(log);

  // The static CheckLogin is the main program's path. It must trace here, or the checks below
  // would prove nothing.
  ASSERT_TRUE(TSMSWebAuth::CheckLogin(sim.Settings(), "demo", "demo123").Success);
  ASSERT_TRUE(fs::exists(log)) << "the main program's login traces while yb.db exists";
  fs::remove(log);

  // The log may exist, but it must hold neither the reply's label nor the account's JID.
  const TAddInAuth auth = Authenticate(sim.Settings(), "demo", "demo123");
  EXPECT_TRUE(auth.Ok) << auth.Message;
  std::string text;
  platform::ReadWholeFile(log, text);
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("用户登录-返回")));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("demo@quillon.example")));
  fs::remove(marker);
}

}  // namespace
}  // namespace quillon::addin
