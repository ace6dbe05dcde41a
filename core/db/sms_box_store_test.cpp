/*
 * Checks the box store in two ways: BuildBoxTree and SubtreeIds run on rows built in memory, and
 * the database functions run against a fresh copy of the program's template database in each test.
 * The tree cases cover ordering, self-parented and looping boxes, orphans, id 0 and repeated ids.
 * Each case also checks the tree's shape: the root comes first, every parent comes before its
 * children, and each depth is one more than the parent's. The fixture's helpers insert boxes with
 * chosen ids and flags, plus messages tied to a box. They read ids back as multisets, so repeated
 * ids count.
 */
#include "core/db/sms_box_store.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/db/data_module.h"
#include "db_test_util.h"

namespace quillon {
namespace {

using quillon::testing::Scalar;

// Sets only id, parent and name, which are the only fields the tree builder reads.
TBoxRow Row(std::int64_t id, std::int64_t parent, std::string name) {
  TBoxRow row;
  row.ID = id;
  row.ParentID = parent;
  row.BoxName = std::move(name);
  return row;
}

// The tree as lines of dots (one per level) and captions.
std::vector<std::string> Render(const std::vector<TBoxNode>& tree) {
  std::vector<std::string> lines;
  // A box at depth 2 named 子 renders as ..子; the root has depth 0 and renders bare.
  for (const TBoxNode& node : tree) lines.push_back(std::string(static_cast<size_t>(node.Depth), '.') + node.Caption);
  return lines;
}

TEST(BoxTreeTest, EachReachableBoxOnceAndTheBuildAlwaysEnds) {
  struct Case {
    const char* what;
    std::vector<TBoxRow> rows;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"three levels, each level by id whatever the row order",
       {Row(4, 0, "发件箱"), Row(3, 2, "孙"), Row(2, 1, "子"), Row(1, 0, "收件箱"), Row(5, 1, "子二")},
       {"消息管理器", ".收件箱", "..子", "...孙", "..子二", ".发件箱"}},
      {"an imported box with id 0 and parent 0 is its own parent",
       {Row(0, 0, "零"), Row(1, 0, "收件箱"), Row(2, 1, "子")},
       {"消息管理器", ".收件箱", "..子"}},
      {"a self-parented box and what lies below it",
       {Row(5, 5, "自指"), Row(6, 5, "自指之下"), Row(1, 0, "收件箱")},
       {"消息管理器", ".收件箱"}},
      {"a loop of two boxes", {Row(7, 8, "甲"), Row(8, 7, "乙"), Row(1, 0, "收件箱")}, {"消息管理器", ".收件箱"}},
      {"a box whose parent is gone", {Row(9, 42, "孤"), Row(10, 9, "孤之下")}, {"消息管理器"}},
      {"a box with id 0 below another takes none of the root's boxes",
       {Row(1, 0, "收件箱"), Row(0, 1, "零"), Row(2, 0, "发件箱")},
       {"消息管理器", ".收件箱", "..零", ".发件箱"}},
      {"a repeated id counts once, its first row", {Row(1, 0, "前"), Row(1, 0, "后"), Row(1, 3, "再")}, {"消息管理器", ".前"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TBoxNode> tree = BuildBoxTree(c.rows);
    EXPECT_EQ(Render(tree), c.shown);
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree[0].ID, 0);
    EXPECT_EQ(tree[0].Parent, -1);
    // These shape checks hold for any input, including the broken ones.
    for (size_t i = 1; i < tree.size(); ++i) {
      const TBoxNode& parent = tree[static_cast<size_t>(tree[i].Parent)];
      EXPECT_LT(tree[i].Parent, static_cast<int>(i)) << "a parent comes before its children";
      EXPECT_EQ(tree[i].Depth, parent.Depth + 1);
      EXPECT_EQ(tree[i].ParentID, parent.ID);
    }
  }
}

TEST(BoxTreeTest, AChainDeeperThanAnyStackBuilds) {
  // Deep enough that a recursive build could run out of call stack.
  constexpr int kDepth = 200000;
  std::vector<TBoxRow> rows;
  for (int id = 1; id <= kDepth; ++id) rows.push_back(Row(id, id - 1, "箱" + std::to_string(id)));
  const std::vector<TBoxNode> tree = BuildBoxTree(rows);
  ASSERT_EQ(tree.size(), static_cast<size_t>(kDepth) + 1);
  EXPECT_EQ(tree.back().Depth, kDepth);
  // Index 1 is box 1, whose subtree is every box but the root: 200000 ids.
  EXPECT_EQ(SubtreeIds(tree, 1).size(), static_cast<size_t>(kDepth));
}

// A user database written from the program's template, as a first start
// writes it, in a scratch folder.
class BoxStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opened without create, so the written file must already be a database.
    quillon::testing::WriteAll(dir_ / "quillon.db", std::string(TemplateDatabase()));
    db_ = db::Connection::Open(dir_ / "quillon.db", db::OpenMode::ReadWrite);
  }

  // Inserts with an explicit id; readonly is a Value so tests can store NULL, integers or text.
  void Box(int id, int parent, const std::string& name, const char* table = kReceiveTable,
           const db::Value& readonly = "False") {
    db_.Execute("insert into sms_box(id, parent_id, box_name, readonly, table_name) values(?, ?, ?, ?, ?)",
                {id, parent, name, readonly, table});
  }
  void Received(int box) { db_.Execute("insert into sms_receive(box_id, sender, content) values(?, '1380', '你好')", {box}); }
  void Sent(int box) { db_.Execute("insert into sms_send(box_id, phone_file, content) values(?, '1390', '回复')", {box}); }
  std::multiset<int> Ids(const std::string& sql) {
    std::multiset<int> ids;
    db::Statement st = db_.Prepare(sql);
    while (st.Step()) ids.insert(static_cast<int>(st.Int(0)));
    return ids;
  }

  quillon::testing::TempDir dir_;
  db::Connection db_;
};

// 收件箱 (1) > 客户 (2) > 重要 (3); another 客户 (4) under the root; 发件箱
// (5) over sms_send; 自指 (6) its own parent with 7 below it; an imported
// box 0 whose parent is 0.
TEST_F(BoxStoreTest, DeletingTakesTheBoxTheBoxesShownBelowItAndTheirMessages) {
  struct Case {
    int id;
    std::multiset<int> boxes, received, sent;
  };
  // In the first case, deleting 2: the tree shows 3 under 2, so boxes 2 and 3 go, along with the
  // received messages of 2 and 3 and the sent message of 2. Deleting the unknown 99 removes
  // nothing.
  const Case cases[] = {
      {2, {0, 1, 4, 5, 6, 7}, {0, 1, 4, 6, 7}, {0, 5}},
      {1, {0, 4, 5, 6, 7}, {0, 4, 6, 7}, {0, 5}},
      {3, {0, 1, 2, 4, 5, 6, 7}, {0, 1, 2, 4, 6, 7}, {0, 2, 5}},
      // Boxes the tree does not show take only themselves: 7's parent is 6,
      // but 6 is its own parent and shows nothing below it; the root's
      // boxes have parent 0, but they are not box 0's.
      {6, {0, 1, 2, 3, 4, 5, 7}, {0, 1, 2, 3, 4, 7}, {0, 2, 5}},
      {0, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 6, 7}, {2, 5}},
      {99, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 6, 7}, {0, 2, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("deleting box " + std::to_string(c.id));
    // Clears the template's rows and the previous case's rows, so every case starts from the same
    // data.
    db_.ExecScript("delete from sms_box; delete from sms_receive; delete from sms_send;");
    Box(1, 0, "收件箱");
    Box(2, 1, "客户");
    Box(3, 2, "重要");
    Box(4, 0, "客户");
    Box(5, 0, "发件箱", kSendTable);
    Box(6, 6, "自指");
    Box(7, 6, "自指之下");
    // Box 0 with parent 0 is its own parent, so the tree leaves it out.
    Box(0, 0, "零");
    for (int box : {0, 1, 2, 3, 4, 6, 7}) Received(box);
    for (int box : {0, 2, 5}) Sent(box);

    DeleteBox(db_, c.id);
    EXPECT_EQ(Ids("select id from sms_box"), c.boxes);
    EXPECT_EQ(Ids("select box_id from sms_receive"), c.received);
    EXPECT_EQ(Ids("select box_id from sms_send"), c.sent);
  }
}

TEST_F(BoxStoreTest, ADeleteThatFailsLeavesEveryRow) {
  // DeleteBox(db_, 1) handles ids 1 then 2, so box 1's row and box 2's messages are already
  // deleted when the trigger aborts on box 2; the dump comparison shows the rollback restores
  // them.
  Box(1, 0, "收件箱");
  Box(2, 1, "客户");
  Received(1);
  Received(2);
  Sent(2);
  // The last statements of the delete are refused.
  db_.ExecScript(
      "create trigger refuse before delete on sms_box when old.id = 2 begin select raise(abort, 'refused'); end");
  const std::string before = quillon::testing::Dump(db_);
  EXPECT_THROW(DeleteBox(db_, 1), db::Error);
  // The failed delete leaves no transaction open.
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ(quillon::testing::Dump(db_), before);
}

TEST_F(BoxStoreTest, ANewBoxLiesUnderTheRootAsAWritableReceiveBox) {
  Box(1, 0, "收件箱");
  Box(2, 1, "客户");
  // The quotes in the name show that it is bound as a value, not spliced into the SQL.
  const std::int64_t id = AddBox(db_, "it's \"新\" 箱");
  EXPECT_EQ(Scalar(db_, "select parent_id || '|' || box_name || '|' || readonly || '|' || img_index || '|' || "
                        "sel_index || '|' || table_name from sms_box where id = ?",
                   {id}),
            "0|it's \"新\" 箱|False|67|66|sms_receive");
  const auto info = BoxInfo(db_, id);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->ReadOnly);
  EXPECT_EQ(info->TableName, kReceiveTable);
  // The new box has a larger id than box 1, so it comes after box 1 among the root's children.
  EXPECT_EQ(Render(BuildBoxTree(LoadBoxRows(db_))),
            (std::vector<std::string>{"消息管理器", ".收件箱", "..客户", ".it's \"新\" 箱"}));
}

// Every form of the flag an import or this program may have stored; only
// "false" in any letter case is a writable box.
TEST_F(BoxStoreTest, ReadOnlyIsReadInEachStoredForm) {
  struct Case {
    db::Value stored;
    bool read_only;
  };
  const Case cases[] = {{"True", true},  {"TRUE", true},   {"true", true},   {"False", false},
                        {"FALSE", false}, {"false", false}, {nullptr, true},  {"", true},
                        {1, true},        {0, true}};
  int id = 0;
  std::set<std::int64_t> writable;
  for (const Case& c : cases) {
    // Ids run from 1 to 10, one per case, all under the root.
    Box(++id, 0, "箱" + c.stored.text(), kReceiveTable, c.stored);
    SCOPED_TRACE("stored " + c.stored.text());
    const auto info = BoxInfo(db_, id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ReadOnly, c.read_only);
    if (!c.read_only) writable.insert(id);
  }
  // No row for 999 gives an empty optional.
  EXPECT_FALSE(BoxInfo(db_, 999));

  std::set<std::int64_t> offered;
  for (const TBoxChild& child : LoadBoxChildren(db_, 0, true)) offered.insert(child.ID);
  EXPECT_EQ(offered, writable) << "the box chooser offers the writable boxes alone";
  // Without the filter every case's box is listed, since none is its own parent.
  EXPECT_EQ(LoadBoxChildren(db_, 0, false).size(), std::size(cases));
}

TEST_F(BoxStoreTest, ChildrenOfANodeAsALazyTreeLoadsThem) {
  Box(3, 0, "乙");
  Box(1, 0, "甲");
  Box(2, 1, "甲之下", kReceiveTable, "True");
  Box(4, 4, "自指");
  Box(5, 3, "乙之下");
  Box(0, 3, "零");  // an imported box with the root's id
  Box(6, 0, "丙");
  Box(7, 6, "丙之下", kReceiveTable, "True");

  struct Case {
    std::int64_t parent;
    bool writable_only;
    std::vector<std::string> children;  // name, "+" when it gets a placeholder
  };
  // Below the root, writable only: 甲 has only the read-only 2 below it and 丙 only the read-only 7,
  // so neither gets a placeholder, while 乙 keeps one through 5 and 0. Below 3, box 0 comes first
  // by id and gets no placeholder. Box 4 is its own parent, so nothing is listed below it.
  const Case cases[] = {
      {0, false, {"甲+", "乙+", "丙+"}},
      {0, true, {"甲", "乙+", "丙"}},
      {3, false, {"零", "乙之下"}},
      {4, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("below " + std::to_string(c.parent) + (c.writable_only ? ", writable only" : ""));
    std::vector<std::string> children;
    for (const TBoxChild& child : LoadBoxChildren(db_, c.parent, c.writable_only)) {
      children.push_back(child.Name + (child.HasChildren ? "+" : ""));
    }
    EXPECT_EQ(children, c.children);
  }
}

}  // namespace
}  // namespace quillon
