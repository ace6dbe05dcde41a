/*
 * Drives a real Tfrm3GDataUpdate against a scratch user home and a fabricated older installation
 * holding one group and one customer, so counting rows in t_PhoneList shows whether an import
 * wrote anything. The folder picker is replaced by a function that returns chosen_. Each modal
 * message box is answered by pressing a button by its caption, through WithModals or the local
 * Driving helper. gate_ lets a test hold the import at the point where it opens the user database,
 * so the window can be observed while the import runs.
 */
#include "app/imports/data_update_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <future>

#include "gui/qt_dispatcher.h"
#include "legacy_fixture.h"
#include "qt_test_support.h"
#include "scratch_home.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::kAccount;
using testing::LegacyInstall;
using testing::Scalar;
using testing::UserHome;

// Clicks the first button whose text equals caption. A modal that is not a TMessageDialog, or a
// missing caption, fails the test instead of hanging it; ASSERT_NE in a void function only returns
// from Press.
void Press(QWidget* modal, const QString& caption) {
  auto* box = dynamic_cast<TMessageDialog*>(modal);
  ASSERT_NE(box, nullptr) << "another window is modal";
  for (QPushButton* b : box->Buttons()) {
    if (b->text() == caption) {
      QTest::mouseClick(b, Qt::LeftButton);
      return;
    }
  }
  ADD_FAILURE() << "no button " << caption.toStdString();
}

class DataUpdateDialogTest : public ::testing::Test {
 protected:
  // good_ is built from installs_. The single customer added here is the row that later makes
  // Customers() return "1".
  DataUpdateDialogTest() : good_(installs_ / "good") {
    good_.Group(1, 0, "客户");
    good_.Customer(1, 1, "13800000000", "张三");
  }

  T3GDataUpdateSetup Setup(const std::string& location = {}) {
    T3GDataUpdateSetup setup;
    setup.ProgramDir = home_.ProgramDir();
    setup.Account = kAccount;
    setup.InstallLocation = location;
    // A default shared_future is not valid, so tests that never set gate_ open the database at
    // once. The running test relies on this being called off the window thread, since the release
    // comes from that thread after the click has returned.
    setup.OpenUserDb = [this] {
      if (gate_.valid()) gate_.wait();
      return home_.Data().OpenWorkerConnection();
    };
    return setup;
  }
  std::unique_ptr<Tfrm3GDataUpdate> Show(const std::string& location = {}) {
    auto window = std::make_unique<Tfrm3GDataUpdate>(dispatcher_, Setup(location));
    // Set after construction, which is enough because only a click on btnSelect consults it.
    window->FolderChooser = [this](QWidget*, const QString&) { return chosen_; };
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }
  void Choose(Tfrm3GDataUpdate& w, const std::string& folder) {
    chosen_ = QString::fromStdString(folder);
    QTest::mouseClick(w.btnSelect, Qt::LeftButton);
  }
  // Returned as text, so expectations compare against strings such as "0" and "1".
  std::string Customers() { return Scalar(home_.Db(), "select count(*) from t_PhoneList"); }
  // Colour is read back by substring from the style sheet that ShowFolderState sets.
  static bool IsRed(const QLabel* l) { return l->styleSheet().contains("red"); }
  static bool IsBlue(const QLabel* l) { return l->styleSheet().contains("blue"); }

  UserHome home_;
  // Declared before good_ so that it is constructed first; members initialise in declaration
  // order, whatever order the initialiser list uses.
  platform::TempDir installs_{"quillon-legacy-installs"};
  LegacyInstall good_;
  QtDispatcher dispatcher_;
  QString chosen_;
  std::shared_future<void> gate_;
};

TEST_F(DataUpdateDialogTest, FolderStateColoursAndImportButton) {
  // A folder with a Data subdirectory but no data for the account, so picking it is refused.
  std::filesystem::create_directories(installs_ / "empty/Data");
  struct Case {
    const char* name;
    std::string location;  // configured
    std::string chosen;    // picked in the folder dialog, if any
    QString path;
    bool red, blue, enabled;
    const char* screenshot;
  };
  const QString good = QString::fromStdString(good_.Folder());
  // Each case gets a fresh window: red, blue and enabled are the expected label colours and import
  // button state, and path is the expected edtPath text. A refused pick clears a configured path,
  // and the program's own folder is refused as a source.
  const std::vector<Case> cases = {
      {"nothing configured", "", "", "", false, false, false, nullptr},
      {"a configured folder", good_.Folder(), "", good, false, false, true, nullptr},
      {"a good folder picked", "", good_.Folder(), good, false, true, true, "data-update-found.png"},
      {"a folder without the account", good_.Folder(), (installs_ / "empty").string(), "", true, false, false,
       "data-update-refused.png"},
      {"the program's own folder", "", home_.ProgramDir(), "", true, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Show(c.location);
    if (!c.chosen.empty()) Choose(*w, c.chosen);
    EXPECT_EQ(w->edtPath->text(), c.path);
    EXPECT_TRUE(w->edtPath->isReadOnly());
    EXPECT_EQ(IsRed(w->lbUserData), c.red);
    EXPECT_EQ(IsBlue(w->lbUserData), c.blue);
    EXPECT_EQ(w->btnUpdate->isEnabled(), c.enabled);
    EXPECT_TRUE(w->lbMsg->text().isEmpty());
    if (c.blue) {
      EXPECT_EQ(w->lbUserData->text(), QString("导入账户: ") + kAccount);
    }
    // Screenshots are compared only for the cases that name a file.
    if (c.screenshot) testing::SaveAndCheckScreenshot(*w, testing::ScreenshotDir() / c.screenshot);
  }
}

// First round: answering no writes nothing and leaves the window open with import still possible.
// Second round: yes, then the completion box; the window must hide within ten seconds as Accepted,
// with the progress bar back at 0 and one customer written.
TEST_F(DataUpdateDialogTest, NoStopsYesImportsAndClosesWithOk) {
  auto w = Show();
  Choose(*w, good_.Folder());
  QStringList seen;
  testing::WithModals({[](QWidget* m) { Press(m, "否"); }},
                      [&] {
                        QTest::mouseClick(w->btnUpdate, Qt::LeftButton);
                        return 0;
                      },
                      &seen);
  EXPECT_EQ(seen, QStringList{QString("您确认将Corvel中【") + kAccount + "】的Brenlo资料导入到Quillon中?"});
  EXPECT_EQ(Customers(), "0");
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->btnUpdate->isEnabled());

  seen.clear();
  testing::WithModals({[](QWidget* m) { Press(m, "是"); }, [](QWidget* m) { Press(m, "确定"); }},
                      [&] {
                        QTest::mouseClick(w->btnUpdate, Qt::LeftButton);
                        return QTest::qWaitFor([&] { return !w->isVisible(); }, 10000);
                      },
                      &seen);
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[1], "数据导入完成!");
  EXPECT_EQ(w->result(), QDialog::Accepted);
  EXPECT_EQ(w->lbMsg->text(), "数据导入完成!");
  EXPECT_EQ(w->proBar->value(), 0);
  EXPECT_EQ(Customers(), "1");
}

TEST_F(DataUpdateDialogTest, CannotBeClosedWhileTheImportRuns) {
  std::promise<void> release;
  // Set before Show so that OpenUserDb blocks inside the import until release is fulfilled.
  gate_ = release.get_future().share();
  auto w = Show(good_.Folder());
  testing::WithModals({[](QWidget* m) { Press(m, "是"); }}, [&] {
    QTest::mouseClick(w->btnUpdate, Qt::LeftButton);
    return 0;
  });
  ASSERT_TRUE(w->Controller().Running());
  EXPECT_EQ(w->lbMsg->text(), "信息: 正在导入数据,请稍后...");
  EXPECT_FALSE(w->btnUpdate->isEnabled());
  EXPECT_FALSE(w->btnClose->isEnabled());
  EXPECT_FALSE(w->btnSelect->isEnabled());
  testing::SaveAndCheckScreenshot(*w, testing::ScreenshotDir() / "data-update-running.png");
  // Escape goes through reject() and close() through closeEvent; both must leave the window
  // visible while Running() is true.
  QTest::keyClick(w.get(), Qt::Key_Escape);
  w->close();
  EXPECT_TRUE(w->isVisible());

  // Releasing the gate lets the import finish; its completion box is then answered and the dialog
  // accepts.
  release.set_value();
  testing::WithModals({[](QWidget* m) { Press(m, "确定"); }},
                      [&] { return QTest::qWaitFor([&] { return !w->isVisible(); }, 10000); });
  EXPECT_EQ(w->result(), QDialog::Accepted);
}

// The window is modal while its own questions come and go: each message
// dialog is answered once with the caption `answer` gives for its text, and
// any other modal window is handed to `on_window` the first time.
template <class Call>
auto Driving(std::function<void(QWidget*)> on_window, std::function<QString(const QString&)> answer,
             QStringList& seen, Call call) {
  // The exec() inside call() blocks this stack, so a 1 ms timer polls the active modal widget from
  // within the nested event loop.
  QTimer timer;
  // QPointer turns null when its widget is deleted, so a new window created at a reused address is
  // not mistaken for one already handled.
  QList<QPointer<QWidget>> handled;
  timer.setInterval(1);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // A modal that is not yet shown, or is already hiding, is left for a later tick.
    if (!modal || !modal->isVisible()) return;
    for (const QPointer<QWidget>& h : handled) {
      if (h.data() == modal) return;
    }
    handled << modal;
    if (auto* box = dynamic_cast<TMessageDialog*>(modal)) {
      seen << box->MessageLabel()->text();
      Press(box, answer(box->MessageLabel()->text()));
    } else {
      on_window(modal);
    }
  });
  timer.start();
  // Once call() returns, no modal window may still be open; the watchdog lists any that are.
  testing::ModalWatchdog watchdog(10000);
  auto result = call();
  EXPECT_TRUE(watchdog.LeftOpen().isEmpty()) << watchdog.LeftOpen().join(" | ").toStdString();
  return result;
}

TEST_F(DataUpdateDialogTest, OpensThroughTheImportOpeners) {
  AppContext context(testing::QuietContext());
  T3GInfo login;
  login.JID = kAccount;
  context.SetLoginState(login);
  // Writes the install record that the opener reads through ReadInstallLocation, pointing at the
  // good folder, which the window must then show in edtPath.
  testing::WriteFile(std::filesystem::path(context.ProgramDir()) / "Install.ini",
                     "[Corvel_is1]\r\nInstallLocation=" + good_.Folder() + "\r\n");
  TImportOpeners openers;
  // The getter returns the fixture's own data module, so the import writes where Customers()
  // counts.
  openers.older_installation = OlderInstallationOpener(context, dispatcher_, [this] { return &home_.Data(); });

  QStringList seen;
  const TImportResult result = Driving(
      [&](QWidget* m) {
        auto* window = dynamic_cast<Tfrm3GDataUpdate*>(m);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), "数据导入");
        EXPECT_EQ(window->edtPath->text().toStdString(), good_.Folder());
        // The click opens the question: let this call return first.
        QTimer::singleShot(0, window->btnUpdate, [b = window->btnUpdate] { b->click(); });
      },
      [](const QString& text) { return text.contains("?") ? QStringLiteral("是") : QStringLiteral("确定"); }, seen,
      [&] { return openers.older_installation(nullptr); });
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(seen.size(), 2);
  EXPECT_EQ(seen.back(), "数据导入完成!");
  EXPECT_EQ(Customers(), "1");
  // The opener's SetCustomerDataChanged(true) must show up for the address book page.
  EXPECT_TRUE(context.CustomerDataChanged(AppContext::TreePage::kAddressBook));
}

}  // namespace
}  // namespace quillon
