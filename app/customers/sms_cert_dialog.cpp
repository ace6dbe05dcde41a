/*
 * Builds the ID-card analysis dialog and serves as the view of its own TSmsCert controller. The
 * buttons and Escape go to the controller's Start and Close. The controller answers through Alert,
 * Confirm, SetAnalysing, SetProgress and Finish, and Finish closes the dialog with its result.
 */
#include "app/customers/sms_cert_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/msg_box.h"

namespace quillon {

TfrmSmsCert::TfrmSmsCert(TDataM& data, Dispatcher& dispatcher, QWidget* parent)
    : QDialog(parent), controller_(std::make_unique<TSmsCert>(data, dispatcher, static_cast<TSmsCertView&>(*this))) {
  setWindowTitle(QStringLiteral("身份证批量分析"));
  lblGrpName = new QLabel(this);
  auto* options = new QGroupBox(QStringLiteral("分析选项"), this);
  auto* explanation = new QLabel(
      QStringLiteral("该功能可分析15位或18位身份证号,如果被分析的身份证号不符合规则,该数据不被分析。"
                     "分析后，该字段的数据将被覆盖。"),
      options);
  explanation->setWordWrap(true);
  chkBirth = new QCheckBox(QStringLiteral("出生日期"), options);
  chkSex = new QCheckBox(QStringLiteral("性别"), options);
  chkAddress = new QCheckBox(QStringLiteral("证件所属地"), options);
  // All three boxes start ticked. Start refuses to run when none is ticked.
  for (QCheckBox* box : {chkBirth, chkSex, chkAddress}) box->setChecked(true);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(chkBirth);
  boxes->addWidget(chkSex);
  boxes->addWidget(chkAddress);
  boxes->addStretch();
  auto* inner = new QVBoxLayout(options);
  inner->addWidget(explanation);
  inner->addLayout(boxes);

  pbProBar = new QProgressBar(this);
  pbProBar->setTextVisible(false);
  pbProBar->hide();
  btnCert = new QPushButton(QStringLiteral("开始分析"), this);
  btnCancel = new QPushButton(QStringLiteral("关闭"), this);
  btnCert->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCert);
  buttons->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblGrpName);
  layout->addWidget(options);
  layout->addWidget(pbProBar);
  layout->addStretch();
  layout->addLayout(buttons);
  resize(400, 230);

  connect(btnCert, &QPushButton::clicked, this, [this] {
    // The order birth, gender, region matches TCertOptions; {true, false, false} analyses the
    // birth date only.
    controller_->Start({chkBirth->isChecked(), chkSex->isChecked(), chkAddress->isChecked()});
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] { controller_->Close(); });
}

TfrmSmsCert::~TfrmSmsCert() {
  // Resetting the controller first ends it while the dialog's members still exist. A wait cursor
  // left by a running analysis is then given back.
  controller_.reset();
  if (wait_cursor_) QApplication::restoreOverrideCursor();
}

void TfrmSmsCert::showEvent(QShowEvent* event) {
  // The group line is built only once, at the first show, by appending the count to whatever text
  // the label already holds. The label must therefore be set before the dialog is shown.
  if (!counted_) {
    counted_ = true;
    lblGrpName->setText(QString::fromStdString(controller_->GroupLine(lblGrpName->text().toStdString())));
  }
  QDialog::showEvent(event);
}

// Escape and the window's close button do not close the dialog directly. Close decides, and during
// an analysis it waits for the end.
void TfrmSmsCert::reject() { controller_->Close(); }

void TfrmSmsCert::Alert(const std::string& text) {
  MsgBox(QString::fromStdString(text), 0, kMsgIconWarning, 0, this);
}

bool TfrmSmsCert::Confirm(const std::string& text) {
  // Only an answer of 1 counts as yes.
  return MsgBox(QString::fromStdString(text), 3, kMsgIconQuestion, 2, this) == 1;
}

void TfrmSmsCert::SetAnalysing(bool analysing, int count) {
  btnCert->setEnabled(!analysing);
  // Qt stacks override cursors, so the wait cursor is pushed once when analysis starts and popped
  // once when it ends.
  if (analysing != wait_cursor_) {
    if (analysing) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
    wait_cursor_ = analysing;
  }
  if (analysing) {
    // The range runs from 0 to the group's customer count. With five customers the bar fills at a
    // value of 5.
    pbProBar->setRange(0, count);
    pbProBar->setValue(0);
  }
  pbProBar->setVisible(analysing);
}

void TfrmSmsCert::SetProgress(int done) { pbProBar->setValue(done); }

void TfrmSmsCert::Finish(bool ok) { done(ok ? QDialog::Accepted : QDialog::Rejected); }

}  // namespace quillon
