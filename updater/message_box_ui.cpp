/*
 * Asks the update run's two yes-or-no questions as modal message boxes, each shown on top and
 * without an owner, through the window dispatcher so that the dialog runs on its thread.
 */
#include "updater/message_box_ui.h"

#include <QStringList>

#include "gui/msg_box.h"

namespace quillon::updater {
namespace {

// The dialog's answer: the 1-based button; Escape and the close button give
// the last one.
int Ask(const char* object_name, const char* caption, const char* text, int icon, const QStringList& buttons) {
  TMessageDialog box(QString::fromUtf8(text), QString::fromUtf8(caption), icon, buttons.size() - 1, 0, buttons);
  box.setObjectName(object_name);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return box.exec();
}

}  // namespace

bool ShowAskForShutMainBox() {
  // True only for the first button; Escape or closing gives the second button, so both count as
  // no.
  return Ask("askForShutMain", kAskForShutMainCaption, kAskForShutMainText, kMsgIconQuestion,
             {QStringLiteral("是"), QStringLiteral("否")}) == 1;
}

bool ShowExcelWarningBox() {
  return Ask("excelWarning", kExcelWarningCaption, kExcelWarningText, kMsgIconWarning,
             {QStringLiteral("重试"), QStringLiteral("取消")}) == 1;
}

bool TMessageBoxUpdateUI::AskForShutMain() {
  bool yes = false;
  // yes is read right after Invoke returns, so this relies on the lambda having run by then.
  window_.Invoke([&] { yes = ShowAskForShutMainBox(); });
  return yes;
}

bool TMessageBoxUpdateUI::AskExcelRetry() {
  bool retry = false;
  window_.Invoke([&] { retry = ShowExcelWarningBox(); });
  return retry;
}

}  // namespace quillon::updater
