#include "core/access/mdb_source.h"

#include <mdbtools.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db_test_util.h"

namespace quillon {
namespace {

using K = TAccessKind;

struct KindCase {
  int mdb_type;
  K kind;
  const char* column;  // nullptr: left out of created tables
};

TEST(MdbSource, KindsOfLibmdbTypesAndTheirColumnTypes) {
  const KindCase cases[] = {
      {MDB_TEXT, K::kText, "varchar"},          {MDB_BYTE, K::kByte, "integer"},
      {MDB_INT, K::kInteger, "integer"},        {MDB_LONGINT, K::kLongInteger, "integer"},
      {MDB_BOOL, K::kBoolean, "boolean"},       {MDB_FLOAT, K::kFloat, "double"},
      {MDB_DOUBLE, K::kDouble, "double"},       {MDB_MONEY, K::kCurrency, "double"},
      {MDB_NUMERIC, K::kNumeric, "double"},     {MDB_DATETIME, K::kDateTime, "datetime"},
      {MDB_MEMO, K::kMemo, nullptr},            {MDB_OLE, K::kOle, nullptr},
      {MDB_BINARY, K::kBinary, nullptr},        {MDB_REPID, K::kReplicationId, nullptr},
      {MDB_COMPLEX, K::kComplex, nullptr},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.mdb_type);
    ASSERT_EQ(AccessKindOfMdbType(c.mdb_type), c.kind);
    const char* column = SqliteTypeFor(c.kind);
    EXPECT_EQ(column ? std::string(column) : "none", c.column ? std::string(c.column) : "none");
  }
  EXPECT_EQ(AccessKindOfMdbType(0x7f), std::nullopt);
}

TEST(MdbSource, ValueTextsAsTheImportExpectsThem) {
  struct Case {
    K kind;
    const char* bound;
    const char* text;
  };
  const Case cases[] = {
      {K::kBoolean, "1", "True"},
      {K::kBoolean, "0", "False"},
      {K::kFloat, "0.100000", "0.1"},  // the float's own digits, not a double's
      {K::kFloat, "1e+20", "100000000000000000000"},
      {K::kDouble, "2.5e-05", "0.000025"},
      {K::kDouble, "1234567.125", "1234567.125"},
      {K::kDouble, "12,5", "12.5"},  // printf under a locale with a decimal comma
      {K::kDouble, "-0.000", "0"},
      {K::kCurrency, "12.3400", "12.34"},
      {K::kCurrency, "922337203685477.5807", "922337203685477.5807"},
      {K::kNumeric, "100.00", "100"},
      {K::kLongInteger, "-42", "-42"},
      {K::kText, "0.100", "0.100"},
      {K::kDouble, "not a number", "not a number"},
      {K::kDateTime, "2009-03-01 08:05:00", "2009-03-01 08:05:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AccessValueText(c.kind, c.bound), c.text) << c.bound;
  }
}

// Files that are not Jet databases are refused when opened, before any
// table is read.
TEST(MdbSource, FilesThatAreNotJetDatabasesAreRefused) {
  testing::TempDir dir;
  std::string jet4_page(4096, '\0');
  const std::string magic = std::string("\x00\x01\x00\x00", 4) + "Standard Jet DB" + std::string(1, '\0');
  jet4_page.replace(0, magic.size(), magic);
  jet4_page[0x14] = 1;
  const std::pair<const char*, std::string> files[] = {
      {"text", "这不是数据库\r\nnot a database\r\n"},
      {"empty", ""},
      {"header cut off", jet4_page.substr(0, 100)},
      {"one page only", jet4_page},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    const std::string path = dir / "rundata.mdb";
    testing::WriteAll(path, bytes);
    EXPECT_THROW(OpenMdbTableSource(path), TAccessOpenError);
  }
  EXPECT_THROW(OpenMdbTableSource(dir / "missing.mdb"), TAccessOpenError);
}

// A file that never finishes opening (here a pipe nobody writes to) keeps
// the reader's child waiting; a stop ends the child and the open at once.
TEST(MdbSource, AStopEndsTheReaderOfAFileThatHangs) {
  testing::TempDir dir;
  const std::string path = dir / "rundata.mdb";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(OpenMdbTableSource(path, stop.get_token()), TAccessOpenError);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "the child is gone";
}

// ---- Databases saved by Microsoft Access itself (testdata/, with their
// licence), read through the reader program as the import reads them.

std::string AccessFile(const char* name) {
  const char* source = std::getenv("QUILLON_SOURCE_DIR");
  return std::string(source ? source : ".") + "/core/access/testdata/" + name;
}

std::vector<std::string> Names(const std::vector<TAccessColumn>& columns) {
  std::vector<std::string> names;
  for (const TAccessColumn& c : columns) names.push_back(c.Name);
  return names;
}

// Every row of a table, NULL as "~".
std::vector<std::vector<std::string>> AllRows(TAccessCursor& cursor) {
  std::vector<std::vector<std::string>> rows;
  TAccessRow row;
  while (cursor.Next(row)) {
    std::vector<std::string>& texts = rows.emplace_back();
    for (const TAccessValue& v : row) texts.push_back(v ? *v : "~");
  }
  return rows;
}

TEST(MdbFiles, EachFilesUserTables) {
  const std::vector<std::string> test_tables = {"Table1", "Table2", "Table3", "Table4"};
  const std::pair<const char*, std::vector<std::string>> files[] = {
      {"V2000_test.mdb", test_tables},
      {"V1997_test.mdb", test_tables},  // Jet 3
      {"V2000_numeric.mdb", {"test"}},
      {"V2000_empty.mdb", {}},
  };
  for (const auto& [file, tables] : files) {
    SCOPED_TRACE(file);
    std::unique_ptr<TAccessTableSource> source = OpenMdbTableSource(AccessFile(file));
    EXPECT_EQ(source->UserTables(), tables);
    EXPECT_EQ(source->OpenTable("MSysObjects"), nullptr) << "no system table";
  }
}

// Table1's columns of every kind and its two rows, as the import gets
// them: texts as typed, numbers as plain decimals, the date as
// "yyyy-mm-dd hh:nn:ss", the currency without its trailing zeros, the
// booleans as "True"/"False". The Jet 3 file holds the rows in the other
// order.
TEST(MdbFiles, Table1ReachesTheImportAsAccessSavedIt) {
  using ::testing::ElementsAre;
  const std::vector<std::string> first = {"abcdefg",   "hijklmnop", "2", "222", "333333333", "444.555",
                                          "1974-09-21 00:00:00", "3.5", "True"};
  const std::vector<std::string> second = {"a", "b", "0", "0", "0", "0", "1981-12-12 00:00:00", "0", "False"};
  const std::pair<const char*, std::vector<std::vector<std::string>>> files[] = {
      {"V2000_test.mdb", {first, second}},
      {"V1997_test.mdb", {second, first}},
  };
  for (const auto& [file, rows] : files) {
    SCOPED_TRACE(file);
    std::unique_ptr<TAccessTableSource> source = OpenMdbTableSource(AccessFile(file));
    std::unique_ptr<TAccessCursor> table = source->OpenTable("table1");  // letter case aside
    ASSERT_NE(table, nullptr);
    EXPECT_THAT(Names(table->Columns()), ElementsAre("A", "B", "C", "D", "E", "F", "G", "H", "I"));
    std::vector<K> kinds;
    for (const TAccessColumn& c : table->Columns()) kinds.push_back(c.Kind);
    EXPECT_THAT(kinds, ElementsAre(K::kText, K::kText, K::kByte, K::kInteger, K::kLongInteger, K::kDouble,
                                   K::kDateTime, K::kCurrency, K::kBoolean));
    EXPECT_EQ(table->RowCount(), 2);
    EXPECT_EQ(AllRows(*table), rows);
  }
}

// The tables without rows: Table2's 89 text columns, and the two small
// ones, in the Jet 4 and the Jet 3 file alike.
TEST(MdbFiles, TablesWithoutRowsKeepEveryColumn) {
  std::vector<std::string> columns89;
  for (int i = 1; i <= 89; ++i) columns89.push_back("column" + std::to_string(i));
  for (const char* file : {"V2000_test.mdb", "V1997_test.mdb"}) {
    SCOPED_TRACE(file);
    std::unique_ptr<TAccessTableSource> source = OpenMdbTableSource(AccessFile(file));
    const std::pair<const char*, std::vector<std::string>> tables[] = {
        {"Table2", columns89}, {"Table3", {"a", "b"}}, {"Table4", {"name", "data"}}};
    for (const auto& [name, columns] : tables) {
      SCOPED_TRACE(name);
      std::unique_ptr<TAccessCursor> table = source->OpenTable(name);
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(Names(table->Columns()), columns);
      EXPECT_EQ(table->RowCount(), 0);
      EXPECT_TRUE(AllRows(*table).empty());
    }
    std::unique_ptr<TAccessCursor> table2 = source->OpenTable("Table2");
    for (const TAccessColumn& c : table2->Columns()) EXPECT_EQ(c.Kind, K::kText) << c.Name;
  }
}

// A memo and six decimal columns, one of them negative.
TEST(MdbFiles, TheNumericFilesRow) {
  std::unique_ptr<TAccessTableSource> source = OpenMdbTableSource(AccessFile("V2000_numeric.mdb"));
  std::unique_ptr<TAccessCursor> table = source->OpenTable("test");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Names(table->Columns()),
            (std::vector<std::string>{"col1", "col2", "col3", "col4", "col5", "col6", "col7"}));
  std::vector<K> kinds;
  for (const TAccessColumn& c : table->Columns()) kinds.push_back(c.Kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::kMemo, K::kNumeric, K::kNumeric, K::kNumeric, K::kNumeric, K::kNumeric,
                                    K::kNumeric}));
  EXPECT_EQ(AllRows(*table),
            (std::vector<std::vector<std::string>>{{"some data", "1", "0", "0", "4", "-1", "1"}}));
}

TEST(MdbSource, RunDataFileFoundWhateverTheLetterCase) {
  struct Case {
    const char* file;     // created under the folder; nullptr: none
    const char* found;    // expected, relative to the folder
  };
  const Case cases[] = {
      {"db/rundata.mdb", "db/rundata.mdb"},
      {"DB/RunData.MDB", "DB/RunData.MDB"},
      {"db/rundata.mdb.bak", nullptr},
      {"rundata.mdb", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(none)");
    testing::TempDir dir;
    if (c.file) testing::WriteAll(dir / c.file, "x");
    const auto found = FindRunDataFile(dir.dir());
    if (c.found) {
      ASSERT_TRUE(found);
      EXPECT_EQ(std::filesystem::path(*found), std::filesystem::path(dir / c.found));
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace quillon
