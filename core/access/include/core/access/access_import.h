// Moves the older product's Access database into the user database, table
// by table: tables the user database lacks are created, then 35 steps copy
// or merge the product's boxes, rules, groups, customers and the rest in one
// transaction. Box, group, rule and rule-step ids are shifted past those in
// use so that imported rows never collide with the user's.
//
// Runs on the caller's thread over the caller's connection (a worker's own
// connection, see TDataM::OpenWorkerConnection).
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/table_source.h"
#include "core/db/sqlite.h"

namespace quillon {

// The four id offsets: the largest id of the table + 1 (1 when empty).
struct TAccessOffsets {
  int Box = 1;     // sms_box
  int Group = 1;   // t_PhoneListGroup
  int Filter = 1;  // t_filter
  int Step = 1;    // t_filter_proc
};
TAccessOffsets ComputeAccessOffsets(db::Connection& db);

// Creates every Access table that the user database lacks (names compared
// without regard to case), with the columns whose kind has a column type;
// a column named id becomes the INTEGER PRIMARY KEY. A table without one
// such column is left alone. One transaction: false, with nothing created,
// when any table cannot be made (`error` says why).
bool CreateMissingTables(db::Connection& db, TAccessTableSource& source, std::string* error = nullptr);

// How each step's rows reach the user table.
enum class TAccessStepKind {
  kNone,           // an empty step: only the overall bar moves
  kCopy,
  kMergeNumbers,   // every row inserted, key ids shifted by the offset
  kMergeTexts,     // a row whose keys match is updated, the others inserted
  kReplace,        // the user's rows deleted, then a copy
  kGroups,         // ImportAccessGroups
};

enum class TAccessOffset { kNone, kBox, kGroup, kFilter, kStep };

struct TAccessStep {
  std::string Table;
  TAccessStepKind Kind = TAccessStepKind::kNone;
  std::vector<std::string> Keys;  // up to three
  TAccessOffset Offset = TAccessOffset::kNone;
};

// The three parts (customer exchange, rules and customers, the rest), in
// order; 37 positions of the overall bar, two of them empty steps.
const std::vector<std::vector<TAccessStep>>& AccessImportParts();

// What the import tells the window as it goes; any member may be empty.
// Called on the importing thread.
struct TAccessImportProgress {
  std::function<void(std::string_view message)> Message;  // lblMsg
  // A part starts: the overall bar's maximum; it then advances per step.
  std::function<void(int steps)> PartStarted;
  std::function<void(int done)> StepDone;
  // A table starts: lbTableStatus's text and the table bar's maximum.
  std::function<void(const std::string& status, int rows)> TableStarted;
  std::function<void(int done)> RowDone;
};

// One import's state over one connection and one source.
class TAccessImporter {
 public:
  TAccessImporter(db::Connection& db, TAccessTableSource& source, TAccessImportProgress progress = {},
                  std::stop_token stop = {});

  void SetOffsets(const TAccessOffsets& offsets) { offsets_ = offsets; }
  const TAccessOffsets& Offsets() const { return offsets_; }

  // The steps; each throws (db::Error, std::runtime_error) on a failure.
  // A table the Access file lacks, or one without rows, is no work.
  void CopyAccessTable(std::string_view table);
  void MergeAccessTable(std::string_view table, const std::vector<std::string>& keys, TAccessOffset offset,
                        bool by_numbers);
  void ImportAccessGroups();
  void RunStep(const TAccessStep& step);

 private:
  struct Source;
  std::optional<Source> OpenSource(std::string_view table);
  void Tick(int row);
  int OffsetValue(TAccessOffset offset) const;
  void CopyRows(std::string_view table, Source& source);

  db::Connection& db_;
  TAccessTableSource& source_;
  TAccessImportProgress progress_;
  std::stop_token stop_;
  TAccessOffsets offsets_;
};

enum class TAccessImportOutcome {
  kDone,
  kCreateFailed,  // CreateMissingTables failed: nothing imported
  kFailed,        // a step failed: everything rolled back
};

struct TAccessImportResult {
  TAccessImportOutcome Outcome = TAccessImportOutcome::kDone;
  std::string Error;
};

// The whole import: CreateMissingTables, the offsets, the three parts in one
// transaction; after the commit FixCustomerNames, the customer upload flag
// of the user folder (TUserFiles::FlagCustomerUpload) and MarkImported.
// A stop request ends it as a failure.
TAccessImportResult RunAccessImport(db::Connection& db, TAccessTableSource& source, const std::string& user_dir,
                                    const TAccessImportProgress& progress = {}, std::stop_token stop = {});

}  // namespace quillon
