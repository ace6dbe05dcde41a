// Asks the user for one line of text (also a password).
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillon {

// The input form: caption "输入", a prompt, one edit and two buttons. "确 定"
// closes it only when the text is not blank; Enter in the edit presses it.
class TfrmSmsInputForm : public QDialog {
 public:
  explicit TfrmSmsInputForm(QWidget* parent = nullptr);

  QLabel* lbTitle;
  QLineEdit* edtInput;
  QPushButton* btnOK;
  QPushButton* btncancel;
};

// The form as InputBox shows it: caption, prompt, the value in the edit
// (all of it selected), at most `max_length` characters (30 when 0 or
// less), password echo when asked.
std::unique_ptr<TfrmSmsInputForm> CreateInputForm(const QString& caption, const QString& prompt,
                                                  const QString& value, int max_length, bool password,
                                                  QWidget* parent = nullptr);

// True with the edited text in `value` when the user confirms; false (and
// `value` unchanged) on "取 消", Escape or closing the window.
bool InputBox(const QString& caption, const QString& prompt, QString& value, int max_length = 0,
              bool password = false, QWidget* parent = nullptr);

}  // namespace quillon
