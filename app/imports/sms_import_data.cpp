/*
 * Finds an Access data file under a chosen folder, opens it on a worker thread, then imports it
 * into the user database on a second run of that same worker. UseFolder starts the open.
 * AccessOpened receives the result back on the UI thread through the dispatcher, asks once for a
 * password when the built-in one fails, and enables the import button. StartImport runs
 * RunAccessImport on the worker and relays progress through posted callbacks, and ImportEnded
 * joins the worker and resets the controls. The flags opening_ and importing_ keep the two phases
 * apart, and the one jthread worker_ serves both, so each phase is joined before the next one
 * assigns it.
 */
#include "app/imports/sms_import_data.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <stdexcept>

#include "core/access/mdb_source.h"
#include "core/config/app_context.h"
#include "core/config/error_log.h"
#include "core/db/data_module.h"
#include "gui/input_box.h"
#include "gui/msg_box.h"
#include "gui/qt_dispatcher.h"

namespace quillon {
namespace {

// Converts by the view's explicit length, so a view that is not null-terminated is still read
// correctly as UTF-8.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

TfrmSmsImportData::TfrmSmsImportData(TSmsImportDataServices services, Dispatcher* dispatcher, QWidget* parent)
    : QDialog(parent), services_(std::move(services)), dispatcher_(dispatcher) {
  // Without an injected dispatcher the dialog makes its own QtDispatcher, and own_dispatcher_
  // keeps it alive for as long as dispatcher_ points at it.
  if (!dispatcher_) {
    own_dispatcher_ = std::make_unique<QtDispatcher>();
    dispatcher_ = own_dispatcher_.get();
  }
  if (!services_.OpenAccess) {
    // libmdb reads the file without its database password: a file it
    // cannot read is refused whatever password is given.
    services_.OpenAccess = [](const std::string& file, const std::string&, std::stop_token stop) {
      return OpenMdbTableSource(file, std::move(stop));
    };
  }
  setObjectName(QStringLiteral("frmSmsImportData"));
  setWindowTitle(QStringLiteral("Sarvane数据导入"));
  resize(520, 330);

  auto* banner = new QLabel(QStringLiteral("您可以使用数据升级功能将Sarvane中的数据导入到3GQuillon中"), this);
  banner->setWordWrap(true);

  auto* grpPath = new QGroupBox(QStringLiteral("选择Sarvane所在目录"), this);
  edtPath = new QLineEdit(grpPath);
  edtPath->setReadOnly(true);
  btnSelect = new QPushButton(QStringLiteral("…"), grpPath);
  btnSelect->setFixedWidth(32);
  lbl2 = new QLabel(QStringLiteral("(选择您本机Sarvane的安装目录)"), grpPath);
  auto* pathGrid = new QGridLayout(grpPath);
  pathGrid->addWidget(new QLabel(QStringLiteral("目录："), grpPath), 0, 0);
  pathGrid->addWidget(edtPath, 0, 1);
  pathGrid->addWidget(btnSelect, 0, 2);
  pathGrid->addWidget(lbl2, 1, 1, 1, 2);

  // Every import runs all three parts: the choice stays hidden.
  grpItems = new QGroupBox(QStringLiteral(" 选择要导入的项目"), this);
  chkRecv = new QCheckBox(QStringLiteral("客户互动：包括短信收发的相关信息,包括收短信发短信等"), grpItems);
  chkFilterCust = new QCheckBox(QStringLiteral("互动规则+客户信息：规则相关的信息和客户的相关信息"), grpItems);
  chkOther = new QCheckBox(QStringLiteral("其他信息：一些其他的信息，包括版本号等"), grpItems);
  auto* itemsBox = new QVBoxLayout(grpItems);
  for (QCheckBox* c : {chkRecv, chkFilterCust, chkOther}) {
    c->setChecked(true);
    itemsBox->addWidget(c);
  }
  grpItems->hide();

  auto* grpProgress = new QGroupBox(QStringLiteral("导入进度"), this);
  ProBarTable = new QProgressBar(grpProgress);
  lbTableStatus = new QLabel(grpProgress);
  ProBarTotal = new QProgressBar(grpProgress);
  lblMsg = new QLabel(grpProgress);
  lblMsg->setWordWrap(true);
  auto* progressGrid = new QGridLayout(grpProgress);
  progressGrid->addWidget(new QLabel(QStringLiteral("子进度："), grpProgress), 0, 0);
  progressGrid->addWidget(ProBarTable, 0, 1);
  progressGrid->addWidget(lbTableStatus, 1, 1);
  progressGrid->addWidget(new QLabel(QStringLiteral("总进度："), grpProgress), 2, 0);
  progressGrid->addWidget(ProBarTotal, 2, 1);
  progressGrid->addWidget(new QLabel(QStringLiteral("信息："), grpProgress), 3, 0);
  progressGrid->addWidget(lblMsg, 3, 1);

  btnCancel = new QPushButton(QStringLiteral("取消"), this);
  btnCancel->hide();
  btnUpdate = new QPushButton(QStringLiteral("导入"), this);
  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  // Stays disabled until AccessOpened has a source and the user database counts as connected.
  btnUpdate->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnUpdate);
  buttons->addWidget(btnClose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(banner);
  layout->addWidget(grpPath);
  layout->addWidget(grpItems);
  layout->addWidget(grpProgress);
  layout->addStretch();
  layout->addLayout(buttons);

  // Both bars start in the still 0..1 range before anything is shown.
  ResetBars();
  connect(btnSelect, &QPushButton::clicked, this, [this] { SelectFolder(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { CancelOpening(); });
  connect(btnUpdate, &QPushButton::clicked, this, [this] { StartImport(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
}

TfrmSmsImportData::~TfrmSmsImportData() {
  // A worker that is still opening or importing is asked to stop and joined, so no thread outlives
  // the dialog, and the posts it has already queued find their QPointer cleared.
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

// Docked, the dialog becomes a plain child widget without its close button, and ImportEnded then
// does not accept after a success; passing false only clears the flag and leaves the window flags
// as they are.
void TfrmSmsImportData::SetDocked(bool docked) {
  docked_ = docked;
  if (docked) {
    setWindowFlags(Qt::Widget);
    btnClose->hide();
  }
}

// Returns both bars to an empty, idle 0..1 range; it runs at construction, when an open ends, and
// after a successful or failed import.
void TfrmSmsImportData::ResetBars() {
  for (QProgressBar* bar : {ProBarTable, ProBarTotal}) {
    bar->setMaximum(0);
    bar->setValue(0);
    // A bar with maximum 0 runs as a busy indicator: keep it still.
    bar->setRange(0, 1);
    bar->setValue(0);
  }
}

void TfrmSmsImportData::SelectFolder() {
  QString folder;
  // A ChooseFolder service replaces the system folder dialog; an empty result, such as a cancelled
  // choice, changes nothing.
  if (services_.ChooseFolder) {
    folder = services_.ChooseFolder(this);
  } else {
    folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择目录\r\n\r\n选择Sarvane安装目录"));
  }
  if (!folder.isEmpty()) UseFolder(folder);
}

void TfrmSmsImportData::UseFolder(const QString& folder) {
  // Ignored while a file opens or an import runs, because both phases use worker_ and source_.
  if (importing_ || opening_) return;
  // When no data file is found, the warning ends the call and the previous path and source stay as
  // they were.
  const std::optional<std::string> file = FindRunDataFile(folder.toStdString());
  if (!file) {
    MsgBox(QStringLiteral("未发现要导入的Sarvane资料!"), 0, kMsgIconWarning, 0, this);
    return;
  }
  edtPath->setText(folder);
  // Another folder is another file: the one opened before is let go.
  source_.reset();
  btnUpdate->setEnabled(false);
  // The first try uses the configured built-in password with typed false, so a failure leads to
  // exactly one password prompt in AccessOpened.
  OpenAccessDatabase(*file, services_.BuiltInPassword, false);
}

// The reader may take long (its child process has minutes to read the
// catalog): it runs on the worker while the window shows that it waits.
void TfrmSmsImportData::OpenAccessDatabase(const std::string& file, const std::string& password, bool typed) {
  // Cancel and the busy bar are shown before the thread starts, so a quick cancel already finds
  // opening_ set.
  ShowOpening(true);
  QPointer<TfrmSmsImportData> self(this);
  // Any earlier worker has already been joined by AccessOpened or ImportEnded. The lambda copies
  // the opener, dispatcher and file, and it reaches the dialog only through the QPointer, which is
  // checked on the UI thread.
  worker_ = std::jthread([open = services_.OpenAccess, dispatcher = dispatcher_, self, file, password,
                          typed](std::stop_token stop) {
    std::shared_ptr<TAccessTableSource> source;
    try {
      source = open(file, password, stop);
    } catch (const std::exception& e) {
      // An exception leaves source null, which AccessOpened treats the same way as a refused
      // password.
      WriteErrorLog(std::string("Access文件无法打开: ") + e.what());
    }
    // Read after open returns, so a stop during the open counts as a cancel even when open then
    // threw, and no password prompt follows.
    const bool cancelled = stop.stop_requested();
    // The posted copy of the shared_ptr keeps the reader alive until the UI thread takes it over.
    dispatcher->Post([self, file, typed, source, cancelled] {
      if (self) self->AccessOpened(file, typed, source, cancelled);
    });
  });
}

void TfrmSmsImportData::ShowOpening(bool opening) {
  opening_ = opening;
  btnSelect->setEnabled(!opening);
  btnCancel->setVisible(opening);
  if (opening) {
    lblMsg->setText(QStringLiteral("正在连接原Sarvane数据库,请稍候..."));
    ProBarTotal->setRange(0, 0);  // runs as a busy indicator
    setCursor(Qt::BusyCursor);
  } else {
    // Leaving the opening state puts the busy total bar back into the still range.
    ResetBars();
    unsetCursor();
  }
}

void TfrmSmsImportData::CancelOpening() {
  // Only a pending open is stopped here; reject and closeEvent refuse to close while an import
  // runs, so an import is never cut short by this call.
  if (opening_) worker_.request_stop();
}

void TfrmSmsImportData::AccessOpened(const std::string& file, bool typed, std::shared_ptr<TAccessTableSource> source,
                                     bool cancelled) {
  // The worker posts this call as its last act, so the join returns at once and frees worker_ for
  // the next start.
  if (worker_.joinable()) worker_.join();
  ShowOpening(false);
  // A cancelled open also drops the chosen folder, so the path field shows nothing while there is
  // no source.
  if (cancelled) {
    edtPath->clear();
    lblMsg->clear();
    return;
  }
  if (!source) {
    lblMsg->clear();
    // typed marks a try with a password the user entered: a second failure ends with a warning
    // instead of another prompt.
    if (typed) {
      edtPath->clear();
      MsgBox(QStringLiteral("数据库文件打开出错或数据库密码不正确,请重试!"), 0, kMsgIconWarning, 0, this);
      return;
    }
    QString password;
    // Cancelling the prompt keeps the folder text but leaves no source, so the import stays
    // disabled.
    if (!InputBox(QStringLiteral("数据库密码"), QStringLiteral("请输入密码"), password, 30, true, this)) return;
    OpenAccessDatabase(file, password.toStdString(), true);
    return;
  }
  source_ = std::move(source);
  lblMsg->setText(QStringLiteral("原Sarvane数据库连接成功!"));
  // Without a UserDbConnected service the user database counts as connected; when it reports
  // closed, the source is kept but the import stays disabled.
  if (!services_.UserDbConnected || services_.UserDbConnected()) {
    lbl2->setText(Q(file));
    btnUpdate->setEnabled(true);
  }
}

void TfrmSmsImportData::StartImport() {
  // source_ is set only by a successful AccessOpened, so the import cannot start before an open
  // succeeds.
  if (importing_ || opening_ || !source_) return;
  // The boxes are hidden and checked from construction, so this warning shows only if code
  // unchecks all three.
  if (!chkRecv->isChecked() && !chkFilterCust->isChecked() && !chkOther->isChecked()) {
    MsgBox(QStringLiteral("请选择要导入的项目!"), 0, kMsgIconWarning, 0, this);
    return;
  }
  // Any answer other than 1 from the confirmation leaves the dialog unchanged.
  if (MsgBox(QStringLiteral("确认导入Sarvane的数据资料,可能需要几分钟或更长时间?"), 3, kMsgIconQuestion, 0, this) != 1) {
    return;
  }
  importing_ = true;
  btnUpdate->setEnabled(false);
  btnSelect->setEnabled(false);
  // ImportEnded restores this override cursor, and the worker reaches ImportEnded through its
  // final post on every path.
  QApplication::setOverrideCursor(Qt::WaitCursor);

  // Everything the thread posts checks that the window still exists.
  QPointer<TfrmSmsImportData> self(this);
  Dispatcher* dispatcher = dispatcher_;
  // Progress callbacks run on the worker; post wraps each UI change so it runs through the
  // dispatcher and is dropped once the window is gone.
  auto post = [self, dispatcher](std::function<void(TfrmSmsImportData&)> fn) {
    dispatcher->Post([self, fn = std::move(fn)] {
      if (self) fn(*self);
    });
  };
  TAccessImportProgress progress;
  progress.Message = [post](std::string_view text) {
    post([t = Q(text)](TfrmSmsImportData& w) { w.lblMsg->setText(t); });
  };
  // Each part resets the total bar to its own step count, so that bar shows progress within the
  // current part.
  progress.PartStarted = [post](int steps) {
    post([steps](TfrmSmsImportData& w) {
      w.ProBarTotal->setRange(0, steps);
      w.ProBarTotal->setValue(0);
    });
  };
  progress.StepDone = [post](int done) { post([done](TfrmSmsImportData& w) { w.ProBarTotal->setValue(done); }); };
  // Rows come fast: the bar hears of them a few times a second.
  auto last_row_post = std::make_shared<std::chrono::steady_clock::time_point>();
  // TableStarted restarts the 100 ms window, so the first RowDone update reaches the bar no sooner
  // than 100 ms after the table starts.
  progress.TableStarted = [post, last_row_post](const std::string& status, int rows) {
    *last_row_post = std::chrono::steady_clock::now();
    post([s = Q(status), rows](TfrmSmsImportData& w) {
      w.lbTableStatus->setText(s);
      w.ProBarTable->setRange(0, rows);
      w.ProBarTable->setValue(0);
    });
  };
  progress.RowDone = [post, last_row_post](int done) {
    const auto now = std::chrono::steady_clock::now();
    // For example, rows finished 30 ms and 90 ms after the last post are skipped and one at 120 ms
    // is posted, so the bar may stop short of the table's last row.
    if (now - *last_row_post < std::chrono::milliseconds(100)) return;
    *last_row_post = now;
    post([done](TfrmSmsImportData& w) { w.ProBarTable->setValue(done); });
  };

  // The worker gets its own copy of the services and a raw pointer to the reader, which source_
  // keeps owning until ImportEnded.
  worker_ = std::jthread([services = services_, source = source_.get(), progress = std::move(progress),
                          post](std::stop_token stop) {
    TAccessImportResult result;
    try {
      // A separate connection for this thread; an exception from it, or from the import, is
      // reported as kFailed with its message.
      db::Connection db = services.OpenWorkerConnection();
      result = RunAccessImport(db, *source, services.UserDir, progress, stop);
    } catch (const std::exception& e) {
      result = {TAccessImportOutcome::kFailed, e.what()};
    }
    // Both the success path and the exception path end here, so ImportEnded can join without
    // waiting.
    post([result](TfrmSmsImportData& w) { w.ImportEnded(result); });
  });
}

void TfrmSmsImportData::ImportEnded(const TAccessImportResult& result) {
  if (worker_.joinable()) worker_.join();
  importing_ = false;
  QApplication::restoreOverrideCursor();
  btnUpdate->setEnabled(true);
  btnSelect->setEnabled(true);
  // Every outcome other than kDone is logged together with the importer's error text.
  if (result.Outcome != TAccessImportOutcome::kDone) WriteErrorLog("Access数据导入失败: " + result.Error);
  switch (result.Outcome) {
    case TAccessImportOutcome::kDone:
      ResetBars();
      lbTableStatus->clear();
      lblMsg->setText(QStringLiteral("所有数据导入成功!"));
      // A success releases the reader and disables the import, so the same file is not imported
      // twice unless a folder is picked again.
      source_.reset();
      btnUpdate->setEnabled(false);
      MsgBox(QStringLiteral("数据导入完成!"), 0, kMsgIconInformation, 0, this);
      break;
    // kCreateFailed keeps the bars as they are and shows no message box.
    case TAccessImportOutcome::kCreateFailed:
      lblMsg->setText(QStringLiteral("数据库创建失败!"));
      break;
    case TAccessImportOutcome::kFailed:
      lblMsg->setText(QStringLiteral("数据导入失败，请重试!"));
      ResetBars();
      MsgBox(QStringLiteral("数据导入失败!"), 0, kMsgIconWarning, 0, this);
      break;
  }
  // Called after the controls are reset, whatever the outcome.
  if (OnImportEnded) OnImportEnded(result);
  // Only a successful import in an undocked dialog closes it as accepted.
  if (result.Outcome == TAccessImportOutcome::kDone && !docked_) accept();
}

void TfrmSmsImportData::reject() {
  // Escape and the close button are both refused while an import runs; otherwise a pending open is
  // stopped before the dialog closes.
  if (importing_) {
    MsgBox(QStringLiteral("数据升级中,请稍后..."), 0, kMsgIconWarning, 0, this);
    return;
  }
  CancelOpening();
  QDialog::reject();
}

void TfrmSmsImportData::closeEvent(QCloseEvent* event) {
  if (importing_) {
    // Ignoring the event keeps the window open while the import finishes.
    event->ignore();
    MsgBox(QStringLiteral("数据升级中,请稍后..."), 0, kMsgIconWarning, 0, this);
    return;
  }
  CancelOpening();
  QDialog::closeEvent(event);
}

// The lambdas call data_module when they are used, so they see the data module current at that
// time, not the one current when the services were built.
TSmsImportDataServices ProgramImportServices(AppContext& context, std::function<TDataM*()> data_module) {
  TSmsImportDataServices s;
  s.OpenWorkerConnection = [data_module] {
    TDataM* data = data_module();
    if (!data) throw std::runtime_error("the user database is not open");
    return data->OpenWorkerConnection();
  };
  s.UserDbConnected = [data_module] {
    TDataM* data = data_module();
    return data && data->ASQLite3DB().IsOpen();
  };
  // UserDir and BuiltInPassword are read only once, when the services are built.
  s.UserDir = context.LoginState().Read([](const T3GInfo& l) { return l.UserDir; });
  s.BuiltInPassword = context.ServerSettings().Read([](const TServerSettings& st) { return st.AccessDbPassword; });
  return s;
}

// Runs modally with its own dispatcher; accepted is true only after a successful import, the only
// path in the dialog that calls accept().
TImportResult ShowSmsImportData(QWidget* parent, TSmsImportDataServices services) {
  TfrmSmsImportData form(std::move(services), nullptr, parent);
  TImportResult result;
  result.accepted = form.exec() == QDialog::Accepted;
  return result;
}

}  // namespace quillon
