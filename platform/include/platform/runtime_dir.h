// The per-user folder where the programs meet: account locks, the local
// socket and hand-off files that carry secrets.
#pragma once

#include <filesystem>
#include <string>

namespace quillon::platform {

// $XDG_RUNTIME_DIR/quillon when the session has a runtime folder that is
// this user's own (a folder, not a link, of his with mode 0700, as the base
// directory rules want it), else "quillon-runtime" in the user's own cache
// folder ($XDG_CACHE_HOME, or
// ~/.cache, made 0700 when missing): never a name under the system temp
// folder, which another user could take first. Created with mode 0700 when
// missing. Throws std::runtime_error when the folder is a link, belongs to
// another user or lets others in, since locks and secrets kept there could
// then be read or planted by them. The spreadsheet add-in's script follows
// the same rule, so that both find one folder.
std::filesystem::path RuntimeDir();

// The same for a program's own scratch files: $XDG_RUNTIME_DIR/<name>, else
// <name>-runtime in the user's cache folder, created and checked as
// RuntimeDir is.
std::filesystem::path PrivateTempDir(const std::string& name);

}  // namespace quillon::platform
