// Packs a folder holding a skin description and its pictures into a packed
// skin file (".skn"): the description first, then every other file of the
// folder and its subfolders, named by its path inside the folder with "/".
#pragma once

#include <QByteArray>

#include <filesystem>
#include <string>
#include <vector>

#include "skin/skin_file.h"

namespace quillon::skin_pack {

// The entries of the folder. `description` names the description inside
// the folder; empty takes the one ".xml" file at the folder's top (its case
// ignored). False with `error` set when there is no folder, no description
// or more than one candidate, and when two names differ only in letter
// case (both named), since a skin finds its items ignoring it. `skip` (the file being written, when it lies
// in the folder) is left out.
bool CollectEntries(const std::filesystem::path& folder, const std::string& description,
                    const std::filesystem::path& skip, std::vector<skin::TSkinPackEntry>& entries,
                    std::string& error);

}  // namespace quillon::skin_pack
