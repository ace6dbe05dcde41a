/*
 * Tests the group tree. FillGroupTree is checked on bare row sets: orphans, duplicates, loops,
 * every input order and a 200000-deep chain. GroupDropAllowed is checked on a small tree. A
 * fixture copies the template database into a temporary directory and stores groups 1 > (2 > 3,
 * 5), 4 with customers in groups 1 to 4. Against it the tests check customer reading, the Collect
 * walks, and that deleting a group leaves a tree in which nothing is placed under the root for
 * lack of a parent.
 */
#include "core/db/group_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "db_test_util.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tree as text: each node's ID, its children in brackets.
std::string Shape(const TTreeNode& node) {
  std::string out = node.Data.ID;
  if (node.Children.empty()) return out;
  out += "[";
  for (size_t i = 0; i < node.Children.size(); ++i) {
    const TTreeNode& child = *node.Children[i];
    // Every child must point back to its parent and hold its own index, the invariants that Append
    // and Adopt keep.
    EXPECT_EQ(child.Parent, &node);
    EXPECT_EQ(child.Row, static_cast<int>(i));
    out += (i ? " " : "") + Shape(child);
  }
  return out + "]";
}

TEST(FillGroupTree, EachRowSetGivesItsTree) {
  const struct {
    const char* what;
    std::vector<TGroupRow> rows;
    const char* shape;
  } cases[] = {
      {"empty table", {}, "0"},
      {"flat", {{2, 0, "b"}, {1, 0, "a"}}, "0[1 2]"},
      {"nested, parents first", {{1, 0, "a"}, {2, 1, "b"}, {3, 2, "c"}, {4, 0, "d"}}, "0[1[2[3]] 4]"},
      // A child whose parent sorts after it by "order by Parent_id, id".
      {"parent with the higher id", {{5, 0, "a"}, {3, 5, "b"}, {9, 3, "c"}}, "0[5[3[9]]]"},
      {"orphan", {{1, 0, "a"}, {2, 77, "lost"}, {3, 2, "under lost"}}, "0[1 2[3]]"},
      {"own parent", {{1, 1, "self"}}, "0[1]"},
      {"loop of parent links", {{6, 5, "x"}, {5, 6, "y"}, {7, 6, "z"}, {1, 0, "a"}}, "0[1 5[6[7]]]"},
      {"same id twice", {{1, 0, "a"}, {1, 0, "a again"}}, "0[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = FillGroupTree(c.rows, false);
    EXPECT_EQ(Shape(*root), c.shape);
    // The root takes the same caption, kind and parent id whatever the rows are, even when there
    // are none.
    EXPECT_EQ(root->Data.Caption, "所有客户");
    EXPECT_EQ(root->Data.Kind, "A");
    EXPECT_EQ(root->Data.ParentID, "0");
  }
}

TEST(FillGroupTree, AnyRowOrderGivesTheSameTree) {
  std::vector<TGroupRow> rows = {{1, 0, "a"}, {2, 1, "b"}, {3, 1, "c"}, {4, 3, "d"}, {5, 0, "e"}, {6, 99, "f"}};
  // next_permutation reaches every order only from sorted input. Six distinct ids give 6! = 720
  // orders, and each must build the same tree; the unknown parent 99 puts group 6 under the root.
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.ID < b.ID; });
  int orders = 0;
  do {
    ASSERT_EQ(Shape(*FillGroupTree(rows, false)), "0[1[2 3[4]] 5 6]");
    ++orders;
  } while (std::next_permutation(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.ID < b.ID; }));
  EXPECT_EQ(orders, 720);
}

TEST(FillGroupTree, GroupNodesCarryTheirRowAndWaitForCustomersWhenAsked) {
  for (bool pending : {false, true}) {
    auto root = FillGroupTree({{3, 0, "客户 A"}, {4, 3, "O'Brien"}}, pending);
    // The root never waits for customers; only group nodes take the flag.
    EXPECT_FALSE(root->CustomersPending);
    const TTreeNode& inner = *root->Children[0]->Children[0];
    EXPECT_EQ(inner.Data.ID, "4");
    EXPECT_EQ(inner.Data.Caption, "O'Brien");
    EXPECT_EQ(inner.Data.ParentID, "3");
    EXPECT_EQ(inner.Data.Kind, "G");
    EXPECT_EQ(inner.CustomersPending, pending);
  }
}

// A deep chain of groups (as a damaged database may hold) is built, walked
// and freed without recursion.
TEST(FillGroupTree, DeepChainsNeedNoStack) {
  std::vector<TGroupRow> rows;
  // Group i has parent i - 1, so group 1 sits under the root and each later group one level
  // deeper. Building, CollectGroupZUr and freeing `root` at scope end each go through 200000
  // levels.
  for (int i = 1; i <= 200000; ++i) rows.push_back({i, i - 1, "g"});
  auto root = FillGroupTree(rows, false);
  std::vector<std::string> ids;
  CollectGroupZUr(*root, ids);
  ASSERT_EQ(ids.size(), rows.size());
  EXPECT_EQ(ids.front(), "1");
  EXPECT_EQ(ids.back(), "200000");
}

TEST(GroupDropAllowed, AGroupMovesAnywhereButIntoItselfAndTheRootNever) {
  // 1 > (2 > 3, 5), 4, with a customer "c9" under 4.
  auto root = FillGroupTree({{1, 0, "a"}, {2, 1, "b"}, {3, 2, "c"}, {4, 0, "d"}, {5, 1, "e"}}, false);
  // FindGroupNode returns a const node; the cast lets the test append a customer under group 4.
  TTreeNode& four = const_cast<TTreeNode&>(*FindGroupNode(*root, "4"));
  four.Append({"c9", "x", "4", kKindCustomer, "x", "139"});
  // Maps a case's id to its node. A missing group is reported and the root is used instead, so the
  // remaining cases still run.
  auto node = [&](const std::string& id) -> const TTreeNode& {
    if (id == "c9") return *four.Children.front();
    const TTreeNode* hit = FindGroupNode(*root, id);
    EXPECT_NE(hit, nullptr) << id;
    return hit ? *hit : *root;
  };
  const struct {
    const char *dragged, *target;
    bool allowed;
  } cases[] = {
      {"1", "3", false},  // a grandchild of its own
      {"1", "2", false},  // a child of its own
      {"2", "2", false},  // itself
      {"0", "4", false},  // the root is never dragged
      {"0", "0", false},
      {"4", "0", true},   // the root as a target
      {"2", "5", true},   // a sibling
      {"2", "1", true},   // its own parent
      {"3", "4", true},   // a branch elsewhere
      {"5", "3", true},   // a sibling's grandchild
      {"c9", "1", false},  // a customer is no group
      {"2", "c9", false},  // nor a target
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GroupDropAllowed(node(c.dragged), node(c.target)), c.allowed) << c.dragged << " onto " << c.target;
  }
  // FindGroupNode never returns customers, and an unknown id gives null.
  EXPECT_EQ(FindGroupNode(*root, "c9"), nullptr);
  EXPECT_EQ(FindGroupNode(*root, "6"), nullptr);
}

class GroupTreeDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from a fresh copy of the template database in its own temporary directory.
    quillon::testing::WriteAll(dir_ / "quillon.db", std::string(TemplateDatabase()));
    db_ = db::Connection::Open(dir_ / "quillon.db", db::OpenMode::ReadWrite);
    // 1 > (2 > 3, 5), 4; customers in 1, 2, 3 and 4.
    for (auto [id, parent] : {std::pair{1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 1}}) {
      ASSERT_TRUE(InsertGroup(db_, id, parent, "g" + std::to_string(id)));
    }
    for (auto [group, name] : {std::pair{1, "a"}, {2, "b"}, {2, "c"}, {3, "d"}, {4, "e"}}) {
      // No id is given, so the database numbers the customers; the Shape below shows a, b, c, d
      // and e as 1 to 5.
      db_.Execute("insert into t_PhoneList (GroupID, Cust_name, PhoneNum) values (?, ?, ?)",
                  {group, name, std::string("139") + name});
    }
  }

  // The group (or root) node with this id.
  static TTreeNode& Find(TTreeNode& node, const std::string& id) {
    TTreeNode* hit = Search(node, id);
    EXPECT_NE(hit, nullptr) << id;
    return hit ? *hit : node;
  }
  // Recursive search that skips customers, so only group or root nodes match.
  static TTreeNode* Search(TTreeNode& node, const std::string& id) {
    if (node.Data.ID == id && !node.IsCustomer()) return &node;
    for (auto& c : node.Children) {
      if (TTreeNode* hit = c->IsCustomer() ? nullptr : Search(*c, id)) return hit;
    }
    return nullptr;
  }
  // Loads the subgroups first and then adopts this group's customers. The loop therefore never
  // visits the customer nodes just added, and within each group the customers follow the
  // subgroups.
  void LoadCustomers(TTreeNode& node) {
    for (auto& c : node.Children) LoadCustomers(*c);
    if (node.IsGroup()) node.Adopt(ReadCustomerNodes(db_, kGroupCustomersSql, {std::stoi(node.Data.ID)}));
  }

  quillon::testing::TempDir dir_;
  db::Connection db_;
};

TEST_F(GroupTreeDbTest, CustomersJoinTheirGroupWithItsCheckState) {
  auto root = FillGroupTree(LoadGroupRows(db_), true);
  TTreeNode& two = Find(*root, "2");
  two.Checked = true;
  two.Adopt(ReadCustomerNodes(db_, kGroupCustomersSql, {2}));
  ASSERT_EQ(two.Children.size(), 3u);  // group 3, then the customers
  const TTreeNode& b = *two.Children[1];
  EXPECT_EQ(b.Data.Kind, "U");
  EXPECT_EQ(b.Data.Caption, "b");
  EXPECT_EQ(b.Data.CustName, "b");
  EXPECT_EQ(b.Data.ParentID, "2");
  EXPECT_EQ(b.Data.PhoneNum, "139b");
  // Subgroup 3 is at row 0, so Adopt numbers the customers from 1.
  EXPECT_EQ(b.Row, 1);
  // Checked comes from group 2 at the time of adoption.
  EXPECT_TRUE(b.Checked);

  // The caller's statement, with its values bound.
  auto by_name = ReadCustomerNodes(db_, "select id, Cust_Name, GroupID, PhoneNum from t_PhoneList where Cust_Name = ?",
                                   {"e"});
  ASSERT_EQ(by_name.size(), 1u);
  EXPECT_EQ(by_name[0]->Data.ParentID, "4");
  // With GroupID and PhoneNum missing, the read throws before any node is made.
  EXPECT_THROW(ReadCustomerNodes(db_, "select id, Cust_Name from t_PhoneList"), db::Error);
}

TEST_F(GroupTreeDbTest, CollectZUrWalksDepthFirstInTreeOrder) {
  auto root = FillGroupTree(LoadGroupRows(db_), false);
  LoadCustomers(*root);
  ASSERT_EQ(Shape(*root), "0[1[2[3[4] 2 3] 5 1] 4[5]]");  // customer ids 1-5 follow the subgroups

  std::vector<std::string> ids;
  CollectNodeZUr(Find(*root, "1"), ids);
  // Pre-order below group 1: group 2, its subgroup 3 with customer 4, group 2's customers 2 and 3,
  // group 5, then group 1's customer 1. Group 1 itself is not listed.
  EXPECT_THAT(ids, ElementsAre("2", "3", "4", "2", "3", "5", "1"));
  ids.clear();
  CollectGroupZUr(Find(*root, "1"), ids);
  EXPECT_THAT(ids, ElementsAre("2", "3", "5"));
  // The collect appends, so the entry already there stays first.
  ids = {"kept"};
  CollectGroupZUr(*root, ids);
  EXPECT_THAT(ids, ElementsAre("kept", "1", "2", "3", "5", "4"));
  ids.clear();
  // Group 5 has neither subgroups nor customers.
  CollectGroupZUr(Find(*root, "5"), ids);
  EXPECT_THAT(ids, IsEmpty());
}

// After a group is deleted, every group left still has its parent and
// every customer its group: the tree shows all that is stored, without
// having to rescue anything under the root.
TEST_F(GroupTreeDbTest, DeletingASubtreeLeavesNothingUnreachable) {
  // Removes group 2 with its subgroup 3 and their customers b, c and d.
  ASSERT_TRUE(DeleteGroup(db_, 2));
  auto rows = LoadGroupRows(db_);
  auto root = FillGroupTree(rows, false);
  EXPECT_EQ(Shape(*root), "0[1[5] 4]");
  for (const TGroupRow& row : rows) {
    // Each remaining group's parent in the tree is the parent stored for it, so no group was
    // placed under the root for lack of a parent.
    EXPECT_EQ(Find(*root, std::to_string(row.ID)).Parent->Data.ID, std::to_string(row.ParentID));
  }
  EXPECT_EQ(quillon::testing::Scalar(
                db_, "select count(*) from t_PhoneList where GroupID not in (select ID from t_PhoneListGroup)"),
            "0");

  // A refused cyclic move leaves the same tree.
  EXPECT_FALSE(MoveGroup(db_, 1, 5));
  // Group 5 is a child of group 1, so moving 1 under 5 is refused and the stored groups are
  // unchanged.
  EXPECT_EQ(Shape(*FillGroupTree(LoadGroupRows(db_), false)), "0[1[5] 4]");
}

}  // namespace
}  // namespace quillon
