// The version file and the file list as servers write them: entry lines,
// sections, defaults, the checksums of the trust chain, GBK text, and the
// lines that make a file list unreadable.
#include "updater/file_list.h"

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

const std::string kSha(64, 'a');
const std::string kShaUpper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

// The value runs from the first ":" to the next ";", so a URL keeps its own ":". Names match
// ignoring case and blanks, but only as whole names: "Resize" is no "Size", and "OverWrite" or
// "Driver" hides no "Ver". The first of two equal names wins. A name followed by ";" before any
// ":" has no value. An empty value gives "", not nullopt.
TEST(ListEntries, FindWholeNamesOnly) {
  struct Case {
    std::string line, name;
    std::optional<std::string> value;
  } cases[] = {
      {"ID: a; Src: x.zip;", "Src", "x.zip"},
      {"Src: http://h/a.zip", "Src", "http://h/a.zip"},  // ends the line
      {"  src :  C:\\a b.dll  ;", "SRC", "C:\\a b.dll"},
      {"Flag: OverWrite; Ver: 1.2;", "Ver", "1.2"},
      {"Flag: OverWrite;", "Ver", std::nullopt},
      {"DestName: {app}Driver\\x.sys; CRC: 1;", "Ver", std::nullopt},
      {"Src: Resize.dll; CRC: 5;", "Size", std::nullopt},
      {"Src: a; Src: b;", "Src", "a"},
      {"Src; x: y", "Src", std::nullopt},
      {"Tip: ;", "Tip", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FindEntry(c.line, c.name), c.value) << c.line << " / " << c.name;
  // EntryValue returns its fallback only when the entry is missing.
  EXPECT_EQ(EntryValue("Flag: OverWrite;", "Ver", "none"), "none");
}

// Commas are dropped, so "1,234,567" reads as 1234567, and "-" and "+" signs are read. Text or an
// empty value gives 0, not the fallback. 5000000000 exceeds 2147483647, so the 32-bit reader gives
// 0 while the 64-bit one keeps it. "Resize" is not "Size", so the fallback 77 comes back.
TEST(ListEntries, ReadNumbersAndBooleans) {
  struct NumberCase {
    std::string line;
    std::int32_t number;
    std::int64_t number64;
  } numbers[] = {
      {"Size: 1,234,567;", 1234567, 1234567},
      {"Size: -12345;", -12345, -12345},
      {"Size: +8", 8, 8},
      {"Size: abc;", 0, 0},
      {"Size: ;", 0, 0},
      {"Size: 5000000000;", 0, 5000000000},
      {"Resize: 3;", 77, 77},  // missing: the default
  };
  for (const auto& c : numbers) {
    EXPECT_EQ(EntryNumber(c.line, "Size", 77), c.number) << c.line;
    EXPECT_EQ(EntryNumber64(c.line, "Size", 77), c.number64) << c.line;
  }
  // "True" and "False" match in any case, and a number counts as false only at 0. "yes" is false
  // even with a true fallback. Only a missing entry gives the fallback.
  struct BoolCase {
    std::string line;
    bool fallback, value;
  } bools[] = {
      {"AutoExpand: False;", true, false}, {"AutoExpand: true;", false, true}, {"AutoExpand: 0;", true, false},
      {"AutoExpand: 2;", false, true},     {"AutoExpand: yes;", true, false},  {"ID: 1;", true, true},
      {"ID: 1;", false, false},
  };
  for (const auto& c : bools) EXPECT_EQ(EntryBoolean(c.line, "AutoExpand", c.fallback), c.value) << c.line;
}

// Section names match ignoring case, lines are trimmed and CRLF is handled, and empty and ";"
// lines are dropped. The line "x]" ends the section as a header does, so the line after it is
// skipped, and a second [DownloadFiles] adds its lines.
TEST(ListSections, SkipCommentsAndEndAtTheNextHeader) {
  const std::string text =
      "[Infos]\r\nVer=1\r\n[downloadfiles]\r\n  ID: a;  \r\n; ID: commented;\r\n\r\nID: b;\r\n"
      "x]\r\nID: after-a-header;\r\n[DownloadFiles]\r\nID: c;\r\n";
  EXPECT_EQ(SectionLines(text, "DownloadFiles"), (std::vector<std::string>{"ID: a;", "ID: b;", "ID: c;"}));
  // A section that does not appear yields an empty vector rather than a failure.
  EXPECT_TRUE(SectionLines(text, "DestFiles").empty());
}

// An empty file is still a valid version file. Its options equal a default TUpdateOptions with
// AskForShutMain and UpdateNextTime set to false, and it has no special versions and no servers.
TEST(VersionFile, DefaultsOfAnEmptyFile) {
  const auto f = ParseVersionFile("");
  ASSERT_TRUE(f);
  TUpdateOptions expected;
  expected.AskForShutMain = false;
  expected.UpdateNextTime = false;
  EXPECT_EQ(f->Info.Options, expected);
  TNewVerInfo info;
  info.Options = expected;
  EXPECT_EQ(f->Info, info);
  EXPECT_TRUE(f->Special.empty());
  EXPECT_TRUE(f->Servers.empty());
}

TEST(VersionFile, ReadsInfosServersAndSpecialVersions) {
  const std::string text =
      "[Infos]\n"
      "Ver = 3.0.1.2 \nBaseVer=3.0\nDate=2026-12-01\nTip=t\nFileListURL=https://u.example/FileList.inf\n"
      "AppName=Quillon\nUpdateMemoInfo=info\n"
      "UpdateMemoDetailCount=2\nUpdateMemoDetail1=first#13\nUpdateMemoDetail2=second\n"
      "RestartMain=True\nUpdateNextTime=5\nAskForShutMain=yes\nEnable=0\nShowNoUpdate=1\n"
      "FileListSHA256=" + kShaUpper + "\n"
      "[DownloadServers]\ns1=http://a.example/upd\ns2 = HTTP://A.example/UPD/ \ns3=http://b.example/\nbroken\n"
      "[SepcialVersion]\n"
      "; OldVer: commented;\n"
      "OldVer: 2.0; NewVer: 3.0.1.2; AppName: Q; FileListURL: http://x/f.inf; Options: AskForRestartMain ShowDownload;\n"
      "OldVer: 2.1; Options: restartmain,UpdateNextTime; FileListSHA256: " + kSha + ";\n";
  const auto f = ParseVersionFile(text);
  ASSERT_TRUE(f);
  const TNewVerInfo& v = f->Info;
  EXPECT_EQ(v.Ver, "3.0.1.2");
  EXPECT_EQ(v.FileListURL, "https://u.example/FileList.inf");
  EXPECT_EQ(v.UpdateMemoDetail, "first\r\nsecond");
  EXPECT_EQ(v.FileListSHA256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  // Integers only: "True" is no number and gives the default, "yes" too.
  EXPECT_TRUE(v.Options.RestartMain);
  // UpdateNextTime=5 is a nonzero number, so true. AskForShutMain=yes and Enable=0 give false.
  EXPECT_TRUE(v.Options.UpdateNextTime);
  EXPECT_FALSE(v.Options.AskForShutMain);
  EXPECT_FALSE(v.Options.Enable);
  EXPECT_TRUE(v.Options.ShowNoUpdate);
  EXPECT_EQ(f->Servers, (std::vector<std::string>{"http://a.example/upd/", "http://b.example/"}));

  // The commented special line is skipped. Options words split at blanks or commas and match
  // ignoring case, as whole words only. Enable stays true when Options does not name it, and a
  // special line without FileListSHA256 leaves it empty.
  ASSERT_EQ(f->Special.size(), 2u);
  const TSpecialVerItem& s1 = f->Special[0];
  EXPECT_EQ(s1.OldVer, "2.0");
  EXPECT_EQ(s1.NewVer, "3.0.1.2");
  EXPECT_EQ(s1.FileListURL, "http://x/f.inf");
  EXPECT_TRUE(s1.Options.AskForRestartMain);
  EXPECT_FALSE(s1.Options.RestartMain) << "a whole word only";
  EXPECT_TRUE(s1.Options.ShowDownload);
  EXPECT_FALSE(s1.Options.AskForUpdate);
  EXPECT_TRUE(s1.Options.Enable);
  EXPECT_TRUE(s1.FileListSHA256.empty());
  const TSpecialVerItem& s2 = f->Special[1];
  EXPECT_TRUE(s2.Options.RestartMain);
  EXPECT_TRUE(s2.Options.UpdateNextTime);
  EXPECT_EQ(s2.FileListSHA256, kSha);
}

TEST(VersionFile, RefusesMalformedChecksums) {
  for (const std::string& text : std::vector<std::string>{
           "[Infos]\nFileListSHA256=" + kSha.substr(1) + "\n",
           "[Infos]\nFileListSHA256=" + kSha + "0\n",
           "[Infos]\nFileListSHA256=" + std::string(63, 'a') + "g\n",
           "[Infos]\nFileListSHA256=\n",
           "[SepcialVersion]\nOldVer: 1; FileListSHA256: " + kSha.substr(2) + ";\n",
           "[SepcialVersion]\nOldVer: 1; FileListSHA256: ;\n",
       }) {
    std::string why;
    EXPECT_FALSE(ParseVersionFile(text, &why)) << text;
    EXPECT_NE(why.find("FileListSHA256"), std::string::npos) << why;
  }
}

// Because the bytes are not valid UTF-8 they are read as GBK and returned as UTF-8. The log gets
// three lines: the reading notice, the remote version, and CanRunIfNoUpdate.
TEST(VersionFile, ReadsAGbkFileAndLogsAsTheRunDoes) {
  // Made with iconv -f UTF-8 -t GBK, as the servers' own tools write it.
  const std::string path = std::string(QUILLON_UPDATER_TESTDATA) + "/verinfo_gbk.inf";
  std::vector<std::string> log;
  const auto f = ReadVersionFile(path, [&](const std::string& l) { log.push_back(l); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Info.AppName, "企信通短信平台");
  EXPECT_EQ(f->Info.UpdateMemoDetail, "一、新增彩信\r\n二、修正");
  ASSERT_EQ(f->Special.size(), 1u);
  EXPECT_EQ(f->Special[0].Tip, "特别版本");
  EXPECT_EQ(log, (std::vector<std::string>{"读取版本信息文件...", "远程版本号：2.1.0.5", "CanRunIfNoUpdate=True"}));

  log.clear();
  // A missing file logs only kVersionFileMissing and gives nullopt.
  EXPECT_FALSE(ReadVersionFile(path + ".missing", [&](const std::string& l) { log.push_back(l); }));
  EXPECT_EQ(log, (std::vector<std::string>{kVersionFileMissing}));
}

class FileListTest : public ::testing::Test {
 protected:
  // {app} and {tmpupdate} expand to fresh temporary folders ending with "/", and {defserver} to a
  // fixed server.
  void SetUp() override {
    fs::create_directories(tmp_ / "app");
    fs::create_directories(tmp_ / "upd");
    c_.App = (tmp_ / "app").string() + "/";
    c_.TmpUpdate = (tmp_ / "upd").string() + "/";
    c_.DefServer = "http://dl.example/";
  }
  // Parse puts an [Infos] section with Ver=3.0 in front of the body and checks it against "3.0",
  // so only the lists vary between tests.
  std::optional<TFileListFile> Parse(const std::string& body, std::string* why = nullptr) {
    return ParseFileList("[Infos]\r\nVer=3.0\r\n" + body, "3.0", c_, why);
  }

  platform::TempDir tmp_{"filelist"};
  TMacroContext c_;
};

// "{defserver}/pkg.zip" expands with a single "/". UnzipDir gains a trailing "/", a negative CRC
// is kept, and the uppercase SHA-256 is lowercased. A file whose DownloadID names a download gets
// that UnzipDir in front of its Src, with "\\" turned into "/". "{APP}" matches in any case.
TEST_F(FileListTest, ReadsDownloadsAndInstalledFiles) {
  const auto list = Parse(
      "[DownloadFiles]\r\n"
      "ID: main; Src: {defserver}/pkg.zip; DstName: pkg.zip; UnzipDir: {tmpupdate}pkg; CRC: -5; Size: 1,234,567; "
      "SHA256: " + kShaUpper + ";\r\n"
      "ID: raw; Src: https://m.example/x.bin; DstName: x.bin; AutoExpand: False;\r\n"
      "[DestFiles]\r\n"
      "Src: bin\\quillon; DestName: {app}quillon; CRC: 9; Size: 10; Ver: 3.0.0.1; Flag: OverWrite RegisterOCX; "
      "DownloadID: main; SHA256: " + kSha + ";\r\n"
      "Src: a.dll; DestName: {APP}\\lib\\a.dll; Flag: OverWrite,RegisterOCX; DownloadID: none;\r\n"
      "Src: b.dll; DestName: {app}b.dll; Flag: overwrite WriteIfNotExists CheckExcel SetupExe; Ver: 2;\r\n"
      "Src: c.dll; DestName: {app}c.dll; Flag: WriteIfNotExists;\r\n");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Downloads.size(), 2u);
  const TDownloadFileItem& d = list->Downloads[0];
  EXPECT_EQ(d.Src, "http://dl.example/pkg.zip");
  EXPECT_EQ(d.UnzipDir, c_.TmpUpdate + "pkg/");
  EXPECT_EQ(d.CRC, -5);
  EXPECT_EQ(d.Size, 1234567);
  EXPECT_TRUE(d.AutoExpand);
  EXPECT_EQ(d.SHA256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_FALSE(list->Downloads[1].AutoExpand);
  EXPECT_TRUE(list->Downloads[1].UnzipDir.empty());
  EXPECT_TRUE(list->Downloads[1].SHA256.empty());

  ASSERT_EQ(list->Files.size(), 4u);
  const TFileListItem& f = list->Files[0];
  EXPECT_EQ(f.Src, c_.TmpUpdate + "pkg/bin/quillon");
  EXPECT_EQ(f.DestName, c_.App + "quillon");
  EXPECT_EQ(f.Ver, "3.0.0.1");
  EXPECT_EQ(f.WriteMode, kOverWrite);
  EXPECT_TRUE(f.RegisterOCX);
  EXPECT_EQ(f.SHA256, kSha);
  // "none" names no download, so Src stays as written. The "\\" right after the macro is dropped
  // from DestName. "OverWrite,RegisterOCX" is one unknown flag word, so both flags keep their
  // defaults.
  const TFileListItem& comma = list->Files[1];
  EXPECT_EQ(comma.Src, "a.dll") << "no download with that ID";
  EXPECT_EQ(comma.DestName, c_.App + "lib/a.dll");
  EXPECT_EQ(comma.WriteMode, kWriteIfNewVer) << "a comma separates no flags";
  EXPECT_FALSE(comma.RegisterOCX);
  // With both OverWrite and WriteIfNotExists named, OverWrite wins although it comes first in the
  // line.
  const TFileListItem& both = list->Files[2];
  EXPECT_EQ(both.WriteMode, kOverWrite) << "the last mode of the order wins";
  EXPECT_TRUE(both.CheckExcel);
  EXPECT_TRUE(both.SetupExe);
  EXPECT_EQ(both.Ver, "2") << "found after a flag holding \"OverWrite\"";
  EXPECT_EQ(list->Files[3].WriteMode, kWriteIfNotExists);
}

// Each single bad line refuses the whole list, and `why` names its field. The cases: a DestName
// under {sys}, under an unknown macro, with no macro, absolute, or climbing out with ".."; a short
// or non-hex SHA256; an UnzipDir leaving {tmpupdate}; a download Src under a folder macro; a
// DstName that is not a bare file name; and a file Src climbing out of its download's UnzipDir.
TEST_F(FileListTest, RefusesTheWholeListForOneBadLine) {
  struct Case {
    std::string body, why;
  } cases[] = {
      {"[DestFiles]\r\nSrc: a; DestName: {sys}a.so;\r\n", "DestName"},
      {"[DestFiles]\r\nSrc: a; DestName: {foo}a.so;\r\n", "DestName"},
      {"[DestFiles]\r\nSrc: a; DestName: lib\\a.so;\r\n", "DestName"},
      {"[DestFiles]\r\nSrc: a; DestName: /etc/cron.d/x;\r\n", "DestName"},
      {"[DestFiles]\r\nSrc: a; DestName: {app}..\\x;\r\n", "DestName"},
      {"[DestFiles]\r\nSrc: a; DestName: {app}a; SHA256: 12;\r\n", "SHA256"},
      {"[DownloadFiles]\r\nID: d; Src: {defserver}a.zip; UnzipDir: {tmpupdate}..\\..;\r\n", "UnzipDir"},
      {"[DownloadFiles]\r\nID: d; Src: {app}a.zip;\r\n", "Src"},
      {"[DownloadFiles]\r\nID: d; Src: {defserver}a.zip; DstName: ..;\r\n", "DstName"},
      {"[DownloadFiles]\r\nID: d; Src: {defserver}a.zip; DstName: x/a.zip;\r\n", "DstName"},
      {"[DownloadFiles]\r\nID: d; Src: {defserver}a.zip; DstName: x\\a.zip;\r\n", "DstName"},
      {"[DownloadFiles]\r\nID: d; Src: {defserver}a.zip; SHA256: " + std::string(64, 'z') + ";\r\n", "SHA256"},
      {"[DownloadFiles]\r\nID: d; Src: {defserver}a.zip; UnzipDir: {tmpupdate}p;\r\n"
       "[DestFiles]\r\nSrc: ..\\..\\secret; DestName: {app}a; DownloadID: d;\r\n",
       "Src"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(Parse(c.body, &why)) << c.body;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.body << " -> " << why;
  }
}

// The file's version " 3.0 " is trimmed and must equal the offered version as text, so "3.0.0" is
// refused. A mismatch logs the scan notice, kFileListOtherVersion with the offered version, and
// the path. A missing file logs the scan notice, then kFileListMissing.
TEST_F(FileListTest, HoldsToTheOfferedVersionAndLogs) {
  const std::string path = (tmp_ / "FileList.inf").string();
  ASSERT_TRUE(platform::WriteFileBytes(path, "[Infos]\r\nVer= 3.0 \r\n"));
  std::vector<std::string> log;
  const auto to_log = [&](const std::string& l) { log.push_back(l); };
  EXPECT_TRUE(ReadFileList(path, "3.0", c_, to_log));
  log.clear();
  EXPECT_FALSE(ReadFileList(path, "3.0.0", c_, to_log));
  EXPECT_EQ(log, (std::vector<std::string>{"扫描整个列表文件.生成各个列表...", std::string(kFileListOtherVersion) + "3.0.0",
                                           "FileName: " + path}));
  log.clear();
  EXPECT_FALSE(ReadFileList(path + "x", "3.0", c_, to_log));
  EXPECT_EQ(log, (std::vector<std::string>{"扫描整个列表文件.生成各个列表...", kFileListMissing}));
}

}  // namespace
}  // namespace quillon::updater
