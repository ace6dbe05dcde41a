// The updater's system routines: the checked copy, the files it carries,
// the version tag, address parts and libraries.
#include "updater/sys_utils.h"

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/profile.h"
#include "platform/temp_dir.h"
#include "updater/crc32.h"

// Bytes and length of the file that the extract test writes out.
extern "C" const char updater_test_carried[];
extern "C" const unsigned long updater_test_carried_size;

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

// Unreadable files read as "<unreadable>", so a comparison fails with something visible.
std::string Slurp(const fs::path& p) { return platform::ReadFileBytes(p).value_or("<unreadable>"); }

TEST(CopyWithCrcCheck, ReplacesOnlyWithAMatchingCopy) {
  platform::TempDir tmp("crccopy");
  const fs::path src = tmp / "prog", dst = tmp / "deep/er/prog";
  ASSERT_TRUE(platform::WriteFileBytes(src, "#!/bin/sh\nexit 0\n"));
  fs::permissions(src, fs::perms(0755));
  std::vector<std::string> log;
  const auto to_log = [&](const std::string& l) { log.push_back(l); };

  // The copy creates the missing deep/er folders and keeps the source's owner-execute bit.
  ASSERT_TRUE(CopyFileWithCrcCheck(src, dst, false, to_log));
  EXPECT_EQ(Slurp(dst), Slurp(src));
  EXPECT_EQ(fs::status(dst).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  ASSERT_TRUE(platform::WriteFileBytes(src, "new bytes"));
  log.clear();
  // The staged copy is overwritten with bytes that differ in one letter, so its CRC no longer
  // matches the source's.
  const auto corrupt = [](const fs::path& copy) { platform::WriteFileBytes(copy, "new bytez"); };
  EXPECT_FALSE(CopyFileWithCrcCheck(src, dst, false, to_log, corrupt));
  EXPECT_EQ(Slurp(dst), "#!/bin/sh\nexit 0\n");
  // The first log line is the copy line, and the second is the CRC mismatch.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].rfind("源文件和目标文件的CRC不一致，SourceCRC=", 0), 0u) << log[1];
  // Only the old prog remains in the folder, so the rejected staged copy was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dst.parent_path()), fs::directory_iterator()), 1)
      << "no copy left behind";

  // Given the CRC the source was checked to have, a source changed since
  // is refused, and the right one is taken without reading it first.
  const auto crc_of = [](std::string_view bytes) { return SignedCrc(Crc32(bytes)); };
  EXPECT_FALSE(CopyFileWithCrcCheck(src, dst, false, to_log, {}, true, crc_of("old bytes")));
  EXPECT_EQ(Slurp(dst), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(log.back(), "源文件和目标文件的CRC不一致，SourceCRC=" + std::to_string(crc_of("old bytes")) +
                            ",DescCRC=" + std::to_string(crc_of("new bytes")));
  EXPECT_TRUE(CopyFileWithCrcCheck(src, dst, false, to_log, {}, true, crc_of("new bytes")));
  EXPECT_EQ(Slurp(dst), "new bytes");
  ASSERT_TRUE(platform::WriteFileBytes(dst, "#!/bin/sh\nexit 0\n"));

  // An existing target with fail_if_exists set, and a missing source, both fail and leave the
  // target unchanged.
  EXPECT_FALSE(CopyFileWithCrcCheck(src, dst, true, to_log)) << "the target exists";
  EXPECT_FALSE(CopyFileWithCrcCheck(tmp / "missing", dst, false, to_log));
  EXPECT_EQ(Slurp(dst), "#!/bin/sh\nexit 0\n");
}

TEST(ExtractResourceFile, WritesWhatTheProgramCarries) {
  platform::TempDir tmp("extract");
  const std::string_view carried(updater_test_carried, updater_test_carried_size);
  const fs::path file = tmp / "KZ_Tessel";
  ASSERT_TRUE(platform::WriteFileBytes(file, "older"));
  EXPECT_TRUE(ExtractResourceFile(carried, file, false));
  EXPECT_EQ(Slurp(file), "older") << "left as it is without overwrite";
  EXPECT_TRUE(ExtractResourceFile(carried, file, true));
  EXPECT_EQ(Slurp(file), carried);
  // After an overwrite the mode is exactly 0755, even though the file it replaced was written
  // without it.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0755));

  const fs::path fresh = tmp / "fresh";
  EXPECT_TRUE(ExtractResourceFile(carried, fresh, false));
  EXPECT_EQ(Slurp(fresh), carried);

  // A link in its place is replaced, not written through.
  ASSERT_TRUE(platform::WriteFileBytes(tmp / "elsewhere", "keep"));
  fs::create_symlink(tmp / "elsewhere", tmp / "linked");
  // With overwrite, the link itself is replaced by a regular file and its target keeps "keep".
  EXPECT_TRUE(ExtractResourceFile(carried, tmp / "linked", true));
  EXPECT_EQ(Slurp(tmp / "elsewhere"), "keep");
  EXPECT_FALSE(fs::is_symlink(tmp / "linked"));
}

TEST(SysUtils, FileVersionUrlPartsAndLibraries) {
  platform::TempDir tmp("sysutil");
  const fs::path tag = tmp / "SM_Version.tag";
  ASSERT_TRUE(platform::WriteFileBytes(tag, "[VersionInfo]\r\nVersion=3.0.1.2\r\n"));
  // Plain tag text carries no version the reader recognises, so the result is empty.
  EXPECT_EQ(FileVersion(tag), "") << "a file that carries no version";

  struct Case {
    std::string url, server, file;
  } cases[] = {
      {"http://a.example/upd/pkg.zip", "http://a.example/upd/", "pkg.zip"},
      {"http://a.example/upd/", "http://a.example/upd/", ""},
      {"pkg.zip", "", "pkg.zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UrlServerPart(c.url), c.server) << c.url;
    EXPECT_EQ(UrlFilePart(c.url), c.file) << c.url;
  }

  // A missing file gives nullptr, while the libc already in this process gives a handle.
  EXPECT_EQ(LoadDllIfPresent(tmp / "libmissing.so"), nullptr);
  void* libc = LoadDllIfPresent("libc.so.6");
  EXPECT_NE(libc, nullptr) << "loaded already";
  FreeDll(libc);
  EXPECT_EQ(libc, nullptr);
  EXPECT_TRUE(ForceFolders(tmp / "a/b/c"));
  EXPECT_TRUE(IsFolder(tmp / "a/b"));
  EXPECT_FALSE(IsFolder(tag));
  // Creating folders under a regular file fails, and ForceFolders reports false.
  EXPECT_FALSE(ForceFolders(tag / "x"));
}

}  // namespace
}  // namespace quillon::updater
