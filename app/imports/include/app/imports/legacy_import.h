// The data of an older installation (the maker's earlier product, which kept
// the same per-user "quillon.db" under Data/<account>/ of its folder): the
// checks of a chosen folder, the read-only connection to its database and
// the merge of its groups, customers and send records into the current
// user database. Free of Qt: the window (data_update_dialog.h), the bench
// and the fuzz target share it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/customer_table.h"
#include "core/db/sqlite.h"

namespace quillon {

inline constexpr const char* kLegacyDbName = "quillon.db";

// The folder `name` inside `parent`: that exact name when it is a folder,
// else the first folder (in name order) whose name differs from it only in
// ASCII letter case. Nothing when there is none.
std::optional<std::filesystem::path> FindFolderIgnoringCase(const std::filesystem::path& parent,
                                                            std::string_view name);

enum class TLegacyFolderCheck {
  kOk,
  kOwnFolder,      // the program's own folder, or a folder inside it
  kNoAccountData,  // no Data/<account> folder (or the account cannot name one)
  kNoDatabase,     // no quillon.db in it
};

struct TLegacyFolder {
  TLegacyFolderCheck Check = TLegacyFolderCheck::kNoAccountData;
  std::string Folder;      // the chosen folder, ending in "/"
  std::string AccountDir;  // Data/<account>/ of it as found on disk (kOk only)
  std::string SmsDir;      // the account's "sms" folder as found, or empty
};

// The checks of a chosen folder, in this order (the first that fails
// decides): it is not the program folder `program_dir` nor inside it; the
// account is one safe path segment and Data/<account> is a folder; that
// folder holds the file quillon.db. "Data" and "sms" are found without
// regard to letter case when the exact name is missing.
TLegacyFolder CheckLegacyFolder(std::string_view program_dir, std::string_view folder, std::string_view account);

// What the window shows for a check (red for every result but kOk).
std::string LegacyFolderMessage(TLegacyFolderCheck check, std::string_view account);

// Connects `connection` read-only to `file_name` (".db" added when it has
// no extension) in `folder`. A connection already open to that same file is
// kept; one open to another file is closed first. True when connected to a
// readable database; an error leaves it closed and gives false.
bool ConnectLegacyDb(db::Connection& connection, std::string_view file_name, std::string_view folder);

struct TLegacyImportResult {
  bool Ok = false;
  std::string Error;  // why it failed (for the log; the window shows a fixed text)
  int GroupOffset = 0;
  int Groups = 0;
  int Customers = 0;
  int SendRecords = 0;
  int SkippedSendRecords = 0;
  // "<table>.<column>" of every old column that the current table lacks.
  std::vector<std::string> SkippedColumns;
  bool SmsCopied = false;
  // The files of the old "sms" folder (relative to it) that could not be
  // copied: their send records came in without their number lists.
  std::vector<std::string> SmsNotCopied;
};

struct TLegacyImportJob {
  db::Connection* OldDb = nullptr;   // read only
  db::Connection* UserDb = nullptr;  // the user database, on the calling thread
  std::string OldSmsDir;             // empty: nothing to copy
  std::string TargetSmsDir;
  // Called with 1, 2 and 3 as groups, customers and send records are done.
  std::function<void(int step)> OnStep;
};

// In one transaction of the user database: the old groups with ids and
// parents moved past the largest current id and names made unique; the
// customers into their moved groups (those of group 0, or of a group the
// old table lacks, into "未分组", found or created); the send records, where
// a row that fails is written to the error log and skipped. Texts of either
// encoding arrive as UTF-8; old columns that the current table lacks are
// left out and logged once. Any other error rolls the whole import back.
// After the commit, the old "sms" folder is copied without replacing files
// that exist.
TLegacyImportResult RunLegacyImport(const TLegacyImportJob& job);

}  // namespace quillon
