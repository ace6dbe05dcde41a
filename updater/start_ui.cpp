/*
 * Shows a modal box with no icon, no parent and one OK button, named "updaterStartError", and
 * returns once it is closed.
 */
#include "updater/start_ui.h"

#include <QMessageBox>
#include <QString>

namespace quillon::updater {

void ShowStartError(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.setObjectName("updaterStartError");
  box.exec();
}

}  // namespace quillon::updater
