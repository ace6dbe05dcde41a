#include "app/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <deque>
#include <fstream>

#include "app/account_lock.h"
#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/program_pages.h"
#include "core/config/fast_ini_file.h"
#include "core/db/data_module.h"
#include "core/db/sent_journal.h"
#include "core/db/user_files.h"
#include "core/send/send_common.h"
#include "core/send/send_mgr.h"
#include "gui/grid_layout.h"
#include "gui/input_box.h"
#include "gui/msg_box.h"
#include "gui/qt_dispatcher.h"
#include "pages/sms_send_page.h"
#include "qt_test_support.h"
#include "screenshot_check.h"
#include "test_support.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using testing::Escape;
using testing::FakeProvider;
using testing::PressFirst;
using testing::WithModals;

std::function<void(QWidget*)> Answer(const QString& text) {
  return [text](QWidget* w) {
    auto* form = dynamic_cast<TfrmSmsInputForm*>(w);
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(form->edtInput, text);
    QTest::mouseClick(form->btnOK, Qt::LeftButton);
  };
}

bool IsBlue(const QPushButton* b) { return b->styleSheet().contains("blue"); }

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : context_(testing::QuietContext()) {}

  std::unique_ptr<TfrmQuillon> MakeWindow(std::function<void(TfrmSMSLogin&)> on_login = {}) {
    TfrmQuillon::Options options;
    options.ProgramDir = testing::Folder(program_);
    options.LockDir = locks_.path();
    options.Services = provider_.Services(false);
    options.Services.StartAccountInfo = [this](AccountInfoDone done) {
      ++info_started_;
      done(true);
    };
    options.OnLoginShown = std::move(on_login);
    options.OpenLink = open_link_;
    return std::make_unique<TfrmQuillon>(context_, dispatcher_, std::move(options));
  }
  // A page that says what happens to it.
  TModulePage Page(const std::string& name) {
    TModulePage page;
    page.Create = [this, name](QWidget* panel) {
      log_.push_back("create " + name);
      return new QLabel(QString::fromStdString(name), panel);
    };
    page.Show = [this, name](QWidget*) { log_.push_back("show " + name); };
    page.Close = [this, name](QWidget*) { log_.push_back("close " + name); };
    return page;
  }
  void SetLogin(int no_command_line, std::string user_dir = {}) {
    context_.LoginState().Update([&](T3GInfo& l) {
      l.NoCommandLine = no_command_line;
      l.UserDir = std::move(user_dir);
    });
  }
  // The build's program folder (with the installed databases), where this
  // test program lies too.
  static std::string BinDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  }
  // The window started from the command line for the user whose folder
  // the fold tests fill ("Data/u3@example/"); null when the start failed.
  std::unique_ptr<TfrmQuillon> StartAsDeadSendsUser() {
    context_.LoginState().Update([](T3GInfo& l) {
      l.NoCommandLine = 0;
      l.JID = "u3@example";
      l.LoginName = "demo";
    });
    auto w = MakeWindow();
    if (!w->StartUp()) w.reset();
    return w;
  }
  void PrepareProgram() {
    std::string error;
    ASSERT_TRUE(PrepareProgramFolder(testing::Folder(program_), TServerSettings{},
                                     BinDir(), &error))
        << error;
  }

  platform::TempDir program_, locks_;
  AppContext context_;
  QtDispatcher dispatcher_;
  FakeProvider provider_;
  std::vector<std::string> log_;
  int info_started_ = 0;
  std::function<bool(std::string_view)> open_link_;  // none: the desktop's browser
};

TEST_F(MainWindowTest, ButtonsOfModulesWithoutAPageAreDisabled) {
  auto w = MakeWindow();
  EXPECT_EQ(w->size(), QSize(980, 680));
  EXPECT_EQ(w->minimumSize(), QSize(800, 570));
  QStringList visible;
  for (QPushButton* b : w->pnlLogo->findChildren<QPushButton*>()) {
    if (!b->isHidden()) visible << b->text();
    EXPECT_EQ(b->isEnabled(), b == w->btnClose || b == w->btnMMSSend || b == w->btnWapPush) << b->objectName().toStdString();
  }
  EXPECT_EQ(visible, (QStringList{"群发短信", "个性化短信", "客户管理", "历史日志", "我的账户", "营销短信", "我的客服",
                                  "充值优惠", "退 出"}));
  w->show();
  EXPECT_EQ(w->CurrentModule(), -1);
  EXPECT_EQ(w->NotebookSms->currentWidget()->objectName(), "pageStart");
  EXPECT_FALSE(w->SwitchModule(kModuleHistory));

  w->RegisterPage(kModuleHistory, Page("history"));
  EXPECT_TRUE(w->btnHistory->isEnabled());
  TModulePage online;
  int opened = 0;
  online.Open = [&] { ++opened; };
  w->RegisterPage(kModuleOnline, online);
  QTest::mouseClick(w->btnOnline, Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(IsBlue(w->btnOnline));
  EXPECT_EQ(w->CurrentModule(), -1);  // the online service is no page
}

TEST_F(MainWindowTest, SwitchModuleShowsEachPageOnceCreatedAndIgnoresTheCurrentOne) {
  auto w = MakeWindow();
  w->RegisterPage(kModuleGroupSend, Page("send"));
  w->RegisterPage(kModuleHistory, Page("history"));
  w->show();  // the group send comes first
  EXPECT_EQ(w->CurrentModule(), kModuleGroupSend);
  EXPECT_TRUE(IsBlue(w->btnSend));
  EXPECT_EQ(w->lbButtomInfo->text(), "当前选择：短信发送");
  EXPECT_THAT(log_, ElementsAre("create send", "show send"));

  QTest::mouseClick(w->btnHistory, Qt::LeftButton);
  EXPECT_EQ(w->CurrentModule(), kModuleHistory);
  EXPECT_EQ(w->NotebookSms->currentWidget(), w->Panel(kModuleHistory));
  EXPECT_TRUE(IsBlue(w->btnHistory));
  EXPECT_FALSE(IsBlue(w->btnSend));
  EXPECT_EQ(w->lbButtomInfo->text(), "当前选择：历史日志");

  // The current module again: nothing, not even a refresh.
  QTest::mouseClick(w->btnHistory, Qt::LeftButton);
  EXPECT_FALSE(w->SwitchModule(kModuleHistory));
  // A module without a page: its button is off and a switch does nothing.
  QTest::mouseClick(w->btnPerSend, Qt::LeftButton);
  EXPECT_FALSE(w->SwitchModule(kModulePersonal));
  EXPECT_FALSE(w->SwitchModule(99));
  EXPECT_EQ(w->CurrentModule(), kModuleHistory);

  QTest::mouseClick(w->btnSend, Qt::LeftButton);
  EXPECT_THAT(log_, ElementsAre("create send", "show send", "create history", "show history", "show send"));
}

TEST_F(MainWindowTest, NavigationLockWhileASendRuns) {
  auto w = MakeWindow();
  w->RegisterPage(kModuleGroupSend, Page("send"));
  w->RegisterPage(kModuleHistory, Page("history"));
  w->show();
  w->SetNavigationEnabled(false);
  EXPECT_FALSE(w->NavigationEnabled());
  EXPECT_FALSE(w->pnlLogo->isEnabled());
  for (int id : {0, 1, 2, 3, 4, 6, 7, 8, 9}) EXPECT_FALSE(w->Panel(id)->isEnabled()) << id;
  for (int id : {kModuleMarket, kModuleBirthday, kModuleAccount}) EXPECT_TRUE(w->Panel(id)->isEnabled()) << id;

  QTest::mouseClick(w->btnHistory, Qt::LeftButton);
  EXPECT_FALSE(w->SwitchModule(kModuleHistory));
  EXPECT_EQ(w->CurrentModule(), kModuleGroupSend);
  // The start's timer, firing while the send holds the navigation, leaves
  // it to the send.
  w->Timers().OnTimer1();
  EXPECT_FALSE(w->NavigationEnabled());
  EXPECT_FALSE(w->SwitchModule(kModuleHistory));

  w->SetNavigationEnabled(true);
  EXPECT_TRUE(w->btnHistory->isEnabled());
  EXPECT_FALSE(w->btnPerSend->isEnabled());  // still without a page
  QTest::mouseClick(w->btnHistory, Qt::LeftButton);
  EXPECT_EQ(w->CurrentModule(), kModuleHistory);
}

TEST_F(MainWindowTest, AddressBookAsksForItsPassword) {
  context_.LoginState().Update([](T3GInfo& l) {
    l.CustDataPasswordOn = 1;
    l.CustDataPassword = "Secret";
  });
  auto w = MakeWindow();
  w->RegisterPage(kModuleGroupSend, Page("send"));
  w->RegisterPage(kModuleCustomers, Page("customers"));
  w->show();
  struct Case {
    const char* what;
    std::deque<std::function<void(QWidget*)>> acts;
    QStringList messages;
    int module;
  } cases[] = {
      {"cancelled", {Escape}, {}, kModuleGroupSend},
      {"wrong letter case", {Answer("secret"), PressFirst}, {"您输入的密码不正确！"}, kModuleGroupSend},
      {"right", {Answer("Secret")}, {}, kModuleCustomers},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList seen;
    WithModals(std::move(c.acts), [&] { QTest::mouseClick(w->btnCustMgr, Qt::LeftButton); return 0; }, &seen);
    EXPECT_EQ(seen, c.messages);
    EXPECT_EQ(w->CurrentModule(), c.module);
    EXPECT_EQ(IsBlue(w->btnCustMgr), c.module == kModuleCustomers);
    EXPECT_EQ(IsBlue(w->btnSend), c.module == kModuleGroupSend);
  }
}

// Numbers handed to the group-send page while the switch to it is refused
// (the address book's password is being asked) are not dropped: the user
// is asked, keeps them, and they land as soon as that switch has ended,
// whether the password was given or the question cancelled; the user's
// next click on another module then goes where it was meant to.
TEST_F(MainWindowTest, NumbersTheGroupSendPageCouldNotTakeAreKeptForTheNextChance) {
  context_.LoginState().Update([](T3GInfo& l) {
    l.CustDataPasswordOn = 1;
    l.CustDataPassword = "Secret";
  });
  auto w = MakeWindow();
  TModulePage send = Page("send");
  std::vector<std::string> landed;
  send.HandOff = [&](QWidget*, const std::string& numbers, const std::string& content) {
    landed.push_back(numbers + "|" + content);
  };
  w->RegisterPage(kModuleGroupSend, send);
  w->RegisterPage(kModuleCustomers, Page("customers"));
  w->RegisterPage(kModuleHistory, Page("history"));
  w->RegisterPage(kModulePersonal, Page("personal"));
  w->show();
  // The start's first timer, which gives waiting hand-offs a chance of its
  // own, has run: what lands below lands because the switch ended.
  w->Timers().OnTimer1();
  QTest::qWait(20);
  struct Case {
    const char* what;
    bool keep;          // 是 to the question
    bool password;      // the password given; else its question cancelled
    int after_switch;   // the module shown once the address book's switch has ended
  } cases[] = {
      {"kept, the password given", true, true, kModuleGroupSend},
      {"kept, the password cancelled", true, false, kModuleGroupSend},
      {"let go, the password given", false, true, kModuleCustomers},
      {"let go, the password cancelled", false, false, kModuleHistory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    landed.clear();
    ASSERT_TRUE(w->SwitchModule(kModuleHistory));
    QStringList asked;
    // The day notice's link is clicked while the password is asked, on
    // the way from the history to the address book.
    auto notice_then_password = [&](QWidget* input) {
      QTimer answer;
      answer.setSingleShot(true);
      QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = dynamic_cast<TMessageDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked << box->MessageLabel()->text();
        if (c.keep) {
          PressFirst(box);
        } else {
          Escape(box);
        }
      });
      answer.start(50);
      w->HandOff({THandOff::TSource::kGiven, false, "13900000001,13900000002", "生日快乐"});
      EXPECT_TRUE(landed.empty());
      if (c.password) {
        Answer("Secret")(input);
      } else {
        Escape(input);
      }
    };
    WithModals({notice_then_password}, [&] {
      QTest::mouseClick(w->btnCustMgr, Qt::LeftButton);
      return 0;
    });
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].toStdString(), HandOffKeepQuestion(2));
    if (c.keep) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !landed.empty(); }, 1000));
      EXPECT_EQ(landed, std::vector<std::string>{"13900000001\n13900000002|生日快乐"});
    } else {
      QTest::qWait(50);
      EXPECT_TRUE(landed.empty());
    }
    EXPECT_EQ(w->CurrentModule(), c.after_switch);
    EXPECT_FALSE(w->Timers().HandOffWaiting());
    // The next click on another module shows that module.
    QTest::mouseClick(w->btnPerSend, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(w->CurrentModule(), kModulePersonal);
    EXPECT_EQ(landed.size(), c.keep ? 1u : 0u);
  }
}

// While the address book is made and shown, its panel says that it loads;
// the page covers the line once it is shown.
TEST_F(MainWindowTest, TheAddressBookPanelSaysItLoadsWhileItsPageComes) {
  auto w = MakeWindow();
  const QString loading = QStringLiteral("正在加载客户信息,请稍候...");
  auto shown = [&](QWidget* panel) {
    for (QLabel* label : panel->findChildren<QLabel*>()) {
      if (label->text() == loading && label->isVisible()) return true;
    }
    return false;
  };
  std::vector<bool> seen;
  TModulePage customers = Page("customers");
  customers.Create = [&, create = customers.Create](QWidget* panel) {
    seen.push_back(shown(panel));
    testing::SaveAndCheckScreenshot(*w, testing::ScreenshotDir() / "main-window-address-book-loading.png");
    return create(panel);
  };
  customers.Show = [&](QWidget* form) { seen.push_back(shown(form->parentWidget())); };
  w->RegisterPage(kModuleGroupSend, Page("send"));
  w->RegisterPage(kModuleCustomers, customers);
  w->show();
  for (int module : {kModuleCustomers, kModuleGroupSend, kModuleCustomers}) ASSERT_TRUE(w->SwitchModule(module));
  EXPECT_EQ(seen, (std::vector<bool>{true, true, true})) << "made, shown, shown again";
  EXPECT_FALSE(shown(w->Panel(kModuleCustomers)));
}

// A close request (SIGTERM) while a page waits in its dialog is not lost:
// the question comes once the dialog is answered, not under it.
TEST_F(MainWindowTest, CloseRequestWaitsForTheOpenDialog) {
  context_.LoginState().Update([](T3GInfo& l) {
    l.CustDataPasswordOn = 1;
    l.CustDataPassword = "Secret";
  });
  SetLogin(1);
  auto w = MakeWindow();
  w->RegisterPage(kModuleCustomers, Page("customers"));
  w->show();
  testing::ModalWatchdog watchdog(2000);  // a question nobody can answer
  QStringList seen;
  const bool closed = WithModals(
      {[&](QWidget* password_box) {
         w->RequestClose();
         EXPECT_EQ(QApplication::activeModalWidget(), password_box) << "asked on top of another dialog";
         Escape(password_box);
       },
       PressFirst},
      [&] {
        QTest::mouseClick(w->btnCustMgr, Qt::LeftButton);
        return QTest::qWaitFor([&] { return !w->isVisible(); }, 3000);
      },
      &seen);
  EXPECT_TRUE(closed);
  EXPECT_EQ(seen, QStringList{"您确认退出Quillon?"});
  EXPECT_EQ(watchdog.LeftOpen(), QStringList{});
  EXPECT_THAT(log_, ::testing::IsEmpty());
}

TEST_F(MainWindowTest, CloseQueryAsksAsTheRunRequires) {
  enum class Close { kButton, kRequest };
  struct Case {
    const char* what;
    int no_command_line;
    bool sending, importing;
    Close how;
    std::deque<std::function<void(QWidget*)>> acts;
    QStringList messages;
    bool closed;
  } cases[] = {
      {"login run, Escape keeps it", 1, false, false, Close::kButton, {Escape}, {"您确认退出Quillon?"}, false},
      {"login run, 退出", 1, false, false, Close::kRequest, {PressFirst}, {"您确认退出Quillon?"}, true},
      {"login run while sending", 1, true, false, Close::kButton, {Escape},
       {"当前有短信正在发送中,您确认退出Quillon?"}, false},
      {"command-line run closes at once", 0, false, false, Close::kRequest, {}, {}, true},
      {"command-line run while sending still asks", 0, true, false, Close::kRequest, {PressFirst},
       {"当前有短信正在发送中,您确认退出Quillon?"}, true},
      {"worksheet import refuses", 0, true, true, Close::kButton, {PressFirst},
       {"当前有Excel正在导入，请稍候再退出程序！"}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetLogin(c.no_command_line);
    context_.flags().GroupSendRunning = c.sending;
    context_.flags().ExcelImportRunning = c.importing;
    auto w = MakeWindow();
    w->show();
    QStringList seen;
    WithModals(std::move(c.acts), [&] {
      if (c.how == Close::kButton) QTest::mouseClick(w->btnClose, Qt::LeftButton);
      else w->RequestClose();
      return 0;
    }, &seen);
    EXPECT_EQ(seen, c.messages);
    EXPECT_EQ(w->isVisible(), !c.closed);
  }
}

// The group-send page in module 2 with the provider and the engine faked:
// a submitted job locks the navigation and makes the close query warn
// until its callback; the content tab opens once the message length is due.
TEST_F(MainWindowTest, TheGroupSendPageHoldsTheWindowWhileItsJobRuns) {
  platform::TempDir user;
  SetLogin(1, testing::Folder(user));
  context_.LoginState().Update([](T3GInfo& l) {
    l.SMSService = 1;
    l.HasModule2 = "Y";
  });
  auto w = MakeWindow();
  std::unique_ptr<TSMSSendMgr> job;
  TSmsSendController::Services s = GroupSendServices(*w, context_);
  s.Ping = [](std::stop_token) { return true; };
  s.CheckContent = [](std::stop_token, const std::string&) { return TContentCheck{true, "", ""}; };
  s.CheckBalance = [](std::stop_token, std::int64_t) { return TBalanceCheck{true, ""}; };
  s.NewJob = [this] { return std::make_unique<TSMSSendCommon>(MakeSendEnv(context_)); };
  s.StartTask = [&job](std::unique_ptr<TSMSSendMgr> j) {
    job = std::move(j);
    return true;
  };
  s.MsgBox = [](const std::string&, int, int) { return 1; };
  w->RegisterPage(kModuleGroupSend, GroupSendPage(context_, dispatcher_, s));
  w->show();
  ASSERT_EQ(w->CurrentModule(), kModuleGroupSend);
  // The page has no meta-object of its own: found by name, then cast.
  auto* page = dynamic_cast<TfrmSmsSend*>(w->findChild<QWidget*>("frmSmsSend"));
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->PCSMSContent->isEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->PCSMSContent->isEnabled(); }, 5000));
  EXPECT_EQ(page->PCSMSContent->tabText(0), " 短信内容(58字/条)");

  page->MemoSendList->setPlainText("13800000001");
  page->MemoInput->setPlainText("周末八折");
  page->cboMark->setEditText("华彩");
  QTest::mouseClick(page->btnSend, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return job != nullptr; }, 5000));
  EXPECT_FALSE(w->NavigationEnabled());
  QStringList seen;
  // The button bar is locked with the rest: the window's own close button.
  WithModals({Escape}, [&] {
    w->close();
    return 0;
  }, &seen);
  EXPECT_EQ(seen, QStringList{"当前有短信正在发送中,您确认退出Quillon?"});
  EXPECT_TRUE(w->isVisible());

  context_.ExcelHandOffMode().Set("ExcelSend");
  job->DoSucc({});
  EXPECT_TRUE(w->NavigationEnabled());
  EXPECT_FALSE(context_.flags().GroupSendRunning.load());
  EXPECT_TRUE(context_.flags().HistoryChanged.load());
  EXPECT_EQ(context_.ExcelHandOffMode().Snapshot(), "");
  EXPECT_EQ(page->MemoSendList->toPlainText(), "");
}

TEST_F(MainWindowTest, ClosingFreesThePagesInOrderAndKeepsTheGridLayout) {
  platform::TempDir user;
  SetLogin(0, testing::Folder(user));
  auto w = MakeWindow();
  for (int id : {kModuleGroupSend, kModuleHistory}) w->RegisterPage(id, Page(id == kModuleGroupSend ? "send" : "history"));
  TModulePage customers = Page("customers");
  customers.Create = [](QWidget* panel) { return new QTableView(panel); };
  customers.Close = [&](QWidget* page) {
    log_.push_back("close customers");
    SaveGridLayout(*static_cast<QTableView*>(page)->horizontalHeader(), w->GridLayoutPath(), "CustGrid");
  };
  w->RegisterPage(kModuleCustomers, customers);
  w->show();
  for (QPushButton* b : {w->btnHistory, w->btnCustMgr}) QTest::mouseClick(b, Qt::LeftButton);
  log_.clear();
  QPointer<QWidget> form = w->Panel(kModuleHistory)->findChild<QLabel*>();
  ASSERT_TRUE(form);
  EXPECT_TRUE(w->close());
  EXPECT_THAT(log_, ElementsAre("close customers", "close history", "close send"));
  EXPECT_FALSE(form) << "the page outlives the window's close";
  EXPECT_EQ(w->GridLayoutPath(), testing::Folder(user) + "QuillonGrid.ini");
  EXPECT_EQ(TFastIniFile(w->GridLayoutPath()).ReadInteger("CustGrid", "ColCount", -1), 0);
}

TEST_F(MainWindowTest, ClosingStopsTheUpdateCheckBeforeFreeingThePages) {
  platform::TempDir user;
  SetLogin(0, testing::Folder(user));
  TfrmQuillon::Options options;
  options.ProgramDir = testing::Folder(program_);
  options.LockDir = locks_.path();
  options.Services = provider_.Services(false);
  options.Services.StopUpdateCheck = [this] { log_.push_back("stop update check"); };
  TfrmQuillon w(context_, dispatcher_, std::move(options));
  w.RegisterPage(kModuleHistory, Page("history"));
  w.show();
  QTest::mouseClick(w.btnHistory, Qt::LeftButton);
  log_.clear();
  EXPECT_TRUE(w.close());
  EXPECT_THAT(log_, ElementsAre("stop update check", "close history"));
}

TEST_F(MainWindowTest, StartUpWithoutServerConfigurationSaysSoAndEnds) {
  QStringList seen;
  auto w = MakeWindow();
  EXPECT_FALSE(WithModals({PressFirst}, [&] { return w->StartUp(); }, &seen));
  ASSERT_EQ(seen.size(), 1);
  EXPECT_TRUE(seen[0].startsWith("无法读取服务器配置")) << seen[0].toStdString();
  EXPECT_TRUE(seen[0].contains("IMServerCfg.db"));
}

TEST_F(MainWindowTest, StartUpAfterTheLoginDialog) {
  PrepareProgram();
  SetLogin(1);
  QString shown_error;
  auto w = MakeWindow([&](TfrmSMSLogin& d) {
    shown_error = d.lbError->text();
    d.cboUserName->setCurrentText("demo");
    d.edtUserPwd->setText("pw");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  ASSERT_TRUE(w->StartUp("启动时的登录信息无法读取，请登录。"));
  EXPECT_EQ(shown_error, "启动时的登录信息无法读取，请登录。");
  EXPECT_EQ(w->windowTitle(), "Quillon-演示用户");
  const T3GInfo login = context_.LoginState().Snapshot();
  const std::string user_dir = testing::Folder(program_) + "Data/u1@example/";
  EXPECT_EQ(login.UserDir, user_dir);
  EXPECT_EQ(login.HasModule2, "Y");
  EXPECT_EQ(login.Module2Password, "m2pw");
  EXPECT_EQ(login.MobilePrefixes, kDefaultMobilePrefixes);
  EXPECT_EQ(info_started_, 1);  // by the login dialog, before the window went on
  ASSERT_NE(w->DataModule(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(user_dir + "quillon.db"));
  EXPECT_EQ(w->DataModule()->GetSQLValue("select count(*) from sqlite_master where name = 't_PhoneList'"), "1");
  EXPECT_FALSE(TryLockAccount(locks_.path(), "u1@example").has_value()) << "the account is not held";

  w->show();
  EXPECT_TRUE(w->lbVersion->text().startsWith("版本："));
}

TEST_F(MainWindowTest, CancelledOrInterruptedLoginEndsTheStart) {
  PrepareProgram();
  SetLogin(1);
  for (bool by_request : {false, true}) {
    std::unique_ptr<TfrmQuillon> w;
    w = MakeWindow([&](TfrmSMSLogin& d) {
      if (by_request) w->RequestClose();  // SIGTERM while the dialog is up
      else QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    EXPECT_FALSE(w->StartUp());
    EXPECT_EQ(w->DataModule(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(testing::Folder(program_) + "Data/u1@example"));
  }
}

// SIGTERM while a message of the start-up is up: the start ends once the
// message is answered, without a question about a window not yet shown.
TEST_F(MainWindowTest, CloseRequestDuringTheStartUpEndsIt) {
  PrepareProgram();
  std::ofstream(testing::Folder(program_) + "IMServerCfg.db", std::ios::trunc) << "damaged";  // warned, then on
  SetLogin(1);
  std::unique_ptr<TfrmQuillon> w = MakeWindow([](TfrmSMSLogin& d) {
    ADD_FAILURE() << "the login dialog came after the close request";
    d.reject();
  });
  testing::ModalWatchdog watchdog(2000);  // a question nobody answers
  QStringList seen;
  // The request also answers the warning.
  const bool started = WithModals({[&](QWidget*) { w->RequestClose(); }}, [&] { return w->StartUp(); }, &seen);
  EXPECT_FALSE(started);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_TRUE(seen[0].startsWith("服务器配置已损坏")) << seen[0].toStdString();
  EXPECT_EQ(watchdog.LeftOpen(), QStringList{});
  EXPECT_EQ(w->DataModule(), nullptr);
}

// The program's runtime folder cannot hold the account's lock: the user
// is told so in his language, and the start ends.
TEST_F(MainWindowTest, BrokenLockFolderIsNamedAndEndsTheStart) {
  PrepareProgram();
  context_.LoginState().Update([](T3GInfo& l) {
    l.NoCommandLine = 0;
    l.JID = "u4@example";
  });
  TfrmQuillon::Options options;
  options.ProgramDir = testing::Folder(program_);
  options.LockDir = locks_.path() / "no-such-folder";
  options.Services = provider_.Services(false);
  TfrmQuillon w(context_, dispatcher_, std::move(options));
  QStringList seen;
  EXPECT_FALSE(WithModals({PressFirst}, [&] { return w.StartUp(); }, &seen));
  ASSERT_EQ(seen.size(), 1);
  EXPECT_TRUE(seen[0].startsWith("无法检查此账户的程序是否已经打开")) << seen[0].toStdString();
}

// What a send that died left in its journal goes into its send list at the
// start, off the window thread: the start does not wait for it.
TEST_F(MainWindowTest, TheStartFoldsWhatDeadSendsLeftInTheirJournals) {
  PrepareProgram();
  const std::string list = testing::Folder(program_) + "Data/u3@example/sms/dead.lst";
  ASSERT_TRUE(WriteSendListFile(list, {{"13800000001", "a", "x", ""}, {"13800000002", "b", "y", ""}}));
  std::ofstream(SentJournalPath(list)) << JournalLine('#', "0\tdead.lst\tb7e1") + JournalLine('+', "13800000002") +
                                              JournalLine('=', "13800000002") + JournalLine('+', "13800000001");
  auto w = StartAsDeadSendsUser();
  ASSERT_TRUE(w);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(SentJournalPath(list)); }, 10000));
  EXPECT_THAT(GetSentNumbers(list), ElementsAre("13800000002"));
  EXPECT_THAT(GetUncertainNumbers(list), ElementsAre("13800000001"));
}

// Closing the window stops the start's fold where it is: the journals not
// yet folded stay for the next start (one fold under way may end), and
// the window's end does not wait for the rest.
TEST_F(MainWindowTest, ClosingStopsTheStartsFold) {
  PrepareProgram();
  const std::string sms = testing::Folder(program_) + "Data/u3@example/sms/";
  constexpr int kJournals = 300;
  for (int i = 0; i < kJournals; ++i) {
    const std::string name = "dead" + std::to_string(i) + ".lst";
    const std::string number = std::to_string(13800000000LL + i);
    if (i == 0) std::filesystem::create_directories(sms);
    std::ofstream(sms + name) << "[SMSNo]\r\nDestNo=" << number << "\r\n";
    std::ofstream(SentJournalPath(sms + name))
        << JournalLine('#', "0\t" + name + "\tb7e1") + JournalLine('+', number) + JournalLine('=', number);
  }
  const auto left = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sms)) n += entry.path().extension() == ".journal";
    return n;
  };
  auto w = StartAsDeadSendsUser();
  ASSERT_TRUE(w);
  w->show();
  EXPECT_TRUE(w->close());
  const int at_close = left();
  // The window lives on: only a stop at the close ends the fold now.
  QTest::qWait(1500);
  const int after = left();
  EXPECT_GT(after, 0) << "the fold ended before the close: too few journals";
  EXPECT_LE(at_close - after, 1) << "the fold went on after the close";
}

TEST_F(MainWindowTest, CommandLineStartSkipsTheDialogButNotTheAccountLock) {
  PrepareProgram();
  context_.LoginState().Update([](T3GInfo& l) {
    l.NoCommandLine = 0;
    l.JID = "u3@example";
    l.UserDir = "/somewhere/else/";
    l.LoginName = "demo";
  });
  auto w = MakeWindow([](TfrmSMSLogin&) { ADD_FAILURE() << "a login dialog in a command-line start"; });
  ASSERT_TRUE(w->StartUp());
  EXPECT_EQ(w->windowTitle(), "Quillon-");
  EXPECT_EQ(context_.LoginState().Snapshot().UserDir, testing::Folder(program_) + "Data/u3@example/");
  EXPECT_EQ(info_started_, 1);

  QStringList seen;
  auto second = MakeWindow();
  EXPECT_FALSE(WithModals({PressFirst}, [&] { return second->StartUp(); }, &seen));
  EXPECT_EQ(seen, QStringList{"对不起,同一账户的程序只能打开一个!"});
}

// The about picture at the bar's right end opens the maker's site; where
// no browser starts, the box with the address to copy comes instead.
TEST_F(MainWindowTest, TheAboutPictureShowsItsAddressWhenNoBrowserOpensIt) {
  PrepareProgram();
  std::filesystem::create_directories(testing::Folder(program_) + "Images");
  QImage about(120, 40, QImage::Format_RGB32);
  about.fill(Qt::darkBlue);
  ASSERT_TRUE(about.save(QString::fromStdString(testing::Folder(program_) + "Images/About.jpg")));
  context_.LoginState().Update([](T3GInfo& l) {
    l.NoCommandLine = 0;
    l.JID = "u4@example";
  });
  std::vector<std::string> asked;
  open_link_ = [&](std::string_view url) {
    asked.emplace_back(url);
    return false;
  };
  auto w = MakeWindow();
  ASSERT_TRUE(w->StartUp());
  w->resize(1200, 700);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  ASSERT_TRUE(w->imgAbout->isVisible()) << "the picture clears the exit button on a wide window";
  std::vector<std::string> shown;
  WithModals({[&](QWidget* box) {
               if (auto* field = box->findChild<QLineEdit*>(QStringLiteral("edtLink"))) {
                 shown.push_back(field->text().toStdString());
               }
               QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
             }},
             [&] {
               QTest::mouseClick(w->imgAbout, Qt::LeftButton);
               return 0;
             });
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].starts_with("http")) << asked[0];
  EXPECT_EQ(shown, asked);
}

}  // namespace
}  // namespace quillon
