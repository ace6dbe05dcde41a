// Starting other programs, never through a shell, so that no argument is
// ever read as a command: as an orphan, or waited for.
//
// StartOrphan differs from StartDetached (process.h) in two ways: the new
// program is no child of the caller, so no thread of the caller waits to
// reap it - which matters in a library that is unloaded right after the
// call, as the add-in is after the main program unregisters it - and it
// runs in a working folder of the caller's choice.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillon::platform {

// Runs `program` with `args` (argv[0] is the program's path) in
// `working_dir`, in a session of its own. Returns once the program runs:
// false (with `error`) when it could not be started - a missing file, no
// permission, a bad folder.
bool StartOrphan(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& working_dir, std::string* error = nullptr);

// Runs `program` with `args` and waits for it: its exit status, or -1 (with
// `error`) when it could not be started or ended by a signal. With
// `output`, what it writes to its standard output and error lands there
// (up to 1 MiB; the rest is read and dropped).
int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
               std::string* error = nullptr, std::string* output = nullptr);

// The first executable file `name` in the folders of $PATH; empty when none.
std::filesystem::path FindInPath(const std::string& name);

}  // namespace quillon::platform
