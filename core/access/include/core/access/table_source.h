// What the older product's Access database offers the import: its user
// tables, each table's columns with their Access kinds, and its rows as
// nullable texts. The libmdb reader and the in-memory source of the tests
// both stand behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The column kinds of a Jet database, as its readers report them.
enum class TAccessKind {
  kText,
  kByte,
  kInteger,
  kLongInteger,  // also the auto-increment kind
  kBoolean,
  kFloat,
  kDouble,
  kCurrency,
  kNumeric,
  kDateTime,
  kMemo,
  kOle,
  kBinary,
  kReplicationId,
  kComplex,
};

struct TAccessColumn {
  std::string Name;
  TAccessKind Kind = TAccessKind::kText;
};

// A value as text ("True"/"False", "yyyy-mm-dd hh:nn:ss", plain decimals);
// nullopt is a database NULL.
using TAccessValue = std::optional<std::string>;
using TAccessRow = std::vector<TAccessValue>;

// The rows of one table, read front to back once.
class TAccessCursor {
 public:
  virtual ~TAccessCursor() = default;
  virtual const std::vector<TAccessColumn>& Columns() const = 0;
  // The number of rows the table holds (for the progress bar).
  virtual std::int64_t RowCount() const = 0;
  // The next row, one value per column; false at the end. A file that
  // turns out to be damaged throws std::runtime_error.
  virtual bool Next(TAccessRow& row) = 0;
};

class TAccessTableSource {
 public:
  virtual ~TAccessTableSource() = default;
  // The user tables (no system tables) in the file's order.
  virtual std::vector<std::string> UserTables() = 0;
  // The table of that name, letter case ignored; nullptr when there is none.
  virtual std::unique_ptr<TAccessCursor> OpenTable(std::string_view name) = 0;
  // A reader that may take long over a table gives up (throwing) once a
  // stop is requested.
  virtual void SetStopToken(std::stop_token) {}
};

// The column type a table created for an Access-only table gets for a
// column of that kind; nullptr for the kinds that are left out (memo, OLE,
// binary, replication id, complex).
const char* SqliteTypeFor(TAccessKind kind);

// ----------------------------------------------------------- in memory

struct TMemoryTable {
  std::string Name;
  std::vector<TAccessColumn> Columns;
  std::vector<TAccessRow> Rows;
};

// Tables held in memory, for tests and tools.
class TMemoryTableSource final : public TAccessTableSource {
 public:
  TMemoryTableSource() = default;
  explicit TMemoryTableSource(std::vector<TMemoryTable> tables) : tables_(std::move(tables)) {}
  void Add(TMemoryTable table) { tables_.push_back(std::move(table)); }

  std::vector<std::string> UserTables() override;
  std::unique_ptr<TAccessCursor> OpenTable(std::string_view name) override;

 private:
  std::vector<TMemoryTable> tables_;
};

}  // namespace quillon
