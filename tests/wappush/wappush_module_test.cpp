// The WAP-push page as the program plugs it in: module 9, whose button the
// main window keeps hidden, reached through SwitchModule.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app/main_window.h"
#include "app/program_pages.h"
#include "gui/qt_dispatcher.h"
#include "pages/wap_push_page.h"
#include "test_support.h"

namespace quillon {
namespace {

// WAP push is switched on in the login state before the window is built. The page's button stays
// hidden, yet SwitchModule still reaches the module and shows the page.
TEST(WapPushModule, SwitchModuleShowsThePageWithTheServiceOn) {
  AppContext context(testing::QuietContext());
  QtDispatcher dispatcher;
  testing::FakeProvider provider;
  platform::TempDir program, locks, user;
  context.LoginState().Update([&](T3GInfo& l) {
    l.NoCommandLine = 1;
    l.UserDir = testing::Folder(user);
    l.WapPushService = 1;
    l.WapContentMax = 40;
    l.WapURLMax = 20;
  });
  TfrmQuillon::Options options;
  options.ProgramDir = testing::Folder(program);
  options.LockDir = locks.path();
  options.Services = provider.Services(false);
  // Account info answers done(true) at once, so startup waits on no account call.
  options.Services.StartAccountInfo = [](AccountInfoDone done) { done(true); };
  TfrmQuillon window(context, dispatcher, std::move(options));
  RegisterProgramPages(window, context, dispatcher);
  window.show();

  EXPECT_TRUE(window.btnWapPush->isHidden());
  ASSERT_TRUE(window.SwitchModule(kModuleWapPush));
  EXPECT_EQ(window.CurrentModule(), kModuleWapPush);
  // Found by object name, then cast to the page type.
  auto* page = dynamic_cast<TFrmWapPush*>(window.findChild<QWidget*>("FrmWapPush"));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_TRUE(page->Controller().WapPush());
  // Expected with WapContentMax 40 and WapURLMax 20 set above; 40 + 20 is the 60 the caption
  // names.
  EXPECT_EQ(page->PCSMSContent->tabText(0), "内容(最多录入60字符,含Push地址,一个汉字算2个字符)");
  EXPECT_EQ(page->PCRecipients->tabText(0), "收件人(目前只支持移动手机号用户)");
}

}  // namespace
}  // namespace quillon
