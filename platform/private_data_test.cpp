// The user's own data stays the user's: files written as private are never
// open to anyone else, not even while they are written, and the folders of
// the user's data are made private whatever the umask.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "other_user.h"
#include "platform/file_io.h"
#include "platform/private_file.h"
#include "platform/temp_dir.h"
#include "test_modes.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

using testing::ModeOf;

// Sets the umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

bool IsTemporaryName(const char* name) { return std::string_view(name).find(".~") != std::string_view::npos; }

// Calls `seen` with the name of each temporary file that appears in the
// folder, as soon as the system reports it, until the pipe `stop` ends.
// Plain system calls: it also runs in a forked child.
template <typename Seen>
void WatchTemporaryFiles(int inotify, int stop, Seen&& seen) {
  alignas(inotify_event) char buffer[8192];
  pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
  for (;;) {
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, 10000) <= 0) return;
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(inotify, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && IsTemporaryName(event->name)) seen(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      continue;  // what is queued first, the end after
    }
    if (fds[1].revents) return;
  }
}

// One way of writing a file whose final mode is known.
struct Writer {
  const char* name;
  mode_t final_mode;
  std::function<bool(const fs::path& folder)> write;
};

std::vector<Writer> Writers() {
  return {
      {"a new private file", 0600,
       [](const fs::path& folder) {
         std::error_code ec;
         fs::remove(folder / "new.ini", ec);
         return WriteFileAtomically(folder / "new.ini", "Password=secret\r\n", nullptr, kPrivateFileMode);
       }},
      {"a private file rewritten", 0600,
       [](const fs::path& folder) {
         const fs::path file = folder / "old.ini";
         if (!fs::exists(file) && !WriteFileAtomically(file, "first", nullptr, kPrivateFileMode)) return false;
         return WriteFileAtomically(file, "Password=secret\r\n");
       }},
      {"a file for the owner and the group rewritten", 0640,
       [](const fs::path& folder) {
         const fs::path file = folder / "group.ini";
         if (!fs::exists(file) && !WriteFileAtomically(file, "first", nullptr, 0640)) return false;
         return WriteFileAtomically(file, "Password=secret\r\n");
       }},
      {"a copy of a private file", 0600,
       [](const fs::path& folder) {
         const fs::path source = folder.parent_path() / "source.db";
         if (!fs::exists(source) && !WriteFileAtomically(source, "SQLite format 3", nullptr, kPrivateFileMode)) {
           return false;
         }
         return CopyFileAtomically(source, folder / "copy.db");
       }},
  };
}

constexpr int kRounds = 20;

// The processor the test runs on. A watcher held to it, with the writer at
// the lowest priority there, takes the processor from the writer the moment
// the system reports a new file, and looks at it before the writer's next
// step: a gap of microseconds between making a file and narrowing its mode
// shows every time.
cpu_set_t ThisProcessor() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(::sched_getcpu(), &one);
  return one;
}

// Writes `rounds` times with `writer` on that processor at the lowest
// priority; how many writes worked.
int WriteAtLowestPriority(const cpu_set_t& processor, const Writer& writer, const fs::path& folder, int rounds) {
  int written = 0;
  std::thread([&] {
    ::pthread_setaffinity_np(::pthread_self(), sizeof processor, &processor);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    while (written < rounds && writer.write(folder)) ++written;
  }).join();
  return written;
}

// Seen from a second thread the moment it appears, a temporary file never
// lets in more than the file it becomes. The umask is the common one,
// which would give a file made with 0666 to everyone to read.
TEST(PrivateData, ATemporaryFileIsNeverWiderThanTheFileItBecomes) {
  ScopedUmask mask(022);
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.name);
    TempDir root("quillon-private");
    const fs::path folder = root / "watched";
    ASSERT_TRUE(fs::create_directory(folder));
    const int inotify = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    ASSERT_GE(::inotify_add_watch(inotify, folder.c_str(), IN_CREATE), 0);
    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);

    const cpu_set_t processor = ThisProcessor();
    std::mutex lock;
    std::vector<mode_t> seen;
    std::thread watcher([&] {
      ::pthread_setaffinity_np(::pthread_self(), sizeof processor, &processor);
      WatchTemporaryFiles(inotify, stop[0], [&](const char* name) {
        struct stat st {};
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // already renamed
        std::lock_guard guard(lock);
        seen.push_back(st.st_mode & 07777);
      });
    });
    EXPECT_EQ(WriteAtLowestPriority(processor, writer, folder, kRounds), kRounds);
    ::close(stop[1]);
    watcher.join();
    ::close(stop[0]);
    ::close(dir);
    ::close(inotify);

    ASSERT_FALSE(seen.empty()) << "no temporary file was seen in time";
    auto is_wider = [&](mode_t m) { return (m & ~writer.final_mode) != 0; };
    const auto wider = std::find_if(seen.begin(), seen.end(), is_wider);
    EXPECT_TRUE(wider == seen.end()) << std::count_if(seen.begin(), seen.end(), is_wider) << " of " << seen.size()
                                     << " seen were wider than " << std::oct << writer.final_mode << ", e.g. "
                                     << (wider == seen.end() ? 0 : *wider);
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_EQ(ModeOf(entry.path()), writer.final_mode) << entry.path();
    }
  }
}

// Another local user who watches the folder and opens every temporary file
// as it appears, as someone after the saved password would, gets none of
// them.
TEST(PrivateData, AnotherUserCannotOpenAPrivateFileWhileItIsWritten) {
  std::string why;
  const std::optional<testing::OtherUser> other = testing::FindOtherUser(&why);
  if (!other) GTEST_SKIP() << why;
  ScopedUmask mask(022);
  TempDir root("quillon-private");
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  const fs::path folder = root / "program";
  ASSERT_TRUE(fs::create_directory(folder));
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);  // a program folder that everyone may read

  int ready[2], stop[2], opened[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(opened, O_CLOEXEC), 0);
  const cpu_set_t processor = ThisProcessor();
  const pid_t spy = testing::StartAsOtherUser(*other, [&]() {
    ::close(stop[1]);  // so that the writer's close ends the watch
    ::sched_setaffinity(0, sizeof processor, &processor);
    const int inotify = ::inotify_init1(IN_CLOEXEC);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (inotify < 0 || dir < 0 || ::inotify_add_watch(inotify, folder.c_str(), IN_CREATE) < 0) return 1;
    const char c = 1;
    if (::write(ready[1], &c, 1) != 1) return 1;
    unsigned counts[2] = {0, 0};  // opened, seen
    WatchTemporaryFiles(inotify, stop[0], [&counts, dir](const char* name) {
      ++counts[1];
      const int fd = ::openat(dir, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ++counts[0];
        ::close(fd);
      }
    });
    return ::write(opened[1], counts, sizeof counts) == sizeof counts ? 0 : 1;
  });
  ASSERT_GT(spy, 0);
  for (int fd : {ready[1], stop[0], opened[1]}) ::close(fd);
  char c = 0;
  const bool watching = ::read(ready[0], &c, 1) == 1;  // nothing when the child failed

  if (watching) {
    for (const Writer& writer : Writers()) {
      if (writer.final_mode != 0600) continue;
      EXPECT_EQ(WriteAtLowestPriority(processor, writer, folder, kRounds), kRounds) << writer.name;
    }
  }
  ::close(stop[1]);
  const int result = testing::WaitForOtherUser(spy);
  unsigned counts[2] = {0, 0};
  const bool told = ::read(opened[0], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts);
  ::close(ready[0]);
  ::close(opened[0]);
  ASSERT_TRUE(watching && told && result == 0) << "the other user could not watch the folder";
  EXPECT_GT(counts[1], 0u) << "the other user saw no temporary file";
  EXPECT_EQ(counts[0], 0u) << "the other user opened " << counts[0] << " of " << counts[1] << " temporary files";
}

TEST(PrivateData, MakePrivateFolderMakesTheUsersFoldersHisAloneWhateverTheUmask) {
  ScopedUmask mask(0);  // the widest: every folder made with mkdir's mode as given
  TempDir root("quillon-private");
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  const fs::path program = root / "program";
  ASSERT_TRUE(fs::create_directory(program));
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  ASSERT_TRUE(fs::create_directory(program / "old"));
  ASSERT_EQ(::chmod((program / "old").c_str(), 02775), 0);  // made by an earlier version
  ASSERT_TRUE(WriteFileBytes(program / "file", "x"));

  struct Case {
    const char* folder;
    bool made;
  } cases[] = {
      {"Data", true},
      {"Data/demo@quillon.example/sms/", true},  // several missing at once
      {"old", true},
      {"file", false},
      {"file/below", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string error;
    EXPECT_EQ(MakePrivateFolder(program / c.folder, &error), c.made) << error;
    if (!c.made) {
      EXPECT_FALSE(error.empty());
    }
  }
  for (const char* folder : {"Data", "Data/demo@quillon.example", "Data/demo@quillon.example/sms", "old"}) {
    EXPECT_EQ(ModeOf(program / folder), 0700u) << folder;
  }
  EXPECT_EQ(ModeOf(program), 0755u);  // the folder above, as installed
  EXPECT_EQ(ModeOf(program / "file"), 0666u);

  if (::geteuid() == 0) {
    // A shared folder of another user is not ours to close.
    const fs::path shared = program / "shared";
    ASSERT_TRUE(fs::create_directory(shared));
    ASSERT_EQ(::chown(shared.c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
    EXPECT_TRUE(MakePrivateFolder(shared));
    EXPECT_EQ(ModeOf(shared), 0775u);
  }

  std::string why;
  const std::optional<testing::OtherUser> other = testing::FindOtherUser(&why);
  if (!other) GTEST_SKIP() << why;
  const fs::path user = program / "Data/demo@quillon.example";
  EXPECT_EQ(testing::ReadableByOtherUser(*other, {program, program / "Data", user, user / "sms"}),
            std::vector<fs::path>{program});
}

}  // namespace
}  // namespace quillon::platform
