// The customer-data password that guards the address book: whether it is
// on and the password itself, kept in the user database as one row of
// t_filter_proc named "Cust" (proc_index 1 on, 0 off; oper the password
// enciphered with the remembered-password cipher, stored as hex).
//
// Rule plans share the table: rows named "Cust" may also be the action rows
// of a plan an older product called so. The row of the password is the one
// with the highest id; a save updates it and deletes nothing.
#pragma once

#include <string>
#include <string_view>

#include "core/db/sqlite.h"

namespace quillon {

// t_filter_proc.filter_name of the password's row.
inline constexpr std::string_view kCustomerPasswordFilter = "Cust";

struct TCustomerPassword {
  bool On = false;
  std::string Password;  // clear text; empty when none was set. Never logged.
  bool operator==(const TCustomerPassword&) const = default;
};

// The state of the newest "Cust" row, deciphered with `key`; off and empty
// when there is none or it cannot be read.
TCustomerPassword LoadCustomerPassword(db::Connection& db, std::string_view key);

// Stores the state in the newest "Cust" row, or in a new row when there is
// none. False when it could not be stored.
bool SaveCustomerPassword(db::Connection& db, bool on, std::string_view password, std::string_view key);

// oper as stored: the cipher bytes as upper-case hex, so that any byte
// (a zero byte too) reads back.
std::string StoredCipherText(std::string_view cipher);
// The cipher bytes of a stored oper: hex as written by StoredCipherText,
// anything else taken as the raw bytes an older installation's database
// holds.
std::string CipherOfStoredText(std::string_view stored);

}  // namespace quillon
