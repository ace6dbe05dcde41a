// The login dialog and the main window after a login against the provider
// simulator, rendered offscreen to PNGs under the build folder's
// "screenshots" (or main-window.png as QUILLON_SCREENSHOT names it, with
// the others beside it): login-dialog.png, main-window.png, and the button
// bar after a click (main-window-after-click.png) and while a send locks
// it (main-window-while-sending.png).
#include <gtest/gtest.h>

#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/module_table.h"
#include "app/program_pages.h"
#include "app/customers/sms_cust_page.h"
#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "core/send/blacklist.h"
#include "core/send/send_env.h"
#include "gui/group_tree_model.h"
#include "gui/query_rows_model.h"
#include "e2e_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

fs::path BuildBin() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path ScreenshotPath() {
  if (const char* path = std::getenv("QUILLON_SCREENSHOT"); path && *path) return path;
  return testing::ScreenshotDir() / "main-window.png";
}

class MainWindowScreenshot : public testing::ProviderFixture {
 protected:
  // The main window of the program after a demo login, shown; the login
  // dialog is saved on its way.
  std::unique_ptr<TfrmQuillon> LoggedIn() {
    std::string error;
    EXPECT_TRUE(PrepareProgramFolder(testing::Folder(program_), sim_.Settings(), BuildBin().string(), &error))
        << error;
    context_.LoginState().Update([](T3GInfo& l) { l.NoCommandLine = 1; });

    TfrmQuillon::Options options;
    options.ProgramDir = testing::Folder(program_);
    options.LockDir = locks_.path();
    options.Services = Services();
    // The balance in the status line comes from the account's workers.
    options.AccountThreads = threads_.get();
    options.OnLoginShown = [](TfrmSMSLogin& d) {
      testing::SaveAndCheckScreenshot(d, ScreenshotPath().parent_path() / "login-dialog.png");
      d.cboUserName->setCurrentText("demo");
      d.edtUserPwd->setText("demo123");
      QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    };
    auto window = std::make_unique<TfrmQuillon>(context_, dispatcher_, std::move(options));
    RegisterProgramPages(*window, context_, dispatcher_);
    EXPECT_TRUE(window->btnOnline->isEnabled());
    if (!window->StartUp()) {
      ADD_FAILURE() << "the start-up ended";
      return window;
    }
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }

  platform::TempDir program_, locks_;
};

// The window as a user meets it once it has started: the first page shown
// and ready for a message, and no line saying "please wait" (the page's
// account data, the balance in the status line).
bool FirstPageShown(const TfrmQuillon& window) {
  const auto* content = window.findChild<QWidget*>(QStringLiteral("PCSMSContent"));
  if (window.Timer1->isActive() || !content || !content->isVisible() || !content->isEnabled()) return false;
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (label->isVisible() && label->text().contains(QStringLiteral("请稍候"))) return false;
  }
  return true;
}

TEST_F(MainWindowScreenshot, AfterALoginAgainstTheSimulator) {
  auto window = LoggedIn();
  EXPECT_EQ(window->windowTitle(), "Quillon-演示用户");
  EXPECT_EQ(CallsOf("GetUserInfo"), 1);
  EXPECT_EQ(CallsOf("DoAction", 250), 1);

  EXPECT_EQ(window->size(), QSize(980, 680));
  ASSERT_TRUE(QTest::qWaitFor([&] { return FirstPageShown(*window); }, 20000)) << "the first page never got ready";
  testing::SaveAndCheckScreenshot(*window, ScreenshotPath());
}

// The caption's ink: the darkest pixel inside the button's frame.
QColor Ink(QPushButton* button) {
  const QImage image = button->grab().toImage();
  const QRect inside = image.rect().adjusted(6, 6, -6, -6);
  QColor darkest = Qt::white;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.lightness() < darkest.lightness()) darkest = c;
    }
  }
  return darkest;
}

bool SameInk(const QColor& a, const QColor& b) {
  constexpr int kTolerance = 24;
  return std::abs(a.red() - b.red()) <= kTolerance && std::abs(a.green() - b.green()) <= kTolerance &&
         std::abs(a.blue() - b.blue()) <= kTolerance;
}

std::vector<QPushButton*> VisibleButtons(const TfrmQuillon& window) {
  std::vector<QPushButton*> buttons;
  for (const TModuleButtonInfo& info : ModuleButtons()) {
    if (info.Visible) buttons.push_back(window.Button(info.Name));
  }
  return buttons;
}

// A button that does nothing when clicked looks so, however the others
// were highlighted: after a click on the online service, and while a send
// has the whole bar locked.
TEST_F(MainWindowScreenshot, DisabledButtonsStayGreyAfterAHighlight) {
  auto window = LoggedIn();
  // The online service would open the desktop's browser.
  int opened = 0;
  TModulePage online;
  online.Open = [&] { ++opened; };
  window->RegisterPage(kModuleOnline, std::move(online));
  // Every button of the bar leads to a page now: the address book's is
  // taken away again for a button that does nothing.
  window->RegisterPage(kModuleCustomers, TModulePage{});

  // Before any highlight, the looks the style gives each state.
  std::map<QPushButton*, QImage> before;
  for (QPushButton* b : VisibleButtons(*window)) before[b] = b->grab().toImage();
  QPushButton* without_page = nullptr;
  for (QPushButton* b : VisibleButtons(*window)) {
    if (!b->isEnabled() && !without_page) without_page = b;
  }
  ASSERT_NE(without_page, nullptr) << "a module without a page in this build";
  const QColor disabled_ink = Ink(without_page);
  const QColor enabled_ink = Ink(window->btnClose);
  ASSERT_GT(disabled_ink.lightness(), enabled_ink.lightness() + 60) << "the style greys disabled captions";

  QTest::mouseClick(window->btnOnline, Qt::LeftButton);
  ASSERT_EQ(opened, 1);
  testing::SaveAndCheckScreenshot(*window, ScreenshotPath().parent_path() / "main-window-after-click.png");
  const QColor highlight = Ink(window->btnOnline);
  EXPECT_GT(highlight.blue(), highlight.red() + 100) << highlight.name().toStdString();
  EXPECT_TRUE(SameInk(Ink(window->btnClose), enabled_ink)) << Ink(window->btnClose).name().toStdString();
  for (QPushButton* b : VisibleButtons(*window)) {
    if (b->isEnabled()) continue;
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_TRUE(SameInk(Ink(b), disabled_ink)) << Ink(b).name().toStdString();
    EXPECT_EQ(b->grab().toImage(), before[b]) << "a disabled button changed its look";
  }

  window->SetNavigationEnabled(false);
  testing::SaveAndCheckScreenshot(*window, ScreenshotPath().parent_path() / "main-window-while-sending.png");
  for (QPushButton* b : VisibleButtons(*window)) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_TRUE(SameInk(Ink(b), disabled_ink)) << Ink(b).name().toStdString();
  }
  window->SetNavigationEnabled(true);
  EXPECT_TRUE(SameInk(Ink(window->btnOnline), highlight));
  EXPECT_TRUE(SameInk(Ink(window->btnClose), enabled_ink));
}

// The address book after a login: groups in three levels, twenty
// customers in the selected group, and the account's blacklist with its
// customer's name on the right.
TEST_F(MainWindowScreenshot, AddressBook) {
  context_.Emplace<TSMSBlackList>(MakeSendEnv(context_), dispatcher_);
  auto window = LoggedIn();
  db::Connection& db = window->DataModule()->ASQLite3DB();
  const struct {
    int id, parent;
    const char* name;
  } groups[] = {{1, 0, "华东客户"}, {2, 1, "上海"}, {3, 2, "浦东新区"}, {4, 2, "徐汇区"},
                {5, 1, "杭州"},     {6, 0, "华北客户"}, {7, 6, "北京"},   {8, 0, "供应商"}};
  for (const auto& g : groups) ASSERT_TRUE(InsertGroup(db, g.id, g.parent, g.name));
  const char* const names[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄强", "周杰", "吴婷",
                               "徐明", "孙丽", "马超", "朱琳", "胡军", "郭燕", "何涛", "高洁", "林峰", "罗晶"};
  for (int i = 0; i < 20; ++i) {
    TCustInfo info;
    info.GroupID = 1;
    info.CustName = names[i];
    info.PhoneNum = i == 3 ? "13900000000" : std::to_string(13800000001LL + i * 7919);
    info.CustGender = i % 2 ? "女" : "男";
    info.CustComp = i % 3 ? "华彩商贸有限公司" : "东方电子";
    info.CustBirth = "1985-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
    ASSERT_TRUE(InsertCustomer(db, info));
  }

  QTest::mouseClick(window->btnCustMgr, Qt::LeftButton);
  auto* page = window->findChild<TfrmSmsCust*>("frmSmsCust");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return page->Groups().RootIndex().isValid() && !page->Loading() && window->NavigationEnabled() &&
               !page->BlackListPanel().Controller().Busy() &&
               !page->BlackListPanel().Controller().Full().Items().empty();
      },
      20000));
  EXPECT_EQ(page->Rows().RowCount(), 20);
  EXPECT_EQ(page->BlackListPanel().Controller().Full().Items()[0].CustName, "刘洋");
  page->TWGroup->expandAll();
  testing::SaveAndCheckScreenshot(*window, ScreenshotPath().parent_path() / "address-book.png");
  window.reset();
  context_.EndServices();
}

}  // namespace
}  // namespace quillon
