#include "gui/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

#include "screenshot_check.h"

namespace quillon {
namespace {

bool HasChinese(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  }
  return false;
}

QStringList ActionTexts(QMenu& menu) {
  QStringList texts;
  for (QAction* action : menu.actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  return texts;
}

// The detail view of a file dialog of Qt's own, once the folder is read:
// each row's size, type and date in Chinese, and each column as wide as
// its texts. `folder` holds one subfolder and files written on 2024-05-15.
void ExpectChineseColumns(QFileDialog& dialog, const QString& folder) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(view, nullptr);
  const QAbstractItemModel* model = view->model();
  QModelIndex root;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    root = view->rootIndex();
    return root.isValid() && model->rowCount(root) == 3 && !model->index(0, 3, root).data().toString().isEmpty();
  })) << "the folder was not listed";
  QApplication::processEvents();
  const QLocale chinese(QStringLiteral("zh_CN"));
  const QString day = chinese.toString(QDateTime(QDate(2024, 5, 15), QTime(9, 30)), QLocale::ShortFormat);
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QString name = model->index(row, 0, root).data().toString();
    SCOPED_TRACE(name.toStdString());
    const QString size = model->index(row, 1, root).data().toString();
    const QString type = model->index(row, 2, root).data().toString();
    const QString date = model->index(row, 3, root).data().toString();
    if (QFileInfo(QDir(folder).filePath(name)).isDir()) {
      EXPECT_EQ(type.toStdString(), "文件夹");
      EXPECT_TRUE(size.isEmpty()) << size.toStdString();
    } else {
      EXPECT_TRUE(HasChinese(type)) << type.toStdString();
      EXPECT_EQ(size.toStdString(), "0 字节");
      EXPECT_EQ(date.toStdString(), day.toStdString());
    }
  }
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString().toStdString(), "大小");
  testing::ExpectCellsWhole(*view, false);
}

// A folder as an import finds one: two workbooks and a folder, all of
// 2024-05-15 09:30.
void MakeFolder(const QTemporaryDir& folder) {
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("往年客户")));
  for (const char* name : {"客户名单.xlsx", "生日客户.xls"}) {
    QFile file(folder.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 5, 15), QTime(9, 30)), QFileDevice::FileModificationTime));
  }
}

// What a user meets of Qt's own: the right-click menu of every edit, the
// Open dialog of the imports and pictures, the calendar pop-up of a date.
TEST(QtTranslations, EditMenusAndTheOpenDialogSpeakChinese) {
  QLineEdit edit(QStringLiteral("13800000000"));
  std::unique_ptr<QMenu> before(edit.createStandardContextMenu());
  ASSERT_FALSE(HasChinese(ActionTexts(*before).join(' '))) << "Qt speaks English until told";

  ASSERT_TRUE(InstallQtTranslations()) << "qt6-translations-l10n is not installed";

  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  const QStringList texts = ActionTexts(*menu);
  ASSERT_EQ(texts.size(), ActionTexts(*before).size());
  for (const QString& text : texts) EXPECT_TRUE(HasChinese(text)) << text.toStdString();
  menu->popup(QPoint(0, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
  testing::SaveAndCheckScreenshot(*menu, testing::ScreenshotDir() / "edit-context-menu.png");

  QTemporaryDir folder;
  MakeFolder(folder);
  QFileDialog dialog(nullptr, QStringLiteral("打开"), folder.path());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QStringLiteral("Excel (*.xls *.xlsx)"));
  dialog.resize(760, 420);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The folder's files are listed off the window thread.
  QTest::qWait(500);
  for (auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType, QFileDialog::Accept,
                     QFileDialog::Reject}) {
    EXPECT_TRUE(HasChinese(dialog.labelText(label))) << dialog.labelText(label).toStdString();
  }
  for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons()) {
    EXPECT_TRUE(HasChinese(button->text())) << button->text().toStdString();
  }
  ExpectChineseColumns(dialog, folder.path());
  testing::SaveAndCheckScreenshot(dialog, testing::ScreenshotDir() / "open-file-dialog.png");

  EXPECT_EQ(QLocale().monthName(1), QStringLiteral("一月"));
}

// A type filter that lets other files in changes the rows but reads no
// folder: the columns fit the new rows all the same. The workbooks are
// empty and of May; the notes file beside them is near a megabyte and of
// December: its size and its date are wider.
TEST(QtTranslations, TheColumnsFitTheFilesAnotherTypeFilterShows) {
  ASSERT_TRUE(InstallQtTranslations());
  QTemporaryDir folder;
  MakeFolder(folder);
  {
    QFile notes(folder.filePath(QStringLiteral("说明.txt")));
    ASSERT_TRUE(notes.open(QIODevice::ReadWrite));
    ASSERT_TRUE(notes.resize(1048565));  // just under a megabyte: the widest size in kB
    ASSERT_TRUE(notes.setFileTime(QDateTime(QDate(2024, 12, 16), QTime(19, 45)), QFileDevice::FileModificationTime));
  }
  QFileDialog dialog(nullptr, QStringLiteral("打开"), folder.path());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Excel文件(*.xls *.xlsx)"), QStringLiteral("所有文件(*.*)")});
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 3; })) << "not listed";
  QTest::qWait(200);
  testing::ExpectCellsWhole(*view, false);

  // The user picks the other type in the list, with the keyboard.
  auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  types->setFocus();
  QTest::keyClick(types, Qt::Key_Down);
  ASSERT_EQ(types->currentText(), QStringLiteral("所有文件(*.*)"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 4; })) << "not filtered";
  QTest::qWait(200);
  testing::ExpectCellsWhole(*view, false);
  testing::SaveAndCheckScreenshot(dialog, testing::ScreenshotDir() / "open-file-dialog-all-files.png");
}

// The program opens its dialogs through Qt's static functions, which make
// the dialog themselves: they get the same columns, in a desktop whose own
// locale is not Chinese (the test's is "C").
TEST(QtTranslations, TheStaticDialogsShowChineseColumnsWideEnough) {
  ASSERT_TRUE(InstallQtTranslations());
  QTemporaryDir folder;
  MakeFolder(folder);
  bool checked = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no dialog";
      return;
    }
    ExpectChineseColumns(*dialog, folder.path());
    EXPECT_GE(dialog->width(), 800);
    testing::SaveAndCheckScreenshot(*dialog, testing::ScreenshotDir() / "open-file-dialog-static.png");
    checked = true;
    dialog->reject();
  });
  const QString chosen = QFileDialog::getOpenFileName(nullptr, {}, folder.path(), QStringLiteral("Excel文件(*.xls *.xlsx)"),
                                                      nullptr, QFileDialog::DontUseNativeDialog);
  EXPECT_TRUE(chosen.isEmpty());
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace quillon
