#include "core/access/mdb_source.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "child_reader.h"
#include "core/access/mdb_child.h"
#include "core/config/strings.h"

namespace quillon {

std::optional<std::string> FindRunDataFile(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exact = fs::path(folder) / "db" / "rundata.mdb";
  if (fs::is_regular_file(exact, ec)) return exact.string();
  // The entry of `dir` called `name`, letter case ignored.
  auto find = [](const fs::path& dir, std::string_view name, bool want_dir) -> std::optional<fs::path> {
    std::error_code e;
    for (fs::directory_iterator it(dir, e), end; !e && it != end; it.increment(e)) {
      if (!EqualsIgnoringAsciiCase(it->path().filename().string(), name)) continue;
      std::error_code k;
      if (want_dir ? it->is_directory(k) : it->is_regular_file(k)) return it->path();
    }
    return std::nullopt;
  };
  const std::optional<fs::path> db = find(folder, "db", true);
  if (!db) return std::nullopt;
  const std::optional<fs::path> file = find(*db, "rundata.mdb", false);
  if (!file) return std::nullopt;
  return file->string();
}

namespace {

// ---- libmdb in the reader program
//
// Access files come from old installations and copies of them, and libmdb
// parses every page of a file it is given. It runs in the reader program
// (mdb_reader.cpp): the table list (with each table's columns) when the
// file is opened, and the rows of one table, on the import's thread, when
// the table is opened. A fault in libmdb then fails the open or the import
// with a message instead of ending the program.

constexpr auto kOpenTimeLimit = std::chrono::minutes(2);
constexpr auto kTableTimeLimit = std::chrono::minutes(30);
// Far above any table a Jet file (2 GB at most) can hold as texts.
constexpr std::size_t kMaxChildOutput = std::size_t{4} << 30;

class RowsCursor final : public TAccessCursor {
 public:
  RowsCursor(std::vector<TAccessColumn> columns, std::vector<TAccessRow> rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}
  const std::vector<TAccessColumn>& Columns() const override { return columns_; }
  std::int64_t RowCount() const override { return static_cast<std::int64_t>(rows_.size()); }
  bool Next(TAccessRow& row) override {
    if (next_ >= rows_.size()) return false;
    row = std::move(rows_[next_++]);
    return true;
  }

 private:
  std::vector<TAccessColumn> columns_;
  std::vector<TAccessRow> rows_;
  size_t next_ = 0;
};

class ChildMdbSource final : public TAccessTableSource {
 public:
  ChildMdbSource(std::string path, std::stop_token stop) : path_(std::move(path)), stop_(std::move(stop)) {
    std::string out;
    try {
      out = access_internal::RunInChild({std::string(kMdbTablesRequest), path_}, kOpenTimeLimit, kMaxChildOutput,
                                        "the file cannot be read: " + path_, stop_);
    } catch (const access_internal::ChildError& e) {
      throw TAccessOpenError(e.what());
    }
    try {
      std::size_t pos = 0;
      const std::uint64_t tables = access_internal::TakeCount(out, pos);
      for (std::uint64_t t = 0; t < tables; ++t) {
        TMemoryTable table;
        table.Name = access_internal::TakeText(out, pos);
        const std::uint64_t columns = access_internal::TakeCount(out, pos);
        for (std::uint64_t c = 0; c < columns; ++c) {
          TAccessColumn column;
          column.Name = access_internal::TakeText(out, pos);
          column.Kind = KindFromIndex(access_internal::TakeCount(out, pos));
          table.Columns.push_back(std::move(column));
        }
        tables_.push_back(std::move(table));
      }
    } catch (const std::runtime_error& e) {
      throw TAccessOpenError(e.what());
    }
  }

  std::vector<std::string> UserTables() override {
    std::vector<std::string> names;
    for (const auto& t : tables_) names.push_back(t.Name);
    return names;
  }

  std::unique_ptr<TAccessCursor> OpenTable(std::string_view name) override {
    const TMemoryTable* table = nullptr;
    for (const auto& t : tables_) {
      if (EqualsIgnoringAsciiCase(t.Name, name)) {
        table = &t;
        break;
      }
    }
    if (!table) return nullptr;
    const size_t width = table->Columns.size();
    const std::string out = access_internal::RunInChild(
        {std::string(kMdbRowsRequest), path_, table->Name, std::to_string(width)}, kTableTimeLimit, kMaxChildOutput,
        "the table " + table->Name + " of " + path_ + " cannot be read", stop_);
    std::vector<TAccessRow> rows;
    std::size_t pos = 0;
    auto take = [&]() -> char {
      if (pos >= out.size()) throw std::runtime_error("the reader's reply ends early");
      return out[pos++];
    };
    while (take() == 'r') {
      TAccessRow row(width);
      for (TAccessValue& v : row) {
        if (take() == 'v') v = access_internal::TakeText(out, pos);
      }
      rows.push_back(std::move(row));
    }
    return std::make_unique<RowsCursor>(table->Columns, std::move(rows));
  }

 private:
  static TAccessKind KindFromIndex(std::uint64_t index) {
    if (index > static_cast<std::uint64_t>(TAccessKind::kComplex)) {
      throw std::runtime_error("the reader's reply names no column kind");
    }
    return static_cast<TAccessKind>(index);
  }

  void SetStopToken(std::stop_token stop) override { stop_ = std::move(stop); }

  std::string path_;
  std::vector<TMemoryTable> tables_;  // columns only
  std::stop_token stop_;
};

}  // namespace

std::unique_ptr<TAccessTableSource> OpenMdbTableSource(const std::string& path, std::stop_token stop) {
  return std::make_unique<ChildMdbSource>(path, std::move(stop));
}

}  // namespace quillon
