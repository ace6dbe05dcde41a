/*
 * Wraps the SQLite C library in owning types: Connection holds an open database handle, Statement
 * a prepared statement on it, and Transaction an immediate transaction that is rolled back unless
 * committed. Calls go Open, then Prepare or Execute, then Bind and Step. Every failing SQLite call
 * becomes an Error carrying the result code and the connection's message, plus context such as the
 * SQL text or path. Value holds one SQL value of any storage class and converts between classes.
 * Moves hand the handles over and leave the source empty, so each handle is freed once.
 */
#include "core/db/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace quillon::db {
namespace {

// Compares byte by byte with ASCII case folding, so lengths must match exactly; ColumnIndex uses
// it.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string Message(sqlite3* db, int rc, std::string_view context) {
  // Prefers the connection's latest error message and falls back to the generic text for the code
  // when there is no handle; context is appended in parentheses.
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (!context.empty()) {
    text += " (";
    text += context;
    text += ")";
  }
  return text;
}

}  // namespace

Error::Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

// ---------------------------------------------------------------- Value

std::int64_t Value::integer() const {
  // A double is truncated toward zero, so 3.9 gives 3; null, text and blob give 0.
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*d);
  return 0;
}

double Value::real() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  return 0;
}

// Null gives an empty string, and a blob gives its raw bytes.
std::string Value::text() const {
  switch (type()) {
    case Type::Null: return {};
    case Type::Integer: return std::to_string(std::get<std::int64_t>(v_));
    case Type::Real: {
      // The same shortest round-trip form SQLite prints.
      char buf[64];
      sqlite3_snprintf(sizeof buf, buf, "%!.15g", std::get<double>(v_));
      return buf;
    }
    case Type::Text: return std::get<std::string>(v_);
    case Type::Blob: return std::get<Blob>(v_).bytes;
  }
  return {};
}

// Returns a pointer into this Value, valid only while it lives, or null for null and numeric
// values; Bind relies on it being non-null for text and blobs.
const std::string* Value::bytes() const {
  if (auto* s = std::get_if<std::string>(&v_)) return s;
  if (auto* b = std::get_if<Blob>(&v_)) return &b->bytes;
  return nullptr;
}

// ---------------------------------------------------------------- Connection

Connection Connection::Open(const std::string& path, OpenMode mode, std::chrono::milliseconds busy_timeout) {
  // Asks for extended result codes from the open call itself; sqlite3_extended_result_codes later
  // sets them for the connection's other calls.
  int flags = SQLITE_OPEN_EXRESCODE;
  switch (mode) {
    case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    // Without CREATE, a missing file makes the open fail instead of creating an empty database.
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  Connection c;
  c.path_ = path;
  int rc = sqlite3_open_v2(path.c_str(), &c.db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = Message(c.db_, rc, path);
    // A failed open still hands back a handle that must be closed.
    sqlite3_close(c.db_);
    c.db_ = nullptr;
    throw Error(rc, text);
  }
  sqlite3_extended_result_codes(c.db_, 1);
  c.SetBusyTimeout(busy_timeout);
  if (mode != OpenMode::ReadOnly) {
    // Also proves that the file is a database: a foreign file fails here
    // instead of at the first real statement.
    Statement wal = c.Prepare("PRAGMA journal_mode=WAL");
    wal.Step();
  } else {
    // Reading the schema makes a file that is not a database fail at open here too.
    Statement probe = c.Prepare("SELECT count(*) FROM sqlite_master");
    probe.Step();
  }
  return c;
}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_),
      interrupt_(std::move(other.interrupt_)),
      path_(std::move(other.path_)),
      busy_timeout_(other.busy_timeout_) {
  // Leaves the source with no handle, so its destructor closes nothing.
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Closes this connection's own handle before taking over the other one.
    Close();
    db_ = other.db_;
    path_ = std::move(other.path_);
    busy_timeout_ = other.busy_timeout_;
    interrupt_ = std::move(other.interrupt_);
    other.db_ = nullptr;
  }
  return *this;
}

void Connection::SetBusyTimeout(std::chrono::milliseconds timeout) {
  // A negative timeout is clamped to 0, which turns SQLite's busy handler off; the value is stored
  // even while no database is open.
  busy_timeout_ = std::max(timeout, std::chrono::milliseconds(0));
  if (db_) sqlite3_busy_timeout(db_, static_cast<int>(busy_timeout_.count()));
}

Connection::~Connection() { Close(); }

void Connection::Close() {
  if (db_) {
    // The handler holds a pointer to the token that is freed just below, so it is removed first.
    if (interrupt_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    // close_v2 defers the close until stray statements are finalised, so a
    // statement outliving its connection cannot touch freed memory.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  interrupt_.reset();
}

// Always throws.
void Connection::Fail(int rc, std::string_view context) const { throw Error(rc, Message(db_, rc, context)); }

Statement Connection::Prepare(std::string_view sql) {
  if (!db_) throw Error(SQLITE_MISUSE, "database not open");
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // Only the first statement in sql is prepared and the tail is ignored; ExecScript runs scripts
  // of several statements.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) Fail(rc, sql);
  // SQL that is empty or only a comment prepares no statement.
  if (!stmt) throw Error(SQLITE_MISUSE, "empty statement");
  return Statement(db_, stmt);
}

// BindAll requires exactly as many values as placeholders; returns the number of rows changed.
int Connection::Execute(std::string_view sql, const Values& values) {
  Statement st = Prepare(sql);
  st.BindAll(values);
  return st.Execute();
}

void Connection::ExecScript(std::string_view sql) {
  if (!db_) throw Error(SQLITE_MISUSE, "database not open");
  // Copied so the text is NUL-terminated for sqlite3_exec, which runs every statement in it
  // without parameters.
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errstr(rc);
    // The error text is allocated by SQLite and must be freed with sqlite3_free.
    sqlite3_free(err);
    throw Error(rc, message);
  }
}

std::int64_t Connection::LastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

std::int64_t Connection::TotalChanges() const { return db_ ? sqlite3_total_changes64(db_) : 0; }

// SQLite leaves autocommit mode while a transaction is open.
bool Connection::InTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

bool Connection::TableExists(std::string_view table) {
  // Names are matched ignoring case, as SQLite matches table names.
  Statement st = Prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND lower(name)=lower(?)");
  st.Bind(1, table);
  return st.Step();
}

std::vector<std::string> Connection::ColumnNames(std::string_view table) {
  std::vector<std::string> out;
  Statement st = Prepare("SELECT name FROM pragma_table_info(?)");
  st.Bind(1, table);
  while (st.Step()) out.push_back(st.Text(0));
  return out;
}

void Connection::Checkpoint() {
  if (!db_) return;
  // TRUNCATE copies the whole write-ahead log into the database and truncates the log file,
  // returning SQLITE_BUSY, and so throwing, when other connections block it.
  int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc, "checkpoint");
}

void Connection::InterruptOn(std::stop_token token) {
  if (!db_) return;
  // Kept on the heap so the address passed to the handler stays fixed when the Connection is
  // moved.
  interrupt_ = std::make_unique<std::stop_token>(std::move(token));
  // Every 1000 virtual-machine steps: well under a millisecond.
  sqlite3_progress_handler(
      db_, 1000, [](void* stop) { return static_cast<std::stop_token*>(stop)->stop_requested() ? 1 : 0; },
      interrupt_.get());
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
  other.db_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Finalising a null statement does nothing, so a moved-from target is fine.
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
    other.db_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Fail(int rc) const {
  // Uses the statement's SQL as the context of the message.
  throw Error(rc, Message(db_, rc, stmt_ ? std::string_view(sqlite3_sql(stmt_)) : std::string_view()));
}

// index counts from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so value may be destroyed
// after the call. Text is bound by length, so embedded NULs are kept.
Statement& Statement::Bind(int index, const Value& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case Value::Type::Null: rc = sqlite3_bind_null(stmt_, index); break;
    case Value::Type::Integer: rc = sqlite3_bind_int64(stmt_, index, value.integer()); break;
    case Value::Type::Real: rc = sqlite3_bind_double(stmt_, index, value.real()); break;
    case Value::Type::Text: {
      const std::string& s = *value.bytes();
      rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case Value::Type::Blob: {
      const std::string& s = *value.bytes();
      rc = sqlite3_bind_blob64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT);
      break;
    }
  }
  if (rc != SQLITE_OK) Fail(rc);
  return *this;
}

Statement& Statement::BindAll(const Values& values) {
  // When a statement has 5 placeholders and 4 values are given, this throws SQLITE_RANGE before
  // anything is bound.
  if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(stmt_)) {
    throw Error(SQLITE_RANGE, "statement takes " + std::to_string(sqlite3_bind_parameter_count(stmt_)) +
                                  " values, " + std::to_string(values.size()) + " given (" +
                                  sqlite3_sql(stmt_) + ")");
  }
  for (size_t i = 0; i < values.size(); ++i) Bind(static_cast<int>(i) + 1, values[i]);
  return *this;
}

bool Statement::Step() {
  // Returns true while rows remain and false when the statement is done; any other code throws.
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Leave the statement usable after an error.
  sqlite3_reset(stmt_);
  Fail(rc);
}

int Statement::Execute() {
  // Steps through all result rows and discards them.
  while (Step()) {
  }
  // Counts the rows changed by the connection's latest insert, update or delete.
  int changes = sqlite3_changes(db_);
  // Reset so the statement can be bound and run again; its bindings stay in place.
  sqlite3_reset(stmt_);
  return changes;
}

// Keeps the bindings; ClearBindings sets every parameter back to NULL.
void Statement::Reset() { sqlite3_reset(stmt_); }

void Statement::ClearBindings() { sqlite3_clear_bindings(stmt_); }

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::ColumnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

// Returns the first column whose name matches ignoring ASCII case, or -1.
int Statement::ColumnIndex(std::string_view name) const {
  int n = ColumnCount();
  for (int i = 0; i < n; ++i) {
    if (EqualNoCase(ColumnName(i), name)) return i;
  }
  return -1;
}

int Statement::RequireColumn(std::string_view name) const {
  int i = ColumnIndex(name);
  if (i < 0) throw Error(SQLITE_RANGE, "no column " + std::string(name) + " in " + sqlite3_sql(stmt_));
  return i;
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// NULL reads as 0, and text is converted by SQLite.
std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::Double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::Text(int column) const {
  // Text is fetched before its byte count, as SQLite requires; NULL gives an empty string.
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column));
}

// Points into SQLite's own buffer, which stays valid only until the next Step, Reset or finalise,
// or until another conversion of the column.
std::string_view Statement::TextView(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column));
}

// Maps the column's storage class to a Value; NULL gives an empty Value.
Value Statement::Get(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return Value(Int(column));
    case SQLITE_FLOAT: return Value(Double(column));
    case SQLITE_TEXT: return Value(Text(column));
    case SQLITE_BLOB: {
      const void* p = sqlite3_column_blob(stmt_, column);
      int n = sqlite3_column_bytes(stmt_, column);
      return Value(Blob{std::string(static_cast<const char*>(p), n)});
    }
    default: return Value();
  }
}

// Overloads by column name throw when no column matches.
std::string Statement::Text(std::string_view column) const { return Text(RequireColumn(column)); }

std::int64_t Statement::Int(std::string_view column) const { return Int(RequireColumn(column)); }

bool Statement::IsNull(std::string_view column) const { return IsNull(RequireColumn(column)); }

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Connection& connection) : connection_(connection) {
  // IMMEDIATE takes the write lock at once, so a busy database fails here rather than partway
  // through. A throw here means no object exists and its destructor never runs.
  connection_.ExecScript("BEGIN IMMEDIATE");
  active_ = true;
}

Transaction::~Transaction() {
  if (active_) {
    try {
      // A transaction left uncommitted, as when an exception unwinds through its scope, is rolled
      // back here.
      Rollback();
    } catch (...) {
      // Nothing more can be done; SQLite rolls back on close anyway.
    }
  }
}

void Transaction::Commit() {
  if (!active_) throw Error(SQLITE_MISUSE, "no transaction to commit");
  // When COMMIT throws, active_ stays true and the destructor rolls back.
  connection_.ExecScript("COMMIT");
  active_ = false;
}

void Transaction::Rollback() {
  if (!active_) return;
  // Cleared before ROLLBACK, so a ROLLBACK that throws is not tried again by the destructor.
  active_ = false;
  // An error inside the transaction may already have rolled it back.
  if (connection_.InTransaction()) connection_.ExecScript("ROLLBACK");
}

// Accepts only letters, digits and underscores, no leading digit, and at most 128 characters.
// sms_box becomes "sms_box", while 2x or a-b throws.
std::string QuoteIdentifier(std::string_view name) {
  bool ok = !name.empty() && name.size() <= 128 && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (char ch : name) {
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) ok = false;
  }
  if (!ok) throw Error(SQLITE_MISUSE, "not a plain SQL name: " + std::string(name));
  std::string out = "\"";
  out += name;
  out += '"';
  return out;
}

// Accepts any name without NULs and doubles each inner quote: a"b becomes "a""b".
std::string QuoteForeignIdentifier(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    throw Error(SQLITE_MISUSE, "not a usable SQL name");
  }
  std::string out = "\"";
  for (char ch : name) {
    out += ch;
    if (ch == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace quillon::db
