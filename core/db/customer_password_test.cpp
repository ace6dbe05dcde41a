/*
 * Tests loading and saving the customer password against a database in a temporary folder that
 * holds only the t_filter_proc table. The table-driven test seeds rows, checks what the first load
 * sees, saves, loads again, and then compares every row in the table, deciphering oper on the way.
 * Other tests save a cipher made of every byte value, use a database without the table, and feed
 * CipherOfStoredText hex and non-hex text.
 */
#include "core/db/customer_password.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db_test_util.h"
#include "core/db/user_files.h"

namespace quillon {
namespace {

// One key, made from default server settings, enciphers and deciphers every case in this file.
const std::string kKey = MakeCipherKey(TServerSettings{});

struct StoredRow {
  std::int64_t Id;
  std::string Name;
  int ProcIndex;
  std::string Oper;  // as stored
};

// Builds oper the way SaveCustomerPassword writes it: the cipher text, then hex.
std::string Stored(std::string_view password) { return StoredCipherText(EncipherText(password, kKey)); }

// A user database "quillon.db" with the table as the program creates it.
class CustomerPasswordTest : public ::testing::Test {
 protected:
  // dir_ is declared before db_, so the folder exists before the database inside it is opened. "ID
  // integer PRIMARY KEY" lets an insert with a null id get an id from the database.
  CustomerPasswordTest() : db_(db::Connection::Open(dir_ / "quillon.db")) {
    db_.ExecScript(
        "CREATE TABLE t_filter_proc(  ID integer PRIMARY KEY, filter_name varchar, proc_index integer, oper varchar);");
  }
  void Insert(const StoredRow& row) {
    db_.Execute("insert into t_filter_proc(id, filter_name, proc_index, oper) values(?, ?, ?, ?)",
                {row.Id, row.Name, row.ProcIndex, row.Oper});
  }
  // Rows come back in id order, which is the order the cases' After lists use.
  std::vector<StoredRow> Rows() {
    std::vector<StoredRow> rows;
    auto st = db_.Prepare("select id, filter_name, proc_index, oper from t_filter_proc order by id");
    while (st.Step()) rows.push_back({st.Int(0), st.Text(1), static_cast<int>(st.Int(2)), st.Text(3)});
    return rows;
  }

  testing::TempDir dir_;
  db::Connection db_;
};

struct Case {
  const char* Name;
  std::vector<StoredRow> Before;
  TCustomerPassword Loaded;
  TCustomerPassword Saved;
  // Every row after the save, as (id, name, proc_index, deciphered oper);
  // id 0: the one the database chose.
  std::vector<StoredRow> After;
};

TEST_F(CustomerPasswordTest, LoadAndSaveWorkOnTheNewestCustRow) {
  // The last case stores raw cipher bytes without hex. Load still reads them, and the save
  // rewrites the same row in hex.
  const std::vector<Case> cases = {
      {"no row", {}, {false, ""}, {true, "abc"}, {{0, "Cust", 1, "abc"}}},
      {"one row on", {{5, "Cust", 1, Stored("pw1")}}, {true, "pw1"}, {false, "pw1"}, {{5, "Cust", 0, "pw1"}}},
      {"one row off with a password",
       {{5, "Cust", 0, Stored("old")}},
       {false, "old"},
       {true, "新密码"},
       {{5, "Cust", 1, "新密码"}}},
      {"two rows, the newer one wins",
       {{3, "Cust", 0, Stored("plan")}, {8, "Cust", 1, Stored("guard")}},
       {true, "guard"},
       {false, "guard"},
       {{3, "Cust", 0, "plan"}, {8, "Cust", 0, "guard"}}},
      {"rows of other plans stay",
       {{2, "Other", 1, Stored("x")}},
       {false, ""},
       {true, "p"},
       {{2, "Other", 1, "x"}, {0, "Cust", 1, "p"}}},
      {"the raw bytes of an older installation",
       {{4, "Cust", 1, EncipherText("older", kKey)}},
       {true, "older"},
       {true, "newer"},
       {{4, "Cust", 1, "newer"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fixture's database is shared by all cases, so each case starts by emptying the table.
    db_.Execute("delete from t_filter_proc");
    for (const StoredRow& row : c.Before) Insert(row);
    // Loading before the save shows which row counts as the password.
    EXPECT_EQ(LoadCustomerPassword(db_, kKey), c.Loaded);
    ASSERT_TRUE(SaveCustomerPassword(db_, c.Saved.On, c.Saved.Password, kKey));
    EXPECT_EQ(LoadCustomerPassword(db_, kKey), c.Saved);
    std::vector<StoredRow> after = Rows();
    ASSERT_EQ(after.size(), c.After.size());
    for (size_t i = 0; i < after.size(); ++i) {
      // An expected id of 0 means the database chose the id, so only name, index and oper are
      // compared for that row.
      if (c.After[i].Id != 0) {
        EXPECT_EQ(after[i].Id, c.After[i].Id);
      }
      EXPECT_EQ(after[i].Name, c.After[i].Name);
      EXPECT_EQ(after[i].ProcIndex, c.After[i].ProcIndex);
      // Stored oper goes back through CipherOfStoredText, so raw and hex rows compare the same
      // way.
      EXPECT_EQ(DecipherText(CipherOfStoredText(after[i].Oper), kKey), c.After[i].Oper);
    }
  }
}

// The shift cipher can give any byte, a zero byte too: a password whose
// cipher text holds every byte value reads back.
TEST_F(CustomerPasswordTest, EveryCipherByteReadsBack) {
  std::string cipher;
  for (int b = 0; b < 256; ++b) cipher += static_cast<char>(b);
  // The 256-byte cipher is deciphered into a password, and the assert checks that enciphering it
  // gives the same cipher back, so the save writes exactly those bytes.
  const std::string password = DecipherText(cipher, kKey);
  ASSERT_EQ(EncipherText(password, kKey), cipher);
  ASSERT_TRUE(SaveCustomerPassword(db_, true, password, kKey));
  EXPECT_EQ(LoadCustomerPassword(db_, kKey), (TCustomerPassword{true, password}));
  // In hex, even a zero byte is stored as the two characters "00".
  EXPECT_EQ(Rows().at(0).Oper, StoredCipherText(cipher));
}

TEST_F(CustomerPasswordTest, ADatabaseWithoutTheTableLoadsOffAndRefusesTheSave) {
  // Without the table, preparing the select throws db::Error, which load and save both catch.
  db_.Execute("drop table t_filter_proc");
  EXPECT_EQ(LoadCustomerPassword(db_, kKey), TCustomerPassword{});
  EXPECT_FALSE(SaveCustomerPassword(db_, true, "pw", kKey));
}

TEST(StoredCipherTextTest, HexOrElseRawBytes) {
  struct {
    std::string Stored;
    std::string Bytes;
  } cases[] = {
      {"", ""},
      {"00FF7a", std::string("\0\xff\x7a", 3)},
      {"ABC", "ABC"},      // odd length: raw
      {"G0", "G0"},        // not hex: raw
      {"\x01\x80", "\x01\x80"},
  };
  // "\x01\x80" has an even length but is not hex, so it too comes back raw.
  for (const auto& c : cases) EXPECT_EQ(CipherOfStoredText(c.Stored), c.Bytes) << c.Stored;
  // Output is upper-case hex, even though lower-case input such as "7a" is accepted.
  EXPECT_EQ(StoredCipherText(std::string("\0\xff\x7a", 3)), "00FF7A");
}

}  // namespace
}  // namespace quillon
