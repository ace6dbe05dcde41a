/*
 * The login dialog that a click shows. It builds a fixed-size form from the names in the history
 * file and checks the typed name and password with the identity service on a worker thread. Each
 * check gets a number from check_id_, and the worker posts its answer back to the window thread.
 * There, OnChecked drops any answer whose number is no longer current, as happens after Cancel.
 * ShowLogin runs the dialog modally and keeps the accepted account in a process-wide static that
 * LoggedInUser returns.
 */
#include "addin/login_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "core/config/strings.h"
#include "gui/links.h"

namespace quillon::addin {
namespace {

// Passes an explicit length, so the view need not end in a null byte.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
std::string S(const QString& text) { return text.toStdString(); }

// Every panel and button is placed from these, e.g. btnCancel at x = 341 - 96 = 245.
constexpr int kClientWidth = 341;
constexpr int kClientHeight = 199;

// Function-local static: one account per process, empty until a login is accepted, replaced by
// each later accepted login.
TUserInfo& LastUser() {
  static TUserInfo user;
  return user;
}

// Both the main Return key and the keypad Enter count.
bool IsEnter(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

TfrmLogin::TfrmLogin(Options options, QWidget* parent) : QDialog(parent), options_(std::move(options)) {
  if (!options_.OpenLink) options_.OpenLink = [](std::string_view url) { return OpenWebLink(url); };
  setWindowTitle(Q("3GQuillon-用户验证"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);

  // The title panel and the bottom panel of the skinned form are kept for
  // their names, and hidden: the window's own title bar serves.
  pnlTop = new QWidget(this);
  pnlTop->setObjectName("pnlTop");
  pnlTop->setGeometry(0, 0, kClientWidth, 24);
  auto* title = new QLabel(Q("3GQuillon-用户验证"), pnlTop);
  title->setObjectName("Label1");
  title->setGeometry(8, 4, 200, 16);
  SpeedButton1 = new QPushButton("X", pnlTop);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setGeometry(kClientWidth - 24, 2, 20, 20);
  connect(SpeedButton1, &QPushButton::clicked, this, &QDialog::close);
  pnlTop->hide();
  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  Panel2->setGeometry(0, kClientHeight - 8, kClientWidth, 8);
  Panel2->hide();

  lblMsg = new QLabel(Q("错误信息"), this);
  lblMsg->setObjectName("lblMsg");
  lblMsg->setGeometry(16, 8, kClientWidth - 32, 20);
  lblMsg->setStyleSheet("color: #c00000;");
  lblMsg->clear();

  GroupBox1 = new QGroupBox(Q("用户信息"), this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(16, 32, kClientWidth - 32, 112);
  auto* lblUser = new QLabel(Q("用 户 名："), GroupBox1);
  lblUser->setObjectName("lblUser");
  lblUser->setGeometry(20, 30, 72, 22);
  cboUserName = new QComboBox(GroupBox1);
  cboUserName->setObjectName("cboUserName");
  cboUserName->setEditable(true);
  // Typed names are not added to the list; a name joins the history only through SaveHistory after
  // a successful login.
  cboUserName->setInsertPolicy(QComboBox::NoInsert);
  cboUserName->setGeometry(96, 30, 190, 24);
  auto* lblUserPwd = new QLabel(Q("密    码："), GroupBox1);
  lblUserPwd->setObjectName("lblUserPwd");
  lblUserPwd->setGeometry(20, 70, 72, 22);
  edtUserPwd = new QLineEdit(GroupBox1);
  edtUserPwd->setObjectName("edtUserPwd");
  edtUserPwd->setEchoMode(QLineEdit::Password);
  edtUserPwd->setGeometry(96, 70, 190, 24);

  btnOK = new QPushButton(Q("确定"), this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnOK->setGeometry(kClientWidth - 190, 156, 80, 28);
  btnCancel = new QPushButton(Q("取消"), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(kClientWidth - 96, 156, 80, 28);

  connect(btnOK, &QPushButton::clicked, this, &TfrmLogin::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmLogin::reject);
  // A new name makes the typed password meaningless.
  connect(cboUserName, &QComboBox::editTextChanged, this, [this] {
    edtUserPwd->clear();
    lblMsg->clear();
  });
  connect(edtUserPwd, &QLineEdit::textChanged, this, [this] { lblMsg->clear(); });
  cboUserName->installEventFilter(this);
  // An editable combo box's keys reach its line edit, so the filter watches both.
  if (cboUserName->lineEdit()) cboUserName->lineEdit()->installEventFilter(this);
  edtUserPwd->installEventFilter(this);

  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Last, because it sets the focus and the edit text on widgets that must exist by now.
  LoadHistory();
}

// Asks a running Authenticate to stop; the jthread member then joins it. SetChecking(false) pops a
// wait cursor that would otherwise stay pushed.
TfrmLogin::~TfrmLogin() {
  worker_.request_stop();
  SetChecking(false);
}

void TfrmLogin::LoadHistory() {
  const TLoginHistory history = addin::LoadHistory(options_.HistoryPath);
  cboUserName->clear();
  for (const std::string& name : history.Names) cboUserName->addItem(Q(name));
  cboUserName->setEditText(Q(history.LastLogin));
  // With a remembered last login only the password is left to type.
  if (!history.LastLogin.empty()) {
    edtUserPwd->setFocus();
  } else {
    cboUserName->setFocus();
  }
}

bool TfrmLogin::eventFilter(QObject* watched, QEvent* event) {
  if (IsEnter(event)) {
    // Returning true consumes the key, so the default button does not fire a second time.
    if (watched == edtUserPwd) {
      btnOK->click();
      return true;
    }
    if (watched == cboUserName || watched == cboUserName->lineEdit()) {
      edtUserPwd->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmLogin::mousePressEvent(QMouseEvent* event) {
  // The dialog moves by its body as well as by its title bar.
  if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

void TfrmLogin::SetChecking(bool on) {
  // The guard keeps each setOverrideCursor paired with one restoreOverrideCursor.
  if (on == checking_) return;
  checking_ = on;
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
  GroupBox1->setEnabled(!on);
  btnOK->setEnabled(!on);
}

void TfrmLogin::btnOKClick() {
  if (checking_) return;
  // Both are trimmed, so input of blanks only counts as empty.
  const std::string name(Trim(S(cboUserName->currentText())));
  const std::string password(Trim(S(edtUserPwd->text())));
  if (name.empty()) {
    lblMsg->setText(Q(kEnterUserName));
    cboUserName->setFocus();
    return;
  }
  if (password.empty()) {
    lblMsg->setText(Q(kEnterPassword));
    edtUserPwd->setFocus();
    return;
  }
  SetChecking(true);
  // reject increments check_id_, so the answer of this check no longer matches after a Cancel.
  const int check = ++check_id_;
  // Cancel stays usable: it ends the call through the stop token.
  worker_ = std::jthread([this, check, name, password, settings = options_.Settings,
                          timeouts = options_.Timeouts](std::stop_token stop) mutable {
    // The copied timeouts carry the jthread's stop token, so a stop request ends the service call.
    // The settings are copied too, so the worker never reads options_.
    timeouts.Stop = stop;
    TAddInAuth auth = Authenticate(settings, name, password, timeouts);
    // After a stop nothing is posted to the window.
    if (stop.stop_requested()) return;
    // Dropped by Qt when the dialog has gone in the meantime.
    QMetaObject::invokeMethod(
        this, [this, check, auth = std::move(auth), name] { OnChecked(check, auth, name); }, Qt::QueuedConnection);
  });
}

void TfrmLogin::OnChecked(int check, const TAddInAuth& auth, const std::string& name) {
  // An answer that arrives after Cancel belongs to no check any more.
  if (check != check_id_) return;
  // Posting is the worker's last step, so the join returns at once; afterwards Checking() is
  // false.
  if (worker_.joinable()) worker_.join();
  SetChecking(false);
  if (!auth.Ok) {
    lblMsg->setText(Q(auth.Message));
    if (!auth.PurchaseLink.empty()) options_.OpenLink(auth.PurchaseLink);
    if (auth.Message == kNoUserInfo) cboUserName->setFocus();
    return;
  }
  std::vector<std::string> names;
  // The history is saved from the combo box's items; SaveHistory adds the name unless it is
  // listed, ignoring letter case.
  for (int i = 0; i < cboUserName->count(); ++i) names.push_back(S(cboUserName->itemText(i)));
  SaveHistory(options_.HistoryPath, names, name);
  user_info_ = auth.UserInfo;
  accept();
}

void TfrmLogin::reject() {
  // Ends a running check at once; its answer is no longer wanted.
  worker_.request_stop();
  // Makes any answer already queued stale.
  ++check_id_;
  SetChecking(false);
  QDialog::reject();
}

bool ShowLogin(const std::string& program_dir) {
  TfrmLogin::Options options;
  options.Settings = LoadServiceSettings(program_dir);
  options.HistoryPath = HistoryPath(program_dir);
  TfrmLogin dialog(std::move(options));
  // On Cancel or close the previous LastUser stays as it was.
  if (dialog.exec() != QDialog::Accepted) return false;
  LastUser() = dialog.UserInfo();
  return true;
}

const TUserInfo& LoggedInUser() { return LastUser(); }

}  // namespace quillon::addin
