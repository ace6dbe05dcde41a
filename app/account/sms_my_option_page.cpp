/*
 * Builds the personal settings page and acts as the view of a TMyOptionController. Buttons and
 * checkboxes pass the typed text to the controller, which calls back through the view methods to
 * alert, ask, focus fields, set text and mark the page busy. Only the login-password group and the
 * guard checkbox are visible; the friendly-name group, the second password group and the assistant
 * link are built and wired but hidden. An event filter on every edit, confirm button and checkbox
 * handles Enter, Up and Down. The controller is created after all the widgets and destroyed before
 * them.
 */
#include "app/account/sms_my_option_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/account/cust_pwd_set_dialog.h"
#include "gui/input_box.h"
#include "gui/msg_box.h"

namespace quillon {
namespace {

// Every edit and the password prompt are limited to 20 characters.
constexpr int kMaxFieldLength = 20;

QString Q(const std::string& text) { return QString::fromStdString(text); }

QLineEdit* Edit(QWidget* parent, const char* name, bool password) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  if (password) edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(kMaxFieldLength);
  edit->setMinimumWidth(180);
  return edit;
}

QPushButton* ConfirmButton(QWidget* parent, const char* name) {
  auto* button = new QPushButton(QStringLiteral("确   定"), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setMinimumWidth(90);
  return button;
}

// A group of captioned edits above its button.
QGroupBox* Group(QWidget* parent, const char* name, const QString& title,
                 std::initializer_list<std::pair<const char*, QLineEdit*>> rows, QPushButton* button) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(QString::fromLatin1(name));
  auto* grid = new QGridLayout(group);
  int row = 0;
  for (const auto& [caption, edit] : rows) {
    // Each edit is created on the page, so reparenting moves it into the group.
    edit->setParent(group);
    grid->addWidget(new QLabel(QString::fromUtf8(caption), group), row, 0);
    grid->addWidget(edit, row, 1);
    ++row;
  }
  button->setParent(group);
  grid->addWidget(button, row, 1, Qt::AlignLeft);
  grid->setColumnStretch(2, 1);
  return group;
}

}  // namespace

TfrmSMSMyOption::TfrmSMSMyOption(AppContext& context, Dispatcher& dispatcher, TMyOptionServices services,
                                 QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("frmSMSMyOption"));
  setWindowTitle(QStringLiteral("个人设置"));

  edtoldLoginName = Edit(this, "edtoldLoginName", false);
  edtoldLoginName->setReadOnly(true);
  edtNewLoginName = Edit(this, "edtNewLoginName", false);
  btnLoginConfirm = ConfirmButton(this, "btnLoginConfirm");
  grpChangeName = Group(this, "grpChangeName", QStringLiteral("修改友好登录名"),
                        {{"原登录名：", edtoldLoginName}, {"新登录名：", edtNewLoginName}}, btnLoginConfirm);

  edtoldPwd = Edit(this, "edtoldPwd", true);
  edtNewPwd = Edit(this, "edtNewPwd", true);
  edtNewPwdAgain = Edit(this, "edtNewPwdAgain", true);
  btnPwdConfirm = ConfirmButton(this, "btnPwdConfirm");
  grpChangePwd = Group(this, "grpChangePwd", QStringLiteral("修改登录密码"),
                       {{"原 密 码：", edtoldPwd}, {"新 密 码：", edtNewPwd}, {"确认密码：", edtNewPwdAgain}},
                       btnPwdConfirm);

  chkCustPwdSet = new QCheckBox(QStringLiteral("访问“客户管理”是否需要密码"), this);
  chkCustPwdSet->setObjectName(QStringLiteral("chkCustPwdSet"));

  edtCustOld = Edit(this, "edtCustOld", true);
  edtCustNew = Edit(this, "edtCustNew", true);
  edtCustNewAgain = Edit(this, "edtCustNewAgain", true);
  btnCustOK = ConfirmButton(this, "btnCustOK");
  GroupBox3 = Group(this, "GroupBox3", QString(),
                    {{"原 密 码：", edtCustOld}, {"新 密 码：", edtCustNew}, {"确认密码：", edtCustNewAgain}},
                    btnCustOK);
  chkCust = new QCheckBox(QStringLiteral("访问“客户管理”是否需要密码"), GroupBox3);
  chkCust->setObjectName(QStringLiteral("chkCust"));
  // Rows 0 to 2 hold the edits and row 3 the button, so row 4 puts chkCust below them across all
  // three columns.
  static_cast<QGridLayout*>(GroupBox3->layout())->addWidget(chkCust, 4, 0, 1, 3);

  lbAssistant = new QLabel(QStringLiteral("<a href=\"#\">查看小秘书</a>"), this);
  lbAssistant->setObjectName(QStringLiteral("lbAssistant"));

  // The friendly-name change is hidden, and the password group takes its
  // place at the top.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->addWidget(grpChangePwd, 0, Qt::AlignLeft);
  layout->addWidget(chkCustPwdSet);
  layout->addWidget(grpChangeName, 0, Qt::AlignLeft);
  layout->addWidget(GroupBox3, 0, Qt::AlignLeft);
  layout->addWidget(lbAssistant);
  layout->addStretch(1);
  grpChangeName->hide();
  GroupBox3->hide();
  lbAssistant->hide();

  // Created after the widgets, because the view methods reach them; Init runs last so its field
  // text and box states land on widgets that already exist.
  controller_ = std::make_unique<TMyOptionController>(context, dispatcher, std::move(services),
                                                      static_cast<TMyOptionView&>(*this));
  connect(btnPwdConfirm, &QPushButton::clicked, this, [this] {
    controller_->SubmitPasswordChange(edtoldPwd->text().toStdString(), edtNewPwd->text().toStdString(),
                                      edtNewPwdAgain->text().toStdString());
  });
  connect(btnLoginConfirm, &QPushButton::clicked, this,
          [this] { controller_->SubmitLoginNameChange(edtNewLoginName->text().toStdString()); });
  connect(btnCustOK, &QPushButton::clicked, this, [this] {
    // A disabled old-password field tells the controller that no old password is needed.
    controller_->SubmitCustPassword(edtCustOld->isEnabled(), edtCustOld->text().toStdString(),
                                    edtCustNew->text().toStdString(), edtCustNewAgain->text().toStdString());
  });
  connect(chkCustPwdSet, &QCheckBox::toggled, this,
          [this](bool on) { controller_->OnBoxToggled(TCustBox::kCustPwdSet, on); });
  connect(chkCust, &QCheckBox::toggled, this, [this](bool on) { controller_->OnBoxToggled(TCustBox::kCust, on); });
  connect(lbAssistant, &QLabel::linkActivated, this, [this] { controller_->ShowAssistant(); });

  // findChildren also finds the edits in the hidden groups, so those are filtered too.
  for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->installEventFilter(this);
  for (QWidget* w : std::initializer_list<QWidget*>{btnPwdConfirm, btnLoginConfirm, btnCustOK, chkCustPwdSet, chkCust}) {
    w->installEventFilter(this);
  }
  controller_->Init();
}

TfrmSMSMyOption::~TfrmSMSMyOption() {
  // Restores a wait cursor that SetBusy left set, since Qt's override cursors stack and one would
  // otherwise outlive the page.
  if (busy_cursor_) QApplication::restoreOverrideCursor();
  controller_.reset();  // joins a call still running while the widgets exist
}

bool TfrmSMSMyOption::eventFilter(QObject* watched, QEvent* event) {
  // Only Enter, Down and Up are handled; every other key passes on.
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!enter && key != Qt::Key_Down && key != Qt::Key_Up) return QWidget::eventFilter(watched, event);
  // Enter in the last field of a group presses its button.
  if (enter) {
    QPushButton* button = watched == edtNewPwdAgain    ? btnPwdConfirm
                          : watched == edtNewLoginName ? btnLoginConfirm
                          : watched == edtCustNewAgain ? btnCustOK
                                                       : nullptr;
    if (button) {
      button->click();
      return true;
    }
    // Enter on a focused button clicks it.
    if (auto* pressed = qobject_cast<QPushButton*>(watched)) {
      pressed->click();
      return true;
    }
  }
  // Enter anywhere else and Down move focus forward, Up moves it back, and the key is consumed in
  // each case.
  focusNextPrevChild(key != Qt::Key_Up);
  return true;
}

void TfrmSMSMyOption::Alert(const std::string& text, bool information) {
  MsgBox(Q(text), 0, information ? kMsgIconInformation : kMsgIconWarning, 0, this);
}

// Returns true only when MsgBox returns 1.
bool TfrmSMSMyOption::Confirm(const std::string& text) { return MsgBox(Q(text), 3, kMsgIconQuestion, 0, this) == 1; }

QLineEdit* TfrmSMSMyOption::Field(TMyOptionField field) const {
  switch (field) {
    case TMyOptionField::kOldPwd: return edtoldPwd;
    case TMyOptionField::kNewPwd: return edtNewPwd;
    case TMyOptionField::kNewPwdAgain: return edtNewPwdAgain;
    case TMyOptionField::kOldLoginName: return edtoldLoginName;
    case TMyOptionField::kNewLoginName: return edtNewLoginName;
    case TMyOptionField::kCustOld: return edtCustOld;
    case TMyOptionField::kCustNew: return edtCustNew;
    // Any value not listed above also falls through to edtCustNewAgain.
    case TMyOptionField::kCustNewAgain: break;
  }
  return edtCustNewAgain;
}

void TfrmSMSMyOption::FocusField(TMyOptionField field, bool select_all) {
  QLineEdit* edit = Field(field);
  edit->setFocus();
  if (select_all) edit->selectAll();
}

void TfrmSMSMyOption::SetFieldText(TMyOptionField field, const std::string& text) { Field(field)->setText(Q(text)); }

void TfrmSMSMyOption::SetBusy(bool busy) {
  // The buttons are set on every call but the cursor only on a change, so repeated calls push or
  // pop the override cursor once.
  for (QPushButton* b : {btnPwdConfirm, btnLoginConfirm, btnCustOK}) b->setEnabled(!busy);
  if (busy == busy_cursor_) return;
  busy_cursor_ = busy;
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

// setChecked emits toggled when the state changes, so this also reaches OnBoxToggled through the
// connections made in the constructor.
void TfrmSMSMyOption::SetBoxChecked(TCustBox box, bool checked) {
  (box == TCustBox::kCustPwdSet ? chkCustPwdSet : chkCust)->setChecked(checked);
}

void TfrmSMSMyOption::SetCustOldEnabled(bool enabled) { edtCustOld->setEnabled(enabled); }

bool TfrmSMSMyOption::RunCustPwdSet() {
  // The dialog works with the same controller as the page; only an accepted dialog returns true.
  TfrmCustPwdSet dialog(*controller_, this);
  return dialog.exec() == QDialog::Accepted;
}

std::optional<std::string> TfrmSMSMyOption::AskPassword(const std::string& caption, const std::string& prompt) {
  QString answer;
  // Returns nullopt when the prompt is cancelled; an empty answer still comes back as an empty
  // string.
  if (!InputBox(Q(caption), Q(prompt), answer, kMaxFieldLength, true, this)) return std::nullopt;
  return answer.toStdString();
}

}  // namespace quillon
