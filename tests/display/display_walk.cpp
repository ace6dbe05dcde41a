// display_walk: the main program (RunProgram, as quillon runs it, linking
// nothing of Qt WebEngine) driven on a real X server through what a user
// does after a login: the assistant comes, every module button is clicked,
// the account and offers pages load, a trade comes from the profession
// chooser, a picture of the MMS material page goes through the crop editor,
// and the window is closed. Each step says on standard output what it saw
// ("ok: ..." or "failed: ..."); the program ends as quillon does.
//
// The pages' browsers are reached as plain widgets, by name: their title
// tells that a page has loaded, and a click on their focus proxy is a
// user's click in the page.
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>

#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/module_table.h"
#include "app/program.h"
#include "core/mms/frame_list.h"
#include "gui/msg_box.h"
#include "pages/kz_mms_send_controller.h"
#include "pages/kz_mms_send_page.h"
#include "pages/sms_market_page.h"
#include "pages/ui_edit_head_image.h"

namespace {

using namespace quillon;

void Say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// What the screen shows, as "display-<name>.png" in the folder that
// QUILLON_SCREENSHOT_DIR names (none: nothing is saved), for a person to
// look at.
void SaveScreen(const char* name) {
  const QString folder = qEnvironmentVariable("QUILLON_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QTest::qWait(500);  // the last page's drawing reaches the screen
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    screen->grabWindow(0).save(folder + QStringLiteral("/display-") + QLatin1String(name) + QStringLiteral(".png"));
  }
}

bool Check(bool ok, const std::string& what) {
  Say((ok ? "ok: " : "failed: ") + what);
  return ok;
}

QWidget* TopLevel(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String(name) && widget->isVisible()) return widget;
  }
  return nullptr;
}

// The browser named `name` inside `owner` once its page's title is `title`.
QWidget* LoadedView(QWidget* owner, const char* name, const QString& title, int timeout_ms = 30000) {
  QWidget* view = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        view = owner ? owner->findChild<QWidget*>(QLatin1String(name)) : nullptr;
        return view && view->property("title").toString() == title;
      },
      timeout_ms);
  if (!view || view->property("title").toString() != title) return nullptr;
  // The page's script runs once it has been read.
  QTest::qWait(700);
  return view;
}

// A user's click at `at` in the page of `view`.
void ClickInPage(QWidget* view, QPoint at) {
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  QTest::mouseMove(target, at);
  QTest::mouseClick(target, Qt::LeftButton, {}, at);
}

// Answers what comes up modally while the walk goes on: the crop editor
// takes its picture, every message is told on the output and answered with
// its first button (at the end: "退出" of the close query).
void AnswerModals() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  if (auto* editor = dynamic_cast<Tfrm_UI_EditHeadImage*>(modal)) {
    if (!editor->Busy()) {
      Say("ok: the crop editor shows the picture");
      SaveScreen("crop-editor");
      editor->btnOK->click();
    }
    return;
  }
  if (auto* message = dynamic_cast<TMessageDialog*>(modal)) {
    Say("message: " + message->MessageLabel()->text().toStdString());
    if (!message->Buttons().isEmpty()) message->Buttons().first()->click();
  }
}

void Walk(TfrmQuillon& window) {
  // The assistant opens by itself two seconds after the window.
  QWidget* assistant = nullptr;
  (void)QTest::qWaitFor([&] { return (assistant = TopLevel("FrmSMSAssistant")) != nullptr; }, 30000);
  if (Check(assistant != nullptr, "the assistant window opens")) {
    Check(LoadedView(assistant, "wb1", QStringLiteral("Quillon 演示门户")) != nullptr, "the assistant's page loads");
    SaveScreen("assistant");
  }

  // Every module button, as a user goes through them.
  for (QPushButton* button : window.pnlLogo->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (button == window.btnClose || !button->isVisible() || !button->isEnabled()) continue;
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(800);
    Say("ok: module button " + button->text().toStdString());
  }

  // The account and offers pages: their portal page under the account panel.
  const struct {
    QPushButton* button;
    QString title;
    const char* what;
    const char* screen;
  } portals[] = {{window.btnMyAccount, QStringLiteral("Quillon 演示门户"), "the account page loads", "account"},
                 {window.btnPresent, QStringLiteral("充值优惠"), "the offers page loads", "offers"}};
  for (const auto& portal : portals) {
    QTest::mouseClick(portal.button, Qt::LeftButton);
    Check(LoadedView(window.Panel(kModuleAccount), "EmbWBHome", portal.title) != nullptr, portal.what);
    SaveScreen(portal.screen);
  }

  // The marketing page's trade, from the profession chooser.
  // The page classes carry no meta-object of their own: found by name.
  TfrmSMSMarket* market = nullptr;
  if (window.SwitchModule(kModuleMarket)) {
    market = dynamic_cast<TfrmSMSMarket*>(window.Panel(kModuleMarket)->findChild<QWidget*>("FrmSMSMarket"));
  }
  if (market) {
    QTimer choose;
    QObject::connect(&choose, &QTimer::timeout, [&] {
      QWidget* chooser = TopLevel("frmProfessionSelect");
      if (!chooser) return;
      choose.stop();
      QWidget* page = LoadedView(chooser, "wbProfession", QStringLiteral("行业选择"));
      Check(page != nullptr, "the profession chooser's page loads");
      SaveScreen("trades");
      // The first trade's button: 150 x 48 at 16, 16 below the 40 pixels of the heading.
      if (page) ClickInPage(page, QPoint(16 + 75, 40 + 16 + 24));
      // A page that answered nothing leaves the chooser to the user: closed.
      QTimer::singleShot(10000, chooser, [chooser] {
        if (chooser->isVisible()) static_cast<QDialog*>(chooser)->reject();
      });
    });
    choose.start(100);
    emit market->lbSelectTrade->linkActivated(QStringLiteral("#"));
    Check(market->edtTrade->text() == QStringLiteral("餐饮"), "the chosen trade reaches the marketing page");
  } else {
    Check(false, "the marketing page opens");
  }

  // The MMS page's material panel: a picture of it through the crop editor.
  TfrmKZMMSSend* page = nullptr;
  if (window.SwitchModule(kModuleMms)) {
    page = dynamic_cast<TfrmKZMMSSend*>(window.Panel(kModuleMms)->findChild<QWidget*>("frmKZMMSSend"));
  }
  if (page) {
    QWidget* material = LoadedView(page->wbMaterial, "wbMaterial", QStringLiteral("彩信素材"));
    if (Check(material != nullptr, "the MMS material page loads")) {
      // The first picture: 64 x 52 below the heading, 8 pixels in.
      ClickInPage(material, QPoint(8 + 5 + 32, 34 + 26));
      TKZMMSSendController& c = page->Controller();
      Check(QTest::qWaitFor([&] { return c.CurrentMix() && c.CurrentMix()->Picture() && !c.Busy(); }, 30000),
            "the picture goes into the frame");
      SaveScreen("mms");
    }
  } else {
    Check(false, "the MMS page opens");
  }

  Say("closing");
  window.RequestClose();
}

}  // namespace

int main(int argc, char** argv) {
  TProgramHooks hooks;
  hooks.OnLoginShown = [](TfrmSMSLogin& dialog) {
    dialog.cboUserName->setCurrentText(QStringLiteral("demo"));
    dialog.edtUserPwd->setText(QStringLiteral("demo123"));
    dialog.OKBtn->click();
  };
  QTimer* answer = nullptr;
  hooks.OnMainShown = [&answer](TfrmQuillon& window) {
    Say("ok: the main window shows");
    answer = new QTimer(&window);
    QObject::connect(answer, &QTimer::timeout, [] { AnswerModals(); });
    answer->start(100);
    Walk(window);
  };
  const int code = RunProgram(argc, argv, hooks);
  Say("ended with " + std::to_string(code));
  return code;
}
