// Small routines over the user database that the pages and threads share,
// and the data fix-ups run after the database is opened at start and after
// an Access import. Each takes the connection to work on (the window
// thread's TDataM::ASQLite3DB(), or a worker's own connection).
//
// `sql` is always fixed text with "?" placeholders; `values` are bound in
// order.
#pragma once

#include <string>
#include <string_view>

#include "core/db/sqlite.h"

namespace quillon {

// Rows the statement returns. Errors throw db::Error.
int CountSQLRows(db::Connection& db, std::string_view sql, const db::Values& values = {});

// Runs the statement; true when it ran. Errors throw db::Error.
bool ExecTempSQL(db::Connection& db, std::string_view sql, const db::Values& values = {});

// max(`id_column`) + 1 of `table`, or 1 when the table is empty. The names
// must be plain SQL names (db::Error otherwise).
int NextTableID(db::Connection& db, std::string_view table, std::string_view id_column);

// The first column of the first row, or empty text when there is no row or
// the value is NULL.
std::string QueryFirstValue(db::Connection& db, std::string_view sql, const db::Values& values = {});

// Cust_Name and phonenum of every row, each list joined with ",". An error
// leaves what was gathered, each item followed by ",".
struct TNamesAndNumbers {
  std::string Names;
  std::string Numbers;
};
TNamesAndNumbers ListNamesAndNumbers(db::Connection& db, std::string_view sql, const db::Values& values = {});

// The name an imported group gets so that it does not clash: `name` with
// Oper "0" while no group name begins with `name`; otherwise, with n the
// largest Oper of those groups + 1, "name(n)" with Oper n.
struct TUniqueGroupName {
  std::string Oper = "0";
  std::string NewName;
};
TUniqueGroupName UniqueGroupName(db::Connection& db, std::string_view name);

// The group that takes customers without one: a new customer made under
// the root, an old customer whose group is gone.
inline constexpr const char* kUngroupedName = "未分组";

// The ID of the group called `name`, created under the root when there is
// none; empty text when several groups have the name or on an error.
std::string GroupIdByName(db::Connection& db, std::string_view name);

// Every group whose Oper is NULL or empty gets 0. Errors are ignored.
void FixGroupOper(db::Connection& db);

// Every customer whose name is NULL or empty takes its number as name, in
// one transaction.
bool FixCustomerNames(db::Connection& db);

// Records that an older product's data was imported. Errors are ignored.
void MarkImported(db::Connection& db);

}  // namespace quillon
