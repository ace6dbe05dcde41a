/*
 * Keeps the customer password in a t_filter_proc row named kCustomerPasswordFilter. proc_index
 * holds on/off as 1/0, and oper holds the enciphered password written as upper-case hex. Load and
 * save both act only on the newest row of that name, the one with the highest id; save updates
 * that row or, when there is none, inserts one. Load also accepts oper as raw cipher bytes:
 * CipherOfStoredText passes text through unchanged when it is not even-length hex. A db::Error
 * becomes an off, empty password on load and false on save.
 */
#include "core/db/customer_password.h"

#include <optional>

#include "core/db/user_files.h"

namespace quillon {
namespace {

// -1 marks a character that is not hex, and CipherOfStoredText then takes the whole text as raw
// bytes.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct Row {
  std::int64_t Id = 0;
  bool On = false;
  std::string Oper;
};

// The newest row of the password: rows of the same name that a rule plan
// of an older product brought in come before it.
std::optional<Row> NewestRow(db::Connection& db) {
  // "order by id desc limit 1" picks the newest row, so older rows with the same name are never
  // read or changed.
  db::Statement select = db.Prepare(
      "select id, proc_index, oper from t_filter_proc where filter_name = ? order by id desc limit 1");
  select.Bind(1, kCustomerPasswordFilter);
  if (!select.Step()) return std::nullopt;
  Row row;
  row.Id = select.Int(0);
  // Only the text "1" counts as on.
  row.On = select.Text(1) == "1";
  const db::Value oper = select.Get(2);
  // When the column has no bytes to give, Oper stays empty.
  if (const std::string* bytes = oper.bytes()) row.Oper = *bytes;
  return row;
}

}  // namespace

std::string StoredCipherText(std::string_view cipher) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Each byte becomes two digits, high nibble first; for example 0x7A becomes "7A", so the output
  // is twice the input length.
  out.reserve(cipher.size() * 2);
  for (unsigned char c : cipher) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

std::string CipherOfStoredText(std::string_view stored) {
  // Odd-length text cannot be hex pairs, so it is returned as raw cipher bytes.
  if (stored.size() % 2 != 0) return std::string(stored);
  std::string bytes;
  bytes.reserve(stored.size() / 2);
  for (size_t i = 0; i < stored.size(); i += 2) {
    const int hi = HexValue(stored[i]);
    const int lo = HexValue(stored[i + 1]);
    // One character that is not hex makes the whole text count as raw bytes, not just that pair.
    if (hi < 0 || lo < 0) return std::string(stored);
    // For example, "7a" gives 7 * 16 + 10 = 122.
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

TCustomerPassword LoadCustomerPassword(db::Connection& db, std::string_view key) {
  try {
    const std::optional<Row> row = NewestRow(db);
    if (!row) return {};
    // A missing row loads as off with an empty password; the key only deciphers oper.
    return {row->On, DecipherText(CipherOfStoredText(row->Oper), key)};
  } catch (const db::Error&) {
    return {};  // a database that cannot be read guards nothing it could show
  }
}

bool SaveCustomerPassword(db::Connection& db, bool on, std::string_view password, std::string_view key) {
  try {
    const std::string oper = StoredCipherText(EncipherText(password, key));
    const int proc_index = on ? 1 : 0;
    // Updating the newest row in place leaves older rows of that name untouched.
    if (const std::optional<Row> row = NewestRow(db)) {
      db.Execute("update t_filter_proc set proc_index = ?, oper = ? where id = ?", {proc_index, oper, row->Id});
    } else {
      // A null id lets the database choose the row's id.
      db.Execute("insert into t_filter_proc(id, filter_name, proc_index, oper) values(null, ?, ?, ?)",
                 {kCustomerPasswordFilter, proc_index, oper});
    }
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

}  // namespace quillon
