/*
 * Tests the field escaping in both directions and ReadCommandLine on hand-off files made by
 * WriteLoginFile. Each test points XDG_RUNTIME_DIR at a fresh temporary folder, and the tests
 * expect the runtime folder to be a "quillon" folder inside it. The cases cover field counts and
 * slots, the fallback to the login dialog for every unusable hand-off, and a round trip from
 * BuildAddInCommandLine to ReadCommandLine.
 */
#include "core/config/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/private_file.h"
#include "platform/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

TEST(CommandField, EncodesPercentSlashAndControlsAndDecodesEveryEscape) {
  struct Case {
    std::string value, encoded;
  } cases[] = {
      {"", ""},
      {"user@example.com", "user@example.com"},
      {"/opt/quillon/Data/u1@x/", "%2Fopt%2Fquillon%2FData%2Fu1@x%2F"},
      {"50%/a", "50%25%2Fa"},
      {"line\nbreak\x7f", "line%0Abreak%7F"},
      {"密码 a b", "密码 a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeCommandField(c.value), c.encoded);
    EXPECT_EQ(DecodeCommandField(c.encoded), c.value);
  }
  // Escapes the writer does not make are read too; a lone "%" is kept.
  EXPECT_EQ(DecodeCommandField("%2f%41%"), "/A%");
  // "%zz" has no hex digits and "%4" at the end is one digit short, so both are copied as they
  // are.
  EXPECT_EQ(DecodeCommandField("100%zz%4"), "100%zz%4");
}

// A command line as the add-in writes it, and its hand-off file.
class ReadCommandLineTest : public ::testing::Test {
 protected:
  // The last argument 1 overwrites any existing value, so hand-off files of each test land in that
  // test's own temporary folder.
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1); }

  // The default passwords hold '/', '%' and a space, to show that they survive the file unchanged.
  std::string LoginFile(const TLoginSecrets& secrets = {"pw/1%", "m2/pw", "m22 pw"}) {
    std::string error;
    auto path = WriteLoginFile(secrets, &error);
    EXPECT_TRUE(path.has_value()) << error;
    return path.value_or("");
  }
  // Joins the first count values with '/'. Value 3 is already escaped and decodes to
  // "/home/q/Data/u1@x/". Index 13, "ExcelPer", is the mode, and index 14 is a surplus field.
  static std::string Fields(int count) {
    std::vector<std::string> values = {"u1",  "A1", "u1@x", "%2Fhome%2Fq%2FData%2Fu1@x%2F", "U9", "", "Y",
                                       "m2",  "",   "P1",   "demo",     "m22",   "",        "ExcelPer",
                                       "extra"};
    std::string line;
    for (int i = 0; i < count; ++i) line += (i ? "/" : "") + values[static_cast<size_t>(i)];
    return line;
  }

  platform::TempDir runtime_;
};

TEST_F(ReadCommandLineTest, FieldCountsAndEmptyFields) {
  struct Case {
    const char* what;
    std::string first;
    std::string jid, user_dir, login_name, module22, mode;
  } cases[] = {
      {"13 fields", Fields(13), "u1@x", "/home/q/Data/u1@x/", "demo", "m22", ""},
      {"14 fields", Fields(14), "u1@x", "/home/q/Data/u1@x/", "demo", "m22", "ExcelPer"},
      {"15 fields: the rest is ignored", Fields(15), "u1@x", "/home/q/Data/u1@x/", "demo", "m22", "ExcelPer"},
      {"3 fields", Fields(3), "u1@x", "", "", "", ""},
      {"empty fields", "//u1@x///////////ExcelSend", "u1@x", "", "", "", "ExcelSend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new file, because a successful read deletes it.
    const std::string file = LoginFile();
    // The unrelated "--other" argument is skipped; the option is found at any position after the
    // field line.
    const TCommandLine read = ReadCommandLine({c.first, "--other", std::string(kLoginFileOption) + file});
    EXPECT_EQ(read.Error, "");
    const T3GInfo& l = read.Login;
    EXPECT_EQ(l.NoCommandLine, 0);
    EXPECT_EQ(l.JID, c.jid);
    EXPECT_EQ(l.UserDir, c.user_dir);
    EXPECT_EQ(l.LoginName, c.login_name);
    EXPECT_EQ(l.Module22Account, c.module22);
    EXPECT_EQ(read.HandOffMode, c.mode);
    // The passwords come from the file, whatever the argument holds.
    EXPECT_EQ(l.Password, "pw/1%");
    EXPECT_EQ(l.Module2Password, "m2/pw");
    EXPECT_EQ(l.Module22Password, "m22 pw");
    EXPECT_EQ(l.SMSService + l.MMSService + l.WapPushService, 3);
    EXPECT_FALSE(fs::exists(file)) << "the hand-off file outlives the start";
  }
}

TEST_F(ReadCommandLineTest, FieldsLandInTheirSlots) {
  const TCommandLine read = ReadCommandLine({Fields(14), std::string(kLoginFileOption) + LoginFile()});
  const T3GInfo& l = read.Login;
  EXPECT_EQ(l.JIDLocal, "u1");
  EXPECT_EQ(l.AccountID, "A1");
  EXPECT_EQ(l.UserID, "U9");
  EXPECT_EQ(l.HasModule2, "Y");
  EXPECT_EQ(l.Module2Account, "m2");
  EXPECT_EQ(l.PID, "P1");
  // UserName is none of the 13 slots, so a command line never sets it.
  EXPECT_EQ(l.UserName, "");
}

TEST_F(ReadCommandLineTest, NoArgumentMeansTheLoginDialog) {
  const TCommandLine read = ReadCommandLine({});
  EXPECT_EQ(read.Login.NoCommandLine, 1);
  EXPECT_EQ(read.Login.JID, "");
  // Services stay at 0 because only a login read from the command line enables them.
  EXPECT_EQ(read.Login.SMSService, 0);
  EXPECT_EQ(read.HandOffMode, "");
  EXPECT_EQ(read.Error, "");
}

// A command line whose login cannot be used falls back to the login dialog
// with a message, and takes nothing from the arguments.
TEST_F(ReadCommandLineTest, UnusableLoginFallsBackToTheDialog) {
  const fs::path runtime = runtime_.path() / "quillon";
  const std::string open_file = LoginFile();
  // Adding read permission for others makes the file no longer private, so the read must refuse
  // it.
  fs::permissions(open_file, fs::perms::others_read, fs::perm_options::add);
  platform::TempDir other;
  // Private and named with the prefix, but outside the runtime folder, so IsHandOffPath refuses
  // it.
  const std::string elsewhere = (other / "login-private").string();
  std::ofstream(elsewhere) << "Password=x\n";
  fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
  // In the runtime folder, but its name lacks the "login-" prefix.
  const std::string not_named_so = (runtime / "notes").string();
  std::ofstream(not_named_so) << "Password=x\n";
  fs::permissions(not_named_so, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(runtime / "login-dir");

  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"no hand-off file named", {Fields(14)}},
      {"hand-off file named empty", {Fields(14), std::string(kLoginFileOption)}},
      {"hand-off file missing", {Fields(14), std::string(kLoginFileOption) + (runtime / "login-gone").string()}},
      {"hand-off file readable by others", {Fields(14), std::string(kLoginFileOption) + open_file}},
      {"hand-off file is a folder", {Fields(14), std::string(kLoginFileOption) + (runtime / "login-dir").string()}},
      {"a private file elsewhere", {Fields(14), std::string(kLoginFileOption) + elsewhere}},
      {"a file of the runtime folder not made for it", {Fields(14), std::string(kLoginFileOption) + not_named_so}},
      {"JID that is no folder name", {"u1/A1/..%2F..%2Fetc", std::string(kLoginFileOption) + LoginFile()}},
      {"JID empty", {"", std::string(kLoginFileOption) + LoginFile()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TCommandLine read = ReadCommandLine(c.args);
    EXPECT_EQ(read.Login.NoCommandLine, 1);
    EXPECT_EQ(read.Login.JID, "");
    EXPECT_EQ(read.Login.Password, "");
    EXPECT_EQ(read.HandOffMode, "");
    // Every refusal message contains this phrase, whichever reason applied.
    EXPECT_THAT(read.Error, ::testing::HasSubstr("请登录"));
  }
  // Files that may not be ours, or not made for this, are left alone.
  for (const std::string& file : {open_file, elsewhere, not_named_so}) EXPECT_TRUE(fs::exists(file)) << file;
}

// What the add-in writes is what the program reads, whatever the values hold.
TEST_F(ReadCommandLineTest, WriterAndReaderAgree) {
  // The values contain '/', '%', and in JID a literal "%2F". Encoding turns that into "%252F", so
  // decoding gives back the original text rather than a slash.
  T3GInfo login;
  login.JIDLocal = "u/1";
  login.AccountID = "A%1";
  login.JID = "u%2F1@x";
  login.UserDir = "/srv/q/Data/u1/";
  login.UserID = "U 9";
  login.Password = "p/w";
  login.HasModule2 = "Y";
  login.Module2Account = "m2/a";
  login.PID = "P1";
  login.LoginName = "de/mo";
  login.Module22Account = "m22";
  const std::string argument = BuildAddInCommandLine(login, "ExcelSend");
  // The password must be absent from the argument, both raw and escaped.
  EXPECT_THAT(argument, ::testing::Not(::testing::HasSubstr("p/w")));
  EXPECT_THAT(argument, ::testing::Not(::testing::HasSubstr("p%2Fw")));
  // Slashes inside the values are escaped, so the argument still holds exactly one separator
  // between each of the 14 fields.
  EXPECT_EQ(std::count(argument.begin(), argument.end(), '/'), kCommandLineFieldCount - 1);

  // A newline in a password survives as %0A in the file, and an empty password reads back as
  // empty.
  const std::string file = LoginFile({"p/w", "m2\npw", ""});
  const TCommandLine read = ReadCommandLine({argument, std::string(kLoginFileOption) + file});
  ASSERT_EQ(read.Error, "");
  for (auto slot : {&T3GInfo::JIDLocal, &T3GInfo::AccountID, &T3GInfo::JID, &T3GInfo::UserDir, &T3GInfo::UserID,
                    &T3GInfo::HasModule2, &T3GInfo::Module2Account, &T3GInfo::PID, &T3GInfo::LoginName,
                    &T3GInfo::Module22Account}) {
    EXPECT_EQ(read.Login.*slot, login.*slot);
  }
  EXPECT_EQ(read.Login.Password, "p/w");
  EXPECT_EQ(read.Login.Module2Password, "m2\npw");
  EXPECT_EQ(read.Login.Module22Password, "");
  EXPECT_EQ(read.HandOffMode, "ExcelSend");
}

}  // namespace
}  // namespace quillon
