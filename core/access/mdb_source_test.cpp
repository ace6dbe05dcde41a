#include "core/access/mdb_source.h"

#include <mdbtools.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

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
