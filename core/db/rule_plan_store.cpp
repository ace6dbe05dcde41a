/*
 * Stores named plans in the user database. Each ticked condition kind of a plan is a t_filter row
 * (qlf_index = kind, plus an enabled flag) whose details sit in F0..F7 under filter_id, and each
 * ticked action kind is a t_filter_proc row (proc_index = kind) with details in P0..P3 under
 * proc_id. Loading gathers a name's header rows and reads the details kind by kind. Saving writes
 * one header row per ticked kind, with an id from NextTableID, then that kind's details. Every
 * writer runs in one Transaction, so its name check and its writes commit or roll back together,
 * and the reserved name is never listed or loaded.
 */
#include "core/db/rule_plan_store.h"

#include <algorithm>
#include <unordered_set>

#include "core/config/strings.h"
#include "core/db/customer_table.h"

namespace quillon {
namespace {

// The detail tables are reached through these fixed statements, one per
// kind; no index is ever formatted into SQL.
constexpr const char* kConditionLoad[kPlanConditionKinds] = {
    "select group_name, group_id, groupparent_id from F0 where filter_id = ? order by id",
    "select filename from F1 where filter_id = ? order by id limit 1",
    "select content from F2 where filter_id = ? order by id limit 1",
    "select content from F3 where filter_id = ? order by id limit 1",
    "select strleft, filename from F4 where filter_id = ? order by id limit 1",
    "select date1, date2 from F5 where filter_id = ? order by id limit 1",
    "select strleft, filename from F6 where filter_id = ? order by id limit 1",
    nullptr,
};

// F0's groupparent_id takes the group's current Parent_id from t_PhoneListGroup and falls back to
// the plan's ParentID only when no group has that ID.
constexpr const char* kConditionSave[kPlanConditionKinds] = {
    ("insert into F0(filter_id, group_name, group_id, groupparent_id) "
     "values(?, ?, ?, coalesce((select Parent_id from t_PhoneListGroup where ID = ?), ?))"),
    "insert into F1(filter_id, filename) values(?, ?)",
    "insert into F2(filter_id, content) values(?, ?)",
    "insert into F3(filter_id, content) values(?, ?)",
    "insert into F4(filter_id, strleft, filename) values(?, ?, ?)",
    "insert into F5(filter_id, date1, date2) values(?, ?, ?)",
    "insert into F6(filter_id, strleft, filename) values(?, ?, ?)",
    "insert into F7(filter_id) values(?)",
};

// Each removes the details of every t_filter row of a name; they must run before those rows are
// deleted, or the subquery finds no id and the details stay behind.
constexpr const char* kConditionDelete[kPlanConditionKinds] = {
    "delete from F0 where filter_id in (select id from t_filter where filter_name = ?)",
    "delete from F1 where filter_id in (select id from t_filter where filter_name = ?)",
    "delete from F2 where filter_id in (select id from t_filter where filter_name = ?)",
    "delete from F3 where filter_id in (select id from t_filter where filter_name = ?)",
    "delete from F4 where filter_id in (select id from t_filter where filter_name = ?)",
    "delete from F5 where filter_id in (select id from t_filter where filter_name = ?)",
    "delete from F6 where filter_id in (select id from t_filter where filter_name = ?)",
    "delete from F7 where filter_id in (select id from t_filter where filter_name = ?)",
};

constexpr const char* kActionLoad[kPlanActionKinds] = {
    "select box_id, parent_id, box_name from P0 where proc_id = ? order by id limit 1",
    "select content, usewap, wapaddr from P1 where proc_id = ? order by id limit 1",
    "select content from P2 where proc_id = ? order by id limit 1",
    nullptr,
};

// P0's parent_id is the box's current parent in sms_box, or the plan's BoxParentID when the box id
// is null or names no box; readonly is always stored as 'True'.
constexpr const char* kActionSave[kPlanActionKinds] = {
    ("insert into P0(proc_id, box_id, parent_id, box_name, readonly, img_index, sel_index, table_name) "
     "values(?, ?, coalesce((select parent_id from sms_box where id = ?), ?), ?, 'True', null, null, null)"),
    "insert into P1(proc_id, content, usewap, wapaddr) values(?, ?, ?, ?)",
    "insert into P2(proc_id, content) values(?, ?)",
    "insert into P3(proc_id, content) values(?, null)",
};

constexpr const char* kActionDelete[kPlanActionKinds] = {
    "delete from P0 where proc_id in (select id from t_filter_proc where filter_name = ?)",
    "delete from P1 where proc_id in (select id from t_filter_proc where filter_name = ?)",
    "delete from P2 where proc_id in (select id from t_filter_proc where filter_name = ?)",
    "delete from P3 where proc_id in (select id from t_filter_proc where filter_name = ?)",
};

// Detail rows that name an id no condition or action row has any more
// (the older product left such rows behind): a new row that takes the id
// must not inherit them, since every load reads a kind's first row by id.
constexpr const char* kConditionOrphans[kPlanConditionKinds] = {
    "delete from F0 where filter_id = ?", "delete from F1 where filter_id = ?",
    "delete from F2 where filter_id = ?", "delete from F3 where filter_id = ?",
    "delete from F4 where filter_id = ?", "delete from F5 where filter_id = ?",
    "delete from F6 where filter_id = ?", "delete from F7 where filter_id = ?",
};

constexpr const char* kActionOrphans[kPlanActionKinds] = {
    "delete from P0 where proc_id = ?",
    "delete from P1 where proc_id = ?",
    "delete from P2 where proc_id = ?",
    "delete from P3 where proc_id = ?",
};

// Only kCustomerPasswordFilter is reserved, compared exactly; callers that trim must do so first.
bool IsReservedName(std::string_view name) { return name == kCustomerPasswordFilter; }

// "true" in any letter case enables; every other text, including a NULL read as empty, disables.
bool ReadEnabled(std::string_view text) { return EqualsIgnoringAsciiCase(text, "true"); }

// The statement's first row, if any, handed to `take`.
template <typename Take>
void FirstRow(db::Connection& db, const char* sql, std::int64_t id, Take take) {
  db::Statement st = db.Prepare(sql);
  st.Bind(1, id);
  if (st.Step()) take(st);
}

// Kind 7 has no load statement, so only its header row marks it; kind 0 appends every F0 row to
// Groups, while the other kinds overwrite their fields from the first row.
void LoadCondition(db::Connection& db, int kind, std::int64_t filter_id, TRulePlan& plan) {
  const char* sql = kConditionLoad[kind];
  if (!sql) return;
  if (kind == 0) {
    db::Statement st = db.Prepare(sql);
    // Each group is filled as {group_id, group_name, groupparent_id}, not in column order.
    st.Bind(1, filter_id);
    while (st.Step()) plan.Groups.push_back({st.Int(1), st.Text(0), st.Int(2)});
    return;
  }
  FirstRow(db, sql, filter_id, [&](db::Statement& st) {
    switch (kind) {
      case 1: plan.FileName = st.Text(0); break;
      case 2: plan.Content = st.Text(0); break;
      case 3: plan.ContentList = st.Text(0); break;
      case 4: plan.Pair1 = {st.Text(0), st.Text(1)}; break;
      case 5:
        plan.Date1 = st.Text(0);
        plan.Date2 = st.Text(1);
        break;
      case 6: plan.Pair2 = {st.Text(0), st.Text(1)}; break;
    }
  });
}

void LoadAction(db::Connection& db, int kind, std::int64_t proc_id, TRulePlan& plan) {
  const char* sql = kActionLoad[kind];
  if (!sql) return;
  FirstRow(db, sql, proc_id, [&](db::Statement& st) {
    switch (kind) {
      case 0:
        // A NULL box_id leaves BoxID unset instead of 0, so SaveAction stores NULL again.
        if (!st.IsNull(0)) plan.BoxID = st.Int(0);
        plan.BoxParentID = st.Int(1);
        plan.BoxName = st.Text(2);
        break;
      case 1:
        plan.Reply = st.Text(0);
        plan.ReplyUseWap = st.Text(1);
        plan.ReplyWapAddr = st.Text(2);
        break;
      case 2: plan.ForwardNumbers = st.Text(0); break;
    }
  });
}

// One statement is prepared per call; kind 0 runs it once per group (no groups means no F0 rows),
// and every other kind runs it once.
void SaveCondition(db::Connection& db, int kind, std::int64_t filter_id, const TRulePlan& plan) {
  db::Statement st = db.Prepare(kConditionSave[kind]);
  switch (kind) {
    case 0:
      for (const TPlanGroup& group : plan.Groups) {
        // group.ID is bound twice: as the stored group_id and as the key of the parent lookup.
        st.BindAll({filter_id, group.Name, group.ID, group.ID, group.ParentID});
        st.Execute();
      }
      return;
    case 1: st.BindAll({filter_id, plan.FileName}); break;
    case 2: st.BindAll({filter_id, plan.Content}); break;
    case 3: st.BindAll({filter_id, plan.ContentList}); break;
    case 4: st.BindAll({filter_id, plan.Pair1.Text, plan.Pair1.File}); break;
    case 5: st.BindAll({filter_id, plan.Date1, plan.Date2}); break;
    case 6: st.BindAll({filter_id, plan.Pair2.Text, plan.Pair2.File}); break;
    case 7: st.BindAll({filter_id}); break;
  }
  st.Execute();
}

void SaveAction(db::Connection& db, int kind, std::int64_t proc_id, const TRulePlan& plan) {
  db::Statement st = db.Prepare(kActionSave[kind]);
  switch (kind) {
    case 0: {
      // The box id fills both the stored box_id and the parent lookup; a null one makes the lookup
      // find nothing, so coalesce stores BoxParentID.
      const db::Value box = plan.BoxID ? db::Value(*plan.BoxID) : db::Value(nullptr);
      st.BindAll({proc_id, box, box, plan.BoxParentID, plan.BoxName});
      break;
    }
    case 1: st.BindAll({proc_id, plan.Reply, plan.ReplyUseWap, plan.ReplyWapAddr}); break;
    case 2: st.BindAll({proc_id, plan.ForwardNumbers}); break;
    case 3: st.BindAll({proc_id}); break;
  }
  st.Execute();
}

// The plan's rows under `name`, inside the caller's transaction.
void WriteRows(db::Connection& db, const std::string& name, const TRulePlan& plan) {
  // Unticked kinds get no rows at all; each ticked kind gets its own header row, so a plan with
  // three conditions has three t_filter rows under one name.
  for (int kind = 0; kind < kPlanConditionKinds; ++kind) {
    if (!plan.Conditions[static_cast<std::size_t>(kind)]) continue;
    const int id = NextTableID(db, "t_filter", "id");
    for (const char* sql : kConditionOrphans) db.Execute(sql, {id});
    // Enabled is stored as the text "True" or "False" on each condition row; action rows carry no
    // flag.
    db.Execute("insert into t_filter(id, filter_name, qlf_index, enabled, oper) values(?, ?, ?, ?, null)",
               {id, name, kind, plan.Enabled ? "True" : "False"});
    SaveCondition(db, kind, id, plan);
  }
  for (int kind = 0; kind < kPlanActionKinds; ++kind) {
    if (!plan.Actions[static_cast<std::size_t>(kind)]) continue;
    const int id = NextTableID(db, "t_filter_proc", "id");
    for (const char* sql : kActionOrphans) db.Execute(sql, {id});
    db.Execute("insert into t_filter_proc(id, filter_name, proc_index, oper) values(?, ?, ?, null)",
               {id, name, kind});
    SaveAction(db, kind, id, plan);
  }
}

void DeleteRows(db::Connection& db, std::string_view name) {
  for (const char* sql : kConditionDelete) db.Execute(sql, {name});
  db.Execute("delete from t_filter where filter_name = ?", {name});
  if (IsReservedName(name)) return;  // the password row lives there
  for (const char* sql : kActionDelete) db.Execute(sql, {name});
  db.Execute("delete from t_filter_proc where filter_name = ?", {name});
}

}  // namespace

// Lists one item per distinct name in order of its lowest t_filter id, enabled as that row says;
// names with only t_filter_proc rows are not listed. Rows (1,A,True), (2,B,False), (3,A,False)
// give A on, B off.
std::vector<TPlanListItem> ListPlans(db::Connection& db) {
  std::vector<TPlanListItem> plans;
  std::unordered_set<std::string> seen;
  db::Statement st = db.Prepare("select filter_name, enabled from t_filter order by id");
  while (st.Step()) {
    std::string name = st.Text(0);
    if (IsReservedName(name) || !seen.insert(name).second) continue;
    plans.push_back({std::move(name), ReadEnabled(st.Text(1))});
  }
  return plans;
}

// Reads each table's header rows in id order and then their details; the reserved name, or a name
// with no rows in either table, gives nothing.
std::optional<TRulePlan> LoadPlan(db::Connection& db, std::string_view name) {
  if (IsReservedName(name)) return std::nullopt;
  TRulePlan plan;
  plan.Name = std::string(name);
  bool found = false;
  {
    // Only whole numbers name a kind: an index stored as text or a
    // fraction is as unknown as 12.
    db::Statement st = db.Prepare(
        "select id, qlf_index, enabled from t_filter where filter_name = ? order by id");
    st.Bind(1, name);
    // Ids are gathered first so that the detail queries run after this statement has finished.
    std::vector<std::pair<std::int64_t, int>> rows;
    while (st.Step()) {
      found = true;
      if (st.Get(1).type() != db::Value::Type::Integer) continue;
      const std::int64_t kind = st.Int(1);
      if (kind < 0 || kind >= kPlanConditionKinds) continue;
      // Enabled comes from the first row with a usable kind.
      if (rows.empty()) plan.Enabled = ReadEnabled(st.Text(2));
      rows.emplace_back(st.Int(0), static_cast<int>(kind));
    }
    for (auto [id, kind] : rows) {
      // Of several rows of one kind, only the first loads its details, except kind 0: rows 4 and 9
      // of kind 0 give F0's groups of filter 4 followed by those of filter 9.
      const bool first = !plan.Conditions[static_cast<std::size_t>(kind)];
      plan.Conditions[static_cast<std::size_t>(kind)] = true;
      if (first || kind == 0) LoadCondition(db, kind, id, plan);
    }
  }
  db::Statement st = db.Prepare("select id, proc_index from t_filter_proc where filter_name = ? order by id");
  st.Bind(1, name);
  std::vector<std::pair<std::int64_t, int>> rows;
  while (st.Step()) {
    found = true;
    if (st.Get(1).type() != db::Value::Type::Integer) continue;
    const std::int64_t kind = st.Int(1);
    if (kind < 0 || kind >= kPlanActionKinds) continue;
    rows.emplace_back(st.Int(0), static_cast<int>(kind));
  }
  for (auto [id, kind] : rows) {
    // The first row of each action kind wins.
    if (plan.Actions[static_cast<std::size_t>(kind)]) continue;
    plan.Actions[static_cast<std::size_t>(kind)] = true;
    LoadAction(db, kind, id, plan);
  }
  // found is set even by rows skipped above, so a name whose rows all have unusable kinds returns
  // a plan with nothing ticked.
  if (!found) return std::nullopt;
  return plan;
}

// Trims the name but not `except`. The reserved name is taken even when it equals `except`, and a
// name equal to `except`, such as "  A " when renaming A, counts as free; otherwise any header row
// in either table takes it.
bool PlanNameTaken(db::Connection& db, std::string_view name, std::string_view except) {
  const std::string_view trimmed = Trim(name);
  if (IsReservedName(trimmed)) return true;
  if (trimmed == except) return false;
  db::Statement st = db.Prepare(
      "select 1 from t_filter where filter_name = ?1 union all "
      "select 1 from t_filter_proc where filter_name = ?1 limit 1");
  st.Bind(1, trimmed);
  return st.Step();
}

TPlanWrite SavePlan(db::Connection& db, const TRulePlan& plan) {
  // The transaction starts before the name check, so no other connection can write the name
  // between check and write; returning early rolls it back.
  db::Transaction tx(db);
  if (PlanNameTaken(db, plan.Name)) return TPlanWrite::kNameTaken;
  WriteRows(db, std::string(Trim(plan.Name)), plan);
  tx.Commit();
  return TPlanWrite::kDone;
}

TPlanWrite ReplacePlan(db::Connection& db, std::string_view old_name, const TRulePlan& plan) {
  db::Transaction tx(db);
  if (PlanNameTaken(db, plan.Name, old_name)) return TPlanWrite::kNameTaken;
  // The old name is excluded from the check, so a plan may keep its name; its rows go before the
  // new ones are written.
  DeleteRows(db, old_name);
  WriteRows(db, std::string(Trim(plan.Name)), plan);
  tx.Commit();
  return TPlanWrite::kDone;
}

TPlanWrite CopyPlan(db::Connection& db, std::string_view name, std::string_view new_name) {
  db::Transaction tx(db);
  if (PlanNameTaken(db, new_name)) return TPlanWrite::kNameTaken;
  const std::optional<TRulePlan> plan = LoadPlan(db, name);
  const auto ticked = [](const auto& kinds) { return std::find(kinds.begin(), kinds.end(), true) != kinds.end(); };
  // A missing or reserved source, or one with no ticked kind, gives kNothingToCopy and writes
  // nothing.
  if (!plan || (!ticked(plan->Conditions) && !ticked(plan->Actions))) return TPlanWrite::kNothingToCopy;
  WriteRows(db, std::string(Trim(new_name)), *plan);
  tx.Commit();
  return TPlanWrite::kDone;
}

void DeletePlan(db::Connection& db, std::string_view name) {
  db::Transaction tx(db);
  DeleteRows(db, name);
  tx.Commit();
}

// Only t_filter rows carry the flag: every row of each name is updated, and a name with no rows
// changes nothing.
void SetPlansEnabled(db::Connection& db, const std::vector<TPlanListItem>& plans) {
  db::Transaction tx(db);
  db::Statement st = db.Prepare("update t_filter set enabled = ? where filter_name = ?");
  for (const TPlanListItem& plan : plans) {
    st.BindAll({plan.Enabled ? "True" : "False", plan.Name});
    st.Execute();
  }
  tx.Commit();
}

}  // namespace quillon
