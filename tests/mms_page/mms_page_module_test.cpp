// The MMS page as the program plugs it in: module 8, whose button the main
// window keeps hidden and whose click always refuses, reached through
// SwitchModule.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/main_window.h"
#include "app/program_pages.h"
#include "gui/qt_dispatcher.h"
#include "pages/kz_mms_send_page.h"
#include "web/mms_target.h"
#include "qt_test_support.h"
#include "test_support.h"

namespace quillon {
namespace {

TEST(MmsModule, SwitchModuleShowsThePageWhileItsButtonKeepsRefusing) {
  AppContext context(testing::QuietContext());
  QtDispatcher dispatcher;
  testing::FakeProvider provider;
  platform::TempDir program, locks, user;
  context.LoginState().Update([&](T3GInfo& l) {
    l.NoCommandLine = 1;
    l.UserDir = testing::Folder(user);
    l.MMSService = 1;
  });
  TfrmQuillon::Options options;
  options.ProgramDir = testing::Folder(program);
  options.LockDir = locks.path();
  options.Services = provider.Services(false);
  options.Services.StartAccountInfo = [](AccountInfoDone done) { done(true); };
  TfrmQuillon window(context, dispatcher, std::move(options));
  RegisterProgramPages(window, context, dispatcher);
  window.show();

  EXPECT_TRUE(window.btnMMSSend->isHidden());
  QStringList seen;
  testing::WithModals({testing::PressFirst}, [&] { window.btnMMSSend->click(); return 0; }, &seen);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_NE(window.CurrentModule(), kModuleMms);

  context.SetCustomerDataChanged(true);
  ASSERT_TRUE(window.SwitchModule(kModuleMms));
  EXPECT_EQ(window.CurrentModule(), kModuleMms);
  auto* page = dynamic_cast<TfrmKZMMSSend*>(window.findChild<QWidget*>("frmKZMMSSend"));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->lbFrameNo->text(), "第1/1帧");
  EXPECT_FALSE(context.CustomerDataChanged(AppContext::TreePage::kMms));

  // The provider's material pages fill the page's current frame.
  ASSERT_NE(CurrentMMSTarget(), nullptr);
  CurrentMMSTarget()->SetFrameText("素材的文字");
  EXPECT_EQ(page->MemoText->toPlainText(), "素材的文字");

  // The button refuses all the same, and the page stays.
  seen.clear();
  testing::WithModals({testing::PressFirst}, [&] { window.btnMMSSend->click(); return 0; }, &seen);
  EXPECT_EQ(seen.size(), 1);
  EXPECT_EQ(window.CurrentModule(), kModuleMms);
}

}  // namespace
}  // namespace quillon
