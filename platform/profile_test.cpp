/*
 * Tests ProfileText's parsing and editing on in-memory text, and the file functions on real files
 * in a temporary folder. The in-memory cases pin down lookup rules, in-place edits and refused
 * names; the file cases cover a missing file, GBK input rewritten as UTF-8, kept mode, byte order
 * mark and links, the umask for new files, a folder named like a file, and writers on several
 * threads.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace quillon::platform {
namespace {

// An unreadable file yields a marker string, so a failed comparison shows a visible value.
std::string Slurp(const std::filesystem::path& p) { return ReadFileBytes(p).value_or("<unreadable>"); }
void Spit(const std::filesystem::path& p, const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(p, bytes)); }

TEST(ProfileText, ReadsLikeTheWindowsProfileFunctions) {
  const ProfileText ini(
      "top=outside any section\n"
      "[Main]\n"
      "  Name  =  Alice  \n"
      "Quoted=\"  spaced  \"\n"
      "Single='x'\n"
      "Half=\"open\n"
      "Empty=\n"
      ";Comment=hidden\n"
      "no equals sign\n"
      "eq=a=b\n"
      "name=second wins never\n"
      "[ other ]\n"
      "key=other\n"
      "[MAIN]\n"
      "late=duplicate section is not read\n");
  // The first "Name" wins over the later "name"; "late" sits under a second [MAIN] that
  // FindSection never reaches; "top" comes before any header and belongs to no section.
  struct Case {
    const char *section, *key;
    std::optional<std::string> want;
  } cases[] = {
      {"Main", "Name", "Alice"},
      {"main", "NAME", "Alice"},
      {" Main ", " name ", "Alice"},
      {"Main", "Quoted", "  spaced  "},
      {"Main", "Single", "x"},
      {"Main", "Half", "\"open"},
      {"Main", "Empty", ""},
      {"Main", ";Comment", std::nullopt},
      {"Main", "no equals sign", std::nullopt},
      {"Main", "eq", "a=b"},
      {"Main", "late", std::nullopt},
      {"other", "key", "other"},
      {"Main", "top", std::nullopt},
      {"Missing", "key", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.Get(c.section, c.key), c.want);
  }
}

TEST(ProfileText, WritesInPlaceAndKeepsTheRestOfTheFile) {
  ProfileText ini(
      "; settings\r\n"
      "[A]\r\n"
      "x=1\r\n"
      "\r\n"
      "[B]\r\n"
      "y=2\r\n");
  EXPECT_TRUE(ini.Set("a", "X", "10"));    // replaced where it stands
  EXPECT_TRUE(ini.Set("A", "z", "3"));     // after the last entry, before the blank line
  EXPECT_TRUE(ini.Set("C", "w", "4"));     // new section at the end
  // The first line's CRLF is used for every line, the new ones included.
  EXPECT_EQ(ini.Text(),
            "; settings\r\n"
            "[A]\r\n"
            "X=10\r\n"
            "z=3\r\n"
            "\r\n"
            "[B]\r\n"
            "y=2\r\n"
            "[C]\r\n"
            "w=4\r\n");
  // Names match case-insensitively, so "Y" removes y=2 and the repeat finds nothing; erasing [A]
  // also takes its blank line.
  EXPECT_TRUE(ini.DeleteKey("B", "Y"));
  EXPECT_FALSE(ini.DeleteKey("B", "y"));
  EXPECT_TRUE(ini.EraseSection("a"));
  EXPECT_FALSE(ini.EraseSection("A"));
  EXPECT_EQ(ini.Text(), "; settings\r\n[B]\r\n[C]\r\nw=4\r\n");
}

// Each row would make the written line read back differently; after all the refusals the text is
// unchanged.
TEST(ProfileText, RefusesNamesAndValuesThatWouldChangeOtherLines) {
  ProfileText ini("[S]\nk=v\n");
  struct Case {
    const char *section, *key, *value;
  } cases[] = {
      {"", "k", "v"},        {"S", "", "v"},           {"S]x", "k", "v"},
      {"S", "a=b", "v"},     {"S", "[k", "v"},         {"S", ";k", "v"},
      {"S", "k", "v\n[X]"},  {"S\nT", "k", "v"},       {"S", "k\rx", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
    EXPECT_FALSE(ini.Set(c.section, c.key, c.value));
  }
  EXPECT_EQ(ini.Text(), "[S]\nk=v\n");
}

class ProfileFile : public ::testing::Test {
 protected:
  TempDir dir{"profile-test"};
  std::filesystem::path file = dir / "settings.ini";
};

// A missing file reads as the default, and delete and erase neither succeed nor create it.
TEST_F(ProfileFile, MissingFileReadsTheDefaultAndIsCreatedByAWrite) {
  EXPECT_EQ(ReadProfileString(file, "S", "k", "dflt"), "dflt");
  EXPECT_FALSE(DeleteProfileKey(file, "S", "k"));
  EXPECT_FALSE(EraseProfileSection(file, "S"));
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(WriteProfileString(file, "S", "k", "值"));
  EXPECT_EQ(Slurp(file), "[S]\nk=值\n");
  EXPECT_EQ(ReadProfileString(file, "s", "K"), "值");
  // A missing folder is the caller's business.
  EXPECT_FALSE(WriteProfileString(dir / "no" / "such.ini", "S", "k", "v"));
}

TEST_F(ProfileFile, GbkFilesAreReadAndRewrittenAsUtf8) {
  Spit(file, "[\xD6\xD0]\r\nname=\xB1\xB1\xBE\xA9\r\n");  // [中] name=北京, in GBK
  EXPECT_EQ(ReadProfileString(file, "中", "name"), "北京");
  ASSERT_TRUE(WriteProfileString(file, "中", "city", "深圳"));
  // The rewrite stores the whole file as UTF-8 and keeps its CRLF ending.
  EXPECT_EQ(Slurp(file), "[中]\r\nname=北京\r\ncity=深圳\r\n");
}

// Writing through the link must change the target while keeping the link, the 0600 mode and the
// byte order mark.
TEST_F(ProfileFile, KeepsModeAndByteOrderMarkAndFollowsLinks) {
  Spit(file, "\xEF\xBB\xBF[S]\nk=v\n");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  std::filesystem::create_symlink(file, dir / "link.ini");
  ASSERT_TRUE(WriteProfileString(dir / "link.ini", "S", "k", "w"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(Slurp(file), "\xEF\xBB\xBF[S]\nk=w\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadProfileString(file, "S", "k"), "w");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST_F(ProfileFile, NewFilesFollowTheUmaskAndFoldersAreNotFiles) {
  // With umask 077 a new file must come out 0600.
  const mode_t old = ::umask(077);
  const bool written = WriteProfileString(file, "S", "k", "v");
  ::umask(old);
  ASSERT_TRUE(written);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder reads as kFailed, so reading gives the default and a write is refused without
  // replacing the folder.
  std::filesystem::create_directory(dir / "folder.ini");
  std::string bytes;
  EXPECT_EQ(ReadWholeFile(dir / "folder.ini", bytes), FileRead::kFailed);
  EXPECT_FALSE(ReadFileBytes(dir / "folder.ini").has_value());
  EXPECT_EQ(ReadProfileString(dir / "folder.ini", "S", "k", "dflt"), "dflt");
  EXPECT_FALSE(WriteProfileString(dir / "folder.ini", "S", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ini"));
}

// Four threads write 25 keys each, 100 in all; each write loads, changes and writes the file under
// the shared lock, so every key must be present afterwards.
TEST_F(ProfileFile, ConcurrentWritersLoseNoKey) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        WriteProfileString(file, "S", "k" + std::to_string(t) + "_" + std::to_string(i), "v");
      }
    });
  }
  for (auto& w : writers) w.join();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(ReadProfileString(file, "S", "k" + std::to_string(t) + "_" + std::to_string(i)), "v");
    }
  }
}

}  // namespace
}  // namespace quillon::platform
