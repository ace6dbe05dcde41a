// The customer group tree that the address book and every send page show:
// the root "所有客户", the groups under their parents, and the customers of
// a group once they are loaded. Built here without any display; gui/ shows
// it in a QTreeView.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/sqlite.h"

namespace quillon {

// What one node stands for. Kind "A" is the root (ID and ParentID "0"),
// "G" a group (its id, name and parent group id), "U" a customer (its id,
// its name as Caption and CustName, its group id as ParentID, its number).
struct TMyTree {
  std::string ID, Caption, ParentID, Kind, CustName, PhoneNum;
};

inline constexpr const char* kTreeRootCaption = "所有客户";
inline constexpr const char* kKindRoot = "A";
inline constexpr const char* kKindGroup = "G";
inline constexpr const char* kKindCustomer = "U";

// One row of t_PhoneListGroup.
struct TGroupRow {
  std::int64_t ID = 0;
  std::int64_t ParentID = 0;
  std::string GroupName;
};

struct TTreeNode {
  // Nodes come from a pool that keeps the memory of freed nodes: a tree is
  // loaded again after every change of the address book, and a group may
  // hold 100000 customers, so that new memory for each load would cost
  // more than reading the customers.
  static void* operator new(std::size_t size);
  static void operator delete(void* node, std::size_t size) noexcept;

  TTreeNode() = default;
  TTreeNode(const TTreeNode&) = delete;
  TTreeNode& operator=(const TTreeNode&) = delete;
  // Frees the nodes below without recursion, however deep they nest.
  ~TTreeNode();

  TMyTree Data;
  TTreeNode* Parent = nullptr;
  int Row = 0;  // position among the parent's children
  std::vector<std::unique_ptr<TTreeNode>> Children;
  bool Checked = false;
  // A group whose customers are still to be loaded (on first expand).
  bool CustomersPending = false;
  // A group whose customers are being read (off the window thread).
  bool CustomersLoading = false;

  bool IsRoot() const { return Data.Kind == kKindRoot; }
  bool IsGroup() const { return Data.Kind == kKindGroup; }
  bool IsCustomer() const { return Data.Kind == kKindCustomer; }

  TTreeNode& Append(TMyTree data);
  // Appends `nodes` in order; they take this node's check state.
  void Adopt(std::vector<std::unique_ptr<TTreeNode>> nodes);
};

// The tree of the groups: each group under its parent whatever the order of
// `rows`, children in ascending id order. A group whose parent is 0, is
// itself, or no longer exists hangs under the root, and so does the first
// (lowest id) group of a loop of parent links, so that every row gets a
// node. With `customers_pending` every group waits for its customers.
std::unique_ptr<TTreeNode> FillGroupTree(const std::vector<TGroupRow>& rows, bool customers_pending);

// Every row of t_PhoneListGroup. Errors throw db::Error.
std::vector<TGroupRow> LoadGroupRows(db::Connection& db);

// A customer node for each row of the statement, which gives the columns
// id, Cust_Name, GroupID and PhoneNum. Errors throw db::Error.
std::vector<std::unique_ptr<TTreeNode>> ReadCustomerNodes(db::Connection& db, std::string_view sql,
                                                           const db::Values& values = {});
// The same nodes handed to `take` `chunk` at a time, in order (the last
// handful may be fewer); reading stops when `take` returns false. Returns
// how many were read.
using TCustomerChunkFn = std::function<bool(std::vector<std::unique_ptr<TTreeNode>>)>;
std::size_t ReadCustomerNodes(db::Connection& db, std::string_view sql, const db::Values& values, std::size_t chunk,
                              const TCustomerChunkFn& take);
// How many customers group `group_id` holds.
std::size_t CountGroupCustomers(db::Connection& db, std::int64_t group_id);
// The statement that loads the customers of one group (its id bound).
inline constexpr const char* kGroupCustomersSql =
    "select id, Cust_Name, GroupID, PhoneNum from t_PhoneList where GroupID = ? order by id";

// The root or group node with this ID (customers are not searched); null
// when there is none.
const TTreeNode* FindGroupNode(const TTreeNode& root, std::string_view id);

// Whether group `dragged` may be dropped onto `target` to move it there:
// never the root or a customer, and never onto itself or a node of its own
// subtree. Any group or the root is a target, its own parent included.
bool GroupDropAllowed(const TTreeNode& dragged, const TTreeNode& target);

// The ID of every node below `node`, depth first in tree order, appended to
// `ids`; CollectGroupZUr takes only the groups.
void CollectNodeZUr(const TTreeNode& node, std::vector<std::string>& ids);
void CollectGroupZUr(const TTreeNode& node, std::vector<std::string>& ids);

}  // namespace quillon
