/*
 * Tests the config text helpers by calling each one with fixed inputs and comparing the result.
 * The helpers covered are URL and Base64 encoding, GUIDs and MD5 digests, splitting and field
 * picking, cleanup of control characters and '?' marks, file extensions, encoding detection, and
 * date parsing and formatting. The folder tests work inside a ScratchDir, so every file they
 * create is removed with it. They check folder creation and the recursive copy, including the
 * permissions it sets and the list of source files it could not write.
 */
#include "core/config/text_routines.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <regex>
#include <set>

#include "platform/encoding.h"
#include "test_support.h"

namespace quillon {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

TEST(TextRoutines, UrlEncoding) {
  // With the flag set a space becomes '+', '~' and '/' are escaped, and each of the three UTF-8
  // bytes of the CJK character becomes its own %XX.
  EXPECT_EQ(URLEncodeText("a-b.c_d~ e/中", true), "a-b.c_d%7E+e%2F%E4%B8%AD");
  // Without the flag a space is written as %20, and '&' and '=' are escaped as well.
  EXPECT_EQ(URLEncodeText("a b&=", false), "a%20b%26%3D");
  EXPECT_EQ(URLEncodeText("", false), "");
}

// Base64 output is broken with CRLF after every 76 characters. The cases with 57 and 58 input
// bytes test where that break falls.
TEST(TextRoutines, Base64WrapsAt76) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {std::string("\0\xff\x10", 3), "AP8Q"},
      {std::string(57, 'a'), std::string(19 * 4, '\0')},  // exactly 76 characters: no break
      {std::string(58, 'a'), ""},
  };
  for (auto& c : cases) {
    std::string got = EncodeBase64(c.in);
    // 57 bytes are 19 groups of three, which encode to exactly 76 characters, so there must be no
    // break at all.
    if (c.in.size() == 57) {
      EXPECT_EQ(got.size(), 76u);
      EXPECT_EQ(got.find('\r'), std::string::npos);
    } else if (c.in.size() == 58) {
      // One byte more gives 76 characters, then CRLF, then one padded 4-character group for the
      // last byte: 82 characters in all.
      EXPECT_EQ(got.substr(76, 2), "\r\n");
      EXPECT_EQ(got.size(), 76u + 2 + 4);
    } else {
      EXPECT_EQ(got, c.out) << c.in;
    }
  }
}

TEST(TextRoutines, GuidAndDigest) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string g = NewGuidHex();
    // Every GUID must be exactly 32 lower-case hex digits, with no dashes or braces.
    EXPECT_TRUE(std::regex_match(g, std::regex("[0-9a-f]{32}"))) << g;
    seen.insert(g);
  }
  // All 100 GUIDs went into a set, so a size of 100 means no two of them were equal.
  EXPECT_EQ(seen.size(), 100u);
  // The digests are compared as 32 lower-case hex digits.
  EXPECT_EQ(MD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(TextRoutines, SplittingAndFields) {
  using V = std::vector<std::string>;
  // Empty fields are kept, between two separators and after a trailing one alike.
  EXPECT_EQ(SplitString("a;;b;", ";"), (V{"a", "", "b", ""}));
  // Empty input still yields one empty field, never an empty vector.
  EXPECT_EQ(SplitString("", ";"), V{""});
  // The separator may be longer than one character and is matched whole.
  EXPECT_EQ(SplitString("a==b", "=="), (V{"a", "b"}));
  // Fields are counted from 1, and the field index is passed as text.
  EXPECT_EQ(GetSlashField("a/b//d", "2"), "b");
  // Field 3 is the empty text between the two slashes, not the "d" after them.
  EXPECT_EQ(GetSlashField("a/b//d", "3"), "");
  EXPECT_EQ(GetSlashField("a/b//d", "4"), "d");
  // A field past the end, an index that is not a number, and index 0 all give "".
  EXPECT_EQ(GetSlashField("a/b//d", "5"), "");
  EXPECT_EQ(GetSlashField("a/b//d", "x"), "");
  EXPECT_EQ(GetSlashField("a/b//d", "0"), "");
  // Only the text before the first '@' is kept. With no '@' in the text, all of it comes back.
  EXPECT_EQ(CopyBefore("@", "user@host@x"), "user");
  EXPECT_EQ(CopyBefore("@", "nohost"), "nohost");
  EXPECT_EQ(ReplaceSeparator(";", ",", "a;b;;c"), "a,b,,c");
  // An empty separator leaves the text unchanged.
  EXPECT_EQ(ReplaceSeparator("", ",", "abc"), "abc");

  std::string joined = "x;";
  // Lines ending in CRLF and lines ending in LF are both split. The target already ends in ';',
  // and the result has no doubled separator.
  AppendLinesWithSemicolon("1\r\n2\n3", joined);
  EXPECT_EQ(joined, "x;1;2;3");
  AppendLinesWithSemicolon("", joined);
  EXPECT_EQ(joined, "x;1;2;3");  // nothing to append takes nothing away
}

TEST(TextRoutines, CleaningText) {
  // Control characters become spaces, including the zero byte; the explicit length keeps the
  // string from ending at that byte. Tab, LF and CR stay as they are.
  EXPECT_EQ(ReplaceControlChars(std::string("a\x01\tb\n\x1f\rc\0d", 10)), std::string("a \tb\n \rc d", 10));
  EXPECT_EQ(RemoveQuestionMarks("?a?b??"), "ab");
  // Blanks, tabs and '?' are stripped from both ends only. A '?' inside the text is kept, as the
  // next line shows.
  EXPECT_EQ(TrimBlankAndQuestion(" ?张三? \t"), "张三");
  EXPECT_EQ(TrimBlankAndQuestion("a?b"), "a?b");
  EXPECT_EQ(AddFileExt("list", ".txt"), "list.txt");
  // An extension that is already there, in any letter case, is not added again.
  EXPECT_EQ(AddFileExt("list.TXT", ".txt"), "list.TXT");
  // A missing dot is supplied, and a different extension is kept, with the new one added after it.
  EXPECT_EQ(AddFileExt("list.csv", "txt"), "list.csv.txt");
  // A dot in a folder name does not count as the file's extension.
  EXPECT_EQ(AddFileExt("dir.d/list", ".txt"), "dir.d/list.txt");
  EXPECT_TRUE(IsAsciiText(std::string("plain\x80", 6)));
  EXPECT_FALSE(IsAsciiText("中"));
  EXPECT_EQ(ToUTF8IfNeeded("中文"), "中文");
  // GBK bytes are converted to UTF-8, while text that is already UTF-8 or plain ASCII passes
  // through unchanged.
  EXPECT_EQ(ToUTF8IfNeeded(*platform::Utf8ToGbk("中文")), "中文");
  EXPECT_EQ(ToUTF8IfNeeded("ascii"), "ascii");
}

TEST(TextRoutines, Dates) {
  struct Case {
    const char* in;
    const char* normal;
  } cases[] = {
      {"2008-8-4", "2008-08-04"}, {"2008/08/04", "2008-08-04"}, {" 1999-12-31 ", "1999-12-31"},
      {"08-8-4", "2008-08-04"},   {"2008-02-30", ""},           {"2008-8/4", ""},
      {"", ""},                   {"today", ""},                {"2008-08-04 10:00", ""},
  };
  // Month and day are padded to two digits, and '-' or '/' may separate the parts but not both in
  // one date. Blanks around the date are trimmed and a two-digit year gets "20" in front. An
  // impossible day, a time part, or any other text gives "".
  for (const auto& c : cases) EXPECT_EQ(NormalizeDateText(c.in), c.normal) << c.in;
  // M and d print the number without padding, while MM, dd and yyyy are padded.
  EXPECT_EQ(FormatDateText("2008-08-04", "yyyy年M月d日"), "2008年8月4日");
  EXPECT_EQ(FormatDateText("2008-08-04", "yyyyMMdd"), "20080804");
  // The third argument names the separator of the input date. Without it, a '/' date does not
  // parse and gives "", as the next line shows.
  EXPECT_EQ(FormatDateText("2008/08/04", "yy.mm.dd", '/'), "08.08.04");
  EXPECT_EQ(FormatDateText("2008/08/04", "yyyy"), "");
  EXPECT_EQ(FormatDateText("", "yyyy"), "");
  EXPECT_EQ(TwoDigits("7"), "07");
  EXPECT_EQ(TwoDigits("12"), "12");
  // A single digit gets a leading zero, two digits stay as they are, and empty input stays empty.
  EXPECT_EQ(TwoDigits(""), "");
}

// Dates other programs stored, the older product's among them: a date
// with a time of day behind it, and "." between the parts.
TEST(TextRoutines, StoredDates) {
  // Unlike NormalizeDateText, stored dates may carry a time of day, with or without seconds and
  // fractions, and may use '.' between the parts. Feb 29 is accepted only in a leap year.
  // Day-first order, month 13, a time alone, or a word after the date gives "".
  const std::pair<const char*, const char*> cases[] = {
      {"2008-01-05", "2008-01-05"},
      {"2008/1/5 8:00:00", "2008-01-05"},
      {"2008-1-5 08:00", "2008-01-05"},
      {" 2008/01/05 23:59:59.999 ", "2008-01-05"},
      {"2008.1.5", "2008-01-05"},
      {"2008/2/29", "2008-02-29"},
      {"2007/2/29 8:00:00", ""},
      {"2008/1/5 morning", ""},
      {"2008/13/5", ""},
      {"5/1/2008", ""},
      {"", ""},
      {"8:00:00", ""},
  };
  for (const auto& [in, normal] : cases) EXPECT_EQ(NormalizeStoredDateText(in), normal) << in;
}

TEST(TextRoutines, Folders) {
  ScratchDir dir;
  // ForceFileDir creates the folder that would hold the file, not the file itself.
  EXPECT_TRUE(ForceFileDir(dir / "made/file.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "made"));
  // A bare file name has no folder part to create, and the call returns false.
  EXPECT_FALSE(ForceFileDir("file.txt"));

  std::filesystem::create_directories(dir / "src/sub");
  WriteFile(dir / "src/a.txt", "new a");
  WriteFile(dir / "src/sub/b.txt", "b");
  std::filesystem::create_directories(dir / "dst");
  WriteFile(dir / "dst/a.txt", "old a");
  // The copy goes into an existing destination folder and takes the src/sub subfolder along with
  // it.
  EXPECT_TRUE(CopyFolder(dir / "src", dir / "dst"));
  // A file that already exists at the destination is not overwritten.
  EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "old a");
  EXPECT_EQ(ReadFile(dir / "dst/sub/b.txt"), "b");
  // Send lists copied into the user's folder are his alone.
  EXPECT_EQ(std::filesystem::status(dir / "dst/sub").permissions(), std::filesystem::perms(0700));
  EXPECT_EQ(std::filesystem::status(dir / "dst/sub/b.txt").permissions(), std::filesystem::perms(0600));
  std::filesystem::create_directories(dir / "empty");
  std::vector<std::string> failed;
  // An empty source counts as a failed copy, but no destination folder is created and no file is
  // named as failed.
  EXPECT_FALSE(CopyFolder(dir / "empty", dir / "dst2", &failed));
  EXPECT_FALSE(std::filesystem::exists(dir / "dst2"));
  EXPECT_TRUE(failed.empty()) << "an empty folder is nothing that failed";
}

TEST(TextRoutines, CopyFolderNamesEveryFileItCouldNotWrite) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "src/sub/empty");
  WriteFile(dir / "src/a.txt", "a");
  WriteFile(dir / "src/sub/b.txt", "b");
  WriteFile(dir / "src/sub/c.txt", "c");
  // A file where the copy's subfolder would go: nothing can be written
  // below it.
  std::filesystem::create_directories(dir / "dst");
  // A plain file stands where the copy of src/sub must become a folder, so both files below it
  // fail.
  WriteFile(dir / "dst/sub", "in the way");
  std::vector<std::string> failed;
  EXPECT_FALSE(CopyFolder(dir / "src", dir / "dst", &failed));
  // The order in which failures are reported is not fixed, so the list is sorted before it is
  // compared.
  std::sort(failed.begin(), failed.end());
  // The list names source paths. The empty subfolder src/sub/empty is not named, because it holds
  // no file.
  EXPECT_EQ(failed, (std::vector<std::string>{(dir / "src/sub/b.txt"), (dir / "src/sub/c.txt")}));
  EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a") << "the rest is copied all the same";
  EXPECT_FALSE(CopyFolder(dir / "src", dir / "dst")) << "without a list too";

  // A source that cannot be read as a folder is named itself.
  failed.clear();
  // When the source is a file rather than a folder, that path is the only entry in the list.
  EXPECT_FALSE(CopyFolder(dir / "src/a.txt", dir / "dst3", &failed));
  EXPECT_EQ(failed, std::vector<std::string>{(dir / "src/a.txt")});
}

}  // namespace
}  // namespace quillon
