/*
 * A modal prompt with one line edit, OK and Cancel. CreateInputForm fills the form with caption,
 * prompt, starting value, length limit and echo mode, and InputBox runs it and copies the edit's
 * text back only when it was accepted.
 */
#include "gui/input_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "placement.h"

namespace quillon {
namespace {
constexpr int kDefaultMaxLength = 30;
}

TfrmSmsInputForm::TfrmSmsInputForm(QWidget* parent)
    : QDialog(parent),
      lbTitle(new QLabel(QStringLiteral("请输入密码:"), this)),
      edtInput(new QLineEdit(this)),
      btnOK(new QPushButton(QStringLiteral("确 定"), this)),
      btncancel(new QPushButton(QStringLiteral("取 消"), this)) {
  setWindowTitle(QStringLiteral("输入"));
  edtInput->setMaxLength(kDefaultMaxLength);
  edtInput->setMinimumWidth(240);
  // Enter in the edit presses OK, so Enter is held to the same blank-text rule as the button.
  btnOK->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btncancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbTitle);
  layout->addWidget(edtInput);
  layout->addLayout(buttons);
  // The dialog takes its layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnOK, &QPushButton::clicked, this, [this] {
    // Empty or whitespace-only text leaves the dialog open; accepted text is returned untrimmed.
    if (!edtInput->text().trimmed().isEmpty()) accept();
  });
  connect(btncancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::unique_ptr<TfrmSmsInputForm> CreateInputForm(const QString& caption, const QString& prompt,
                                                  const QString& value, int max_length, bool password,
                                                  QWidget* parent) {
  auto form = std::make_unique<TfrmSmsInputForm>(parent);
  form->setWindowTitle(caption);
  form->lbTitle->setText(prompt);
  // Zero or a negative limit falls back to 30 characters.
  form->edtInput->setMaxLength(max_length > 0 ? max_length : kDefaultMaxLength);
  form->edtInput->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
  form->edtInput->setText(value);
  // Selected so that the first key typed replaces the starting value.
  form->edtInput->selectAll();
  form->edtInput->setFocus();
  form->adjustSize();
  CentreOnScreen(form.get());
  return form;
}

bool InputBox(const QString& caption, const QString& prompt, QString& value, int max_length, bool password,
              QWidget* parent) {
  auto form = CreateInputForm(caption, prompt, value, max_length, password, parent);
  // Cancel, Escape or closing the window leave `value` untouched.
  if (form->exec() != QDialog::Accepted) return false;
  value = form->edtInput->text();
  return true;
}

}  // namespace quillon
