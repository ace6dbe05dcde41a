// The processes of a program, found through /proc: by the exact file they
// run and by the files they have mapped, and ended politely (SIGTERM, then
// SIGKILL only after a time-out). Only processes of our own user are ever
// signalled.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

inline constexpr std::chrono::milliseconds kDefaultCloseTimeout{5000};

// True while the process exists and has not ended (a zombie has ended).
bool ProcessAlive(pid_t pid);

// The file the process runs (resolved by the kernel); empty when it has
// ended or is not ours to read.
std::string ProcessExecutable(pid_t pid);

// The processes of this user, this one left out, whose executable is
// exactly `program` after resolving its links.
std::vector<pid_t> FindProcessesByExecutable(const std::filesystem::path& program);

// The processes of this user, this one left out, whose executable's file
// name (without folder) is exactly `file_name`.
std::vector<pid_t> FindProcessesByName(std::string_view file_name);

// True when the process's executable or a file it has mapped contains
// `text` in its path, letter case ignored.
bool ProcessUsesModule(pid_t pid, std::string_view text);
// True when a process of this user uses such a module.
bool AnyProcessUsesModule(std::string_view text);

// Ends every process of this user whose executable is exactly `program`:
// SIGTERM to each, then SIGKILL to those still running after `timeout`.
// True when none of them runs any more (also when there was none).
bool KillProcessesByPath(const std::filesystem::path& program,
                         std::chrono::milliseconds timeout = kDefaultCloseTimeout,
                         const std::function<void(const std::string&)>& log = {});

// The main program's close: only while process `pid` lives and runs
// `program` (its own SIGTERM handling asks the user through its close
// query); then as KillProcessesByPath. False when it did not end.
bool CloseMainProgram(pid_t pid, const std::filesystem::path& program,
                      std::chrono::milliseconds timeout = kDefaultCloseTimeout,
                      const std::function<void(const std::string&)>& log = {});

// Starts `program` (a path, never looked up and never given to a shell)
// with `args` after its name, in a process group of its own, its standard
// input from /dev/null, and returns at once: a thread of this process reaps
// it when it ends. Returns its process id, or -1 (with `error`) when it
// could not be started.
pid_t StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    std::string* error = nullptr);

}  // namespace quillon::platform
