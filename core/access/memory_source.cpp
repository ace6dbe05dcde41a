/*
 * Serves tables held in memory through the same cursor interface that file-backed sources use.
 * UserTables lists the stored names in order, and OpenTable finds a table by name regardless of
 * ASCII letter case, returning nullptr when none matches. Each cursor hands out the table's rows
 * one at a time. SqliteTypeFor maps each access kind to the column type used when creating tables.
 */
#include <algorithm>

#include "core/access/table_source.h"
#include "core/config/strings.h"

namespace quillon {
namespace {

class MemoryCursor final : public TAccessCursor {
 public:
  // Keeps only a reference, so the table must outlive the cursor.
  explicit MemoryCursor(const TMemoryTable& table) : table_(table) {}
  const std::vector<TAccessColumn>& Columns() const override { return table_.Columns; }
  std::int64_t RowCount() const override { return static_cast<std::int64_t>(table_.Rows.size()); }
  bool Next(TAccessRow& row) override {
    // Once the rows are used up, this and every later call return false and leave row untouched.
    if (next_ >= table_.Rows.size()) return false;
    row = table_.Rows[next_++];
    // Pads short rows with default values and drops extra ones, so each row has exactly one value
    // per column.
    row.resize(table_.Columns.size());
    return true;
  }

 private:
  const TMemoryTable& table_;
  size_t next_ = 0;
};

}  // namespace

const char* SqliteTypeFor(TAccessKind kind) {
  switch (kind) {
    case TAccessKind::kText:
      return "varchar";
    case TAccessKind::kByte:
    case TAccessKind::kInteger:
    case TAccessKind::kLongInteger:
      return "integer";
    case TAccessKind::kBoolean:
      return "boolean";
    case TAccessKind::kFloat:
    case TAccessKind::kDouble:
    case TAccessKind::kCurrency:
    case TAccessKind::kNumeric:
      return "double";
    case TAccessKind::kDateTime:
      return "datetime";
    case TAccessKind::kMemo:
    case TAccessKind::kOle:
    case TAccessKind::kBinary:
    case TAccessKind::kReplicationId:
    case TAccessKind::kComplex:
      // Kinds with no column type are left out of created tables.
      return nullptr;
  }
  return nullptr;
}

std::vector<std::string> TMemoryTableSource::UserTables() {
  std::vector<std::string> names;
  for (const auto& t : tables_) names.push_back(t.Name);
  return names;
}

std::unique_ptr<TAccessCursor> TMemoryTableSource::OpenTable(std::string_view name) {
  for (const auto& t : tables_) {
    // The first match wins, so "table1" finds a table stored as "Table1".
    if (EqualsIgnoringAsciiCase(t.Name, name)) return std::make_unique<MemoryCursor>(t);
  }
  return nullptr;
}

}  // namespace quillon
