/*
 * Lets a test that runs as the superuser check what the local user "nobody" can do with files.
 * FindOtherUser looks that user up. StartAsOtherUser forks a child that drops to the user's ids
 * and runs a probe. WaitForOtherUser turns the child's exit status back into the probe's result,
 * with 255 kept for a child that could not switch. ReadableByOtherUser builds on RunAsOtherUser:
 * its probe reports through a pipe the index of each path it could read.
 */
#include "other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quillon::platform::testing {

std::optional<OtherUser> FindOtherUser(std::string* why) {
  if (::geteuid() != 0) {
    if (why) *why = "needs a second local user: run as the superuser, which can become \"nobody\"";
    return std::nullopt;
  }
  char buffer[4096];
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A uid of 0 is refused so the probe never keeps root's rights; a lookup error and a missing
  // entry end the same way.
  if (::getpwnam_r("nobody", &entry, buffer, sizeof buffer, &found) != 0 || !found || found->pw_uid == 0) {
    if (why) *why = "there is no user \"nobody\" to try it as";
    return std::nullopt;
  }
  return OtherUser{found->pw_uid, found->pw_gid};
}

pid_t StartAsOtherUser(const OtherUser& user, const std::function<int()>& probe) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  // Groups go first, then the gid, then the uid, because once the uid is dropped the child can no
  // longer change its groups or gid; the closing geteuid check confirms the switch took.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
      ::setresuid(user.uid, user.uid, user.uid) != 0 || ::geteuid() != user.uid) {
    ::_exit(255);
  }
  // A result outside 0..254 is folded to 254, so it can never be read as 255, the status of a
  // failed switch.
  const int result = probe();
  ::_exit(result < 0 || result > 254 ? 254 : result);
}

int WaitForOtherUser(pid_t child) {
  if (child < 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal, or one that exited 255, gives -1 so it is not mistaken for a
  // probe's result.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

int RunAsOtherUser(const OtherUser& user, const std::function<int()>& probe) {
  return WaitForOtherUser(StartAsOtherUser(user, probe));
}

std::vector<std::filesystem::path> ReadableByOtherUser(const OtherUser& user,
                                                       const std::vector<std::filesystem::path>& paths) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return paths;  // could not tell: assume the worst
  const int result = RunAsOtherUser(user, [&]() {
    ::close(fds[0]);
    // Each readable path is sent as its 4-byte index, not its text, so the parent needs no parsing
    // and maps each index back through `paths`.
    for (std::uint32_t i = 0; i < paths.size(); ++i) {
      const char* path = paths[i].c_str();
      struct stat st {};
      bool readable = false;
      if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        // Listing it, or only passing through to a name inside it.
        readable = ::access(path, R_OK) == 0 || ::access(path, X_OK) == 0;
      } else {
        // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
        const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        readable = fd >= 0;
        if (fd >= 0) ::close(fd);
      }
      if (readable && ::write(fds[1], &i, sizeof i) != sizeof i) return 1;
    }
    return 0;
  });
  ::close(fds[1]);
  std::vector<std::filesystem::path> readable;
  std::uint32_t index = 0;
  // The child has already ended here, so every index is in the pipe; once the parent's write end
  // is closed, read reaches EOF after the last one.
  while (::read(fds[0], &index, sizeof index) == sizeof index) {
    if (index < paths.size()) readable.push_back(paths[index]);
  }
  ::close(fds[0]);
  // A failed probe, or a child that could not switch, returns every path, the same worst case as a
  // pipe failure.
  if (result != 0) return paths;
  return readable;
}

}  // namespace quillon::platform::testing
