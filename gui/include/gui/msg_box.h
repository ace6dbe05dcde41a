// The program's message dialog: every message, warning and question of the
// pages goes through MsgBox, under the fixed title "提示". Window thread
// only: a worker hands its text to the window thread (Dispatcher) first.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/ui/msg_box_kinds.h"

class QLabel;
class QPushButton;

namespace quillon {

// The dialog behind MsgBox and MessageDlgButtons. Each button's result is its
// 1-based position; Escape and the window's close button give the result of
// the cancel button (0 when there is none).
class TMessageDialog : public QDialog {
 public:
  // `cancel_index` (0-based) names the button that Escape and the close
  // button stand for. `default_number` marks the button at that 0-based
  // position as the default one and, when above 0, puts the focus on the
  // button at that 1-based position (so questions pass the number of their
  // last button to have it focused).
  TMessageDialog(const QString& text, const QString& title, int icon, int cancel_index, int default_number,
                 const QStringList& captions, QWidget* parent = nullptr);

  const QList<QPushButton*>& Buttons() const { return buttons_; }
  QLabel* MessageLabel() const { return label_; }
  int CancelResult() const { return cancel_result_; }
  // What Ctrl+C puts on the clipboard: the layout of the desktop's standard
  // message box (title, text, buttons between lines of dashes).
  QString ClipboardText() const;

  // Escape and the close button.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString text_;
  QLabel* label_ = nullptr;
  QList<QPushButton*> buttons_;
  int cancel_result_ = 0;
};

// The captions of MsgBox's preset button sets 0 to 8; empty for any other
// preset (a dialog without buttons).
QStringList MsgBoxCaptions(int preset);

// Shows `text` under the title "提示" with the buttons of `preset` and
// returns the 1-based position of the pressed button. Escape and the close
// button always give the negative answer: the last button of the preset
// ("确定" alone for preset 0, "取消" or "否" otherwise), 0 without buttons.
int MsgBox(const QString& text, int preset = 0, int icon = kMsgIconWarning, int default_number = 0,
           QWidget* parent = nullptr);

// As MsgBox with any title and captions, centred on the screen.
int MessageDlgButtons(const QString& text, const QString& title, int icon, int cancel_index, int default_number,
                      const QStringList& captions, QWidget* parent = nullptr);

// As MessageDlgButtons at the given position; -1 for either coordinate
// centres the dialog on the screen.
int MessageDlgButtonsPos(const QString& text, const QString& title, int icon, int cancel_index,
                         int default_number, const QStringList& captions, int left, int top,
                         QWidget* parent = nullptr);

}  // namespace quillon
