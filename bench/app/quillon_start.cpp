// bench_app's program under test: the main program (RunProgram, linking
// what quillon links and nothing of the bench or the simulator), with a
// login dialog that fills itself in and logs in as soon as it shows, and a
// main window that says when it is on the screen and ends the program.
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/program.h"
#include "window_shown.h"

int main(int argc, char** argv) {
  quillon::TProgramHooks hooks;
  hooks.OnLoginShown = [](quillon::TfrmSMSLogin& dialog) {
    dialog.cboUserName->setCurrentText(QStringLiteral("demo"));
    dialog.edtUserPwd->setText(QStringLiteral("demo123"));
    dialog.OKBtn->click();
  };
  hooks.OnMainShown = [](quillon::TfrmQuillon& window) {
    quillon::bench::SayWhenShown(window);
    QCoreApplication::exit(0);
  };
  return quillon::RunProgram(argc, argv, hooks);
}
