/*
 * Exercises two program pages: the import page docked in the main window, and the online page's
 * fallback when the desktop cannot open a link. The first test builds TfrmQuillon with scratch
 * program and lock folders and a fake provider, registers the program pages and switches to
 * kModuleImport. It then checks that the import page sits inside that module's panel as a docked
 * child rather than its own window, with its close button hidden, and saves a screenshot. The
 * second hands OnlinePage an opener that records the address and refuses.
 */
#include "app/program_pages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <string>
#include <vector>

#include "app/imports/sms_import_data.h"
#include "app/main_window.h"
#include "gui/qt_dispatcher.h"
#include "gui/links.h"
#include "platform/temp_dir.h"
#include "qt_test_support.h"
#include "screenshot_check.h"
#include "test_support.h"

namespace quillon {
namespace {

class DockedImportTest : public ::testing::Test {
 protected:
  DockedImportTest() : context_(testing::QuietContext()) {}
  platform::TempDir program_, locks_;
  AppContext context_;
  QtDispatcher dispatcher_;
  testing::FakeProvider provider_;
};

TEST_F(DockedImportTest, SwitchModuleShowsTheDockedPage) {
  TfrmQuillon::Options options;
  options.ProgramDir = testing::Folder(program_);
  options.LockDir = locks_.path();
  options.Services = provider_.Services(false);
  TfrmQuillon window(context_, dispatcher_, std::move(options));
  // Registration comes before show and SwitchModule; the test expects it to have put a
  // TfrmSmsImportData into kModuleImport's panel.
  RegisterProgramPages(window, context_, dispatcher_);
  window.show();
  ASSERT_TRUE(window.SwitchModule(kModuleImport));
  EXPECT_EQ(window.NotebookSms->currentWidget(), window.Panel(kModuleImport));
  auto* page = window.Panel(kModuleImport)->findChild<TfrmSmsImportData*>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_TRUE(page->Docked());
  EXPECT_FALSE(page->isWindow());
  EXPECT_FALSE(page->btnClose->isVisible());
  testing::SaveAndCheckScreenshot(window, testing::ScreenshotDir() / "access-import-docked.png");
}

// "我的客服" where the desktop has no browser it can start: the user is told
// so and gets the signed address to copy, instead of nothing at all.
TEST(OnlinePageTest, ALinkTheDesktopCannotOpenIsShownToCopy) {
  AppContext context(testing::QuietContext());
  QWidget window;
  std::vector<std::string> asked;
  TModulePage page = OnlinePage(context, &window, [&](std::string_view url) {
    asked.emplace_back(url);
    // Returning false plays a desktop with no browser it can start, the case under test.
    return false;
  });
  ASSERT_TRUE(page.Open);
  QStringList shown;
  // The modal handler collects edtLink's text from the box that pops up and closes it, so
  // page.Open returns.
  testing::WithModals({[&](QWidget* w) {
                        if (auto* field = w->findChild<QLineEdit*>("edtLink")) shown << field->text();
                        w->close();
                      }},
                      [&] {
                        page.Open();
                        return 0;
                      });
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(IsWebLink(asked[0])) << asked[0];
  // The copy field holds exactly the one address the opener was asked to open.
  EXPECT_EQ(shown, QStringList{QString::fromStdString(asked[0])});
}

}  // namespace
}  // namespace quillon
