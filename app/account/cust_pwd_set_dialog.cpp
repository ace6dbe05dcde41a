/*
 * Builds the frameless modal dialog that takes a new customer-data password twice and hands it to
 * the controller. OnOK checks both fields with CheckNewPassword, marks the dialog as saving and
 * calls SetCustomerPassword. That call's callback clears the saving state and then accepts, warns
 * or closes, depending on the outcome. While saving_ is set, OK is disabled, a wait cursor shows
 * and reject() is refused, so the dialog stays up until the outcome arrives. Left presses on the
 * title label or on the dialog go to DragOnLeftPress first, and paintEvent draws the title band
 * before the widgets.
 */
#include "app/account/cust_pwd_set_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/account/my_option_controller.h"
#include "title_band.h"
#include "gui/msg_box.h"

namespace quillon {
namespace {

// Both edits cut input at 20 characters; the controller's checks set no length limit of their own.
constexpr int kMaxPasswordLength = 20;

QLineEdit* PasswordEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(kMaxPasswordLength);
  return edit;
}

}  // namespace

TfrmCustPwdSet::TfrmCustPwdSet(TMyOptionController& controller, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), controller_(controller) {
  setObjectName(QStringLiteral("frmCustPwdSet"));
  setWindowTitle(QStringLiteral("客户访问密码设置"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 6, 12, 12);

  auto* title_line = new QHBoxLayout;
  lbTitle = TitleLabel(QStringLiteral("Quillon-客户访问密码设置"), this);
  btnBarClose = BarCloseButton(this);
  title_line->addWidget(lbTitle, 1);
  title_line->addWidget(btnBarClose);
  layout->addLayout(title_line);
  layout->addSpacing(8);

  auto* grid = new QGridLayout;
  edtCustNew = PasswordEdit(this);
  edtCustNewAgain = PasswordEdit(this);
  grid->addWidget(new QLabel(QStringLiteral("新 密 码："), this), 0, 0);
  grid->addWidget(edtCustNew, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("确认密码："), this), 1, 0);
  grid->addWidget(edtCustNewAgain, 1, 1);
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnCustOK = new QPushButton(QStringLiteral("确定"), this);
  btnClose = new QPushButton(QStringLiteral("取消"), this);
  btnCustOK->setDefault(true);
  buttons->addWidget(btnCustOK);
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);
  setMinimumWidth(300);

  connect(btnCustOK, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
  connect(btnBarClose, &QToolButton::clicked, this, [this] { reject(); });
  lbTitle->installEventFilter(this);
}

void TfrmCustPwdSet::OnOK() {
  // Busy() also covers a call or save that the page itself started, so OK does nothing until that
  // call or save ends.
  if (saving_ || controller_.Busy()) return;
  if (auto error = CheckNewPassword(edtCustNew->text().toStdString(), edtCustNewAgain->text().toStdString(),
                                    TMyOptionField::kCustNew, TMyOptionField::kCustNewAgain)) {
    MsgBox(QString::fromStdString(error->Text), 0, kMsgIconWarning, 0, this);
    // Only the two fields passed in can come back, so any field other than kCustNew maps to the
    // repeat edit.
    QLineEdit* field = error->Field == TMyOptionField::kCustNew ? edtCustNew : edtCustNewAgain;
    field->setFocus();
    // Select is set only on a mismatch, so the repeated text is selected, ready to be typed again.
    if (error->Select) field->selectAll();
    return;
  }
  // Set before the call so that Escape and the close buttons are already refused while the save
  // runs.
  SetSaving(true);
  controller_.SetCustomerPassword(edtCustNew->text().toStdString(), [this](TSaveOutcome outcome) {
    // Cleared first, so the cursor is restored and reject() works again before accept, the warning
    // or the close runs.
    SetSaving(false);
    switch (outcome) {
      case TSaveOutcome::kSaved:
        accept();
        break;
      case TSaveOutcome::kFailed:
        MsgBox(QStringLiteral("密码保存失败!"), 0, kMsgIconWarning, 0, this);
        break;
      case TSaveOutcome::kError:
        QDialog::reject();
        break;
    }
  });
}

void TfrmCustPwdSet::SetSaving(bool saving) {
  // The early return keeps setOverrideCursor and restoreOverrideCursor paired; two calls with true
  // push only one cursor.
  if (saving == saving_) return;
  saving_ = saving;
  btnCustOK->setEnabled(!saving);
  if (saving) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

void TfrmCustPwdSet::reject() {
  // The save's outcome comes back to this dialog.
  if (!saving_) QDialog::reject();
}

void TfrmCustPwdSet::mousePressEvent(QMouseEvent* event) {
  if (!DragOnLeftPress(*this, event)) QDialog::mousePressEvent(event);
}

bool TfrmCustPwdSet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbTitle && DragOnLeftPress(*this, event)) return true;
  return QDialog::eventFilter(watched, event);
}

void TfrmCustPwdSet::paintEvent(QPaintEvent* event) {
  // The band reaches 6 pixels below the title label's bottom edge.
  PaintTitleBand(*this, lbTitle->geometry().bottom() + 6);
  QDialog::paintEvent(event);
}

}  // namespace quillon
