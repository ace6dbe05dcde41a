/*
 * Helpers over a db::Connection for the customer phone list and its groups: counting rows, reading
 * one value, joining names and numbers with commas, working out the next id, finding or creating a
 * group, naming copies of a group, and repairing empty values. Every data value is bound through
 * Open, and only table and column names are quoted into NextTableID's text. CountSQLRows,
 * ExecTempSQL, NextTableID and QueryFirstValue let db::Error escape. The other functions catch
 * errors and return empty, partial, default or false results. GroupIdByName builds on
 * CountSQLRows, QueryFirstValue, NextTableID and InsertGroup.
 */
#include "core/db/customer_table.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "core/db/customer_store.h"

namespace quillon {
namespace {

// The statement comes back unstepped, so each caller drives Step itself.
db::Statement Open(db::Connection& db, std::string_view sql, const db::Values& values) {
  db::Statement st = db.Prepare(sql);
  st.BindAll(values);
  return st;
}

// `text` with the LIKE wildcards and the escape character escaped by "\".
std::string EscapeLike(std::string_view text) {
  std::string out;
  for (char ch : text) {
    // The backslash is escaped too, because the query's escape '\' clause would otherwise treat it
    // as an escape; "50%" becomes "50\%".
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

}  // namespace

int CountSQLRows(db::Connection& db, std::string_view sql, const db::Values& values) {
  db::Statement st = Open(db, sql, values);
  int rows = 0;
  while (st.Step()) ++rows;
  return rows;
}

bool ExecTempSQL(db::Connection& db, std::string_view sql, const db::Values& values) {
  db.Execute(sql, values);
  // Failure is reported only by the db::Error that Execute throws; the result itself is always
  // true.
  return true;
}

int NextTableID(db::Connection& db, std::string_view table, std::string_view id_column) {
  // Names cannot be bound; QuoteIdentifier admits plain names only.
  std::string sql =
      "select max(" + db::QuoteIdentifier(id_column) + ") as MaxID from " + db::QuoteIdentifier(table);
  db::Statement st = db.Prepare(sql);
  // max() over an empty table yields one NULL row, so the first id is 1.
  if (!st.Step() || st.IsNull(0)) return 1;
  // An id column holds whole numbers; anything else (a text id, one beyond
  // the range of ids) is a damaged table, reported like any other fault of
  // the database.
  const db::Value max_id = st.Get(0);
  std::int64_t id = 0;
  bool whole = max_id.type() == db::Value::Type::Integer;
  if (whole) {
    id = max_id.integer();
  } else if (max_id.type() == db::Value::Type::Text) {
    const std::string text = max_id.text();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must parse: "41" gives 41, while "12abc", "" and "99999999999999999999" (out
    // of range for from_chars) are refused.
    whole = ec == std::errc() && end == text.data() + text.size() && !text.empty();
  }
  // A maximum equal to INT_MAX is refused because adding one would overflow int.
  if (!whole || id < 0 || id >= std::numeric_limits<int>::max()) {
    throw db::Error(SQLITE_MISMATCH, "the largest " + std::string(id_column) + " of " + std::string(table) +
                                         " is not an id: " + max_id.text());
  }
  return static_cast<int>(id) + 1;
}

std::string QueryFirstValue(db::Connection& db, std::string_view sql, const db::Values& values) {
  db::Statement st = Open(db, sql, values);
  // A NULL value and a missing row both give "", the same as an empty text.
  if (st.Step() && !st.IsNull(0)) return st.Text(0);
  return {};
}

TNamesAndNumbers ListNamesAndNumbers(db::Connection& db, std::string_view sql, const db::Values& values) {
  TNamesAndNumbers out;
  try {
    db::Statement st = Open(db, sql, values);
    while (st.Step()) {
      out.Names += st.Text("Cust_Name") + ",";
      out.Numbers += st.Text("phonenum") + ",";
    }
  } catch (const db::Error&) {
    // On an error part-way through, the rows read so far are returned with their trailing commas
    // kept.
    return out;
  }
  // Drops the comma added after the last row.
  if (!out.Names.empty()) out.Names.pop_back();
  if (!out.Numbers.empty()) out.Numbers.pop_back();
  return out;
}

TUniqueGroupName UniqueGroupName(db::Connection& db, std::string_view name) {
  TUniqueGroupName out;
  out.NewName = std::string(name);
  try {
    // Oper is text: compared as text "9" would beat "10" and the eleventh
    // copy would take the tenth's name, so take the numeric maximum.
    std::string max_oper = QueryFirstValue(
        db, "select Max(CAST(Oper AS INTEGER)) as MOper from t_PhoneListGroup where group_Name like ? escape '\\'",
        {EscapeLike(name) + "%"});
    // The maximum is NULL, read as "", when no group name starts with name. A non-numeric Oper
    // casts to 0, so "N" with Oper "abc" gives "N(1)". Groups with Oper 0 and 1 give Oper "2" and
    // the name "N(2)".
    if (!max_oper.empty()) {
      long long n = std::stoll(max_oper) + 1;
      out.Oper = std::to_string(n);
      out.NewName = std::string(name) + "(" + out.Oper + ")";
    }
  } catch (const std::exception&) {
    // Any failure, including from stoll, leaves the name unchanged with Oper "0".
    return TUniqueGroupName{"0", std::string(name)};
  }
  return out;
}

std::string GroupIdByName(db::Connection& db, std::string_view name) {
  try {
    const char* find = "select ID from t_PhoneListGroup where Group_Name = ?";
    // The name is compared with =, so only exact matches count. Counting first tells none, one and
    // several apart.
    int found = CountSQLRows(db, find, {name});
    if (found == 1) return QueryFirstValue(db, find, {name});
    // Several groups with the same name are ambiguous, so no id is returned.
    if (found > 1) return {};
    int id = NextTableID(db, "t_PhoneListGroup", "id");
    if (!InsertGroup(db, id, 0, name)) return {};
    return std::to_string(id);
  } catch (const std::exception&) {
    return {};
  }
}

void FixGroupOper(db::Connection& db) {
  try {
    // ifnull turns NULL into "", so both NULL and empty Oper become 0.
    db.Execute("Update t_PhoneListGroup set Oper = 0 where ifnull(Oper, ?) = ?", {"", ""});
  } catch (const db::Error&) {
  }
}

bool FixCustomerNames(db::Connection& db) {
  try {
    db::Transaction t(db);
    // Commit is reached only after Execute succeeds; any error returns false.
    db.Execute("Update t_PhoneList set Cust_Name = PhoneNum where ifnull(Cust_Name, ?) = ?", {"", ""});
    t.Commit();
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

void MarkImported(db::Connection& db) {
  try {
    // Errors are ignored.
    db.Execute("insert into t_verion(verion_id)values(?)", {"smsupdate"});
  } catch (const db::Error&) {
  }
}

}  // namespace quillon
