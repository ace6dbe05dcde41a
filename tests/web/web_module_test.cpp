// The provider's pages in the main window after a login against the
// simulator: "我的账户" and "充值优惠" load their signed links through a
// blank page, the marketing page takes its trade from the profession
// chooser, and a switch to another module closes the material window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QWebEngineView>

#include <filesystem>
#include <memory>

#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/program_pages.h"
#include "core/config/paths.h"
#include "e2e_support.h"
#include "pages/sms_market_page.h"
#include "qt_test_support.h"
#include "platform/file_io.h"
#include "screenshot_check.h"
#include "core/db/user_files.h"
#include "core/services/local_time.h"
#include "web/assistant_window.h"
#include "web/mms_more_window.h"
#include "web/web_environment.h"
#include "web/web_home_page.h"
#include "web/web_views.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Both the pages and the test sign links with this one clock value, so the expected URLs can be
// computed here and compared with what the page requested.
constexpr std::int64_t kFixedTime = 1700000000;

// Writes three pages into a temporary folder the simulator serves. QuillonAccount and FavorableURL
// point at account.html and offers.html, with "%s" standing for the signed query.
class WebModuleTest : public testing::ProviderFixture {
 protected:
  WebModuleTest() {
    platform::WriteFileAtomically(web_.path() / "account.html",
                                  "<html><body style='background:#e8f0fa'><h2 style='color:#1c5fa8'>我的账户</h2>"
                                  "<table border=1 style='background:#fff'><tr><td>余额</td><td>100.00 元</td></tr>"
                                  "<tr><td>短信</td><td>1000 条</td></tr></table></body></html>");
    platform::WriteFileAtomically(web_.path() / "offers.html", "<html><body><h2>充值优惠</h2></body></html>");
    // On load, pick.html passes a result text to window.external.DataMarket. The chooser test
    // expects the trade "餐饮" to come out of it.
    platform::WriteFileAtomically(web_.path() / "pick.html",
                                  "<html><body><script>window.external.DataMarket('检索结果共12条 餐饮');"
                                  "</script></body></html>");
    sim_.SetWebDir(web_.path().string());
    TServerSettings settings = sim_.Settings();
    settings.QuillonAccount = sim_.WebUrl() + "account.html?%s";
    settings.FavorableURL = sim_.WebUrl() + "offers.html?%s";
    context_.ServerSettings().Set(settings);
  }
  // The material window is closed only when the web views were loaded, then the context's services
  // are ended.
  ~WebModuleTest() override {
    if (WebViewsLoaded()) WebViews().CloseMMSMoreWindow();
    context_.EndServices();
  }

  // Prepares the program folder from the current server settings, with binaries taken from the
  // test executable's own folder, which is read through /proc/self/exe. It then starts the window
  // up and shows it. The assistant test passes 50ms as the first interval.
  std::unique_ptr<TfrmQuillon> LoggedIn(TMainTimerIntervals intervals = {60s, 60s, 60s}) {
    std::string error;
    const std::string bin = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_TRUE(PrepareProgramFolder(testing::Folder(program_), context_.ServerSettings().Snapshot(), bin, &error))
        << error;
    context_.LoginState().Update([](T3GInfo& l) { l.NoCommandLine = 1; });
    TfrmQuillon::Options options;
    options.ProgramDir = testing::Folder(program_);
    options.LockDir = locks_.path();
    options.Services = Services();
    // Both update-check services are emptied.
    options.Services.StartUpdateCheck = {};
    options.Services.StopUpdateCheck = {};
    // When the login dialog shows, it is filled with the demo credentials and OK is clicked, so
    // StartUp completes without a user.
    options.OnLoginShown = [](TfrmSMSLogin& d) {
      d.cboUserName->setCurrentText("demo");
      d.edtUserPwd->setText("demo123");
      QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    };
    options.AccountThreads = threads_.get();
    options.Intervals = intervals;
    auto window = std::make_unique<TfrmQuillon>(context_, dispatcher_, std::move(options));
    RegisterProgramPages(*window, context_, dispatcher_);
    InstallWebPages(*window, context_, dispatcher_);
    EXPECT_TRUE(window->StartUp());
    window->show();
    return window;
  }

  // Calls the simulator recorded for its web service, whose operation is the requested file name.
  std::vector<sim::TReceivedCall> WebCalls(const std::string& file) const {
    std::vector<sim::TReceivedCall> calls;
    for (const auto& call : sim_.Calls()) {
      if (call.Service == "web" && call.Operation == file) calls.push_back(call);
    }
    return calls;
  }

  platform::TempDir program_, locks_, web_{"quillon-web-pages"};
};

TEST_F(WebModuleTest, AccountAndOffersLoadTheirSignedLinksThroughABlankPage) {
  auto window = LoggedIn();
  const TUnixClock clock = [] { return kFixedTime; };
  window->RegisterPage(kModuleAccount, PortalPage(context_, TPortalPageKind::kAccount, clock));
  window->RegisterPage(kModuleOffers, PortalPage(context_, TPortalPageKind::kOffers, clock));
  ASSERT_TRUE(window->btnMyAccount->isEnabled());
  ASSERT_TRUE(window->btnPresent->isEnabled());
  // Links built from the same settings snapshot and the same clock give the URLs the portal pages
  // must request for "P1001".
  const TPortalLinks links(context_.ServerSettings().Snapshot(), clock);
  const std::string account = links.GetAccountPageURL("P1001");
  const std::string offers = links.GetTicketPageURL("P1001");

  QTest::mouseClick(window->btnMyAccount, Qt::LeftButton);
  EXPECT_EQ(window->lbButtomInfo->text(), "当前选择：我的账户");
  // The page classes carry no meta-object of their own: found by name.
  auto* page = dynamic_cast<TfrmWebHome*>(window->Panel(kModuleAccount)->findChild<QWidget*>("frmWebHome"));
  ASSERT_NE(page, nullptr);
  std::vector<QUrl> shown;
  // Records every URL the view moves to, so a test can see about:blank come before the target.
  QObject::connect(page->EmbWBHome, &QWebEngineView::urlChanged, [&](const QUrl& url) { shown.push_back(url); });
  EXPECT_TRUE(page->lbLoading->isVisible());
  // Waits up to 15 s for exactly one request and for the loading label to hide.
  ASSERT_TRUE(QTest::qWaitFor([&] { return WebCalls("account.html").size() == 1 && !page->lbLoading->isVisible(); },
                              15000));
  // The portal gets the link signed at the fixed time.
  EXPECT_EQ(sim_.WebUrl() + "account.html?" + WebCalls("account.html").front().Params.at("query"), account);
  // Gives the view 400 ms before the screenshot is saved and checked.
  QTest::qWait(400);
  testing::SaveAndCheckScreenshot(*window, testing::ScreenshotDir() / "main-window-my-account.png");

  shown.clear();
  QTest::mouseClick(window->btnPresent, Qt::LeftButton);
  EXPECT_EQ(window->lbButtomInfo->text(), "当前选择：优惠充值");
  ASSERT_TRUE(QTest::qWaitFor([&] { return WebCalls("offers.html").size() == 1 && !page->lbLoading->isVisible(); },
                              15000));
  EXPECT_EQ(sim_.WebUrl() + "offers.html?" + WebCalls("offers.html").front().Params.at("query"), offers);
  // At least two URLs: the first is about:blank and the last is the offers link.
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front(), QUrl("about:blank"));
  EXPECT_EQ(shown.back(), QUrl(QString::fromStdString(offers)));

  // Back to the account: loaded again, through the blank page.
  shown.clear();
  QTest::mouseClick(window->btnMyAccount, Qt::LeftButton);
  // A second request is counted, so the account page is fetched again rather than kept from the
  // first visit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return WebCalls("account.html").size() == 2; }, 15000));
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front(), QUrl("about:blank"));
}

TEST_F(WebModuleTest, TheMarketingPageTakesTheTradeFromTheChooser) {
  // web.ini is written before login, pointing the profession chooser at pick.html, and is removed
  // again at the end of the test.
  platform::WriteFileAtomically(ProgramDir() + "web.ini", "[Profession]\r\nurl=" + sim_.WebUrl() + "pick.html\r\n");
  auto window = LoggedIn();
  ASSERT_TRUE(window->SwitchModule(kModuleMarket));
  auto* market = dynamic_cast<TfrmSMSMarket*>(window->Panel(kModuleMarket)->findChild<QWidget*>("FrmSMSMarket"));
  ASSERT_NE(market, nullptr);
  ASSERT_FALSE(market->lbSelectTrade->isHidden()) << "the link shows once a chooser is given";
  // Fails the test after 30 s if a dialog is left open, instead of hanging.
  testing::ModalWatchdog watchdog(30000);  // a chooser left open fails the test instead of hanging it
  emit market->lbSelectTrade->linkActivated(QStringLiteral("#"));  // returns when the chooser has closed
  EXPECT_EQ(market->edtTrade->text(), "餐饮");
  EXPECT_TRUE(watchdog.LeftOpen().empty());
  fs::remove(ProgramDir() + "web.ini");
}

TEST_F(WebModuleTest, AnotherModuleClosesTheMaterialWindow) {
  auto window = LoggedIn();
  // The program's own material window: the one of the module it opens.
  ASSERT_TRUE(WebViews().ShowMMSMoreWindow("", "彩信"));
  ASSERT_NE(WebViews().MMSMoreWindow(), nullptr);
  ASSERT_TRUE(window->SwitchModule(kModuleMarket));
  EXPECT_EQ(WebViews().MMSMoreWindow(), nullptr);
}

TEST_F(WebModuleTest, TheAssistantShowsOnceADayUntilItsBoxIsTicked) {
  // The 50 ms first interval brings the assistant up within the 5 s wait.
  auto window = LoggedIn({50ms, 60s, 60s});
  TFrmSMSAssistant* assistant = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        assistant = dynamic_cast<TFrmSMSAssistant*>(window->findChild<QWidget*>("FrmSMSAssistant"));
        return assistant != nullptr;
      },
      5000));
  EXPECT_TRUE(assistant->isVisible());
  EXPECT_TRUE(assistant->windowFlags() & Qt::WindowStaysOnTopHint);
  // The signed assistant page of the account's portal.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !WebCalls("account.html").empty(); }, 15000));
  // The assistant's request query must contain "acc_mishu".
  EXPECT_NE(WebCalls("account.html").front().Params.at("query").find("acc_mishu"), std::string::npos);

  assistant->chkTodayNotice->setChecked(true);
  assistant->close();
  const std::string user_dir = context_.LoginState().Read([](const T3GInfo& l) { return l.UserDir; });
  const std::string stored = TUserFiles(user_dir).ReadUserConfig("3GAssistant", "Assistant");
  // The stored value is the first ten characters of the formatted current time. DayDue given that
  // value as both arguments is false, so the assistant is not shown again the same day.
  EXPECT_EQ(stored, FormatDateTime(LocalNow()).substr(0, 10));
  EXPECT_FALSE(DayDue(stored, stored)) << "not again today";
}

}  // namespace
}  // namespace quillon
