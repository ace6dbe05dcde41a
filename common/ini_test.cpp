/*
 * Tests the ini functions against real files in a temporary folder. The tests cover plain reads
 * and writes with names in another case, the "none" rule of DelIniFile, and the compressed server
 * list: its failure cases and its bound on unpacked size. Plain files are built with WriteIniFile;
 * compressed ones are written as raw bytes through Spit.
 */
#include "kzcommon/ini.h"

#include <gtest/gtest.h>

#include <set>

#include "kzcommon/stream.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace kz {
namespace {

class IniTest : public ::testing::Test {
 protected:
  quillon::platform::TempDir dir{"kz-ini"};

  // A failed write ends only this helper, because ASSERT_TRUE returns from the function it is in;
  // the calling test goes on and fails its later checks.
  void Spit(const std::filesystem::path& p, const std::string& bytes) {
    ASSERT_TRUE(quillon::platform::WriteFileBytes(p, bytes));
  }
};

TEST_F(IniTest, WriteCreatesTheFolderAndReadFindsTheValue) {
  const auto file = dir / "a" / "b" / "Config.ini";
  // Shows that a missing file reads as "" rather than failing.
  EXPECT_EQ(ReadIniFile(file, "S", "k"), "");
  ASSERT_TRUE(WriteIniFile(file, "SMSLogin", "User", "张三"));
  // Section and key are looked up in another case than they were written in, relying on the
  // profile layer's ASCII case rule.
  EXPECT_EQ(ReadIniFile(file, "smslogin", "user"), "张三");
  EXPECT_EQ(ReadIniFile(file, "SMSLogin", "Other"), "");
  EXPECT_EQ(ReadIniFile(file, "Other", "User"), "");
  EXPECT_FALSE(WriteIniFile("", "S", "k", "v"));
}

TEST_F(IniTest, NoneErasesTheSectionAndAnyOtherIdentOneKey) {
  const auto file = dir / "x" / "login.ini";
  ASSERT_TRUE(WriteIniFile(file, "SMSLogin", "a", "1"));
  ASSERT_TRUE(WriteIniFile(file, "SMSLogin", "None", "2"));
  // This replaces the value 2 with 3 under the one key, since key names ignore ASCII case.
  ASSERT_TRUE(WriteIniFile(file, "SMSLogin", "none", "3"));  // the same key as "None"
  ASSERT_TRUE(WriteIniFile(file, "Keep", "b", "4"));

  EXPECT_TRUE(DelIniFile(file, "SMSLogin", "None"));  // a key of that name only
  EXPECT_EQ(ReadIniFile(file, "SMSLogin", "a"), "1");
  EXPECT_EQ(ReadIniFile(file, "SMSLogin", "none"), "");

  EXPECT_TRUE(DelIniFile(file, "SMSLogin", "none"));  // the whole section
  EXPECT_EQ(ReadIniFile(file, "SMSLogin", "a"), "");
  EXPECT_EQ(ReadIniFile(file, "Keep", "b"), "4");
  // A second erase of the section that is already gone reports false, because the file no longer
  // changes.
  EXPECT_FALSE(DelIniFile(file, "SMSLogin", "none"));

  // A missing folder is created; the missing file is not.
  EXPECT_FALSE(DelIniFile(dir / "new" / "f.ini", "S", "k"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "new"));
  EXPECT_FALSE(std::filesystem::exists(dir / "new" / "f.ini"));
}

TEST_F(IniTest, CompressedServerListIsReadInMemory) {
  const auto file = dir / "IMServerCfg.db";
  const std::string ini = "[CustServers]\nSERVER1=http://a.example/ws\nMixed=b\n[Other]\nSERVER2=no\n";
  Spit(file, Compress(ini));
  // Lists the file names in a folder. Taken before and after the reads, the listings show that no
  // unpacked copy is left in the working folder or beside the file.
  auto listing = [](const std::filesystem::path& p) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(p)) names.insert(e.path().filename());
    return names;
  };
  const auto cwd_before = listing(std::filesystem::current_path());
  const auto dir_before = listing(dir.path());

  struct Case {
    std::string key, value;
  } cases[] = {
      {"SERVER1", "http://a.example/ws"},
      {"server1", "http://a.example/ws"},
      {"MIXED", "b"},
      {"SERVER2", ""},  // another section
      {"", ""},
  };
  // "server1" finds SERVER1 because the key is upper-cased. "MIXED" finds the key written as
  // "Mixed" because the lookup ignores case. The empty key returns "" before the file is read.
  for (const auto& c : cases) EXPECT_EQ(GetCustServerStr(file, c.key), c.value) << c.key;

  EXPECT_EQ(listing(std::filesystem::current_path()), cwd_before);
  EXPECT_EQ(listing(dir.path()), dir_before);
}

TEST_F(IniTest, CompressedServerListFailuresReadEmpty) {
  const std::string packed = Compress("[CustServers]\nS=v\n");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain text", "[CustServers]\nS=v\n"},
      {"cut short", packed.substr(0, packed.size() - 3)},
      {"empty", ""},
  };
  // Plain text fails zlib's header check, a stream cut by three bytes is not whole, and an empty
  // file holds no stream, so each gives "" like a missing file.
  for (const auto& c : cases) {
    Spit(dir / "cfg.db", c.bytes);
    EXPECT_EQ(GetCustServerStr(dir / "cfg.db", "S"), "") << c.name;
  }
  // A missing file fails in ReadFileBytes, before any inflating.
  EXPECT_EQ(GetCustServerStr(dir / "missing.db", "S"), "");
  // A GBK file from the Windows tools reads as UTF-8.
  Spit(dir / "gbk.db", Compress("[CustServers]\nNAME=\xB1\xB1\xBE\xA9\n"));
  // The GBK bytes of the value are decoded by DecodeForeignText, so the result equals the UTF-8
  // literal; the lower-case key is upper-cased to NAME.
  EXPECT_EQ(GetCustServerStr(dir / "gbk.db", "name"), "北京");
}

TEST_F(IniTest, CompressedServerListIsRefusedWhenItUnpacksPastTheBound) {
  // Padding after the value: a reader that inflates without a bound finds it.
  const std::string head = "[CustServers]\nS=v\n";
  struct Case {
    const char* name;
    size_t text_size;
    const char* value;
  } cases[] = {
      {"at the bound", kMaxCompressedIniText, "v"},
      {"one byte past", kMaxCompressedIniText + 1, ""},
      {"a bomb", 8 * kMaxCompressedIniText, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is head plus newlines up to exactly text_size bytes: 18 bytes of head and 1048558
    // newlines at the bound. Newlines compress so tightly that even the 8 MiB case stays small on
    // disk, as the next line asserts.
    const std::string packed = Compress(head + std::string(c.text_size - head.size(), '\n'));
    ASSERT_LT(packed.size(), 100000u);  // a few KB on disk
    Spit(dir / "cfg.db", packed);
    EXPECT_EQ(GetCustServerStr(dir / "cfg.db", "S"), c.value);
    std::string text = "untouched";
    // A non-empty expected value marks a case that must inflate. Past the bound, InflateIniText
    // must return kTooLarge and leave text as it was.
    EXPECT_EQ(InflateIniText(packed, text), *c.value ? InflateResult::kOk : InflateResult::kTooLarge);
    if (!*c.value) {
      EXPECT_EQ(text, "untouched");
    }
  }
}

}  // namespace
}  // namespace kz
