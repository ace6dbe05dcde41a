// The sqlite3 shell's work as a yardstick timed in this process, the way the
// benches time their own steps: the database opened afresh, the statement
// prepared and stepped, every column of every row taken as text and printed
// '|'-separated to /dev/null, as `sqlite3 <db> "<select>"` prints it. Only
// the starting of the shell's process is left out, on both sides.
// Link SQLite::SQLite3.
#pragma once

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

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

// A statement with its bound values written into its text, as one would
// give it to the shell: "?" takes the next value, "?N" the Nth; text is
// quoted with its quotes doubled, NULL spelt out, numbers as they are.
// `values` holds db::Value-like items (is_null(), type(), text()).
template <class Values>
std::string InlineValues(std::string_view sql, const Values& values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '?') {
      out += sql[i];
      continue;
    }
    std::size_t end = i + 1;
    while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))) ++end;
    const std::size_t index = end > i + 1 ? std::stoul(std::string(sql.substr(i + 1, end - i - 1))) - 1 : next++;
    const auto& v = values.at(index);
    if (v.is_null()) {
      out += "NULL";
    } else if (v.type() == std::decay_t<decltype(v)>::Type::Text) {
      out += '\'';
      for (char c : v.text()) out += c == '\'' ? std::string("''") : std::string(1, c);
      out += '\'';
    } else {
      out += v.text();
    }
    i = end - 1;
  }
  return out;
}

}  // namespace quillon::bench
