// The per-user folder where the programs meet: account locks, the local
// socket and hand-off files that carry secrets.
#pragma once

#include <filesystem>
#include <string>

namespace quillon::platform {

// $XDG_RUNTIME_DIR/quillon when the session has a runtime folder, else
// quillon-<uid> under the system temp folder. Created with mode 0700 when
// missing. Throws std::runtime_error when the folder is a link, belongs to
// another user or lets others in, since locks and secrets kept there could
// then be read or planted by them.
std::filesystem::path RuntimeDir();

// <name>-<uid> under the system temp folder, for a program's own scratch
// files, created and checked as RuntimeDir is.
std::filesystem::path PrivateTempDir(const std::string& name);

}  // namespace quillon::platform
