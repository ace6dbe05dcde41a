#include "addin/hand_off.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "core/config/command_line.h"
#include "platform/file_io.h"
#include "platform/local_channel.h"
#include "platform/temp_dir.h"

namespace quillon::addin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kSep(kRowSeparator);

// The hand-off file's text of the lines.
std::string Text(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST(SelectionReaders, ReadCellsAndRowsWithinTheSheetsUsedArea) {
  struct Case {
    const char* name;
    TSelection selection;
    Lines send, personal;
  } cases[] = {
      {"A1:B2 holding 1380, empty, 1390, 1391",
       {{{"1380", ""}, {"1390", "1391"}}},
       {"1380", "1390", "1391"},
       {"1380" + kSep, "1390" + kSep + "1391"}},
      {"a whole column: only to the last used row",
       {{{"13800000001"}, {"13800000002"}, {""}, {""}, {""}, {""}}, 2},
       {"13800000001", "13800000002"},
       {"13800000001" + kSep, "13800000002" + kSep}},
      // The limit is a row number compared with a row count: 20 rows from
      // sheet row 10 of a sheet used to row 5 read the first 5 of them.
      {"from row 10 of a sheet used to row 5",
       {std::vector<Lines>(20, Lines{"x"}), 5},
       Lines(5, "x"),
       Lines(5, "x" + kSep)},
      {"the columns likewise", {{{"a", "b", "c"}, {"d", "e", "f"}}, LONG_MAX, 2}, {"a", "b", "d", "e"},
       {"a" + kSep + "b", "d" + kSep + "e"}},
      {"empty first cells and empty rows",
       {{{"", "a", "b"}, {"", "", ""}, {"c"}, {}}},
       {"a", "b", "c"},
       {kSep + "ab", "c" + kSep}},
      {"line breaks, tabs and quotes",
       {{{"line\r\nbreak", "a\tb", "say \"hi\""}, {"x\ny", "z\rw", "\n"}}},
       {"line break", "a\tb", "say \"hi\"", "x y", "z w", " "},
       {"line break" + kSep + "a\tbsay \"hi\"", "x y" + kSep + "z w "}},
      {"nothing used", {{{"1380"}}, 0, 0}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadSelectedCells(c.selection), Text(c.send));
    EXPECT_EQ(ReadSelection(c.selection, "ExcelSend"), Text(c.send));
    EXPECT_EQ(ReadSelectedRows(c.selection), Text(c.personal));
    EXPECT_EQ(ReadSelection(c.selection, "ExcelPer"), Text(c.personal));
  }
}

TEST(HandOffFile, IsUtf8WithCrLfAndOnlyTheUsersToRead) {
  platform::TempDir program("addin-handoff");
  const fs::path file = program / "exceladdtmp.txt";
  // An older file that others could read, with more lines than the new one.
  ASSERT_TRUE(platform::WriteFileBytes(file, "old\r\nold\r\nold\r\n"));
  fs::permissions(file, fs::perms(0644));

  std::string error;
  ASSERT_TRUE(WriteHandOffFile(program.path().string() + "/", Text({"张三" + kSep + "13800000000", "1390" + kSep}), &error))
      << error;
  EXPECT_EQ(platform::ReadFileBytes(file).value_or(""),
            "\xe5\xbc\xa0\xe4\xb8\x89\\^@^\\13800000000\r\n1390\\^@^\\\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(program.path()), {}),
              ::testing::ElementsAre(file));
}

// The hand-off of one account, with the runtime folder (the account's
// socket, the password file) in a scratch folder.
class NotifyTest : public ::testing::Test {
 protected:
  NotifyTest() {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    user_.LoginName = "Demo User";
    user_.Password = "p/a%ss 1";
    user_.JID = "demo@quillon.example";
    user_.UserID = "U1";
    user_.AccountID = "A1";
    user_.PID = "P1";
    user_.Module2Account = "sms/acc";
    user_.Module2Password = "m2/%pw";
    user_.Module22Account = "mms";
    user_.Module22Password = "m22%2F";
  }
  ~NotifyTest() override { ::unsetenv("XDG_RUNTIME_DIR"); }

  platform::TempDir runtime_{"addin-runtime"};
  platform::TempDir root_{"addin-program"};
  const std::string program_ = (root_ / "Quillon Program").string() + "/";
  TUserInfo user_;
};

TEST_F(NotifyTest, ARunningWindowGetsTheMessageAndNothingStarts) {
  for (const auto& [mode, lparam] : {std::pair{"ExcelSend", 0}, {"ExcelPer", 1}, {"Other", 1}}) {
    SCOPED_TRACE(mode);
    auto listener = platform::TChannelListener::Listen(
        platform::ChannelSocketPath(platform::MainWindowChannelName(user_.JID)));
    ASSERT_TRUE(listener);
    int starts = 0;
    TNotifyOptions options;
    options.Launch = [&](const TLaunch&) { return ++starts, true; };
    ASSERT_TRUE(NotifyMainProgram(user_, program_, mode, options));
    auto peer = listener->Accept(2s);
    ASSERT_TRUE(peer);
    platform::TChannelFrame frame;
    ASSERT_TRUE(peer->Read(frame, 2s));
    EXPECT_EQ(frame, (platform::TChannelFrame{1424, 0, lparam, ""}));
    EXPECT_EQ(starts, 0);
  }
}

// Without a window the program starts with the add-in's command line, which
// it reads back whole: every field, "/" and "%" included, and the passwords
// from the file only this user can read.
TEST_F(NotifyTest, WithoutAWindowTheProgramStartsWithTheCommandLineItReadsBack) {
  std::vector<TLaunch> launches;
  unsigned login_file_mode = 0;
  TNotifyOptions options;
  options.Launch = [&](const TLaunch& launch) {
    launches.push_back(launch);
    const std::string file = launch.Args.at(1).substr(kLoginFileOption.size());
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) login_file_mode = st.st_mode & 0777;
    return true;
  };
  ASSERT_TRUE(NotifyMainProgram(user_, program_, "ExcelPer", options));
  ASSERT_EQ(launches.size(), 1u);
  const TLaunch& launch = launches[0];
  EXPECT_EQ(launch.Program, program_ + "quillon");
  EXPECT_EQ(launch.WorkingDir, program_);
  EXPECT_EQ(login_file_mode, 0600u);
  ASSERT_EQ(launch.Args.size(), 2u);
  for (const std::string& secret : {user_.Password, user_.Module2Password, user_.Module22Password})
    EXPECT_THAT(launch.Args[0], ::testing::Not(::testing::HasSubstr(EncodeCommandField(secret))));

  const TCommandLine read = ReadCommandLine(launch.Args);
  ASSERT_EQ(read.Error, "");
  const T3GInfo& login = read.Login;
  EXPECT_EQ(login.JIDLocal, "demo");
  EXPECT_EQ(login.AccountID, "A1");
  EXPECT_EQ(login.JID, "demo@quillon.example");
  EXPECT_EQ(login.UserDir, program_ + "Data/demo@quillon.example/");
  EXPECT_EQ(login.UserID, "U1");
  EXPECT_EQ(login.Password, "p/a%ss 1");
  EXPECT_EQ(login.HasModule2, "Y");
  EXPECT_EQ(login.Module2Account, "sms/acc");
  EXPECT_EQ(login.Module2Password, "m2/%pw");
  EXPECT_EQ(login.PID, "P1");
  EXPECT_EQ(login.LoginName, "Demo User");
  EXPECT_EQ(login.Module22Account, "mms");
  EXPECT_EQ(login.Module22Password, "m22%2F");
  EXPECT_EQ(read.HandOffMode, "ExcelPer");
}

TEST_F(NotifyTest, NoStartForAJidThatCannotNameAFolderAndNoPasswordFileLeftByAFailedStart) {
  TNotifyOptions options;
  int starts = 0;
  options.Launch = [&](const TLaunch&) { return ++starts, false; };
  EXPECT_FALSE(NotifyMainProgram(user_, program_, "ExcelSend", options));
  EXPECT_EQ(starts, 1);
  user_.JID = "../other";
  EXPECT_FALSE(NotifyMainProgram(user_, program_, "ExcelSend", options));
  EXPECT_EQ(starts, 1);
  for (const auto& entry : fs::recursive_directory_iterator(runtime_.path()))
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(::testing::StartsWith("login-")));
}

}  // namespace
}  // namespace quillon::addin
