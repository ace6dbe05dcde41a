/*
 * Builds a fixed import form (a banner, a read-only path with a browse button, a progress bar with
 * a message line, and import and close buttons), then makes itself the view of a
 * T3GDataUpdateController that it creates last and starts at once. From then on the controller
 * drives the widgets through the view methods below. Button clicks go back to it as ChooseFolder
 * and Import calls. While the controller reports Running, every way of closing the window is
 * refused. OlderInstallationOpener wraps the whole dialog as a function that gathers its setup
 * from the app context, runs it modally and marks data changed when it is accepted.
 */
#include "app/imports/data_update_dialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/config/app_context.h"
#include "core/config/program_info.h"
#include "core/db/data_module.h"
#include "gui/msg_box.h"

namespace quillon {
namespace {

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

Tfrm3GDataUpdate::Tfrm3GDataUpdate(Dispatcher& dispatcher, T3GDataUpdateSetup setup, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("数据导入"));
  setObjectName(QStringLiteral("frm3GDataUpdate"));
  // A replaceable member: the default opens the platform folder picker, where an empty result
  // means the user cancelled; the tests swap it for a function that returns a fixed folder.
  FolderChooser = [](QWidget* owner, const QString& caption) {
    return QFileDialog::getExistingDirectory(owner, caption);
  };

  auto* banner = new QLabel(QStringLiteral("Brenlo1.0的数据资料导入至3GQuillon中"), this);
  banner->setAlignment(Qt::AlignCenter);
  banner->setMinimumHeight(48);
  banner->setStyleSheet(QStringLiteral(
      "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #1d5fa8, stop:1 #4a90d9);"
      "color: white; font-size: 16px; font-weight: bold;"));

  auto* source = new QGroupBox(QStringLiteral("选择Corvel安装目录"), this);
  lbUserData = new QLabel(QStringLiteral("如：/opt/corvel/"), source);
  lbUserData->setWordWrap(true);
  edtPath = new QLineEdit(source);
  edtPath->setReadOnly(true);
  edtPath->setMinimumWidth(280);
  btnSelect = new QPushButton(QStringLiteral("…"), source);
  btnSelect->setFixedWidth(32);
  auto* source_layout = new QGridLayout(source);
  source_layout->addWidget(new QLabel(QStringLiteral("数据源："), source), 0, 0);
  source_layout->addWidget(lbUserData, 0, 1, 1, 2);
  source_layout->addWidget(edtPath, 1, 1);
  source_layout->addWidget(btnSelect, 1, 2);
  source_layout->setColumnStretch(1, 1);

  auto* progress = new QGroupBox(QStringLiteral("导入进度"), this);
  proBar = new QProgressBar(progress);
  // The starting range comes from the controller's step count; ShowProgress later replaces both
  // range and value.
  proBar->setRange(0, T3GDataUpdateController::kSteps);
  proBar->setValue(0);
  proBar->setTextVisible(false);
  lbMsg = new QLabel(progress);
  auto* progress_layout = new QGridLayout(progress);
  progress_layout->addWidget(new QLabel(QStringLiteral("进度："), progress), 0, 0);
  progress_layout->addWidget(proBar, 0, 1);
  // The message line carries its own "信息:" where it needs one.
  progress_layout->addWidget(lbMsg, 1, 0, 1, 2);
  progress_layout->setColumnStretch(1, 1);

  btnUpdate = new QPushButton(QStringLiteral("导入"), this);
  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  // A grey caption while there is nothing to import, black once there is.
  btnUpdate->setStyleSheet(QStringLiteral("QPushButton { color: black; } QPushButton:disabled { color: grey; }"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnUpdate);
  buttons->addWidget(btnClose);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(banner);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 8, 12, 0);
  body->addWidget(source);
  body->addWidget(progress);
  body->addLayout(buttons);
  layout->addLayout(body);

  connect(btnSelect, &QPushButton::clicked, this, [this] { OnSelect(); });
  // The click goes straight to the controller, which decides whether a question or warning comes
  // first.
  connect(btnUpdate, &QPushButton::clicked, this, [this] { controller_->Import(); });
  // Close goes through reject() so that the running guard there also covers this button.
  connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });

  // Created only after every widget exists, because Start() may call the view methods at once (a
  // configured folder is already in edtPath right after construction), and those methods
  // dereference the widget pointers.
  controller_ =
      std::make_unique<T3GDataUpdateController>(dispatcher, std::move(setup), static_cast<T3GDataUpdateView&>(*this));
  controller_->Start();
}

// The controller (and the import it may still wait for) goes before the
// widgets it shows its outcome in.
Tfrm3GDataUpdate::~Tfrm3GDataUpdate() { controller_.reset(); }

// QDialog also calls reject() for the Escape key, so this guard keeps both Escape and the close
// button from ending the dialog during an import.
void Tfrm3GDataUpdate::reject() {
  if (controller_->Running()) return;
  QDialog::reject();
}

// Covers the title-bar close and direct close() calls, which bypass reject(); ignoring the event
// leaves the window shown.
void Tfrm3GDataUpdate::closeEvent(QCloseEvent* event) {
  if (controller_->Running()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// The caption appends the current label text, which may be the previous error; an empty result is
// a cancel and leaves the controller's state as it was.
void Tfrm3GDataUpdate::OnSelect() {
  const QString folder = FolderChooser(this, QStringLiteral("选择目录  ") + lbUserData->text());
  if (!folder.isEmpty()) controller_->ChooseFolder(folder.toStdString());
}

// Besides the text, colour is the only error marker: red for an error, blue otherwise.
void Tfrm3GDataUpdate::ShowFolderState(const std::string& text, bool is_error) {
  lbUserData->setText(Q(text));
  lbUserData->setStyleSheet(is_error ? QStringLiteral("color: red;") : QStringLiteral("color: blue;"));
}

void Tfrm3GDataUpdate::ShowPath(const std::string& path) { edtPath->setText(Q(path)); }

void Tfrm3GDataUpdate::SetImportEnabled(bool enabled) { btnUpdate->setEnabled(enabled); }

// The import button is left alone here; the controller switches it separately through
// SetImportEnabled.
void Tfrm3GDataUpdate::SetRunning(bool running) {
  btnSelect->setEnabled(!running);
  btnClose->setEnabled(!running);
  setCursor(running ? Qt::BusyCursor : Qt::ArrowCursor);
}

// The range is set first so that the new value is not clamped to the old maximum.
void Tfrm3GDataUpdate::ShowProgress(int position, int maximum) {
  proBar->setRange(0, maximum);
  proBar->setValue(position);
}

void Tfrm3GDataUpdate::ShowMessage(const std::string& text) { lbMsg->setText(Q(text)); }

bool Tfrm3GDataUpdate::Confirm(const std::string& question) {
  // True only when MsgBox returns 1; every other return counts as no.
  return MsgBox(Q(question), 8, kMsgIconQuestion, 0, this) == 1;
}

void Tfrm3GDataUpdate::Alert(const std::string& text, bool information) {
  MsgBox(Q(text), 0, information ? kMsgIconInformation : kMsgIconWarning, 0, this);
}

// accept() makes the exec() in OlderInstallationOpener return QDialog::Accepted.
void Tfrm3GDataUpdate::Finish() { accept(); }

// context and dispatcher are captured by reference, so both must outlive the returned function;
// the data module getter is called on every opening, not once.
std::function<TImportResult(QWidget* parent)> OlderInstallationOpener(AppContext& context, Dispatcher& dispatcher,
                                                                      std::function<TDataM*()> data_module) {
  return [&context, &dispatcher, data_module = std::move(data_module)](QWidget* parent) {
    TImportResult result;
    TDataM* data = data_module ? data_module() : nullptr;
    // Without a getter, or when it yields null, no dialog is shown and a default-constructed
    // result comes back.
    if (!data) return result;
    T3GDataUpdateSetup setup;
    setup.ProgramDir = context.ProgramDir();
    setup.Account = context.LoginState().Read([](const T3GInfo& l) { return l.JID; });
    setup.InstallLocation = ReadInstallLocation(context.ProgramDir());
    // Each call opens a new worker connection on the data module, so the raw data pointer must
    // stay valid until the dialog closes.
    setup.OpenUserDb = [data] { return data->OpenWorkerConnection(); };
    // The window lives on this stack frame: exec() blocks in its own event loop until accept or
    // reject, and the destructor then drops the controller before the widgets.
    Tfrm3GDataUpdate window(dispatcher, std::move(setup), parent);
    result.accepted = window.exec() == QDialog::Accepted;
    if (result.accepted) {
      // Only an accepted import marks customer data and history as changed; a rejected dialog
      // leaves both flags alone.
      context.SetCustomerDataChanged(true);
      context.flags().HistoryChanged = true;
    }
    return result;
  };
}

}  // namespace quillon
