// Starting other programs, never through a shell, so that no argument is
// ever read as a command: detached (not a child of the caller, nothing to
// wait for, no zombie, its own session), or waited for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillon::platform {

// Runs `program` with `args` (argv[0] is the program's path) in
// `working_dir`. Returns once the program runs: false (with `error`) when it
// could not be started - a missing file, no permission, a bad folder.
bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& working_dir, std::string* error = nullptr);

// Runs `program` with `args` and waits for it: its exit status, or -1 (with
// `error`) when it could not be started or ended by a signal.
int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
               std::string* error = nullptr);

// The first executable file `name` in the folders of $PATH; empty when none.
std::filesystem::path FindInPath(const std::string& name);

}  // namespace quillon::platform
