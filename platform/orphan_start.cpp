/*
 * Starts external programs in two ways. StartOrphan forks twice, so the program runs in a new
 * session and is no longer the caller's child; the grandchild reports a failed chdir or exec
 * through a close-on-exec pipe. RunProgram uses posix_spawn, waits for the exit status, and can
 * collect stdout and stderr together, up to 1 MiB. FindInPath looks for an executable regular file
 * in the PATH folders.
 */
#include "platform/orphan_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spawn.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Passed to posix_spawn so the started program gets the caller's environment.
extern char** environ;

namespace quillon::platform {

bool StartOrphan(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& working_dir, std::string* error) {
  // Everything the children need is made before the fork: between fork and
  // exec only async-signal-safe calls are allowed in a threaded program.
  const std::string path = program.string();
  const std::string folder = working_dir.string();
  std::vector<char*> argv;
  // argv[0] is the program path. The pointers refer to path and args, which outlive the exec.
  // execv takes non-const char pointers, hence the casts.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful
  // exec closes it (O_CLOEXEC) without a byte.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    if (error) *error = std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      int failure = 0;
      if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
        failure = errno;
      } else {
        ::execv(path.c_str(), argv.data());
        failure = errno;
      }
      // Reached only when chdir or execv failed; the errno value goes to the caller through the
      // pipe.
      [[maybe_unused]] ssize_t n = ::write(report[1], &failure, sizeof failure);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(report[1]);
  int status = 0;
  // Reaps the intermediate child, which exits at once, so it leaves no zombie.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int failure = 0;
  ssize_t got;
  // The read ends with 0 bytes once the grandchild's exec closes the pipe, or with an int when it
  // wrote its errno. The parent's write end was closed above so that end-of-file can arrive.
  while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = "cannot start " + path + ": the start did not complete";
    return false;
  }
  // Any bytes mean the grandchild wrote an errno; for example, ENOENT for a missing program.
  if (got > 0) {
    if (error) *error = "cannot start " + path + ": " + std::strerror(failure);
    return false;
  }
  return true;
}

int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args, std::string* error,
               std::string* output) {
  // 1 MiB; output beyond this is read and dropped.
  constexpr std::size_t kMaxOutput = std::size_t{1} << 20;
  const std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (output) {
    output->clear();
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      if (error) *error = std::strerror(errno);
      ::posix_spawn_file_actions_destroy(&actions);
      return -1;
    }
    // The copies on 1 and 2 stay open across the exec; the pipe's own
    // ends close there.
    ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  }
  pid_t pid = 0;
  const int failure = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must close, or the read loop would never see end-of-file.
  if (output) ::close(pipe_fds[1]);
  if (failure != 0) {
    if (output) ::close(pipe_fds[0]);
    if (error) *error = "cannot start " + path + ": " + std::strerror(failure);
    return -1;
  }
  if (output) {
    char buf[4096];
    ssize_t got;
    // Reading continues after the cap so that the program never blocks on a full pipe.
    while ((got = ::read(pipe_fds[0], buf, sizeof buf)) != 0) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Appends only what fits: with 1048000 bytes kept and 4096 read, 576 are appended.
      if (output->size() < kMaxOutput) output->append(buf, std::min(static_cast<std::size_t>(got), kMaxOutput - output->size()));
    }
    ::close(pipe_fds[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (error) *error = std::strerror(errno);
      return -1;
    }
  }
  // Death by a signal gives -1, just like a failed start; a normal exit gives its code from 0 to
  // 255.
  if (!WIFEXITED(status)) {
    if (error) *error = path + " ended by a signal";
    return -1;
  }
  return WEXITSTATUS(status);
}

std::filesystem::path FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // A name containing '/' is not looked up; the result is then an empty path.
  if (!path || name.empty() || name.find('/') != std::string::npos) return {};
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // An empty PATH entry, as in "a::b", is skipped rather than taken as the current folder.
    if (!folder.empty()) {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      std::error_code ec;
      // access checks execute permission for the real user ID.
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace quillon::platform
