/*
 * Reads the sms_box table and turns its rows into a flat, depth-first tree of boxes under a
 * synthetic root. It also changes that table: it adds a box under the root, deletes a box with
 * everything the tree shows below it and their messages, and lists one level of children for a
 * lazily filled view. BuildBoxTree puts each node's descendants directly after it; SubtreeIds
 * relies on that order and DeleteBox uses it to pick the rows to remove. Parent id 0 means the
 * root, so a row that is its own parent, or that cannot be reached from the root, stays out of the
 * tree.
 */
#include "core/db/sms_box_store.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/config/strings.h"

namespace quillon {

std::vector<TBoxRow> LoadBoxRows(db::Connection& db) {
  std::vector<TBoxRow> rows;
  // readonly is read as text because IsReadOnlyBox decides on its text form.
  db::Statement st = db.Prepare("select id, parent_id, box_name, readonly, table_name from sms_box order by parent_id, id");
  while (st.Step()) rows.push_back({st.Int(0), st.Int(1), st.Text(2), st.Text(3), st.Text(4)});
  return rows;
}

std::vector<TBoxNode> BuildBoxTree(const std::vector<TBoxRow>& rows) {
  // The first row of each id, then the children of each parent id by id.
  std::unordered_set<std::int64_t> seen;
  std::unordered_map<std::int64_t, std::vector<const TBoxRow*>> children;
  for (const TBoxRow& row : rows) {
    // A repeated id keeps only its first row: rows (1,0) then (1,3) give one box 1 under the root.
    if (!seen.insert(row.ID).second) continue;
    if (row.ParentID == row.ID) continue;  // its own parent: never reached, never recursed into
    children[row.ParentID].push_back(&row);
  }
  for (auto& [parent, list] : children) {
    // The stable sort by id puts each level in id order, whatever order the rows came in.
    std::stable_sort(list.begin(), list.end(), [](const TBoxRow* a, const TBoxRow* b) { return a->ID < b->ID; });
  }

  std::vector<TBoxNode> tree;
  // Node 0 is the root, with id 0, parent index -1 and depth 0; every other node's Parent is an
  // index into this vector that is smaller than its own.
  tree.push_back({0, 0, kBoxRootCaption, -1, 0});
  // Depth first without recursion, each level in id order: a database may
  // nest boxes as deep as it likes.
  std::vector<std::pair<const TBoxRow*, int>> stack;  // row, index of its parent node
  const auto push_children = [&](std::int64_t id, int node) {
    auto it = children.find(id);
    if (it == children.end()) return;
    // Pushed in reverse so that the lowest id is popped, and placed, first.
    for (auto row = it->second.rbegin(); row != it->second.rend(); ++row) stack.emplace_back(*row, node);
  };
  push_children(0, 0);
  std::unordered_set<std::int64_t> placed;
  while (!stack.empty()) {
    auto [row, parent] = stack.back();
    stack.pop_back();
    // A box is placed at most once.
    if (!placed.insert(row->ID).second) continue;
    const int index = static_cast<int>(tree.size());
    // Depth is the parent node's depth plus one. Rows (1,0),(2,1),(3,2),(5,1),(4,0) give the order
    // root,1,2,3,5,4 with depths 0,1,2,3,2,1. Rows in a loop or under a missing parent are never
    // pushed, so they stay out.
    tree.push_back({row->ID, row->ParentID, row->BoxName, parent, tree[static_cast<size_t>(parent)].Depth + 1});
    // The boxes whose parent_id is 0 are the root's, not those of a box
    // that an import gave the root's id.
    if (row->ID != 0) push_children(row->ID, index);
  }
  return tree;
}

// Relies on BuildBoxTree's depth-first order: a node's descendants are the run of nodes after it
// with greater depth. In the order root,1,2,3,5,4, index 1 gives ids 1,2,3,5 and stops at box 4,
// which has depth 1. An index out of range gives no ids.
std::vector<std::int64_t> SubtreeIds(const std::vector<TBoxNode>& tree, int index) {
  std::vector<std::int64_t> ids;
  if (index < 0 || index >= static_cast<int>(tree.size())) return ids;
  const int depth = tree[static_cast<size_t>(index)].Depth;
  ids.push_back(tree[static_cast<size_t>(index)].ID);
  for (size_t i = static_cast<size_t>(index) + 1; i < tree.size() && tree[i].Depth > depth; ++i) {
    ids.push_back(tree[i].ID);
  }
  return ids;
}

// Only the text false, in any ASCII letter case, marks a writable box; NULL, empty text, numbers
// and anything else read as read-only.
bool IsReadOnlyBox(std::string_view readonly) { return !EqualsIgnoringAsciiCase(readonly, "false"); }

std::optional<TBoxInfo> BoxInfo(db::Connection& db, std::int64_t id) {
  db::Statement st = db.Prepare("select box_name, table_name, readonly from sms_box where id = ?");
  st.Bind(1, id);
  // When no row has the id, there is no info.
  if (!st.Step()) return std::nullopt;
  return TBoxInfo{st.Text(0), st.Text(1), IsReadOnlyBox(st.Text(2))};
}

// A new box always goes under the root as a writable box over sms_receive; the function returns
// the new row's id.
std::int64_t AddBox(db::Connection& db, std::string_view name) {
  db.Execute(
      "insert into sms_box(parent_id, box_name, readonly, img_index, sel_index, table_name) "
      "values(0, ?, 'False', 67, 66, 'sms_receive')",
      {name});
  return db.LastInsertRowId();
}

void DeleteBox(db::Connection& db, std::int64_t id) {
  db::Transaction tx(db);
  // What the page shows below the box, read inside the transaction so that
  // nothing changes between the look and the delete.
  const std::vector<TBoxNode> tree = BuildBoxTree(LoadBoxRows(db));
  std::vector<std::int64_t> ids{id};
  // Starts at 1 to skip the root node, whose ID is also 0. A box absent from the tree, such as a
  // self-parented one or an unknown id, is deleted alone.
  for (size_t i = 1; i < tree.size(); ++i) {
    if (tree[i].ID == id) {
      ids = SubtreeIds(tree, static_cast<int>(i));
      break;
    }
  }
  db::Statement received = db.Prepare("delete from sms_receive where box_id = ?");
  db::Statement sent = db.Prepare("delete from sms_send where box_id = ?");
  db::Statement box = db.Prepare("delete from sms_box where id = ?");
  // For each id, its received and sent messages go before its box row. Execute resets each
  // statement so it can be bound again for the next id. An exception from any step leaves the
  // transaction uncommitted, and its destructor rolls it back.
  for (std::int64_t each : ids) {
    for (db::Statement* st : {&received, &sent, &box}) {
      st->Bind(1, each);
      st->Execute();
    }
  }
  tx.Commit();
}

// Returns one level of children of parent_id in id order, leaving out self-parented rows. With
// writable_only, read-only boxes are left out both as children and when deciding HasChildren, so a
// box whose children are all read-only shows none.
std::vector<TBoxChild> LoadBoxChildren(db::Connection& db, std::int64_t parent_id, bool writable_only) {
  const char* children_sql =
      writable_only ? "select id, box_name from sms_box where id <> parent_id and lower(readonly) = 'false' "
                      "and parent_id = ? order by id"
                    : "select id, box_name from sms_box where id <> parent_id and parent_id = ? order by id";
  const char* any_sql = writable_only
                            ? "select 1 from sms_box where id <> parent_id and lower(readonly) = 'false' "
                              "and parent_id = ? limit 1"
                            : "select 1 from sms_box where id <> parent_id and parent_id = ? limit 1";
  std::vector<TBoxChild> children;
  {
    // Scoped so this statement is finalised before the per-child probe runs.
    db::Statement st = db.Prepare(children_sql);
    st.Bind(1, parent_id);
    while (st.Step()) children.push_back({st.Int(0), st.Text(1), false});
  }
  db::Statement any = db.Prepare(any_sql);
  for (TBoxChild& child : children) {
    // Box 0's children would be the root's boxes, so box 0 never gets a placeholder.
    if (child.ID == 0) continue;
    any.Bind(1, child.ID);
    child.HasChildren = any.Step();
    // Reset so the next Bind and Step run the probe afresh.
    any.Reset();
  }
  return children;
}

}  // namespace quillon
