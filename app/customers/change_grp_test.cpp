/*
 * Tests the non-window half of the group picker. LoadGroupChildren must list a parent's direct
 * subgroups in id order, marking those that have subgroups of their own. AcceptGroupChoice must
 * refuse the root id 0 with kChangeGrpRootRefused and clear the message for group 3.
 */
#include "app/customers/change_grp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "customer_db_test_support.h"

namespace quillon {
namespace {

// 华东 (1) > 上海 (2) > 浦东 (3); 华北 (4) without subgroups; 自指 (5)
// names itself as its parent; 9 lies under 5, 7 under the root.
struct PickerFixture {
  PickerFixture() {
    const struct {
      int id, parent;
      const char* name;
    } groups[] = {{1, 0, "华东"}, {2, 1, "上海"}, {3, 2, "浦东"}, {4, 0, "华北"},
                  {5, 5, "自指"}, {9, 5, "自指之下"}, {7, 0, "O'Brien \"组\""}};
    for (const auto& g : groups) db.Group(g.id, g.parent, g.name);
  }
  testing::CustomerDb db;
};

std::string Describe(const std::vector<TGroupChild>& children) {
  std::string out;
  for (const TGroupChild& c : children) {
    // Each child becomes id:name, then + when HasChildren is set, then a space; for parent 1 that
    // gives "2:上海+ ".
    out += std::to_string(c.ID) + ":" + c.Name + (c.HasChildren ? "+" : "") + " ";
  }
  return out;
}

TEST(ChangeGrpTest, ChildrenByIdWithTheSubgroupMark) {
  PickerFixture f;
  struct Case {
    int parent;
    const char* children;
  };
  const Case cases[] = {
      {0, "1:华东+ 4:华北 7:O'Brien \"组\" "},
      {1, "2:上海+ "},
      {2, "3:浦东 "},
      {4, ""},
      // The self-parented group is not below itself.
      {5, "9:自指之下 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent);
    EXPECT_EQ(Describe(LoadGroupChildren(f.db.Db(), c.parent)), c.children);
  }
}

TEST(ChangeGrpTest, TheRootIsRefused) {
  std::string message = "old";
  EXPECT_FALSE(AcceptGroupChoice(0, message));
  EXPECT_EQ(message, kChangeGrpRootRefused);
  EXPECT_TRUE(AcceptGroupChoice(3, message));
  EXPECT_EQ(message, "");
}

}  // namespace
}  // namespace quillon
