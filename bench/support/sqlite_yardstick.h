// The sqlite3 shell's work as a yardstick timed in this process, the way the
// benches time their own steps: the database opened afresh, the statement
// prepared and stepped, every column of every row taken as text and printed
// '|'-separated to /dev/null, as `sqlite3 <db> "<select>"` prints it. Only
// the starting of the shell's process is left out, on both sides.
// Link SQLite::SQLite3.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace quillon::bench {

// The rows printed; -1 when the database or the statement fails. `row`, if
// given, sees the first column of each row as well.
inline long SqliteShellSelect(const std::string& db_path, const std::string& sql,
                              const std::function<void(std::string_view first)>& row = {}) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  std::FILE* out = std::fopen("/dev/null", "w");
  sqlite3_stmt* st = nullptr;
  long rows = -1;
  if (out && sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    rows = 0;
    const int columns = sqlite3_column_count(st);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        if (c) std::fputc('|', out);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        if (text) std::fwrite(text, 1, static_cast<size_t>(sqlite3_column_bytes(st, c)), out);
      }
      std::fputc('\n', out);
      if (row) {
        const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        row(first ? std::string_view(first, static_cast<size_t>(sqlite3_column_bytes(st, 0))) : std::string_view());
      }
      ++rows;
    }
    if (rc != SQLITE_DONE) rows = -1;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (out) std::fclose(out);
  return rows;
}

// The shell running one changing statement (`sqlite3 <db> "<update>"`): the
// database opened afresh and the statement executed in the shell's own
// implicit transaction. The rows changed; -1 when it fails.
inline long SqliteShellExec(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  const long changed = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? sqlite3_changes(db) : -1;
  sqlite3_close(db);
  return changed;
}

}  // namespace quillon::bench
