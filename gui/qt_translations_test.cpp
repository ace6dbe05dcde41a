#include "gui/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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

  // A folder with a workbook to open, as an import finds one.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const char* name : {"客户名单.xlsx", "生日客户.xls"}) {
    QFile file(folder.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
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
  testing::SaveAndCheckScreenshot(dialog, testing::ScreenshotDir() / "open-file-dialog.png");

  EXPECT_EQ(QLocale().monthName(1), QStringLiteral("一月"));
}

}  // namespace
}  // namespace quillon
