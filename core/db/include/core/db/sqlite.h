// A small RAII layer over the SQLite C API: a connection, a prepared
// statement with bound values, a transaction. Every value reaches SQLite as
// a bound parameter; SQL text is never built from data.
//
// A statement that has stepped to a row holds a read snapshot until it
// reaches its end, is reset or is destroyed; keep statements short-lived.
//
// Threads: a connection and its statements belong to one thread at a time.
// A worker thread opens its own connection (WAL mode and a busy time-out let
// it work beside the window thread's connection to the same file).
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillon::db {

// Any failure of SQLite: the message names the statement's problem, `code`
// is SQLite's extended result code.
class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message);
  int code() const { return code_; }

 private:
  int code_;
};

struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};

// One SQL value. Integral types become integers, text stays UTF-8 as given;
// bool has no implicit conversion, so that a stray pointer never turns into
// a number.
class Value {
 public:
  enum class Type { Null, Integer, Real, Text, Blob };

  Value() = default;
  Value(std::nullptr_t) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Value(T v) : v_(static_cast<std::int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(const char* text) : v_(std::string(text)) {}
  Value(std::string text) : v_(std::move(text)) {}
  Value(std::string_view text) : v_(std::string(text)) {}
  Value(Blob blob) : v_(std::move(blob)) {}
  Value(bool) = delete;

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  std::int64_t integer() const;  // 0 unless Integer (Real is truncated)
  double real() const;           // 0 unless Real or Integer
  // Text as SQLite would give it: numbers in decimal, NULL as empty text.
  std::string text() const;
  const std::string* bytes() const;  // Text or Blob bytes, else null

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob> v_;
};

using Values = std::vector<Value>;

enum class OpenMode {
  ReadWriteCreate,  // creates a missing file
  ReadWrite,        // the file must exist
  ReadOnly,         // installed data; never written
};

class Statement;

class Connection {
 public:
  static constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};

  Connection() = default;  // closed
  // Opens (throws Error on failure). Writable connections switch the file to
  // WAL mode; every connection waits up to `busy_timeout` for a lock.
  static Connection Open(const std::string& path, OpenMode mode = OpenMode::ReadWriteCreate,
                         std::chrono::milliseconds busy_timeout = kDefaultBusyTimeout);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool IsOpen() const { return db_ != nullptr; }
  const std::string& Path() const { return path_; }
  // How long a statement waits for a lock that another connection holds.
  void SetBusyTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds BusyTimeout() const { return busy_timeout_; }
  void Close();

  Statement Prepare(std::string_view sql);
  // Prepares, binds `values` in order, runs to the end; returns the number of
  // rows the statement changed.
  int Execute(std::string_view sql, const Values& values = {});
  // Runs SQL text of one or more statements that carry no values (schema
  // text that ships with the program).
  void ExecScript(std::string_view sql);

  std::int64_t LastInsertRowId() const;
  // Rows changed by every statement since the connection opened.
  std::int64_t TotalChanges() const;
  bool InTransaction() const;

  // A table (not a view) of that name, compared without regard to case.
  bool TableExists(std::string_view table);
  // Column names of a table in their declared order; empty when the table
  // does not exist.
  std::vector<std::string> ColumnNames(std::string_view table);

  // Writes the WAL's pages back into the database file (before the file is
  // copied or sent as a whole).
  void Checkpoint();

  // From now on a statement of this connection that runs while `token` is
  // asked to stop ends soon with an Error (SQLITE_INTERRUPT), however long
  // its query would take: a worker's stop never waits for a slow select.
  void InterruptOn(std::stop_token token);

  sqlite3* Handle() const { return db_; }

 private:
  [[noreturn]] void Fail(int rc, std::string_view context) const;

  sqlite3* db_ = nullptr;
  // Where the progress handler looks; apart so that it outlives a move.
  std::unique_ptr<std::stop_token> interrupt_;
  std::string path_;
  std::chrono::milliseconds busy_timeout_{kDefaultBusyTimeout};
};

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  bool IsValid() const { return stmt_ != nullptr; }

  // Binding, 1-based as in SQL's "?" order.
  Statement& Bind(int index, const Value& value);
  Statement& BindAll(const Values& values);

  // Advances to the next row; false at the end.
  bool Step();
  // Runs to the end and returns the number of rows changed; the statement is
  // reset (bindings kept) so that it can run again.
  int Execute();
  // Back to the start; bindings kept.
  void Reset();
  void ClearBindings();

  int ColumnCount() const;
  std::string ColumnName(int column) const;
  // Index of a column of the result by name, letter case ignored; -1 when
  // there is none.
  int ColumnIndex(std::string_view name) const;

  // Values of the current row.
  bool IsNull(int column) const;
  std::int64_t Int(int column) const;
  double Double(int column) const;
  std::string Text(int column) const;  // NULL gives empty text
  // The same without a copy: valid until the statement steps, resets or ends.
  std::string_view TextView(int column) const;
  Value Get(int column) const;
  // By column name; a name the result lacks throws Error.
  std::string Text(std::string_view column) const;
  std::int64_t Int(std::string_view column) const;
  bool IsNull(std::string_view column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  int RequireColumn(std::string_view name) const;
  [[noreturn]] void Fail(int rc) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE on construction; rolls back in the destructor unless
// committed.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void Commit();
  void Rollback();
  bool Active() const { return active_; }

 private:
  Connection& connection_;
  bool active_ = false;
};

// An identifier checked to be a plain name (letters, digits, "_") and given
// in double quotes, for the few statements that name a table or column the
// caller chooses. Throws Error for anything else.
std::string QuoteIdentifier(std::string_view name);

// Any name read from a file made by another program (Access tables, an older
// installation's columns), which may hold blanks, quotes or Chinese: given in
// double quotes with inner double quotes doubled. Throws Error for an empty
// name or one holding a NUL, which SQLite cannot name.
std::string QuoteForeignIdentifier(std::string_view name);

}  // namespace quillon::db
