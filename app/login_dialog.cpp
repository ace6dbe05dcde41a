/*
 * Builds the Qt login dialog and serves as the view of the TLoginController it owns. Clicks and
 * key presses go to the controller, which calls back to show messages, move focus, toggle the busy
 * state and finish. At construction the remembered names, last user and saved password fill the
 * fields; changing the name loads that name's saved password. Link labels open the activation
 * address and two addresses read from the server settings. An update check, when given, starts on
 * each non-spontaneous show and stops on each non-spontaneous hide.
 */
#include "app/login_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/links.h"
#include "core/config/app_context.h"
#include "gui/msg_box.h"

namespace quillon {
namespace {

// Converts using the explicit length, so the view need not be null-terminated.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Styled like a link, but clicks reach it through OnClick, not QLabel's own link handling.
QLabel* LinkLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

// Runs `fn` when the label is clicked.
class ClickFilter : public QObject {
 public:
  ClickFilter(QObject* parent, std::function<void()> fn) : QObject(parent), fn_(std::move(fn)) {}
  // Any button's release runs fn. Returning false still lets the label receive the event.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) fn_();
    return false;
  }

 private:
  std::function<void()> fn_;
};

// The filter is parented to the label, so Qt deletes it with the label.
void OnClick(QLabel* label, std::function<void()> fn) { label->installEventFilter(new ClickFilter(label, std::move(fn))); }

}  // namespace

TfrmSMSLogin::TfrmSMSLogin(AppContext& context, Dispatcher& dispatcher, TLoginServices services, TLoginSetup setup,
                           QWidget* parent)
    : QDialog(parent),
      LinkOpener(OpenWebLink),
      context_(context),
      start_update_check_(services.StartUpdateCheck),
      stop_update_check_(services.StopUpdateCheck) {
  setWindowTitle(QStringLiteral("用户登录"));
  setObjectName(QStringLiteral("frmSMSLogin"));

  imgLogin = new QLabel(QStringLiteral("Quillon"), this);
  imgLogin->setAlignment(Qt::AlignCenter);
  imgLogin->setMinimumHeight(72);
  imgLogin->setStyleSheet(QStringLiteral(
      "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #1d5fa8, stop:1 #4a90d9);"
      "color: white; font-size: 26px; font-weight: bold;"));

  cboUserName = new QComboBox(this);
  cboUserName->setEditable(true);
  // NoInsert keeps typed names out of the list; names enter it only from the history.
  cboUserName->setInsertPolicy(QComboBox::NoInsert);
  edtUserPwd = new QLineEdit(this);
  edtUserPwd->setEchoMode(QLineEdit::Password);
  chkPwd = new QCheckBox(QStringLiteral("记住密码"), this);
  lbError = new QLabel(QStringLiteral("欢迎您使用Quillon"), this);
  lbError->setWordWrap(true);
  lbError->setMinimumHeight(36);
  labActive = LinkLabel(QStringLiteral("点击此处开通。"), this);
  labActive->hide();
  Label1 = LinkLabel(QStringLiteral("忘记密码？"), this);
  Label2 = LinkLabel(QStringLiteral("免费注册"), this);
  OKBtn = new QPushButton(QStringLiteral("登 录"), this);
  CancelBtn = new QPushButton(QStringLiteral("退 出"), this);
  // Enter moves through the fields (and logs in from the password), so no
  // button takes it as the default one.
  for (QPushButton* b : {OKBtn, CancelBtn}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("用户名"), this), 0, 0);
  fields->addWidget(cboUserName, 0, 1);
  fields->addWidget(Label2, 0, 2);
  fields->addWidget(new QLabel(QStringLiteral("密码"), this), 1, 0);
  fields->addWidget(edtUserPwd, 1, 1);
  fields->addWidget(Label1, 1, 2);
  fields->addWidget(chkPwd, 2, 1);
  fields->setColumnMinimumWidth(1, 200);

  auto* message = new QHBoxLayout;
  message->addWidget(lbError, 1);
  message->addWidget(labActive);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(imgLogin);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 8, 16, 0);
  body->addLayout(fields);
  body->addLayout(message);
  body->addLayout(buttons);
  layout->addLayout(body);

  // The dialog passes itself as the view, which is why the destructor resets the controller before
  // the widgets go.
  controller_ = std::make_unique<TLoginController>(context, dispatcher, std::move(services), std::move(setup),
                                                   static_cast<TLoginView&>(*this));

  connect(OKBtn, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(cboUserName, &QComboBox::currentTextChanged, this, [this] { OnUserNameChanged(); });
  OnClick(labActive, [this] { OpenLink(controller_->ActivationLink()); });
  OnClick(Label1, [this] { OpenSettingLink(&TServerSettings::VDS_GetPasswordURL); });
  OnClick(Label2, [this] { OpenSettingLink(&TServerSettings::UserRegister); });
  // Filtered so eventFilter can steer Enter and the arrow keys between fields.
  for (QWidget* w : std::initializer_list<QWidget*>{cboUserName, edtUserPwd, chkPwd, OKBtn, CancelBtn})
    w->installEventFilter(this);
  // An editable combo's key presses arrive at its line edit, so that is filtered too.
  if (cboUserName->lineEdit()) cboUserName->lineEdit()->installEventFilter(this);

  // The remembered names, the last user and the password saved for him.
  const TLoginController::TRemembered remembered = controller_->LoadHistory();
  {
    // Blocks currentTextChanged so filling the list does not run OnUserNameChanged. The box and
    // password are set from the history right after.
    const QSignalBlocker quiet(cboUserName);
    for (const std::string& name : remembered.Names) cboUserName->addItem(Q(name));
    cboUserName->setCurrentText(Q(remembered.LastLogin));
  }
  chkPwd->setChecked(remembered.Password.has_value());
  edtUserPwd->setText(Q(remembered.Password.value_or("")));
  lbError->clear();

  // At least 380 pixels wide.
  setFixedSize(sizeHint().expandedTo(QSize(380, 0)));  // single border: not resizable
}

TfrmSMSLogin::~TfrmSMSLogin() {
  controller_.reset();  // waits for a check still running, while the view still exists
  // Restores the busy cursor a check may have pushed; SetChecking does nothing when none is
  // pushed.
  SetChecking(false);
}

void TfrmSMSLogin::OnUserNameChanged() {
  // Cleared first so a name with no saved password leaves both empty instead of keeping the
  // previous name's.
  chkPwd->setChecked(false);
  edtUserPwd->clear();
  lbError->clear();
  if (auto saved = controller_->SavedPassword(cboUserName->currentText().toStdString())) {
    edtUserPwd->setText(Q(*saved));
    chkPwd->setChecked(true);
  }
}

void TfrmSMSLogin::OnOK() {
  std::vector<std::string> listed;
  // Every listed name goes along so RememberUser can append the typed one when it is missing.
  for (int i = 0; i < cboUserName->count(); ++i) listed.push_back(cboUserName->itemText(i).toStdString());
  controller_->Submit(cboUserName->currentText().toStdString(), edtUserPwd->text().toStdString(),
                      chkPwd->isChecked(), listed);
}

void TfrmSMSLogin::OpenSettingLink(std::string TServerSettings::*setting) {
  // The member pointer picks the address field; an empty address opens nothing.
  const std::string url = context_.ServerSettings().Read([setting](const TServerSettings& s) { return s.*setting; });
  OpenLink(url);
}

// A link that no browser opened (none installed, or none the desktop knows)
// still reaches the user: the box shows the address to copy.
void TfrmSMSLogin::OpenLink(const std::string& url) {
  if (!url.empty()) OpenWebLinkOrTell(url, this, LinkOpener);
}

void TfrmSMSLogin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the screen only when the dialog has no parent.
  if (!parentWidget() && screen()) move(screen()->availableGeometry().center() - rect().center());
  // A name already filled in, such as the last login, sends focus to the password.
  if (cboUserName->currentText().isEmpty()) cboUserName->setFocus();
  else edtUserPwd->setFocus();
  // Spontaneous shows, such as restoring from minimised, come from the window system and start
  // nothing.
  if (!event->spontaneous() && start_update_check_) start_update_check_();
}

// Every way the dialog closes (login, cancel, the close box) hides it; a
// minimised window's hide comes from the window system and stops nothing.
void TfrmSMSLogin::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous() && stop_update_check_) stop_update_check_();
}

bool TfrmSMSLogin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // While the name list is open, Enter and the arrow keys are left to it.
  const bool list_open = cboUserName->view() && cboUserName->view()->isVisible();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter in the password field logs in.
      if (watched == edtUserPwd) {
        OKBtn->click();
        return true;
      }
      // A button with the focus takes Enter as a press, as everywhere else.
      if (auto* button = qobject_cast<QPushButton*>(watched)) {
        button->click();
        return true;
      }
      if (list_open) return false;  // the list takes its pick
      // Enter anywhere else moves to the next field.
      focusNextChild();
      return true;
    case Qt::Key_Up:
      if (list_open) return false;
      focusPreviousChild();
      return true;
    case Qt::Key_Down:
      if (list_open) return false;
      focusNextChild();
      return true;
    default:
      return QDialog::eventFilter(watched, event);
  }
}

void TfrmSMSLogin::ShowLoginMessage(const std::string& text, bool is_error) {
  lbError->setStyleSheet(is_error ? QStringLiteral("color: red;") : QStringLiteral("color: blue;"));
  lbError->setText(Q(text));
  // Every message hides the activation link; ShowActivation sets its visibility again afterwards.
  labActive->hide();
}

void TfrmSMSLogin::ShowActivation(const std::string& text, bool offer_link) {
  ShowLoginMessage(text, true);
  // The link shows only when the controller found a web address.
  labActive->setVisible(offer_link);
}

void TfrmSMSLogin::HideActivation() { labActive->hide(); }

void TfrmSMSLogin::FocusUserName() { cboUserName->setFocus(); }

void TfrmSMSLogin::FocusPassword() { edtUserPwd->setFocus(); }

void TfrmSMSLogin::SetChecking(bool checking) {
  OKBtn->setEnabled(!checking);
  // Qt override cursors stack, so busy_cursor_ pushes at most one and restores only what it
  // pushed. OK's enabled state is still set on every call.
  if (checking == busy_cursor_) return;
  busy_cursor_ = checking;
  if (checking) QApplication::setOverrideCursor(Qt::BusyCursor);
  else QApplication::restoreOverrideCursor();
}

void TfrmSMSLogin::SetInputEnabled(bool enabled) {
  // The remember box and Cancel stay enabled while the account information is fetched.
  for (QWidget* w : std::initializer_list<QWidget*>{cboUserName, edtUserPwd, OKBtn}) w->setEnabled(enabled);
}

void TfrmSMSLogin::Alert(const std::string& text) { MsgBox(Q(text), 0, kMsgIconWarning, 0, this); }

// accept() hides the dialog, which also stops the update check in hideEvent.
void TfrmSMSLogin::Finish() { accept(); }

}  // namespace quillon
