// The template library window and its editor on the offscreen platform.
#include "pages/sms_customdot.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "gui/input_box.h"
#include "gui/my_listview.h"
#include "modal_helper.h"
#include "platform/temp_dir.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::ModalAs;
using testing::WithModal;

// Each test gets a fresh temporary home. Its user database holds six texts in three categories,
// its model database four rows in three groups, and store_ reads through data_. Fields are built
// in declaration order, so home_ must stay above data_, whose initializer already reads home_'s
// path.
class SmsCustomdotTest : public ::testing::Test {
 protected:
  // The user folder is home/u/ and the program folder is home/ itself. The u directory is created
  // in the body, after data_ exists but before the user database is opened inside it.
  SmsCustomdotTest() : data_(home_.path().string() + "/u/", home_.path().string() + "/") {
    std::filesystem::create_directories(home_.path() / "u");
    data_.ASQLite3DB() = db::Connection::Open(data_.UserDir() + TDataM::kUserDbName);
    // The second category's first text is empty, and the own-tab test expects that category to
    // list only its one filled row.
    data_.ASQLite3DB().ExecScript(
        "CREATE TABLE t_content(ID integer PRIMARY KEY, category VarChar, content VarChar, oper VarChar);"
        "INSERT INTO t_content(category, content, oper) VALUES"
        " ('日常问候', '早上好！祝您今天工作顺利。', '0'),"
        " ('日常问候', '天气转凉，请注意添衣保暖。', '0'),"
        " ('日常问候', '周末愉快，我们下周见！', '0'),"
        " ('会议通知', '', '0'),"
        " ('会议通知', '请于周五下午三点到三楼会议室开会。', '0'),"
        " ('促销活动', '本周六全场八折，欢迎光临！', '0');");
    data_.ASQLite3DBModel() = db::Connection::Open(data_.ProgramFolder() + TDataM::kModelDbName);
    // Only two groups are expected in the fixed tab's tree, so the last row's group is not listed
    // there.
    data_.ASQLite3DBModel().ExecScript(
        "CREATE TABLE Messages (grp varchar, type varchar, Messages varchar);"
        "INSERT INTO Messages VALUES ('节日祝福', '春节', '新年快乐，万事如意！'),"
        " ('节日祝福', '中秋', '月圆人团圆，中秋快乐！'), ('商务', '问候', '感谢您一直以来的支持。'),"
        " ('幽默搞笑', '笑话', 'x');");
  }

  // Warn only collects texts in warnings_, so no message box can block a test; every other service
  // stays default.
  TTemplateLibrary::Services Quiet() {
    TTemplateLibrary::Services s;
    s.Warn = [this](const std::string& text) { warnings_.push_back(text); };
    return s;
  }

  platform::TempDir home_{"quillon-customdot"};
  TDataM data_;
  TTemplateStore store_{data_};
  std::vector<std::string> warnings_;
};

// The first group starts current and shows its two texts. Expanding it loads its two types, and
// choosing the second type narrows the grid to its single text, whose full wording is the cell's
// tool tip.
TEST_F(SmsCustomdotTest, FixedTabListsGroupsLoadsTypesOnExpansionAndChoosesByDoubleClick) {
  TfrmSMSCustomdot library(store_, nullptr, Quiet());
  library.show();
  ASSERT_EQ(library.TVModel->rowCount(), 2);
  EXPECT_EQ(library.TVModel->item(0)->text(), "节日祝福");
  EXPECT_EQ(library.TVModel->item(1)->text(), "商务");
  // The first group is selected and its texts are shown.
  EXPECT_EQ(library.GridModel->rowCount(), 2);

  library.TV->expand(library.TVModel->index(0, 0));
  QStandardItem* group = library.TVModel->item(0);
  ASSERT_EQ(group->rowCount(), 2);
  library.TV->setCurrentIndex(group->child(1)->index());
  ASSERT_EQ(library.GridModel->rowCount(), 1);
  EXPECT_EQ(library.GridModel->item(0)->toolTip(), "月圆人团圆，中秋快乐！");

  const QModelIndex cell = library.GridModel->index(0, 0);
  const QRect rect = library.DBGrid1->visualRect(cell);
  // A single click makes the cell current first; the double-click then accepts the dialog with
  // that cell's text.
  QTest::mouseClick(library.DBGrid1->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(library.DBGrid1->viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_EQ(library.result(), QDialog::Accepted);
  EXPECT_EQ(library.ChosenText(), "月圆人团圆，中秋快乐！");
}

// The three category buttons follow the tab: off on the fixed tab, on for the own tab, off again
// after switching back.
TEST_F(SmsCustomdotTest, OwnTabEnablesTheButtonsListsCategoriesAndChoosesByDoubleClick) {
  TfrmSMSCustomdot library(store_, nullptr, Quiet());
  library.show();
  for (QToolButton* b : {library.btnAddClass, library.btnEditClass, library.btnDelClass}) {
    EXPECT_FALSE(b->isEnabled());
  }
  library.pcSmsContent->setCurrentIndex(1);
  for (QToolButton* b : {library.btnAddClass, library.btnEditClass, library.btnDelClass}) {
    EXPECT_TRUE(b->isEnabled());
  }
  ASSERT_EQ(library.ListBoxGroup->count(), 3);
  EXPECT_EQ(library.ListBoxGroup->currentRow(), 0);
  EXPECT_EQ(library.CustomModel->rowCount(), 3);
  EXPECT_TRUE(library.lstCustom->isColumnHidden(2));

  // The category whose only filled row is after an empty one.
  library.ListBoxGroup->setCurrentRow(1);
  ASSERT_EQ(library.CustomModel->rowCount(), 1);
  // The text edit action stays off until a row is current.
  EXPECT_FALSE(library.popEdtMemo->isEnabled());
  const QModelIndex row = library.lstCustom->model()->index(0, 1);
  library.lstCustom->setCurrentIndex(row);
  EXPECT_TRUE(library.popEdtMemo->isEnabled());

  library.pcSmsContent->setCurrentIndex(0);
  EXPECT_FALSE(library.btnAddClass->isEnabled());
  library.pcSmsContent->setCurrentIndex(1);

  const QPoint at = library.lstCustom->visualRect(row).center();
  QTest::mouseClick(library.lstCustom->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(library.lstCustom->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(library.result(), QDialog::Accepted);
  EXPECT_EQ(library.ChosenText(), "请于周五下午三点到三楼会议室开会。");
}

TEST_F(SmsCustomdotTest, CategoryNamesStopAtTwentyCharacters) {
  TfrmSMSCustomdot library(store_, nullptr, Quiet());
  library.show();
  library.pcSmsContent->setCurrentIndex(1);
  // WithModal runs the second function, whose action opens the input form, and hands that modal to
  // the first; the 0 is only the second function's required result.
  WithModal(
      [](QWidget* modal) {
        if (auto* form = ModalAs<TfrmSmsInputForm>(modal)) {
          EXPECT_EQ(form->windowTitle(), "新增分类");
          // As typed or pasted: the edit keeps the first twenty.
          form->edtInput->insert(QString(25, QChar(u'类')));
          QTest::mouseClick(form->btnOK, Qt::LeftButton);
        }
      },
      [&] {
        library.popAddClass->trigger();
        return 0;
      });
  // The new category is appended as the fourth row, made current, and holds no texts yet.
  ASSERT_EQ(library.ListBoxGroup->count(), 4);
  EXPECT_EQ(library.ListBoxGroup->item(3)->text(), QString(20, QChar(u'类')));
  EXPECT_EQ(library.ListBoxGroup->currentRow(), 3);
  EXPECT_EQ(library.CustomModel->rowCount(), 0);
}

TEST_F(SmsCustomdotTest, EditorShowsTheCategoryAndSelectsTheText) {
  // The editor gets a title, a category and a text, with the text arriving selected, so inserting
  // replaces it. OK then returns true with the changed text written back; the cancelled string
  // only marks a false return.
  const auto edited = WithModal(
      [](QWidget* modal) {
        if (auto* editor = ModalAs<TfrmSmsContent>(modal)) {
          EXPECT_EQ(editor->windowTitle(), "修改内容");
          EXPECT_EQ(editor->lbCategory->text(), "日常问候");
          EXPECT_EQ(editor->MemoContent->textCursor().selectedText(), "早上好");
          editor->MemoContent->insertPlainText("晚上好");
          QTest::mouseClick(editor->btnOK, Qt::LeftButton);
        }
      },
      [] {
        QString text = "早上好";
        return EditTemplateText("修改内容", "日常问候", text) ? text : QString("cancelled");
      });
  EXPECT_EQ(edited, "晚上好");
}

TEST_F(SmsCustomdotTest, Screenshot) {
  TfrmSMSCustomdot library(store_, nullptr, Quiet());
  // The tab and the current row are set before show, so the picture has the own tab with its
  // second row selected.
  library.pcSmsContent->setCurrentIndex(1);
  library.lstCustom->setCurrentIndex(library.lstCustom->model()->index(1, 1));
  library.show();
  testing::SaveAndCheckScreenshot(library, testing::ScreenshotDir() / "template-library.png");
}

}  // namespace
}  // namespace quillon
