/*
 * Tests the SQLite wrapper: opening connections in memory and on disk, binding and stepping
 * prepared statements, error reporting, scoped transactions, looking up columns by name, and the
 * two identifier-quoting helpers. Each test opens its own Connection. Statements come from
 * Prepare, take values through Bind or BindAll, and are then run with Execute or read row by row
 * with Step. The on-disk tests put their files in a TempDir.
 */
#include "core/db/sqlite.h"

#include <gtest/gtest.h>

#include <thread>

#include "db_test_util.h"

namespace quillon::db {
namespace {

using quillon::testing::TempDir;

// Each value must come back with its own type. The text with an embedded NUL is built with an
// explicit length of 10 so it is not cut at the NUL, and the blob is likewise built from a sized
// string.
TEST(SqliteTest, ValuesRoundTripWithTheirTypes) {
  Connection db = Connection::Open(":memory:");
  db.ExecScript("CREATE TABLE t (v)");
  const Values values = {
      Value(),
      Value(42),
      Value(std::int64_t{1} << 40),
      Value(2.5),
      Value("O'Brien said \"hi\"; DROP TABLE t; --"),
      Value(std::string("nul\0inside", 10)),
      Value(Blob{std::string("\x00\xff\x80", 3)}),
  };
  auto insert = db.Prepare("INSERT INTO t (v) VALUES (?)");
  for (const auto& v : values) {
    // One prepared statement is reused: parameter 1 is rebound before each Execute, which returns
    // the number of rows changed, 1 here.
    insert.Bind(1, v);
    EXPECT_EQ(insert.Execute(), 1);
  }
  // Ordering by rowid returns the rows in insertion order, so they line up one to one with
  // `values`.
  auto read = db.Prepare("SELECT v FROM t ORDER BY rowid");
  for (const auto& v : values) {
    ASSERT_TRUE(read.Step());
    EXPECT_EQ(read.Get(0), v);
  }
  EXPECT_FALSE(read.Step());
  // The table was created as "t", so this passes only if the name lookup ignores case.
  EXPECT_TRUE(db.TableExists("T"));
}

TEST(SqliteTest, ErrorsCarryTheDatabaseMessageAndLeaveTheConnectionUsable) {
  Connection db = Connection::Open(":memory:");
  db.ExecScript("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
  try {
    db.Execute("INSERT INTO missing VALUES (1)");
    FAIL() << "no error";
  } catch (const Error& e) {
    // The exception text has to contain the database engine's own message, not just a generic
    // failure.
    EXPECT_NE(std::string(e.what()).find("no such table: missing"), std::string::npos) << e.what();
  }
  auto insert = db.Prepare("INSERT INTO t (id, name) VALUES (?, ?)");
  insert.BindAll({1, nullptr});
  // After this failed Execute, the same statement is rebound and runs again below, which shows a
  // failure leaves it usable.
  EXPECT_THROW(insert.Execute(), Error);  // NOT NULL
  insert.BindAll({1, "a"});
  EXPECT_EQ(insert.Execute(), 1);
  // Wrong number of values is refused before anything runs.
  EXPECT_THROW(db.Execute("INSERT INTO t (id, name) VALUES (?, ?)", {2}), Error);
  // Opening a file in a folder that does not exist throws instead of returning a connection.
  EXPECT_THROW(Connection::Open("/nonexistent-folder/x.db"), Error);
}

TEST(SqliteTest, TransactionRollsBackUnlessCommitted) {
  Connection db = Connection::Open(":memory:");
  db.ExecScript("CREATE TABLE t (v)");
  {
    // This Transaction is destroyed without Commit, so the insert of 1 is rolled back and only 2
    // remains below.
    Transaction t(db);
    db.Execute("INSERT INTO t VALUES (?)", {1});
    EXPECT_TRUE(db.InTransaction());
  }
  EXPECT_FALSE(db.InTransaction());
  {
    Transaction t(db);
    db.Execute("INSERT INTO t VALUES (?)", {2});
    t.Commit();
  }
  auto st = db.Prepare("SELECT group_concat(v) FROM t");
  ASSERT_TRUE(st.Step());
  // group_concat over every row gives "2" only if the first block's row was rolled back.
  EXPECT_EQ(st.Text(0), "2");
}

TEST(SqliteTest, WorkerConnectionSeesCommittedRowsInWalMode) {
  TempDir dir;
  // A file opened in the default mode is expected to come out in WAL journal mode.
  Connection main = Connection::Open(dir / "a.db");
  {
    auto mode = main.Prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.Step());
    EXPECT_EQ(mode.Text(0), "wal");
  }
  main.ExecScript("CREATE TABLE t (v)");

  std::int64_t seen = -1;
  // The worker opens its own connection to the same file rather than sharing `main` across
  // threads.
  std::thread worker([&] {
    Connection own = Connection::Open(dir / "a.db", OpenMode::ReadWrite);
    own.Execute("INSERT INTO t VALUES (?)", {7});
    auto st = own.Prepare("SELECT count(*) FROM t");
    st.Step();
    seen = st.Int(0);
  });
  // `seen` is read only after join, so the thread's write to it is complete.
  worker.join();
  EXPECT_EQ(seen, 1);
  auto st = main.Prepare("SELECT v FROM t");
  ASSERT_TRUE(st.Step());
  // The main connection, which stayed open, sees the row the worker committed.
  EXPECT_EQ(st.Int(0), 7);
}

TEST(SqliteTest, ReadOnlyConnectionRefusesWritesAndForeignFiles) {
  TempDir dir;
  {
    Connection db = Connection::Open(dir / "r.db");
    // The file is switched to the DELETE journal mode, and this connection closes at the brace
    // before the read-only open below.
    db.ExecScript("PRAGMA journal_mode=DELETE; CREATE TABLE t (v)");
  }
  Connection ro = Connection::Open(dir / "r.db", OpenMode::ReadOnly);
  EXPECT_THROW(ro.Execute("INSERT INTO t VALUES (1)"), Error);
  quillon::testing::WriteAll(dir / "text.db", "this is not a database, just some text of some length......");
  // A file that is not a database is refused when opened in either mode, not at the first query.
  EXPECT_THROW(Connection::Open(dir / "text.db", OpenMode::ReadOnly), Error);
  EXPECT_THROW(Connection::Open(dir / "text.db", OpenMode::ReadWrite), Error);
}

TEST(SqliteTest, ColumnsByNameIgnoreCase) {
  Connection db = Connection::Open(":memory:");
  auto st = db.Prepare("SELECT 'a' AS PhoneNum, NULL AS Cust_Name");
  ASSERT_TRUE(st.Step());
  // Names are matched ignoring case: "PhoneNum" is found as "phonenum", and the NULL column reads
  // as empty text.
  EXPECT_EQ(st.Text("phonenum"), "a");
  EXPECT_TRUE(st.IsNull("CUST_NAME"));
  EXPECT_EQ(st.Text("cust_name"), "");
  EXPECT_THROW(st.Text("nope"), Error);
}

TEST(SqliteTest, QuoteIdentifierAdmitsPlainNamesOnly) {
  EXPECT_EQ(QuoteIdentifier("t_PhoneList"), "\"t_PhoneList\"");
  // Rejected: the empty name, a space, a quote, punctuation, a leading digit and non-ASCII
  // letters.
  for (const char* bad : {"", "a b", "a\"b", "x;drop", "1abc", "a-b", "名字"}) {
    EXPECT_THROW(QuoteIdentifier(bad), Error) << bad;
  }
}

TEST(SqliteTest, QuoteForeignIdentifierNamesWhatAFileHolds) {
  Connection db = Connection::Open(":memory:");
  // Each name must make a table that can be found again under that name.
  for (std::string name : {"plain", "a b", "say \"hi\"", "客户表", "x\"; drop table t; --"}) {
    SCOPED_TRACE(name);
    const std::string quoted = QuoteForeignIdentifier(name);
    db.ExecScript("CREATE TABLE " + quoted + " (" + QuoteForeignIdentifier(name + "_c") + " text)");
    auto st = db.Prepare("SELECT count(*) AS n FROM sqlite_master WHERE name = ?");
    // The raw name is bound as a parameter, so sqlite_master must hold exactly the unquoted name.
    st.Bind(1, name);
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int("n"), 1);
  }
  // The empty name and a name with an embedded NUL (made with an explicit length of 3) are
  // refused.
  EXPECT_THROW(QuoteForeignIdentifier(""), Error);
  EXPECT_THROW(QuoteForeignIdentifier(std::string_view("a\0b", 3)), Error);
}

}  // namespace
}  // namespace quillon::db
