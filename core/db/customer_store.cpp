/*
 * Reads and writes the address book in the user database: card labels in t_card_lable, the group
 * tree in t_PhoneListGroup, and customers in t_phonelist. A top-level group has parent_id 0, and
 * every value is bound as a parameter, never formatted into the SQL. Most functions catch
 * db::Error and return false or an empty result. The *Unchecked functions, TCustomerInserter,
 * CustomerInGroup, CustomerNamedInGroup and FillCustomerFromCertId let the error through, so the
 * caller's transaction can undo everything. Changes with several steps open a db::Transaction and
 * commit only at the end; the tests show that an early return or an error leaves nothing half
 * done. The recursive kSubtree query gives a group and every group below it, and both moving and
 * deleting groups rely on it.
 */
#include "core/db/customer_store.h"

#include <sqlite3.h>

#include <charconv>
#include <optional>

#include "core/config/strings.h"
#include "core/db/customer_table.h"
#include "kzcommon/certid.h"

namespace quillon {
namespace {

// Eighteen placeholders, bound in the order CustomerValues gives them; the null id lets the
// database pick one.
constexpr const char* kInsertCustomer =
    "INSERT INTO t_phonelist (id, groupid, cust_name, phonenum, cust_gender, cust_tel, cust_addr, cust_homeadd,"
    " cust_birth, cust_remark, cust_email, cust_comp, cust_certi_id, send_birth, Field_Value1, Field_Value2,"
    " Field_Value3, Field_Value4, Field_Value5) VALUES (null, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// A customer of a group that ImportGroup makes: group, name and number.
constexpr const char* kInsertGroupMember =
    "INSERT INTO t_phonelist (id, groupid, cust_name, phonenum, cust_gender, cust_tel, cust_addr, cust_homeadd,"
    " cust_birth, cust_remark, cust_email, cust_comp, cust_certi_id, send_birth, Field_Value1, Field_Value2,"
    " Field_Value3, Field_Value4, Field_Value5)"
    " VALUES (null, ?, ?, ?, '', '', '', '', '', '', '', '', '', -1, '', '', '', '', '')";

// The group and every group below it. UNION (not UNION ALL) ends the walk
// even in a table whose parent links already form a loop.
constexpr const char* kSubtree =
    "with recursive subtree(id) as (select ?"
    " union select g.ID from t_PhoneListGroup g join subtree s on g.Parent_id = s.id)"
    " select id from subtree";

// Copies the trimmed view into a string, so the value lives on after the argument is gone.
std::string Trimmed(std::string_view text) { return std::string(Trim(text)); }

// The order must match the columns of kInsertCustomer. SendBirth is stored as "-1" or "0", and
// LoadCustInfo reads both back.
db::Values CustomerValues(const TCustInfo& c) {
  return {c.GroupID,
          Trimmed(c.CustName),
          Trimmed(c.PhoneNum),
          Trimmed(c.CustGender),
          Trimmed(c.CustTel),
          Trimmed(c.CustAddr),
          Trimmed(c.CustHomeAdd),
          Trimmed(c.CustBirth),
          Trimmed(c.CustRemark),
          Trimmed(c.CustEMail),
          Trimmed(c.CustComp),
          Trimmed(c.CustCertiID),
          c.SendBirth ? "-1" : "0",
          Trimmed(c.FieldValue1),
          Trimmed(c.FieldValue2),
          Trimmed(c.FieldValue3),
          Trimmed(c.FieldValue4),
          Trimmed(c.FieldValue5)};
}

// The query's first row is the id given, even when no group has that id, so callers always get at
// least that one id.
std::vector<std::int64_t> Subtree(db::Connection& db, std::int64_t id) {
  std::vector<std::int64_t> ids;
  db::Statement st = db.Prepare(kSubtree);
  st.Bind(1, id);
  while (st.Step()) ids.push_back(st.Int(0));
  return ids;
}

// Deletes the groups below `id`, `id` itself and their customers; the
// caller holds the transaction.
void DeleteSubtree(db::Connection& db, std::int64_t id) {
  // Both statements are prepared once and bound again for each group in the subtree.
  db::Statement group = db.Prepare("delete from t_PhonelistGroup where id = ?");
  db::Statement customers = db.Prepare("delete from t_Phonelist where groupid = ?");
  // Customers are deleted by group id whether or not a group row with that id exists.
  for (std::int64_t member : Subtree(db, id)) {
    group.Bind(1, member).Execute();
    customers.Bind(1, member).Execute();
  }
}

std::optional<std::int64_t> ParseId(std::string_view text) {
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Rejects empty text, a trailing blank, letters and numbers out of range. from_chars accepts a
  // leading '-', so "-4" parses, and callers must reject ids below 1 themselves.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return id;
}

// Only the first "%s" is replaced, and the value goes in as it is, so a '%' inside a group name
// stays literal.
std::string Format(const char* format, std::string_view value) {
  std::string out = format;
  if (auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace

// --- Card labels

bool SaveCardLabel(db::Connection& db, std::string_view field_name, std::string_view description) {
  try {
    // Checking for the row first means that saving the same field again updates its one row
    // instead of adding a second.
    if (CountSQLRows(db, "select * from t_card_lable where field_Name = ?", {field_name}) > 0) {
      db.Execute("update t_card_lable set field_Desc = ? where field_Name = ?", {description, field_name});
    } else {
      db.Execute("insert into t_card_lable (field_Name, Field_Desc) values (?, ?)", {field_name, description});
    }
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

bool LoadCardLabels(db::Connection& db, TFieldLabels& labels) {
  // The list is cleared first, so the results never mix with the caller's earlier entries.
  labels.clear();
  try {
    // Ordering by rowid gives the labels in the order they were inserted.
    db::Statement st = db.Prepare("select Field_Name, Field_Desc from t_card_lable order by rowid");
    while (st.Step()) labels.push_back({st.Text(0), st.Text(1)});
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

bool CopyTmpCardLabels(db::Connection& db, TFieldLabels& labels) {
  try {
    db::Transaction t(db);
    TFieldLabels defaults;
    db::Statement st = db.Prepare("select field_name, field_desc from t_card_lable_tmp order by rowid");
    while (st.Step()) defaults.push_back({st.Text(0), st.Text(1)});
    // Releases the finished read statement before the writes begin.
    st = db::Statement();
    for (const TFieldLabel& label : defaults) {
      // SaveCardLabel catches its own errors. Returning here without a commit undoes the labels
      // this call has already restored.
      if (!SaveCardLabel(db, label.FieldName, label.Description)) return false;
    }
    t.Commit();
  } catch (const db::Error&) {
    return false;
  }
  // The reload runs after the commit, and LoadCardLabels handles its own errors.
  return LoadCardLabels(db, labels);
}

// --- Groups

bool InsertGroup(db::Connection& db, int id, int parent_id, std::string_view name) {
  try {
    // The id comes from the caller, and nothing checks that the parent group exists.
    db.Execute("insert into t_phonelistgroup (id, parent_id, group_name) values (?, ?, ?)", {id, parent_id, name});
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

bool RenameGroup(db::Connection& db, int id, std::string_view name) {
  try {
    db.Execute("update t_phonelistgroup set group_name = ? where id = ?", {name, id});
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

bool MoveGroup(db::Connection& db, int id, int parent_id) {
  try {
    db::Transaction t(db);
    // The subtree includes id itself, so moving a group under itself or under any group below it
    // is refused, because it would make a loop. Parent 0 is the top level and passes the check.
    for (std::int64_t member : Subtree(db, id)) {
      // Leaving without a commit drops the transaction, and nothing changes.
      if (member == parent_id) return false;
    }
    db.Execute("update t_PhonelistGroup set parent_id = ? where id = ?", {parent_id, id});
    t.Commit();
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

void DeleteGroupUnchecked(db::Connection& db, int id) {
  // Throwing instead of returning false lets a caller's transaction undo everything. Id 0 is the
  // parent of the top-level groups, not a group.
  if (id < 1) throw db::Error(SQLITE_MISUSE, "the tree's root is no group");
  DeleteSubtree(db, id);
}

bool DeleteGroup(db::Connection& db, int id) {
  // The id is checked before any transaction is opened.
  if (id < 1) return false;
  try {
    db::Transaction t(db);
    DeleteGroupUnchecked(db, id);
    t.Commit();
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

bool DeleteGroups(db::Connection& db, const std::vector<std::string>& ids) {
  try {
    db::Transaction t(db);
    for (const std::string& text : ids) {
      std::optional<std::int64_t> id = ParseId(text);
      // One bad id fails the whole batch and undoes the subtrees already deleted. An id that went
      // with an earlier subtree deletes nothing more and is not an error.
      if (!id || *id < 1) return false;
      DeleteSubtree(db, *id);
    }
    t.Commit();
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

bool GroupNameExists(db::Connection& db, std::string_view name) {
  try {
    return CountSQLRows(db, "select id from t_phonelistGroup where group_name = ?", {name}) > 0;
  } catch (const db::Error&) {
    return false;
  }
}

std::vector<std::string> ListGroupNames(db::Connection& db) {
  std::vector<std::string> names;
  try {
    db::Statement st = db.Prepare("select distinct group_Name from t_phonelistgroup order by group_Name");
    while (st.Step()) names.push_back(Trimmed(st.Text(0)));
  } catch (const db::Error&) {
  }
  return names;
}

bool ImportGroup(db::Connection& db, const ArraySMSInfo& entries, std::string_view name, std::string& message,
                 const std::function<void(std::size_t done)>& progress) {
  // The retry message is set first, so every early failure, including an empty list, reports it
  // unless a more specific message replaces it.
  message = kSaveFailedRetry;
  if (entries.empty()) return false;
  try {
    db::Transaction t(db);
    // The name check runs inside the transaction, together with the inserts it guards.
    if (GroupNameExists(db, name)) {
      message = Format(kGroupExistsFormat, name);
      return false;
    }
    const int id = NextTableID(db, "t_PhoneListGroup", "id");
    // InsertGroup catches its own errors. Returning false here also drops the transaction, so no
    // group is left behind.
    if (!InsertGroup(db, id, 0, name)) {
      message = kAddGroupFailed;
      return false;
    }
    // The customers of the new group differ only in name and number: one
    // statement, prepared once, binds those two and writes the rest as
    // InsertCustomer would (empty texts, birthday greeting on).
    db::Statement insert = db.Prepare(kInsertGroupMember);
    // The group id is bound once for all rows; only the name and the number are bound again for
    // each entry.
    insert.Bind(1, id);
    std::size_t done = 0;
    for (const TPerSMSInfo& entry : entries) {
      insert.Bind(2, Trimmed(entry.Name)).Bind(3, Trimmed(entry.Mobile));
      insert.Execute();
      ++done;
      // Reports after every 1000th customer. The final call below adds the total when the count is
      // not a multiple of 1000; for 2500 the calls are 1000, 2000 and 2500, and for 3000 the last
      // value is not reported twice.
      if (progress && done % 1000 == 0) progress(done);
    }
    if (progress && done % 1000 != 0) progress(done);
    t.Commit();
    return true;
  } catch (const db::Error&) {
    // Any refused customer undoes the new group and every customer written before it.
    message = kSaveFailedRetry;
    return false;
  }
}

bool NotifyGroupRenamed() { return false; }

// --- Customers

bool InsertCustomer(db::Connection& db, const TCustInfo& info) {
  try {
    InsertCustomerUnchecked(db, info);
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

// Prepares a new statement on every call; TCustomerInserter keeps one statement for a batch.
void InsertCustomerUnchecked(db::Connection& db, const TCustInfo& info) { TCustomerInserter(db).Insert(info); }

TCustomerInserter::TCustomerInserter(db::Connection& db) : insert_(db.Prepare(kInsertCustomer)) {}

void TCustomerInserter::Insert(const TCustInfo& info) {
  // All eighteen values are bound again for each customer, so nothing is carried over from the
  // previous row.
  insert_.BindAll(CustomerValues(info));
  insert_.Execute();
}

bool CustomerExists(db::Connection& db, std::string_view phone_num, std::string_view group_id) {
  try {
    return CountSQLRows(db, "select id from t_phonelist where phonenum = ? and GroupID = ?", {phone_num, group_id}) >
           0;
  } catch (const db::Error&) {
    return false;
  }
}

bool LoadCustInfo(db::Connection& db, int id, TCustInfo& info) {
  // info is reset first, so a missing row or an error leaves it at its defaults.
  info = TCustInfo();
  try {
    db::Statement st = db.Prepare(
        "select groupId, cust_name, phonenum, cust_gender, cust_email, send_birth, cust_tel, cust_comp, cust_addr,"
        " cust_Homeadd, cust_certi_id, id, Field_Value1, Field_Value2, Field_Value3, Field_Value4, Field_Value5,"
        " cast(Cust_Birth as varchar(50)) as Cust_Birth, Cust_Remark from t_phonelist where id = ?");
    st.Bind(1, id);
    if (!st.Step()) return false;
    TCustInfo c;
    c.GroupID = static_cast<int>(st.Int(0));
    c.CustName = st.Text(1);
    c.PhoneNum = st.Text(2);
    c.CustGender = st.Text(3);
    c.CustEMail = st.Text(4);
    const std::string send_birth = st.Text(5);
    // "-1" and "true" in any letter case mean on. "1", "0", empty text and anything else mean off.
    c.SendBirth = send_birth == "-1" || EqualsIgnoringAsciiCase(send_birth, "true");
    c.CustTel = st.Text(6);
    c.CustComp = st.Text(7);
    c.CustAddr = st.Text(8);
    c.CustHomeAdd = st.Text(9);
    c.CustCertiID = st.Text(10);
    c.ID = static_cast<int>(st.Int(11));
    c.FieldValue1 = st.Text(12);
    c.FieldValue2 = st.Text(13);
    c.FieldValue3 = st.Text(14);
    c.FieldValue4 = st.Text(15);
    c.FieldValue5 = st.Text(16);
    c.CustBirth = st.Text(17);
    c.CustRemark = st.Text(18);
    // The record is filled in a local copy and moved in only at the end, so an error partway
    // leaves info cleared.
    info = std::move(c);
    return true;
  } catch (const db::Error&) {
    return false;
  }
}

bool CustomerInGroup(db::Connection& db, std::int64_t id, std::int64_t group_id, std::int64_t target_group_id) {
  std::string name, number;
  {
    db::Statement st = db.Prepare("select Cust_Name, Phonenum from t_PhoneList where id = ? and GroupID = ?");
    st.BindAll({id, group_id});
    if (!st.Step()) return false;
    // The stored name and number are trimmed, then compared exactly against the target group's
    // customers.
    name = Trimmed(st.Text(0));
    number = Trimmed(st.Text(1));
  }
  return CustomerNamedInGroup(db, name, number, target_group_id);
}

bool CustomerNamedInGroup(db::Connection& db, std::string_view name, std::string_view number,
                          std::int64_t group_id) {
  // This is an exact match, so a stored value with blanks around it does not match the trimmed
  // text.
  return CountSQLRows(db, "select id from t_phonelist where cust_name = ? and phonenum = ? and GroupID = ?",
                      {name, number, group_id}) > 0;
}

bool FillCustomerFromCertId(db::Connection& db, int id, bool set_birth, bool set_gender, bool set_region) {
  std::string number;
  {
    db::Statement st = db.Prepare("select cust_Certi_Id from t_Phonelist where id = ?");
    st.Bind(1, id);
    if (!st.Step()) return false;
    // The number is trimmed here, and the update below writes this trimmed form back.
    number = Trimmed(st.Text(0));
  }
  if (number.empty()) return false;
  std::optional<kz::TCertIDDetailInfo> detail = kz::GetCertIDDetailInfo(number);
  // Only one exact check-state text counts as a passed check; any other result leaves the row
  // unchanged.
  if (!detail || detail->CheckState != "校验正确") return false;

  // Only fixed column names join the statement; every value is bound.
  std::string sql = "update t_phoneList set cust_Certi_Id = ?";
  db::Values values{number};
  if (set_birth) {
    sql += ", cust_Birth = ?";
    values.emplace_back(detail->BirthDate);
  }
  if (set_gender) {
    sql += ", cust_Gender = ?";
    values.emplace_back(detail->Gender);
  }
  if (set_region) {
    sql += ", Cust_HomeAdd = ?";
    values.emplace_back(detail->RegionName);
  }
  sql += " where id = ?";
  // The id is bound last, to match the final placeholder in "where id = ?".
  values.emplace_back(id);
  // A refused update throws to the caller, so an enclosing transaction can undo customers already
  // filled.
  db.Execute(sql, values);
  return true;
}

}  // namespace quillon
