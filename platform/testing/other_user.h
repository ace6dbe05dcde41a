// Tests: what another local user of the machine can do with our files. A
// test that runs as the superuser forks a child that gives up root for the
// user "nobody" and tries it there; without the superuser there is no
// second user to try with, and the test says so and is skipped.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillon::platform::testing {

struct OtherUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// "nobody", when this process can become it; nullopt with the reason in
// `why` when it cannot (not the superuser, no such user).
std::optional<OtherUser> FindOtherUser(std::string* why);

// Starts `probe` in a child process that has become `user` (its own group,
// no other groups); its process id, or -1. The probe runs in a copy of a
// process that may have other threads: it keeps to system calls (no
// allocation, no locks), and what it returns (0 .. 254) is the child's exit
// status.
pid_t StartAsOtherUser(const OtherUser& user, const std::function<int()>& probe);

// Waits for the child; what its probe returned, or -1 when the child could
// not become the user or did not end normally.
int WaitForOtherUser(pid_t child);

// StartAsOtherUser, then WaitForOtherUser.
int RunAsOtherUser(const OtherUser& user, const std::function<int()>& probe);

// The paths that `user` can read: a file it can open for reading, a folder
// it can list or enter. Empty when none of them.
std::vector<std::filesystem::path> ReadableByOtherUser(const OtherUser& user,
                                                       const std::vector<std::filesystem::path>& paths);

}  // namespace quillon::platform::testing
