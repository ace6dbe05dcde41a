/*
 * Qt dialog for importing pasted numbers into a group. It builds the widgets and serves as the
 * view that its TImportNumToCust controller reports to. The 导入 button passes the memo text and the
 * dedupe box to Import, while 关闭, Escape and the window's close button all go to the controller's
 * Close. The controller answers through Alert, Inform, Confirm, SetImporting, SetProgress and
 * Finish, and Finish is where the dialog ends.
 */
#include "app/customers/import_num_to_cust_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/msg_box.h"

namespace quillon {

TfrmImportNumToCust::TfrmImportNumToCust(TDataM& data, Dispatcher& dispatcher, QWidget* parent)
    : QDialog(parent), controller_(std::make_unique<TImportNumToCust>(data, dispatcher, static_cast<TImportNumView&>(*this))) {
  setWindowTitle(QStringLiteral("从文件中提取号码并导入"));
  lbImportToGroup = new QLabel(this);
  MemoNums = new QPlainTextEdit(this);
  MemoNums->setLineWrapMode(QPlainTextEdit::NoWrap);
  ChkNoDup = new QCheckBox(QStringLiteral("不导入重复号码"), this);
  // Duplicate numbers are skipped unless the user unticks this.
  ChkNoDup->setChecked(true);
  ProBar = new QProgressBar(this);
  ProBar->setTextVisible(false);
  ProBar->hide();
  btnOK = new QPushButton(QStringLiteral("导入"), this);
  BtnCancel = new QPushButton(QStringLiteral("关闭"), this);
  btnOK->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ChkNoDup);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(BtnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbImportToGroup);
  layout->addWidget(MemoNums, 1);
  layout->addWidget(ProBar);
  layout->addLayout(buttons);
  resize(400, 360);

  connect(btnOK, &QPushButton::clicked, this,
          [this] { controller_->Import(MemoNums->toPlainText().toStdString(), ChkNoDup->isChecked()); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { controller_->Close(); });
}

TfrmImportNumToCust::~TfrmImportNumToCust() {
  // The controller waits for a running import; its reports are dropped.
  controller_.reset();
  // The override cursor is application-wide, so one still set by an unfinished import is restored
  // here.
  if (wait_cursor_) QApplication::restoreOverrideCursor();
}

// Escape and the close button ask the controller, which may confirm before leaving while an import
// runs, instead of closing the dialog directly.
void TfrmImportNumToCust::reject() { controller_->Close(); }

void TfrmImportNumToCust::Alert(const std::string& text) {
  MsgBox(QString::fromStdString(text), 0, kMsgIconWarning, 0, this);
}

void TfrmImportNumToCust::Inform(const std::string& text) {
  MsgBox(QString::fromStdString(text), 0, kMsgIconInformation, 0, this);
}

bool TfrmImportNumToCust::Confirm(const std::string& text) {
  // Confirm and ConfirmLeave count only a result of 1 as yes.
  return MsgBox(QString::fromStdString(text), 3, kMsgIconQuestion, 2, this) == 1;
}

bool TfrmImportNumToCust::ConfirmLeave(const std::string& text) {
  return MsgBox(QString::fromStdString(text), 1, kMsgIconQuestion, 2, this) == 1;
}

void TfrmImportNumToCust::SetImporting(bool importing, int line_count) {
  btnOK->setEnabled(!importing);
  MemoNums->setReadOnly(importing);
  // wait_cursor_ keeps each set paired with one restore, since Qt stacks override cursors.
  if (importing != wait_cursor_) {
    if (importing) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
    wait_cursor_ = importing;
  }
  if (importing) {
    // The bar counts lines: four lines give a range of 0 to 4, moved by SetProgress.
    ProBar->setRange(0, line_count);
    ProBar->setValue(0);
  }
  ProBar->setVisible(importing);
}

void TfrmImportNumToCust::SetProgress(int done) { ProBar->setValue(done); }

void TfrmImportNumToCust::Finish(bool ok) { done(ok ? QDialog::Accepted : QDialog::Rejected); }

}  // namespace quillon
