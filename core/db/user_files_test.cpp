/*
 * Exercises the per-user file routines: the login history with its enciphered saved passwords, the
 * per-user Config.ini and status-name file, the generic INI writers, and the send-list and
 * task-list files. UserFilesTest gives each test a fresh TempDir, roots a TUserFiles at Data/u1/
 * under it, and points History() at Data/SMSOrel.ini. Several tests first write a file by hand to
 * see how the readers cope with lines they did not write. Others copy a file's bytes before a
 * write that must be refused and compare them afterwards, so a refusal is checked to leave the
 * file exactly as it was. One test clears the umask to check that files and folders still come out
 * owner-only.
 */
#include "core/db/user_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>

#include "core/config/fast_ini_file.h"
#include "core/config/status_names.h"
#include "core/db/table_list.h"
#include "db_test_util.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using quillon::testing::ReadAll;
using quillon::testing::TempDir;
using quillon::testing::WriteAll;

// Each byte value from 0 to 255 once, in order, so NUL, CR, LF and high bytes are all present as a
// plaintext or password.
std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

TEST(CipherTest, KeyRoundsHalfToEvenAndWraps) {
  // 'A' * 0.5 = 32.5 -> 32, 'C' * 0.5 = 33.5 -> 34; 200 * 2 = 400 -> 144.
  EXPECT_EQ(MakeCipherKey("AC", 0.5), std::string({32, 34}));
  EXPECT_EQ(MakeCipherKey("\xc8", 2.0), std::string(1, static_cast<char>(144)));
  // Default settings give an eight-byte key; its bytes are not checked, only that enciphering with
  // it round-trips below.
  EXPECT_EQ(MakeCipherKey(TServerSettings{}).size(), 8u);

  // Byte i moves by key byte (i + 1) mod length.
  const std::string key = {1, 2, 3};
  // Traced with key {1,2,3}: byte 0 takes key[1]=2 giving 12, byte 1 takes key[2]=3 giving 13,
  // byte 2 takes key[0]=1 giving 11, byte 3 takes key[1]=2 giving 12.
  EXPECT_EQ(EncipherText(std::string({10, 10, 10, 10}), key), std::string({12, 13, 11, 12}));
  // 0xFF plus key[1 mod 2]=1 wraps to 0, so the shift is addition modulo 256.
  EXPECT_EQ(EncipherText(std::string(1, '\xff'), std::string({0, 1})), std::string(1, '\0'));
  const std::string all = AllBytes();
  std::string real_key = MakeCipherKey(TServerSettings{});
  // Every byte value must come back after enciphering and deciphering with the real key.
  EXPECT_EQ(DecipherText(EncipherText(all, real_key), real_key), all);
  // With an empty key the text passes through unchanged.
  EXPECT_EQ(EncipherText("abc", ""), "abc");
}

// dir_ is declared before files_, so the temp directory exists before files_ is built from its
// path.
class UserFilesTest : public ::testing::Test {
 protected:
  // The history file sits at the temp root under Data/, outside the user folder Data/u1/.
  std::string History() const { return dir_.dir() + "Data/SMSOrel.ini"; }
  TempDir dir_;
  TUserFiles files_{dir_.dir() + "Data/u1/"};
};

TEST_F(UserFilesTest, HistoryListsLoginsInOrderAndKeepsEveryPassword) {
  // Reading a history that does not exist yet gives an empty result, but it also creates the file,
  // which the stat below needs.
  TLoginHistory fresh = ReadHistory(History());
  EXPECT_EQ(fresh.LastLogin, "");
  EXPECT_THAT(fresh.Names, IsEmpty());
  struct stat st {};
  ASSERT_EQ(::stat(History().c_str(), &st), 0);
  // The created file must be owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string key = MakeCipherKey(TServerSettings{});
  // Each login is a WriteHistory with the last login and the full name list, then a
  // SaveLoginPassword into the same file. The second login's writes must not lose the first
  // password.
  ASSERT_TRUE(WriteHistory(History(), "alice", {"alice"}));
  ASSERT_TRUE(SaveLoginPassword(History(), "alice", "pw-alice", key));
  ASSERT_TRUE(WriteHistory(History(), "13800138000", {"alice", "13800138000"}));
  ASSERT_TRUE(SaveLoginPassword(History(), "13800138000", "pw-bob", key));

  TLoginHistory h = ReadHistory(History());
  EXPECT_EQ(h.LastLogin, "13800138000");
  EXPECT_THAT(h.Names, ElementsAre("alice", "13800138000"));
  // Saving bob's password (and rewriting the list) left alice's alone.
  EXPECT_EQ(DecipherText(ReadSavedPassword(History(), "alice"), key), "pw-alice");
  EXPECT_EQ(DecipherText(ReadSavedPassword(History(), "13800138000"), key), "pw-bob");

  // Deleting one password keeps the other one and keeps the owner-only mode.
  ASSERT_TRUE(DeleteSavedPassword(History(), "alice"));
  EXPECT_EQ(ReadSavedPassword(History(), "alice"), "");
  EXPECT_EQ(DecipherText(ReadSavedPassword(History(), "13800138000"), key), "pw-bob");
  EXPECT_EQ(::stat(History().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An empty list stores the last login as the only name.
  ASSERT_TRUE(WriteHistory(History(), "carol", {}));
  // The empty list given to WriteHistory becomes a list that holds only the last login.
  h = ReadHistory(History());
  EXPECT_THAT(h.Names, ElementsAre("carol"));
  // Count is stored as text: one name gives "1".
  EXPECT_EQ(ReadIniString(History(), "SMSLogin", "Count"), "1");
}

// Each case seeds an SMSLogin section whose extra line has no key before its '='. The rewrite must
// still leave exactly the new last login and names.
TEST_F(UserFilesTest, HistoryRewriteSurvivesLinesOfOtherPrograms) {
  // Lines without a key name (the add-in shares the file) are not passwords.
  for (const char* line : {"=", " = x", "=\r\nalice=AB"}) {
    SCOPED_TRACE(line);
    // The hand-written file needs its Data folder to exist first.
    std::filesystem::create_directories(dir_.dir() + "Data");
    // Binary mode keeps the CRLF line ends exactly as written.
    std::ofstream(History(), std::ios::binary | std::ios::trunc)
        << "[SMSLogin]\r\nCount=1\r\n1=old\r\n" << line << "\r\n";
    ASSERT_TRUE(WriteHistory(History(), "carol", {"carol", "dave"}));
    TLoginHistory h = ReadHistory(History());
    EXPECT_EQ(h.LastLogin, "carol");
    EXPECT_THAT(h.Names, ElementsAre("carol", "dave"));
  }
}

TEST_F(UserFilesTest, HistoryCountNeverOutgrowsTheFile) {
  struct Case {
    const char* count;
    std::size_t most;  // names at most: the section's lines
  };
  // The section holds four lines: Count, His, 1 and 2. A Count of 2000000000 must still give at
  // most 4 names, a negative Count gives none, and 3 gives at most 3.
  for (const Case& c : {Case{"2000000000", 4}, Case{"-3", 0}, Case{"3", 3}}) {
    SCOPED_TRACE(c.count);
    std::filesystem::create_directories(dir_.dir() + "Data");
    std::ofstream(History(), std::ios::binary | std::ios::trunc)
        << "[SMSLogin]\r\nCount=" << c.count << "\r\nHis=a\r\n1=a\r\n2=b\r\n";
    TLoginHistory h = ReadHistory(History());
    EXPECT_LE(h.Names.size(), c.most);
    // Only membership is checked, not order or exact count, so the His=a line may or may not add
    // to the names.
    if (c.most > 0) {
      EXPECT_THAT(h.Names, ::testing::IsSupersetOf({"a", "b"}));
    }
  }
}

TEST_F(UserFilesTest, EveryPasswordByteSurvivesTheFile) {
  const std::string key = MakeCipherKey(TServerSettings{});
  // Passwords whose enciphered form holds ";", "=", quotes, blanks, CR, LF
  // and NUL: chosen by deciphering the awkward bytes.
  const std::vector<std::string> passwords = {
      DecipherText(std::string(";=\"' \r\n", 7), key),
      DecipherText(std::string("\0\0x", 3), key),
      DecipherText(std::string("[a]=;", 5), key),
      "普通密码 with blanks ",
      AllBytes(),
  };
  // Each save overwrites the same user's entry. Reading it back and deciphering must restore every
  // byte, even when the enciphered form holds separators, quotes or line breaks.
  for (const auto& pw : passwords) {
    ASSERT_TRUE(SaveLoginPassword(History(), "user", pw, key));
    EXPECT_EQ(DecipherText(ReadSavedPassword(History(), "user"), key), pw);
  }
  EXPECT_TRUE(SaveLoginPassword(History(), "user", "", key));  // nothing saved, nothing lost
  // The empty save above left the last stored password, AllBytes(), in place.
  EXPECT_EQ(DecipherText(ReadSavedPassword(History(), "user"), key), AllBytes());
  // Names that collide with the section's own keys are refused: Count, His in any letter case, and
  // numeric keys.
  for (const char* reserved : {"Count", "his", "1", "12"}) {
    EXPECT_FALSE(SaveLoginPassword(History(), reserved, "x", key)) << reserved;
  }
  // Count stays 0 because no WriteHistory ran here, and password saves add no names.
  EXPECT_EQ(ReadIniString(History(), "SMSLogin", "Count"), "0");
}

TEST_F(UserFilesTest, UserConfigDefaultsAndOneKeySections) {
  // A key in a missing file reads as "0".
  EXPECT_EQ(files_.ReadUserConfig("BalanceNotice", "Notice"), "0");
  EXPECT_EQ(files_.ReadUserConfigFlag("CustSaveClose", "Notice"), "0");  // no Config.ini yet
  ASSERT_TRUE(files_.WriteUserConfig("BalanceNotice", "Other", "x"));
  // WriteUserConfig rewrites its section with just this key, so Other, written on the line before,
  // is dropped.
  ASSERT_TRUE(files_.WriteUserConfig("BalanceNotice", "Notice", "2026-12-14"));
  EXPECT_EQ(files_.ReadUserConfig("BalanceNotice", "Notice"), "2026-12-14");
  EXPECT_EQ(files_.ReadUserConfig("BalanceNotice", "Other"), "0");  // the section was rewritten
  // Once Config.ini exists, ReadUserConfigFlag gives "1" for an absent key, whereas ReadUserConfig
  // gives "0".
  EXPECT_EQ(files_.ReadUserConfigFlag("CustSaveClose", "Notice"), "1");
  ASSERT_TRUE(files_.WriteUserConfig("CustSaveClose", "Notice", "0"));
  // An explicit "0" written to the section overrides the default of 1.
  EXPECT_EQ(files_.ReadUserConfigFlag("CustSaveClose", "Notice"), "0");
}

TEST_F(UserFilesTest, SignaturesNewestFirstWithoutDuplicates) {
  EXPECT_THAT(files_.LoadSMSMarks(), IsEmpty());
  // Empty and blank-only signatures are refused.
  EXPECT_FALSE(files_.AddSMSMark(""));
  EXPECT_FALSE(files_.AddSMSMark("  "));
  // Each new mark goes first, so the list reads in reverse order of adding. Blanks around a mark
  // are kept, and ';' inside one is not a separator.
  for (const char* mark : {"【甲公司】", "Shop;A", "  spaced  "}) ASSERT_TRUE(files_.AddSMSMark(mark));
  EXPECT_THAT(files_.LoadSMSMarks(), ElementsAre("  spaced  ", "Shop;A", "【甲公司】"));
  ASSERT_TRUE(files_.AddSMSMark("shop;a"));  // known, letter case aside: order stays
  EXPECT_THAT(files_.LoadSMSMarks(), ElementsAre("  spaced  ", "Shop;A", "【甲公司】"));

  // Blank entries written by someone else are skipped.
  ASSERT_TRUE(WriteIniValue(files_.ConfigPath(), "SMSMark", "Count", "4"));
  ASSERT_TRUE(WriteIniValue(files_.ConfigPath(), "SMSMark", "4", " "));
  EXPECT_EQ(files_.LoadSMSMarks().size(), 3u);
}

TEST_F(UserFilesTest, CustomerUploadIsFlaggedOnlyWithConfigAndCustomers) {
  db::Connection db = db::Connection::Open(":memory:");
  // Every table from TableList is created, so t_PhoneList exists in the in-memory database.
  for (const auto& t : TableList()) db.ExecScript(t.Create);
  EXPECT_FALSE(files_.FlagCustomerUpload(db));  // no Config.ini
  // Writing any user config value creates Config.ini.
  ASSERT_TRUE(files_.WriteUserConfig("BalanceNotice", "Notice", ""));
  EXPECT_FALSE(files_.FlagCustomerUpload(db));  // no customers
  // One customer row is enough. FlagCustomerUpload then sets UploadSms to "1" under CheckSMS.
  db.Execute("insert into t_PhoneList (PhoneNum) values (?)", {"13800138000"});
  EXPECT_TRUE(files_.FlagCustomerUpload(db));
  EXPECT_EQ(files_.ReadUserConfig("CheckSMS", "UploadSms"), "1");
}

TEST_F(UserFilesTest, StatusNamesReplaceTheWholeSection) {
  TStatusNameList names;
  // The second name holds a ';' to check that it is stored whole and not split.
  names.Replace({{"0", "成功"}, {"1", "失败;未知"}, {"DELIVRD", "已送达"}});
  ASSERT_TRUE(files_.SaveStatusNames(names));
  // Saving a one-entry list must leave only code 0: codes 1 and DELIVRD from the earlier save are
  // gone, not merged.
  names.Replace({{"0", "发送成功"}});
  ASSERT_TRUE(files_.SaveStatusNames(names));
  TFastIniFile ini(files_.StatusPath());
  // ReadSectionValues yields key=value lines, one per entry.
  EXPECT_THAT(ini.ReadSectionValues("SMSStatus"), ElementsAre("0=发送成功"));
}

TEST_F(UserFilesTest, GenericIniRoutines) {
  const std::string file = dir_.dir() + "deep/er/x.ini";
  // A missing file and missing parent folders read as an empty string.
  EXPECT_EQ(ReadIniString(file, "S", "k"), "");
  // The lines of the last argument are joined with ';': CRLF, a lone LF and the empty line each
  // give one separator, and the trailing CRLF gives the final ';'.
  ASSERT_TRUE(WriteIniSection(file, "S", "DestNo", "0", "138\r\n139\n\n140\r\n"));
  EXPECT_EQ(ReadIniString(file, "S", "DestNo"), "138;139;;140;");
  // Writing another key to the same section drops DestNo. Blanks and ';' in a one-line value are
  // stored as given.
  ASSERT_TRUE(WriteIniSection(file, "S", "Other", "1", " a;b "));
  EXPECT_EQ(ReadIniString(file, "S", "DestNo"), "");  // section rewritten
  EXPECT_EQ(ReadIniString(file, "S", "Other"), " a;b ");
  ASSERT_TRUE(WriteIniValue(file, "S", "k2", "v2"));
  // EraseIniEntry removes the named key and keeps k2.
  ASSERT_TRUE(EraseIniEntry(file, "S", "Other"));
  EXPECT_EQ(ReadIniString(file, "S", "Other"), "");
  EXPECT_EQ(ReadIniString(file, "S", "k2"), "v2");
  // Erasing a key that is not present still reports success, and afterwards k2 reads empty too.
  ASSERT_TRUE(EraseIniEntry(file, "S", "none"));
  EXPECT_EQ(ReadIniString(file, "S", "k2"), "");

  // The successes list grows in place; the rest of the file stays.
  const std::string list = dir_.dir() + "sms/list.ini";
  // SMSNo is written first so the final check shows that appending to SuccNo leaves it alone.
  ASSERT_TRUE(WriteIniSection(list, "SMSNo", "DestNo", "0", "1\r\n2\r\n3"));
  // Appended pieces are trimmed and joined with ';': " 1" then "2;3 " gives "1;2;3" with no
  // trailing ';'.
  ASSERT_TRUE(AppendIniList(list, "SuccNo", "DestNo", " 1"));
  ASSERT_TRUE(AppendIniList(list, "SuccNo", "DestNo", "2;3 "));
  EXPECT_EQ(ReadIniString(list, "SuccNo", "DestNo"), "1;2;3");
  // SMSNo keeps the trailing ';' that WriteIniSection made from the last line break.
  EXPECT_EQ(ReadIniString(list, "SMSNo", "DestNo"), "1;2;3;");
}

// A writer that replaces a section never removes what it cannot put back:
// a value the file cannot hold (a line break, a NUL) leaves the file as it
// was, sent numbers and all.
TEST_F(UserFilesTest, ARefusedValueLeavesTheSectionAsItWas) {
  const std::string list = dir_.dir() + "sms/refused.lst";
  // The baseline is a send list of two numbers with the first marked sent, plus a task list beside
  // it.
  ASSERT_TRUE(WriteSendListFile(list, {{"13800000001", "a", "x", ""}, {"13800000002", "b", "y", ""}}));
  ASSERT_TRUE(AppendIniList(list, "SuccNo", "DestNo", "13800000001"));
  ASSERT_TRUE(WriteTaskInfo(list + ".mms", "T1", "S1", "", {"13800000001"}));
  // Both files are kept byte for byte; every refused write below must leave them identical.
  const std::string before = ReadAll(list), mms_before = ReadAll(list + ".mms");
  struct Case {
    const char* name;
    std::function<bool()> write;
  } cases[] = {
      {"a CR in the appended numbers",
       [&] { return AppendIniList(list, "SuccNo", "DestNo", "13800000002\r13800000003"); }},
      {"a NUL in the appended numbers",
       [&] { return AppendIniList(list, "SuccNo", "DestNo", std::string("1380000\0" "0002", 12)); }},
      {"a line break in a section's one value",
       [&] { return WriteIniSection(list, "SuccNo", "DestNo", "1", "13800000001\n13800000002"); }},
      {"a line break in an MMS batch", [&] { return WriteTaskInfo(list + ".mms", "T2", "S2", "", {"1\r\n2"}); }},
      {"a line break in failed MMS numbers", [&] { return AppendFailNumbers(list + ".mms", {"1\n2"}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each write reports failure instead of storing part of its value.
    EXPECT_FALSE(c.write());
    EXPECT_EQ(ReadAll(list), before);
    EXPECT_EQ(ReadAll(list + ".mms"), mms_before);
    // The sent list still names only the first number, so nothing was appended before the refusal.
    EXPECT_THAT(GetSentNumbers(list), ElementsAre("13800000001"));
  }
}

// The lists kept as a numbered section (the login history with its saved
// passwords, the signatures, the status names) are rewritten whole: a
// value that cannot be stored leaves the whole file as it was, rather than
// an emptied section with the entries before the bad one.
TEST_F(UserFilesTest, ARefusedListEntryLeavesTheFileAsItWas) {
  // The baseline is a history with two names and one saved password, one signature and two status
  // names.
  const std::string key = MakeCipherKey(TServerSettings{});
  ASSERT_TRUE(WriteHistory(History(), "alice", {"alice", "bob"}));
  ASSERT_TRUE(SaveLoginPassword(History(), "alice", "secret", key));
  ASSERT_TRUE(files_.AddSMSMark("华彩"));
  TStatusNameList names;
  names.Replace({{"0", "成功"}, {"1", "失败"}});
  ASSERT_TRUE(files_.SaveStatusNames(names));
  struct Case {
    const char* name;
    std::string file;
    std::function<bool()> write;
  } cases[] = {
      {"a login name with a line break", History(),
       [&] { return WriteHistory(History(), "carol", {"carol", "eve\r\nil", "alice"}); }},
      {"a signature with a line break", files_.ConfigPath(), [&] { return files_.AddSMSMark("新\n签名"); }},
      {"a status name with a line break", files_.StatusPath(), [&] {
         // Code 2 holds a lone CR between valid codes, so a writer that stopped at it would
         // already have written code 0 and dropped the rest.
         TStatusNameList bad;
         bad.Replace({{"0", "成功"}, {"2", "等待\r回执"}, {"3", "超时"}});
         return files_.SaveStatusNames(bad);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case copies its own file just before the refused write.
    const std::string before = ReadAll(c.file);
    EXPECT_FALSE(c.write());
    EXPECT_EQ(ReadAll(c.file), before);
  }
  // Beyond byte equality, the readers still see the earlier names, password and signature.
  const TLoginHistory history = ReadHistory(History());
  EXPECT_THAT(history.Names, ElementsAre("alice", "bob"));
  EXPECT_EQ(DecipherText(ReadSavedPassword(History(), "alice"), key), "secret");
  EXPECT_THAT(files_.LoadSMSMarks(), ElementsAre("华彩"));
}

// Names, numbers, contents and remembered passwords are the user's alone,
// whatever the umask; the folders they are kept in too.
TEST_F(UserFilesTest, EveryFileAndFolderIsTheUsersAlone) {
  // With the umask cleared, a 0600 or 0700 result can only come from modes the code sets itself.
  const mode_t old_mask = ::umask(0);
  TStatusNameList names;
  names.Replace({{"0", "成功"}});
  // The send list lands under Data/u1/sms/, a folder the writes below must create.
  const std::string send_list = files_.SendListPath("sms20261214100000");
  ASSERT_TRUE(InitHistoryIni(History()));
  ASSERT_TRUE(files_.WriteUserConfig("CheckSMS", "UploadSms", "1"));
  ASSERT_TRUE(files_.SaveStatusNames(names));
  ASSERT_TRUE(WriteSendListFile(send_list, {{"13800000001", "张三", "生日快乐", ""}}));
  ASSERT_TRUE(AppendIniList(send_list, "SuccNo", "DestNo", "13800000001"));
  ::umask(old_mask);
  // Each of the four files must be owner read and write only.
  for (const std::string& file : {History(), files_.ConfigPath(), files_.StatusPath(), send_list}) {
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600)) << file;
  }
  // Every folder on the way must be owner-only as well.
  for (const char* folder : {"Data", "Data/u1", "Data/u1/sms"}) {
    EXPECT_EQ(fs::status(dir_.dir() + folder).permissions(), fs::perms(0700)) << folder;
  }
}

TEST(SendListTextTest, EveryContentReadsBackAsWritten) {
  struct Case {
    std::string text, stored;
  };
  // CRLF is stored as "(&)", a lone CR as "(&r)" and a lone LF as "(&n)". A literal "(&" in the
  // text gets a second '&', so "x(&)y" is stored as "x(&&)y" and decodes back to text, not to a
  // line break.
  const std::vector<Case> cases = {
      {"a\r\nb", "a(&)b"},
      {"a\rb\nc", "a(&r)b(&n)c"},
      {"\n\r", "(&n)(&r)"},
      {"x(&)y", "x(&&)y"},
      {"(&&(&r)", "(&&&(&&r)"},
      {"(", "("},
      {"no breaks; \"quoted\" = fine", "no breaks; \"quoted\" = fine"},
  };
  // Each case is checked in both directions, so encoding and decoding must be exact inverses.
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeSendListText(c.text), c.stored) << c.text;
    EXPECT_EQ(DecodeSendListText(c.stored), c.text) << c.stored;
  }
  // Files written before lone breaks were mapped decode the same way.
  EXPECT_EQ(DecodeSendListText("line1(&)line2"), "line1\r\nline2");
}

TEST_F(UserFilesTest, SendListRoundTripsAndSplitsSentFromUnsent) {
  const std::string path = files_.SendListPath("sms20261214100000");
  // A bare name gets ".lst" appended under Data/u1/sms/.
  EXPECT_EQ(path, dir_.dir() + "Data/u1/sms/sms20261214100000.lst");
  // An empty entry list is refused, and no file is created.
  EXPECT_FALSE(WriteSendListFile(path, {}));
  EXPECT_FALSE(fs::exists(path));

  // The first content mixes CRLF, LF, CR and a literal "(&". The second has quotes, ';', '=' and
  // blanks at both ends.
  const std::vector<TSendListEntry> entries = {
      {"13800000001", "张三", "生日快乐！\r\n祝您：\n身体健康\r(&)", "2026-12-15 09:00:00"},
      {"13800000002", "O'Neil \"Jr\"", "  blanks ;comment-like; = \"q\"  ", ""},
      {"13800000003", "王五", "第三条", ""},
  };
  ASSERT_TRUE(WriteSendListFile(path, entries));
  for (const auto& e : entries) {
    // Name, content and schedule each read back exactly, blanks included.
    TSendListEntry back = ReadSendListEntry(path, e.Number);
    EXPECT_EQ(back.Name, e.Name);
    EXPECT_EQ(back.Content, e.Content);
    EXPECT_EQ(back.Schedule, e.Schedule);
  }
  // Several at once, in the order asked for; a number the file lacks has nothing.
  const std::vector<TSendListEntry> some = ReadSendListEntries(path, {"13800000003", "13900000009", "13800000001"});
  ASSERT_EQ(some.size(), 3u);
  EXPECT_EQ(some[0].Content, "第三条");
  // A number the file lacks comes back with its Number set and empty text.
  EXPECT_EQ(some[1].Number, "13900000009");
  EXPECT_EQ(some[1].Name + some[1].Content, "");
  EXPECT_EQ(some[2].Content, entries[0].Content);
  EXPECT_EQ(some[2].Schedule, entries[0].Schedule);
  // DestNo lists the numbers in file order, joined by ';' with no trailing ';'.
  EXPECT_EQ(ReadIniString(path, "SMSNo", "DestNo"), "13800000001;13800000002;13800000003");
  EXPECT_THAT(GetUnsentNumbers(path), ElementsAre("13800000001", "13800000002", "13800000003"));

  // The second number is marked sent by writing SuccNo directly.
  ASSERT_TRUE(WriteIniSection(path, "SuccNo", "DestNo", "1", "13800000002"));
  EXPECT_THAT(GetUnsentNumbers(path), ElementsAre("13800000001", "13800000003"));
  EXPECT_THAT(GetSentNumbers(path), ElementsAre("13800000002"));
  // Each unsent entry prints a schedule line only when one is set, then its name and decoded
  // content, followed by a blank line.
  EXPECT_EQ(DescribeUnsentItems(path),
            "定时: 2026-12-15 09:00:00\r\n名称: 张三\r\n内容: 生日快乐！\r\n祝您：\n身体健康\r(&)\r\n\r\n"
            "名称: 王五\r\n内容: 第三条\r\n\r\n");
  // The sent entry shows its number and its content with the outer blanks trimmed.
  EXPECT_EQ(DescribeSentItems(path), "号码: 13800000002\r\n内容: blanks ;comment-like; = \"q\"\r\n\r\n");

  // Rewriting the list keeps the numbers already sent.
  ASSERT_TRUE(WriteSendListFile(path, {entries[0]}));
  // SuccNo survived the rewrite, and only the first entry is left in SMSNo.
  EXPECT_THAT(GetUnsentNumbers(path), ElementsAre("13800000001"));
  // The third entry's text went with the rewrite.
  EXPECT_EQ(ReadSendListEntry(path, "13800000003").Content, "");
}

TEST_F(UserFilesTest, UnsentNumbersSplitAtSemicolonsAndBlanks) {
  const std::string path = dir_.dir() + "list.lst";
  // Numbers split at ';' and at blanks, and the empty piece between ";;" is dropped.
  ASSERT_TRUE(WriteIniValue(path, "SMSNo", "DestNo", "a;b c;;d"));
  ASSERT_TRUE(WriteIniValue(path, "SuccNo", "DestNo", " b ;d"));
  // a, b, c and d minus the sent b and d leaves a and c.
  EXPECT_THAT(GetUnsentNumbers(path), ElementsAre("a", "c"));
  EXPECT_THAT(GetSentNumbers(path), ElementsAre("b", "d"));
  // A missing file gives no numbers and an empty description.
  EXPECT_THAT(GetUnsentNumbers(dir_.dir() + "missing.lst"), IsEmpty());
  EXPECT_EQ(DescribeUnsentItems(dir_.dir() + "missing.lst"), "");
}

TEST_F(UserFilesTest, SendListPathKeepsOnlyTheFilePart) {
  const std::string sms = dir_.dir() + "Data/u1/sms/";
  // A name that already has an extension keeps it, with no ".lst" added.
  EXPECT_EQ(files_.SendListPath("a.txt"), sms + "a.txt");
  // Only the last path component is kept, so the result stays inside the sms folder.
  EXPECT_EQ(files_.SendListPath("../../etc/passwd"), sms + "passwd.lst");
  // Backslashes count as separators too.
  EXPECT_EQ(files_.SendListPath("C:\\old\\sms\\x"), sms + "x.lst");
  // A name with no usable file part gives an empty path.
  EXPECT_EQ(files_.SendListPath(".."), "");
  EXPECT_EQ(files_.SendListPath("dir/"), "");
}

TEST_F(UserFilesTest, TaskListGrowsBatchByBatch) {
  const std::string path = dir_.dir() + "Data/u1/mms/task1.lst";
  // Each WriteTaskInfo replaces TaskID, SendID and the schedule, but appends its numbers to
  // SendMobile with ','.
  ASSERT_TRUE(WriteTaskInfo(path, "T1", "S1", "2026-12-14 12:00:00", {"13800000001", "13800000002"}));
  ASSERT_TRUE(WriteTaskInfo(path, "T2", "S2", "", {"13800000003"}));
  ASSERT_TRUE(AppendFailNumbers(path, {"13800000004"}));
  ASSERT_TRUE(AppendFailNumbers(path, {"13800000005", "13800000006"}));
  ASSERT_TRUE(AppendUncertainNumbers(path, "m1", {"13800000007"}));
  ASSERT_TRUE(AppendUncertainNumbers(path, "m1", {"13800000008", "13800000009"}));
  EXPECT_EQ(ReadIniString(path, "TaskInfo", "TaskID"), "T2");
  EXPECT_EQ(ReadIniString(path, "TaskInfo", "SendID"), "S2");
  EXPECT_EQ(ReadIniString(path, "SendMobile", "Mobile"), "13800000001,13800000002,13800000003");
  // The second batch had no schedule, so Date is empty: the schedule is replaced, not kept.
  EXPECT_EQ(ReadIniString(path, "SchDate", "Date"), "");
  // Fail numbers from separate calls are appended with ','.
  EXPECT_EQ(ReadIniString(path, "FailMobile", "Mobile"), "13800000004,13800000005,13800000006");
  EXPECT_EQ(ReadIniString(path, "UncertainMobile", "Mobile"), "13800000007,13800000008,13800000009");
  // MsgID holds the ID passed with the uncertain numbers.
  EXPECT_EQ(ReadIniString(path, "UncertainMobile", "MsgID"), "m1");
  // The sent numbers come back split from SendMobile, in order.
  EXPECT_THAT(ReadTaskListNumbers(path, kTaskListSent), ElementsAre("13800000001", "13800000002", "13800000003"));
  EXPECT_THAT(ReadTaskListNumbers(path, kTaskListUncertain), ElementsAre("13800000007", "13800000008", "13800000009"));
  // A missing task list gives no numbers.
  EXPECT_THAT(ReadTaskListNumbers(dir_.dir() + "missing.lst", kTaskListFailed), IsEmpty());
  // The file is written with CRLF line ends.
  EXPECT_THAT(ReadAll(path), ::testing::HasSubstr("\r\n"));
}

}  // namespace
}  // namespace quillon
