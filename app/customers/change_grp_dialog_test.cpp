/*
 * Tests the group-picking dialog TfrmChangeGrp against a small customer database: how its tree
 * fills in lazily, how it refuses the root, how a choice is returned and how it looks. SetUp
 * writes six groups into db_. Each test builds a picker over db_.Db(), finds items by their exact
 * text anywhere in the tree, and opens nodes with setExpanded, as a user would. A node whose
 * subgroups are not loaded yet holds a single child with empty text, which HasPlaceholder detects.
 * Collect counts each node id over the whole tree, so a group loaded twice shows up as a count
 * above one.
 */
#include "app/customers/change_grp_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <string>

#include "app/customers/change_grp.h"
#include "customer_db_test_support.h"
#include "qt_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::PressFirst;
using testing::WithModals;

// 华东 (1) > 上海 (2) > 浦东 (3); 华北 (4) without subgroups; 自指 (5)
// names itself as its parent and 9 lies under it.
class ChangeGrpDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const struct {
      int id, parent;
      const char* name;
    } groups[] = {{1, 0, "华东"}, {2, 1, "上海"}, {3, 2, "浦东"}, {4, 0, "华北"}, {5, 5, "自指"}, {9, 5, "自指之下"}};
    for (const auto& g : groups) db_.Group(g.id, g.parent, g.name);
  }

  static QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text) {
    const auto hits = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    // Null when the text is absent or matches more than one item, so a duplicated group also fails
    // the test that looks it up.
    return hits.size() == 1 ? hits.front() : nullptr;
  }
  static bool HasPlaceholder(const QTreeWidgetItem* item) {
    return item->childCount() == 1 && item->child(0)->text(0).isEmpty();
  }
  // Opens every node, level by level, as a user clicking each would.
  static void ExpandAll(QTreeWidgetItem* item) {
    item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i) ExpandAll(item->child(i));
  }
  static void Collect(const QTreeWidgetItem* item, std::map<int, int>& seen) {
    for (int i = 0; i < item->childCount(); ++i) {
      // Every node below item is counted, placeholders included, so a leftover placeholder or a
      // group loaded twice changes the map.
      ++seen[TfrmChangeGrp::NodeID(item->child(i))];
      Collect(item->child(i), seen);
    }
  }

  testing::CustomerDb db_;
};

TEST_F(ChangeGrpDialogTest, PlaceholdersWhereSubgroupsAreAndEachGroupOnce) {
  TfrmChangeGrp picker(db_.Db());
  QTreeWidgetItem* root = picker.TWGroup->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(0), "所有客户");
  EXPECT_TRUE(root->isExpanded());
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_TRUE(HasPlaceholder(Find(picker.TWGroup, "华东")));
  EXPECT_EQ(Find(picker.TWGroup, "华北")->childCount(), 0);
  EXPECT_EQ(Find(picker.TWGroup, "上海"), nullptr) << "not loaded before its parent opens";

  // Opening 华东 must replace its placeholder with 上海, which shows its own placeholder because 浦东
  // lies under it; 浦东 has no subgroups, so it gets none.
  Find(picker.TWGroup, "华东")->setExpanded(true);
  EXPECT_TRUE(HasPlaceholder(Find(picker.TWGroup, "上海")));
  Find(picker.TWGroup, "上海")->setExpanded(true);
  EXPECT_EQ(Find(picker.TWGroup, "浦东")->childCount(), 0);

  ExpandAll(root);
  std::map<int, int> seen;
  Collect(root, seen);
  // The expected map holds neither 5 nor 9. Group 5 names itself as its parent rather than 0, so
  // it is not a child of the root, and 9 lies only under 5.
  EXPECT_EQ(seen, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  // Opening again loads nothing twice.
  Find(picker.TWGroup, "华东")->setExpanded(false);
  Find(picker.TWGroup, "华东")->setExpanded(true);
  seen.clear();
  Collect(root, seen);
  EXPECT_EQ(seen, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
}

TEST_F(ChangeGrpDialogTest, TheRootIsRefusedAndAGroupIsTaken) {
  TfrmChangeGrp picker(db_.Db());
  picker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
  EXPECT_FALSE(picker.pnlHint->isVisible()) << "hidden unless the caller shows it";

  QStringList seen;
  // Clicking OK while the root is current must raise exactly one modal, whose text is
  // kChangeGrpRootRefused, and PressFirst answers it.
  WithModals({PressFirst}, [&] { QTest::mouseClick(picker.btnOK, Qt::LeftButton); return true; }, &seen);
  EXPECT_EQ(seen, QStringList({kChangeGrpRootRefused}));
  EXPECT_TRUE(picker.isVisible()) << "the picker stays open";

  ExpandAll(picker.TWGroup->topLevelItem(0));
  // Once the tree is open, 上海 (id 2) becomes current; OK must then close the dialog as accepted
  // and report the id as the string "2" together with the group's name.
  picker.TWGroup->setCurrentItem(Find(picker.TWGroup, "上海"));
  QTest::mouseClick(picker.btnOK, Qt::LeftButton);
  EXPECT_FALSE(picker.isVisible());
  EXPECT_EQ(picker.result(), QDialog::Accepted);
  EXPECT_EQ(picker.ChosenID(), "2");
  EXPECT_EQ(picker.ChosenName(), "上海");
}

// ChooseGroup as another window uses it: a double click takes the group.
TEST_F(ChangeGrpDialogTest, ADoubleClickChooses) {
  // Each case acts on the picker once it is the modal window; chosen is what ChooseGroup must
  // return, the id and name or nullopt when the dialog is cancelled.
  struct Case {
    const char* name;
    std::function<void(TfrmChangeGrp*)> act;
    std::optional<std::pair<int, QString>> chosen;
  };
  const Case cases[] = {
      {"double click on 华北",
       [](TfrmChangeGrp* picker) {
         QTreeWidget* tree = picker->TWGroup;
         QTreeWidgetItem* item = tree->findItems("华北", Qt::MatchExactly | Qt::MatchRecursive).value(0);
         ASSERT_NE(item, nullptr);
         // Both clicks land on the centre of the item's visible rectangle, in viewport
         // coordinates.
         const QPoint at = tree->visualItemRect(item).center();
         QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
         QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
       },
       std::make_pair(4, QString("华北"))},
      {"取 消", [](TfrmChangeGrp* picker) { QTest::mouseClick(picker->btncancel, Qt::LeftButton); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ModalWatchdog watchdog(5000);
    auto chosen = WithModals(
        {[&](QWidget* modal) {
          auto* picker = dynamic_cast<TfrmChangeGrp*>(modal);
          ASSERT_NE(picker, nullptr) << "another window is modal";
          c.act(picker);
        }},
        [&] { return ChooseGroup(db_.Db(), nullptr); });
    EXPECT_EQ(chosen, c.chosen);
    // LeftOpen names any window still open after the case, so a case that leaves the picker
    // showing fails and lists those windows.
    EXPECT_TRUE(watchdog.LeftOpen().isEmpty()) << watchdog.LeftOpen().join(", ").toStdString();
  }
}

TEST_F(ChangeGrpDialogTest, Screenshot) {
  TfrmChangeGrp picker(db_.Db());
  // The hint panel is shown only in this test, so the saved image includes it, along with the
  // opened tree and 上海 selected.
  picker.pnlHint->show();
  ExpandAll(picker.TWGroup->topLevelItem(0));
  picker.TWGroup->setCurrentItem(Find(picker.TWGroup, "上海"));
  picker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
  testing::SaveAndCheckScreenshot(picker, testing::ScreenshotDir() / "group-picker.png");
}

}  // namespace
}  // namespace quillon
