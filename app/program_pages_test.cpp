#include "app/program_pages.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QStackedWidget>

#include "app/imports/sms_import_data.h"
#include "app/main_window.h"
#include "gui/qt_dispatcher.h"
#include "platform/temp_dir.h"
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

}  // namespace
}  // namespace quillon
