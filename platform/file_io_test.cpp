// Whole-file writes: what may be replaced, what the replacement keeps, and
// the temporary files of writers that never finished.
#include "platform/file_io.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/temp_dir.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

struct stat StatOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

std::string Slurp(const fs::path& p) { return ReadFileBytes(p).value_or("<unreadable>"); }

// Every name in the folder.
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
  return names;
}

TEST(WriteFileAtomically, ReplacesOnlyAFileThatMayBeWritten) {
  // Read-only means what it means to the user, also to the superuser (whom
  // the system would let write anything): no write permission at all.
  struct Case {
    mode_t mode;
    bool written;
  } cases[] = {
      {0644, true}, {0600, true}, {0200, true}, {0444, false}, {0400, false}, {0555, false}, {0000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    TempDir dir("quillon-io");
    const fs::path file = dir / "a.ini";
    ASSERT_TRUE(WriteFileBytes(file, "old"));
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    std::string error;
    EXPECT_EQ(WriteFileAtomically(file, "new", &error), c.written) << error;
    EXPECT_EQ(StatOf(file).st_mode & 07777, c.mode);
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(Slurp(file), c.written ? "new" : "old");
    if (!c.written) {
      EXPECT_NE(error.find("read-only"), std::string::npos) << error;
    }
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"a.ini"});
  }
}

TEST(WriteFileAtomically, RefusesToReplaceWhatIsNotARegularFile) {
  TempDir dir("quillon-io");
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(fifo, "x", &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"pipe"});
}

TEST(WriteFileAtomically, KeepsTheOwnerAndGroupOfAnotherUsersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make a file of another user";
  TempDir dir("quillon-io");
  const fs::path file = dir / "shared.ini";
  ASSERT_TRUE(WriteFileBytes(file, "old"));
  ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const ino_t before = StatOf(file).st_ino;
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(file, "new", &error)) << error;
  const struct stat st = StatOf(file);
  EXPECT_NE(st.st_ino, before);  // replaced, not rewritten
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Slurp(file), "new");
}

TEST(WriteFileAtomically, RewritesInPlaceWhatItCannotGiveTheOwnerTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as the superuser";
  // A file of the superuser that everyone may write, in a folder that
  // everyone may write, saved by an ordinary user.
  TempDir dir("quillon-io");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const fs::path file = dir / "shared.ini";
  ASSERT_TRUE(WriteFileBytes(file, "old text, longer than the new"));
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  const ino_t before = StatOf(file).st_ino;
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(WriteFileAtomically(file, "new") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const struct stat st = StatOf(file);
  EXPECT_EQ(st.st_ino, before);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(Slurp(file), "new");
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"shared.ini"});
}

// The child writer's side of the test below: its write ran into the
// file-size limit; it tells the parent and stays there, holding what a
// writer holds, until it is killed.
int stopped_pipe = -1;
extern "C" void StayStopped(int) {
  char c = 1;
  if (::write(stopped_pipe, &c, 1) != 1) ::_exit(4);
  for (;;) ::pause();
}

std::set<std::string> TemporaryFiles(const fs::path& folder) {
  std::set<std::string> out;
  for (const std::string& name : Listing(folder)) {
    if (name.find(".~") != std::string::npos) out.insert(name);
  }
  return out;
}

TEST(WriteFileAtomically, RemovesTheTemporaryFilesOfWritersThatNoLongerRun) {
  TempDir dir("quillon-io");
  constexpr rlim_t kLimit = 64 * 1024;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  pid_t writer = ::fork();
  if (writer == 0) {
    stopped_pipe = fds[1];
    struct sigaction sa {};
    sa.sa_handler = StayStopped;
    ::sigaction(SIGXFSZ, &sa, nullptr);
    const rlimit limit{kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    WriteFileAtomically(dir / "big.ini", std::string(16 * kLimit, 'x'));
    ::_exit(5);  // the limit must have stopped it
  }
  ::close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  const bool stopped = ::poll(&p, 1, 10000) == 1;
  ::close(fds[0]);
  if (!stopped) {
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    FAIL() << "the writer never reached its file-size limit";
  }
  const std::set<std::string> temporary = TemporaryFiles(dir.path());
  ASSERT_EQ(temporary.size(), 1u);
  const std::string half_written = *temporary.begin();
  EXPECT_EQ(half_written.rfind("big.ini.~" + std::to_string(writer) + "-", 0), 0u) << half_written;
  EXPECT_EQ(StatOf(dir / half_written).st_size, static_cast<off_t>(kLimit));

  // While its writer runs, the file is in use: another write leaves it.
  ASSERT_TRUE(WriteFileAtomically(dir / "other.ini", "1"));
  EXPECT_EQ(TemporaryFiles(dir.path()), std::set<std::string>{half_written});

  ASSERT_EQ(::kill(writer, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status));

  // A leftover under a process id that now belongs to a running process
  // (this one): the name alone cannot tell that its writer is gone.
  const std::string reused = "old.ini.~" + std::to_string(::getpid()) + "-999999.tmp";
  ASSERT_TRUE(WriteFileBytes(dir / reused, "left over"));
  // Names that only look alike are not ours to remove.
  for (const char* name : {"notes.tmp", "a.ini.~12-x.tmp", "a.ini.~-1.tmp", "b.ini.~12-3.tmp.bak"}) {
    ASSERT_TRUE(WriteFileBytes(dir / name, "keep"));
  }

  std::string error;
  ASSERT_TRUE(WriteFileAtomically(dir / "other.ini", "2", &error)) << error;
  EXPECT_EQ(Slurp(dir / "other.ini"), "2");
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.ini.~-1.tmp", "a.ini.~12-x.tmp", "b.ini.~12-3.tmp.bak",
                                                         "notes.tmp", "other.ini"}));
}

}  // namespace
}  // namespace quillon::platform

namespace quillon::platform {
namespace {

// The reader sizes its buffer from the file's size: a file whose size says
// nothing (the kernel's) or that is larger than one read must still come
// back whole.
TEST(ReadFileBytes, ReadsWholeFilesWhateverTheirSizeSays) {
  TempDir dir("read-whole");
  std::string large(3 * 65536 + 17, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  struct Case {
    const char* what;
    std::string bytes;
  };
  for (const Case& c : {Case{"empty", ""}, Case{"one byte", "x"}, Case{"several reads long", large}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes(dir / "f", c.bytes));
    EXPECT_EQ(ReadFileBytes(dir / "f"), std::optional<std::string>(c.bytes));
  }
  // Sized 0, yet it has text.
  const std::optional<std::string> status = ReadFileBytes("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("\nPid:"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace quillon::platform
