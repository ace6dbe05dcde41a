/*
 * Tests the hand-off chain. It covers the readers that turn the extension's CSV into hand-off
 * lines for both modes, the private reading of the selection file, and the writing of the hand-off
 * file. It also covers NotifyMainProgram, once with a listening window and once with a recorded
 * start. Text builds the expected file text, each line followed by CRLF. NotifyTest points
 * XDG_RUNTIME_DIR at a scratch folder and gives the user fields with '/', '%' and blanks that must
 * come back intact.
 */
#include "addin/hand_off.h"
#include "addin/selection_reader.h"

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

// The text the personal mode puts after a row's first cell.
const std::string kSep(kRowSeparator);

// The hand-off file's text of the lines.
std::string Text(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The Calc extension's CSV of a selection against the hand-off text of both
// buttons. Each case is also read in two pieces split at every byte and a
// byte at a time: a piece may end inside a quoted field, after a quote that
// may be doubled, or between the CR and the LF of a line end.
TEST(SelectionReaders, TurnTheSelectionsCsvIntoHandOffLinesReadInAnyPieces) {
  // Send makes each non-empty cell a line. Personal gives one line per row that has a filled cell:
  // the first cell, the separator, then the other cells joined with nothing between. For example,
  // ",a,b" becomes the separator followed by "ab".
  struct Case {
    const char* name;
    std::string csv;
    Lines send, personal;
  } cases[] = {
      {"A1:B2 holding 1380, empty, 1390, 1391", "1380,\r\n1390,1391\r\n", {"1380", "1390", "1391"},
       {"1380" + kSep, "1390" + kSep + "1391"}},
      {"one column", "13800000001\r\n13800000002\r\n", {"13800000001", "13800000002"},
       {"13800000001" + kSep, "13800000002" + kSep}},
      {"three columns joined after the separator", "a,b,c\r\nd,,f\r\n", {"a", "b", "c", "d", "f"},
       {"a" + kSep + "bc", "d" + kSep + "f"}},
      {"empty first cells, empty cells and empty rows", ",a,b\r\n,,\r\n\r\nc\r\n,,\r\n", {"a", "b", "c"},
       {kSep + "ab", "c" + kSep}},
      {"commas and doubled quotes inside quotes", "\"李四, \"\"小\"\"\",\"a,b\"\r\n\"\"\"\",\"\"\r\n",
       {"李四, \"小\"", "a,b", "\""}, {"李四, \"小\"" + kSep + "a,b", "\"" + kSep}},
      {"line breaks inside quotes become one blank each", "\"line\r\nbreak\",\"x\ny\",\"z\rw\"\r\n\"\r\n\r\n\",\"\n\"\r\n",
       {"line break", "x y", "z w", "  ", " "}, {"line break" + kSep + "x yz w", "  " + kSep + " "}},
      {"lines ended by LF, by CR, and the last by nothing", "1,a\n2,b\r3,c", {"1", "a", "2", "b", "3", "c"},
       {"1" + kSep + "a", "2" + kSep + "b", "3" + kSep + "c"}},
      {"text after the closing quote and a quote inside unquoted text", "\"a\"b\"c,d\"e\r\n",
       {"ab\"c", "d\"e"}, {"ab\"c" + kSep + "d\"e"}},
      {"a quote never closed takes the rest", "1,\"open,\r\nrest", {"1", "open, rest"},
       {"1" + kSep + "open, rest"}},
      {"a closing quote at the very end", "x,\"y\"", {"x", "y"}, {"x" + kSep + "y"}},
      {"a comma at the very end", "x,", {"x"}, {"x" + kSep}},
      {"tabs and blanks are kept", " a\tb ,\t\r\n", {" a\tb ", "\t"}, {" a\tb " + kSep + "\t"}},
      {"a lone CR after a quoted cell", "\"a\"\r\rb\r", {"a", "b"}, {"a" + kSep, "b" + kSep}},
      {"only empty cells", ",,\r\n\"\",\r\n\r\n", {}, {}},
      {"nothing", "", {}, {}},
  };
  // Each case checks the two named readers, then ReadSelection by mode name, then THandOffReader
  // fed in pieces.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadSelectedCells(c.csv), Text(c.send));
    EXPECT_EQ(ReadSelection(c.csv, "ExcelSend"), Text(c.send));
    EXPECT_EQ(ReadSelectedRows(c.csv), Text(c.personal));
    EXPECT_EQ(ReadSelection(c.csv, "ExcelPer"), Text(c.personal));
    for (const char* mode : {"ExcelSend", "ExcelPer"}) {
      const std::string whole = Text(std::string_view(mode) == "ExcelSend" ? c.send : c.personal);
      const auto read = [&](const std::vector<std::string_view>& pieces) {
        std::string text;
        // Collects every batch of lines the reader completes into one text.
        THandOffReader reader(mode, [&](std::string_view lines) {
          text += lines;
          return true;
        });
        for (const std::string_view piece : pieces) EXPECT_TRUE(reader.Read(piece));
        // Finish must give what is still pending, e.g. the last line of "1,a\n2,b\r3,c", which has
        // no line end.
        EXPECT_TRUE(reader.Finish());
        return text;
      };
      const std::string_view csv(c.csv);
      // Because at runs up to the size, the splits include an empty first piece and an empty last
      // piece.
      for (std::size_t at = 0; at <= csv.size(); ++at)
        ASSERT_EQ(read({csv.substr(0, at), csv.substr(at)}), whole) << mode << ", split at " << at;
      std::vector<std::string_view> bytes;
      for (std::size_t at = 0; at < csv.size(); ++at) bytes.push_back(csv.substr(at, 1));
      EXPECT_EQ(read(bytes), whole) << mode << ", a byte at a time";
    }
  }
}

// The host's reading of the file: only a file of this user's own that
// nobody else can read, read in pieces (a quoted cell across the pieces)
// into a text that grows past its first block without losing a byte.
TEST(SelectionReaders, TheSelectionsFileIsReadWholeOnlyWhenPrivate) {
  platform::TempDir dir("addin-selection");
  std::string csv;
  Lines rows;
  // Builds at least 5 MiB (5 << 20 bytes) of rows. Each row has a quoted cell holding a comma and
  // a CRLF, so the read spans many pieces.
  for (int i = 0; csv.size() < (std::size_t{5} << 20); ++i) {
    const std::string number = std::to_string(13800000000LL + i);
    csv += number + ",\"客户, " + std::to_string(i) + "\r\n您好\"\r\n";
    // The expected personal line, in which the quoted CRLF has become one blank.
    rows.push_back(number + kSep + "客户, " + std::to_string(i) + " 您好");
  }
  const fs::path file = dir / "cells.csv";
  ASSERT_TRUE(platform::WriteFileBytes(file, csv));
  // Only a private file is read; the 0644 mode set below is refused as open to other users.
  fs::permissions(file, fs::perms(0600));
  std::string error;
  const auto text = ReadSelectionFile(file, "ExcelPer", &error);
  ASSERT_TRUE(text) << error;
  // Compared with == so that a failure prints a short message rather than megabytes of text.
  EXPECT_TRUE(text->View() == Text(rows)) << "the text differs";

  const auto empty = dir / "empty.csv";
  // A single empty cell gives an empty text, and the read still succeeds.
  ASSERT_TRUE(platform::WriteFileBytes(empty, ",\r\n"));
  fs::permissions(empty, fs::perms(0600));
  const auto nothing = ReadSelectionFile(empty, "ExcelSend", &error);
  ASSERT_TRUE(nothing) << error;
  EXPECT_EQ(nothing->View(), "");

  fs::permissions(file, fs::perms(0644));
  EXPECT_FALSE(ReadSelectionFile(file, "ExcelPer", &error));
  EXPECT_THAT(error, ::testing::HasSubstr("open to other users"));
  // A file that is missing fails with its name in the error.
  EXPECT_FALSE(ReadSelectionFile(dir / "missing.csv", "ExcelPer", &error));
  EXPECT_THAT(error, ::testing::HasSubstr("missing.csv"));
}

TEST(HandOffFile, IsUtf8WithCrLfAndOnlyTheUsersToRead) {
  platform::TempDir program("addin-handoff");
  const fs::path file = program / "exceladdtmp.txt";
  // An older file that others could read, with more lines than the new one.
  ASSERT_TRUE(platform::WriteFileBytes(file, "old\r\nold\r\nold\r\n"));
  fs::permissions(file, fs::perms(0644));

  std::string error;
  // The older file is removed first, so the new one is 0600 and holds no leftover old lines.
  ASSERT_TRUE(WriteHandOffFile(program.path().string() + "/", Text({"张三" + kSep + "13800000000", "1390" + kSep}), &error))
      << error;
  EXPECT_EQ(platform::ReadFileBytes(file).value_or(""),
            "\xe5\xbc\xa0\xe4\xb8\x89\\^@^\\13800000000\r\n1390\\^@^\\\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file stays beside it after the atomic write.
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
  // The folder name has a blank, which the program path and UserDir must keep through the command
  // line.
  const std::string program_ = (root_ / "Quillon Program").string() + "/";
  TUserInfo user_;
};

TEST_F(NotifyTest, ARunningWindowGetsTheMessageAndNothingStarts) {
  // ExcelPer and an unknown mode both give 1; only ExcelSend gives 0.
  for (const auto& [mode, lparam] : {std::pair{"ExcelSend", 0}, {"ExcelPer", 1}, {"Other", 1}}) {
    SCOPED_TRACE(mode);
    auto listener = platform::TChannelListener::Listen(
        platform::ChannelSocketPath(platform::MainWindowChannelName(user_.JID)));
    ASSERT_TRUE(listener);
    int starts = 0;
    TNotifyOptions options;
    // Counts starts; any start here means the post was not taken.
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
  // Records each launch, and reads the login file's mode while the file still exists.
  options.Launch = [&](const TLaunch& launch) {
    launches.push_back(launch);
    // The second argument is kLoginFileOption followed directly by the file's path.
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
  // None of the three passwords may appear, even in the command line's encoded form.
  for (const std::string& secret : {user_.Password, user_.Module2Password, user_.Module22Password})
    EXPECT_THAT(launch.Args[0], ::testing::Not(::testing::HasSubstr(EncodeCommandField(secret))));

  // ReadCommandLine is the main program's parser, so reading the built arguments back shows that
  // every field round-trips.
  const TCommandLine read = ReadCommandLine(launch.Args);
  ASSERT_EQ(read.Error, "");
  const T3GInfo& login = read.Login;
  EXPECT_EQ(login.JIDLocal, "demo");
  EXPECT_EQ(login.AccountID, "A1");
  EXPECT_EQ(login.JID, "demo@quillon.example");
  EXPECT_EQ(login.UserDir, program_ + "Data/demo@quillon.example/");
  EXPECT_EQ(login.UserID, "U1");
  // The password comes back although the first argument lacks it, so it is read from the login
  // file.
  EXPECT_EQ(login.Password, "p/a%ss 1");
  EXPECT_EQ(login.HasModule2, "Y");
  // "Y" because Module2Account is non-empty.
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
  // Every start fails, so each start that is reached must remove its login file.
  options.Launch = [&](const TLaunch&) { return ++starts, false; };
  // No listener here, so the post fails and one start is tried.
  EXPECT_FALSE(NotifyMainProgram(user_, program_, "ExcelSend", options));
  EXPECT_EQ(starts, 1);
  user_.JID = "../other";
  // A JID with ".." is refused before the login file and before the start, so starts stays at 1.
  EXPECT_FALSE(NotifyMainProgram(user_, program_, "ExcelSend", options));
  EXPECT_EQ(starts, 1);
  // No login- file may remain anywhere under the runtime folder after either call.
  for (const auto& entry : fs::recursive_directory_iterator(runtime_.path()))
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(::testing::StartsWith("login-")));
}

}  // namespace
}  // namespace quillon::addin
