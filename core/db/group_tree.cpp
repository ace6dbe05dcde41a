/*
 * Builds the address book's tree of customer groups from group rows, fills it with customer nodes
 * read from the database, and walks and searches it. FillGroupTree turns rows in any order into
 * one tree under a root node, so that every group id appears exactly once. Orphans, self-parented
 * groups and loops of parent links are placed under the root. ReadCustomerNodes makes customer
 * nodes in chunks that a caller can hand to a group's Adopt. The build, the walks and the node
 * destructor use explicit stacks instead of recursion. TTreeNode's own new and delete draw nodes
 * from one locked free list, except under AddressSanitizer.
 */
#include "core/db/group_tree.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace quillon {
namespace {

// Group node data: the ID and ParentID as decimal text, the group name as caption, and empty
// customer name and number.
TMyTree GroupData(const TGroupRow& row) {
  return {std::to_string(row.ID), row.GroupName, std::to_string(row.ParentID), kKindGroup, "", ""};
}

// Visits `node` and every node below it, depth first in tree order, without
// recursion: a database may nest groups as deep as it likes.
template <typename Fn>
void ForEachDescendant(const TTreeNode& node, Fn&& fn) {
  std::vector<const TTreeNode*> stack;
  // Children are pushed last to first, so the first child pops first: with children A and B the
  // order is A, A's descendants, then B. The start node itself is never passed to fn.
  for (auto it = node.Children.rbegin(); it != node.Children.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    const TTreeNode* n = stack.back();
    stack.pop_back();
    fn(*n);
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) stack.push_back(it->get());
  }
}

// Freed nodes kept for the next ones, in blocks of many. Nodes are made on
// the threads that read customers and freed on the window thread. Under
// AddressSanitizer every node has memory of its own, so that a node used
// after it was freed is still found.
class TNodePool {
 public:
  // Pops the head of the free list under the lock. When the list is empty it first adds a block of
  // kBlock slots. Blocks are never released, so the memory held stays at the peak node count,
  // rounded up to whole blocks.
  void* Take() {
    std::lock_guard lock(mutex_);
    if (!free_) Grow();
    Slot* slot = free_;
    free_ = slot->next;
    return slot;
  }
  void Give(void* node) noexcept {
    std::lock_guard lock(mutex_);
    auto* slot = static_cast<Slot*>(node);
    slot->next = free_;
    free_ = slot;
  }

 private:
  // A slot is either a free-list link or storage sized and aligned for one TTreeNode, never both
  // at once.
  union Slot {
    Slot* next;
    alignas(TTreeNode) unsigned char bytes[sizeof(TTreeNode)];
  };
  static constexpr std::size_t kBlock = 1024;
  void Grow() {
    blocks_.push_back(std::make_unique<Slot[]>(kBlock));
    Slot* block = blocks_.back().get();
    // Links the slots from last to first, so the head ends at block[0] and Take hands them out in
    // address order.
    for (std::size_t i = kBlock; i-- > 0;) {
      block[i].next = free_;
      free_ = &block[i];
    }
  }

  std::mutex mutex_;
  Slot* free_ = nullptr;
  std::vector<std::unique_ptr<Slot[]>> blocks_;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

TNodePool& Pool() {
  // Never destroyed: a tree may be freed after the statics are gone.
  static TNodePool* pool = new TNodePool;
  return *pool;
}

}  // namespace

void* TTreeNode::operator new(std::size_t size) {
  // Any other size, such as a type derived from TTreeNode, goes to the global allocator, and the
  // sized delete below sends it back the same way.
  if (!kPooled || size != sizeof(TTreeNode)) return ::operator new(size);
  return Pool().Take();
}

void TTreeNode::operator delete(void* node, std::size_t size) noexcept {
  if (!node) return;
  if (!kPooled || size != sizeof(TTreeNode)) return ::operator delete(node);
  Pool().Give(node);
}

TTreeNode::~TTreeNode() {
  // Each node's children are moved into `pending` before the node is destroyed, so every node dies
  // with no children and no destructor call recurses.
  std::vector<std::unique_ptr<TTreeNode>> pending = std::move(Children);
  while (!pending.empty()) {
    std::unique_ptr<TTreeNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->Children) pending.push_back(std::move(child));
    node->Children.clear();
  }
}

// The new child goes last, with Row equal to its index in Children.
TTreeNode& TTreeNode::Append(TMyTree data) {
  auto node = std::make_unique<TTreeNode>();
  node->Data = std::move(data);
  node->Parent = this;
  node->Row = static_cast<int>(Children.size());
  Children.push_back(std::move(node));
  return *Children.back();
}

// Appends the nodes after the existing children, numbering Row from the current count, and gives
// each node this node's Checked state; CustomersPending is left untouched.
void TTreeNode::Adopt(std::vector<std::unique_ptr<TTreeNode>> nodes) {
  Children.reserve(Children.size() + nodes.size());
  for (auto& node : nodes) {
    node->Parent = this;
    node->Row = static_cast<int>(Children.size());
    node->Checked = Checked;
    Children.push_back(std::move(node));
  }
}

std::unique_ptr<TTreeNode> FillGroupTree(const std::vector<TGroupRow>& rows, bool customers_pending) {
  auto root = std::make_unique<TTreeNode>();
  root->Data = {"0", kTreeRootCaption, "0", kKindRoot, "", ""};

  // Rows in id order, each id once.
  std::vector<const TGroupRow*> sorted;
  sorted.reserve(rows.size());
  for (const TGroupRow& row : rows) sorted.push_back(&row);
  // A stable sort followed by unique keeps the row that came first in `rows` for a repeated id:
  // {1,"a"},{1,"a again"} yields one group named "a".
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->ID < b->ID; });
  sorted.erase(std::unique(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->ID == b->ID; }),
               sorted.end());

  std::unordered_map<std::int64_t, size_t> index;  // id -> position in `sorted`
  index.reserve(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) index.emplace(sorted[i]->ID, i);

  // Children of each group, and the groups that hang under the root; both
  // in id order because `sorted` is.
  std::vector<std::vector<size_t>> children(sorted.size());
  std::vector<size_t> top;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const TGroupRow& row = *sorted[i];
    auto parent = index.find(row.ParentID);
    // A group goes under the root when it names no parent, names itself, or names an id missing
    // from the rows. For example, parent 77 with no group 77 makes a top-level group, and that
    // group's own children still hang below it.
    if (row.ParentID == 0 || row.ParentID == row.ID || parent == index.end()) {
      top.push_back(i);
    } else {
      children[parent->second].push_back(i);
    }
  }

  std::vector<bool> placed(sorted.size(), false);
  // Places group `first` and everything below it under `under`, depth first. `placed` skips a
  // group already in the tree, which both ends loops and keeps each group once.
  auto place_under = [&](TTreeNode& under, size_t first) {
    std::vector<std::pair<TTreeNode*, size_t>> stack{{&under, first}};
    while (!stack.empty()) {
      auto [parent, i] = stack.back();
      stack.pop_back();
      if (placed[i]) continue;
      placed[i] = true;
      TTreeNode& node = parent->Append(GroupData(*sorted[i]));
      node.CustomersPending = customers_pending;
      for (auto c = children[i].rbegin(); c != children[i].rend(); ++c) stack.emplace_back(&node, *c);
    }
  };
  for (size_t i : top) place_under(*root, i);
  // What is left forms loops of parent links: the lowest id of each loop
  // goes under the root, and the rest of the loop below it.
  for (size_t i = 0; i < sorted.size(); ++i) {
    // Example: rows 6→5, 5→6 and 7→6 are still unplaced after the top pass. The index order
    // reaches 5 first, which gives 5[6[7]] under the root; 6's link back to 5 is skipped because 5
    // is already placed.
    if (!placed[i]) place_under(*root, i);
  }
  return root;
}

std::vector<TGroupRow> LoadGroupRows(db::Connection& db) {
  std::vector<TGroupRow> rows;
  // The ordering here has no effect on the tree, since FillGroupTree sorts by id itself.
  db::Statement st = db.Prepare("select ID, Parent_id, group_Name from t_PhoneListGroup order by Parent_id, id");
  while (st.Step()) rows.push_back({st.Int(0), st.Int(1), st.Text(2)});
  return rows;
}

std::size_t ReadCustomerNodes(db::Connection& db, std::string_view sql, const db::Values& values, std::size_t chunk,
                              const TCustomerChunkFn& take) {
  db::Statement st = db.Prepare(sql);
  st.BindAll(values);
  // Columns are found by name, so the statement may select them in any order and add others. A
  // missing column throws before any row is read.
  const int id = st.ColumnIndex("id"), name = st.ColumnIndex("Cust_Name"), group = st.ColumnIndex("GroupID"),
            number = st.ColumnIndex("PhoneNum");
  if (id < 0 || name < 0 || group < 0 || number < 0) {
    throw db::Error(SQLITE_ERROR, "a customer list needs the columns id, Cust_Name, GroupID and PhoneNum");
  }
  chunk = std::max<std::size_t>(chunk, 1);
  std::size_t read = 0;
  std::vector<std::unique_ptr<TTreeNode>> nodes;
  while (st.Step()) {
    auto node = std::make_unique<TTreeNode>();
    std::string customer_name = st.Text(name);
    // The customer name fills both Caption and CustName, and GroupID becomes ParentID.
    node->Data = {st.Text(id), customer_name, st.Text(group), kKindCustomer, std::move(customer_name),
                  st.Text(number)};
    nodes.push_back(std::move(node));
    ++read;
    if (nodes.size() >= chunk) {
      // Hands over the full chunk and starts an empty one. A false answer stops reading and
      // returns the count read so far, including the rows just handed over.
      if (!take(std::exchange(nodes, {}))) return read;
    }
  }
  // The last partial chunk is handed over too; its answer is ignored because reading is over.
  if (!nodes.empty()) take(std::move(nodes));
  return read;
}

std::vector<std::unique_ptr<TTreeNode>> ReadCustomerNodes(db::Connection& db, std::string_view sql,
                                                           const db::Values& values) {
  std::vector<std::unique_ptr<TTreeNode>> all;
  // With the largest chunk the callback runs at most once, with every row. It never runs when
  // there are no rows, which leaves `all` empty.
  ReadCustomerNodes(db, sql, values, std::numeric_limits<std::size_t>::max(),
                    [&all](std::vector<std::unique_ptr<TTreeNode>> nodes) {
                      all = std::move(nodes);
                      return true;
                    });
  return all;
}

std::size_t CountGroupCustomers(db::Connection& db, std::int64_t group_id) {
  db::Statement st = db.Prepare("select count(*) from t_PhoneList where GroupID = ?");
  st.BindAll({group_id});
  // No row gives 0, and a negative count is read as 0.
  return st.Step() ? static_cast<std::size_t>(std::max<std::int64_t>(st.Int(0), 0)) : 0;
}

void CollectNodeZUr(const TTreeNode& node, std::vector<std::string>& ids) {
  // Appends the id of every node below `node`, groups and customers alike. It neither clears `ids`
  // nor includes `node` itself.
  ForEachDescendant(node, [&](const TTreeNode& n) { ids.push_back(n.Data.ID); });
}

void CollectGroupZUr(const TTreeNode& node, std::vector<std::string>& ids) {
  ForEachDescendant(node, [&](const TTreeNode& n) {
    if (n.IsGroup()) ids.push_back(n.Data.ID);
  });
}

// Looks at `root` and every non-customer node below it, so a customer whose ID equals `id` is
// never returned.
const TTreeNode* FindGroupNode(const TTreeNode& root, std::string_view id) {
  std::vector<const TTreeNode*> stack{&root};
  while (!stack.empty()) {
    const TTreeNode* node = stack.back();
    stack.pop_back();
    if (node->Data.ID == id) return node;
    for (const auto& child : node->Children) {
      if (!child->IsCustomer()) stack.push_back(child.get());
    }
  }
  return nullptr;
}

bool GroupDropAllowed(const TTreeNode& dragged, const TTreeNode& target) {
  // Only a group can be dragged, so the root, which is not of the group kind, cannot. Only a group
  // or the root can be a target.
  if (!dragged.IsGroup() || target.IsCustomer()) return false;
  // Walks up from the target, the target included. Meeting the dragged node means the target is
  // the group itself or lies below it, and the move would form a loop of parent links.
  for (const TTreeNode* node = &target; node; node = node->Parent) {
    if (node == &dragged) return false;
  }
  return true;
}

}  // namespace quillon
