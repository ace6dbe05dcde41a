/*
 * These tests check the ELF version reader and its text forms. They build small ELF files of each
 * class and byte order that carry one named section, and they truncate and corrupt a copy of the
 * real library. Only a section with the expected name, enough bytes and the right signature may
 * yield a version. A final test runs every reader in a forked child under a time limit, so that an
 * open which blocks on a FIFO fails the test instead of hanging it.
 */
#include "kzcommon/file_version.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "kzcommon/ini.h"
#include "kzcommon/system.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace kz {
namespace {

std::string Slurp(const std::filesystem::path& p) {
  return quillon::platform::ReadFileBytes(p).value_or("<unreadable>");
}

void Spit(const std::filesystem::path& p, const std::string& bytes) {
  // A failed assertion here only returns from this helper; the calling test goes on and is marked
  // as failed.
  ASSERT_TRUE(quillon::platform::WriteFileBytes(p, bytes));
}

// A minimal ELF file of either class and byte order with one named section.
std::string MakeElf(bool wide, bool big_endian, const std::string& section, const std::string& content) {
  std::string out;
  // put appends an n-byte value in the chosen byte order. put_at overwrites bytes already present,
  // which is needed for header fields once the header has its full size.
  auto put = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * (big_endian ? n - 1 - i : i))));
  };
  auto put_at = [&](size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[at + i] = static_cast<char>(v >> (8 * (big_endian ? n - 1 - i : i)));
  };
  const int addr = wide ? 8 : 4;
  // The header is 52 or 64 bytes, and each section header 40 or 64, the smallest entry size the
  // reader accepts for each class.
  const size_t header = wide ? 64 : 52, shentsize = wide ? 64 : 40;
  // The name table starts with an empty name, ".shstrtab" sits at offset 1, and the wanted name at
  // offset 11, because "\0.shstrtab\0" is 11 bytes long.
  const std::string names = std::string("\0.shstrtab\0", 11) + section + '\0';
  out = "\x7F" "ELF";
  out += static_cast<char>(wide ? 2 : 1);
  out += static_cast<char>(big_endian ? 2 : 1);
  out += '\1';
  out.resize(header, '\0');
  const size_t names_at = out.size();
  out += names;
  const size_t content_at = out.size();
  out += content;
  // The section header table comes last, after the names and the content.
  const size_t shoff = out.size();
  put_at(wide ? 0x28 : 0x20, shoff, addr);
  put_at(wide ? 0x3A : 0x2E, shentsize, 2);
  // There are three section headers, and the name table is header 1.
  put_at(wide ? 0x3C : 0x30, 3, 2);
  put_at(wide ? 0x3E : 0x32, 1, 2);
  auto section_header = [&](std::uint32_t name, std::uint32_t type, std::uint64_t at, std::uint64_t size) {
    const size_t start = out.size();
    put(name, 4);
    put(type, 4);
    put(0, addr);  // flags
    put(0, addr);  // address
    put(at, addr);
    put(size, addr);
    // Each entry is padded with zeros to the full entry size, so its link field is 0.
    out.resize(start + shentsize, '\0');
  };
  // Header 0 is the empty null entry. The name table has type 3 and the content type 1, named at
  // offset 11.
  section_header(0, 0, 0, 0);
  section_header(1, 3, names_at, names.size());
  section_header(11, 1, content_at, content.size());
  return out;
}

std::string Record(bool big_endian, std::uint32_t ms, std::uint32_t ls) {
  // The words follow the FixedFileInfo order. The file version words are repeated as the product
  // version, and the file type is 2.
  const std::uint32_t words[11] = {kFixedFileInfoSignature, 0x10000, ms, ls, ms, ls, 0x3F, 0, 0, 2, 0};
  std::string out;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(w >> (8 * (big_endian ? 3 - i : i))));
  }
  return out;
}

TEST(FileVersion, OurLibraryAndProgramCarryTheirVersions) {
  auto info = GetFileInfo(KZ_COMMON_LIBRARY);
  ASSERT_TRUE(info);
  const FixedFileInfo want = {0xFEEF04BD, 0x10000, 0x10000, 0x10, 0x10000, 0x10, 0x3F, 0, 0, 2, 0};
  EXPECT_EQ(*info, want);
  EXPECT_EQ(GetFileVerStr(KZ_COMMON_LIBRARY), "1.0.0.16");
  EXPECT_EQ(GetFileVerNoStr(KZ_COMMON_LIBRARY), "1.0.0");

  // 40000 still fits in a 16-bit half of a version word.
  EXPECT_EQ(GetFileVerStr("/proc/self/exe"), "2.3.40000.5");
  EXPECT_EQ(GetFileVerNoStr("/proc/self/exe"), "2.3.40000");
  EXPECT_EQ((*GetFileInfo("/proc/self/exe"))[9], 1u);  // a program
}

TEST(FileVersion, EveryElfClassAndByteOrder) {
  quillon::platform::TempDir dir("kz-version");
  for (bool wide : {false, true}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(wide ? "64" : "32") + (big ? " big" : " little"));
      // (7 << 16) | 8 and (9 << 16) | 10 split into 7.8 and 9.10.
      Spit(dir / "f", MakeElf(wide, big, ".quillon_version", Record(big, (7 << 16) | 8, (9 << 16) | 10)));
      EXPECT_EQ(GetFileVerStr(dir / "f"), "7.8.9.10");
      Spit(dir / "f", MakeElf(wide, big, ".other_section", Record(big, 1, 1)));
      EXPECT_FALSE(GetFileInfo(dir / "f"));
    }
  }
  // The right section with a foreign record or too few bytes is no version.
  std::string record = Record(false, 1, 1);
  // Flipping one bit of the signature makes it foreign.
  record[0] ^= 1;
  Spit(dir / "f", MakeElf(true, false, ".quillon_version", record));
  EXPECT_FALSE(GetFileInfo(dir / "f"));
  // Forty bytes is one double word short of the 44 needed.
  Spit(dir / "f", MakeElf(true, false, ".quillon_version", Record(false, 1, 1).substr(0, 40)));
  EXPECT_FALSE(GetFileInfo(dir / "f"));
}

TEST(FileVersion, FilesWithoutVersionDataReportNone) {
  quillon::platform::TempDir dir("kz-version");
  Spit(dir / "text.txt", "just text, no ELF");
  Spit(dir / "empty", "");
  // The fixture, a text, an empty file, a missing path and a directory all give no version.
  for (const auto& path : {std::filesystem::path(KZ_OLE_FIXTURE_REGISTER), dir / "text.txt", dir / "empty",
                           dir / "missing", dir.path()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(GetFileInfo(path));
    EXPECT_EQ(GetFileVerStr(path), "");
    EXPECT_EQ(GetFileVerNoStr(path), "");
  }
}

TEST(FileVersion, DamagedFilesAreReadSafely) {
  quillon::platform::TempDir dir("kz-version");
  const std::string lib = Slurp(KZ_COMMON_LIBRARY);
  ASSERT_GT(lib.size(), 4096u);
  // Cut anywhere: the section headers sit at the end, so none is found.
  for (size_t cut : {size_t{4}, size_t{20}, size_t{63}, lib.size() / 2, lib.size() - 1}) {
    Spit(dir / "cut", lib.substr(0, cut));
    EXPECT_FALSE(GetFileInfo(dir / "cut")) << cut;
  }
  // Header fields pointing past the end or overflowing.
  std::string elf = MakeElf(true, false, ".quillon_version", Record(false, 1, 1));
  // Each loop sets two bytes of a header field to 0xFF: the table offset, entry size, section
  // count and name-table index.
  for (size_t field : {size_t{0x28}, size_t{0x3A}, size_t{0x3C}, size_t{0x3E}}) {
    std::string bad = elf;
    for (int i = 0; i < 2; ++i) bad[field + i] = '\xFF';
    Spit(dir / "bad", bad);
    EXPECT_FALSE(GetFileInfo(dir / "bad")) << field;
  }
}

// Runs `body` in a child process and returns what it returned, or nullopt
// when it has not finished within `limit` (the child is then killed): a
// reader that waits for ever fails the test instead of hanging it.
std::optional<std::string> RunInChildWithin(std::chrono::seconds limit, const std::function<std::string()>& body) {
  int fds[2];
  // O_CLOEXEC keeps the pipe out of any program the child might execute.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const std::string out = body();
    for (size_t done = 0; done < out.size();) {
      ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      // _exit leaves out the test framework's teardown in the child. Exit code 2 marks a write
      // that failed.
      if (n <= 0) ::_exit(2);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // The 100 ms poll lets the loop check the deadline again while the child stays silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) ended = true;
    else out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // A child that is still running is killed, and waitpid reaps it in every case.
  if (!ended) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A timeout, a signal or a nonzero exit all count as no result.
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

TEST(FileVersion, ReadersNeverWaitOnAFifo) {
  quillon::platform::TempDir dir("kz-fifo");
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // CreateLink writes "link" as "link.desktop", so that name is made a FIFO too and must be
  // refused.
  ASSERT_EQ(::mkfifo((dir / "link.desktop").c_str(), 0600), 0);
  // Nobody ever writes to the FIFO: opening it for reading the ordinary
  // way would wait for a writer for ever.
  auto outcome = RunInChildWithin(std::chrono::seconds(10), [&] {
    std::string out;
    out += "GetFileInfo:" + std::string(GetFileInfo(fifo) ? "some" : "none") + "\n";
    out += "GetFileVerStr:" + GetFileVerStr(fifo) + "\n";
    out += "GetFileVerNoStr:" + GetFileVerNoStr(fifo) + "\n";
    out += "ReadIniFile:" + ReadIniFile(fifo, "S", "k") + "\n";
    out += "GetCustServerStr:" + GetCustServerStr(fifo, "k") + "\n";
    out += "WriteIniFile:" + std::string(WriteIniFile(fifo, "S", "k", "v") ? "written" : "refused") + "\n";
    out += "CreateLink:" + std::string(CreateLink("/bin/true", "", dir.path(), dir / "link") ? "written" : "refused") +
           "\n";
    std::string bytes, error;
    const auto read = quillon::platform::ReadWholeFile(fifo, bytes, &error);
    // Only the text after the first ": " is compared, so the path-dependent prefix of the error
    // does not matter.
    out += "ReadWholeFile:" + std::string(read == quillon::platform::FileRead::kFailed ? "failed" : "other") + " " +
           error.substr(error.find(": ") + 2) + "\n";
    return out;
  });
  ASSERT_TRUE(outcome) << "a reader waited on the FIFO";
  EXPECT_EQ(*outcome,
            "GetFileInfo:none\nGetFileVerStr:\nGetFileVerNoStr:\nReadIniFile:\nGetCustServerStr:\n"
            "WriteIniFile:refused\nCreateLink:refused\n"
            "ReadWholeFile:failed not a regular file\n");
}

}  // namespace
}  // namespace kz
