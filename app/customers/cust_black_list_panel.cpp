/*
 * Builds the Qt panel that acts as the view for TCustBlackList and supplies its services, with
 * file import and export and the exchange of the customer database. The constructor routes the
 * controller's requests to StartRequest, which uses an env hook or the TSMSBlackList client, and
 * its naming work to RunOnDatabase, which runs it on the names_ runner with a worker connection.
 * TCustBlackListModel reads the controller's displayed list by reference, so ListChanged must
 * follow every list change. A shared alive_ flag, cleared in the destructor, stops late client
 * answers from reaching the panel; files_ reads imports and writes exports in the background.
 */
#include "app/customers/cust_black_list_panel.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/customers/customer_drag.h"
#include "core/config/app_context.h"
#include "core/db/data_module.h"
#include "core/send/batched_checks.h"
#include "core/send/blacklist.h"
#include "core/sheet/workbook.h"
#include "gui/desktop.h"
#include "gui/msg_box.h"
#include "pages/sms_send_controller.h"

namespace quillon {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr const char* kTextFilter = "Text文件(*.txt);;所有文件(*.*)";

// Result of a background import read; when error is set, import is not used.
struct ImportRead {
  std::string error;
  TBlackImport import;
};

// Truncates and writes in binary mode so the CRLF endings are kept as given. The result is the
// stream state after close, so a failed open or write returns false.
bool WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

// Login, Settings and CustomerDataChanged hold context by reference, so context must outlive the
// env, and each call takes a fresh snapshot. StartRequest treats a null Client as a failure.
TCustBlackListEnv ProgramBlackListEnv(AppContext& context, TDataM& data, Dispatcher& window_thread) {
  TCustBlackListEnv env;
  env.Data = &data;
  env.WindowThread = &window_thread;
  env.Client = context.Find<TSMSBlackList>();
  env.Login = [&context] { return context.LoginState().Snapshot(); };
  env.Settings = [&context] { return context.ServerSettings().Snapshot(); };
  env.CustomerDataChanged = [&context] { context.SetCustomerDataChanged(true); };
  return env;
}

// The displayed list: a 4-pixel spacer, then number and name.
class TCustBlackListModel : public QAbstractTableModel {
 public:
  // Holds the entries by reference, so it must be destroyed before the list it reads; the panel's
  // destructor arranges this.
  TCustBlackListModel(const TBlackEntries& entries, QObject* parent)
      : QAbstractTableModel(parent), entries_(entries) {}

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
  QVariant data(const QModelIndex& index, int role) const override {
    // Column 0 is the spacer and stays empty, and only display text is supplied.
    if (role != Qt::DisplayRole || !index.isValid() || index.column() == 0) return {};
    const TCustAddInfo& e = entries_.Items()[static_cast<std::size_t>(index.row())];
    return Q(index.column() == 1 ? e.PhoneNum : e.CustName);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kCaptions[] = {"", "号       码", "姓       名"};
    return QString::fromUtf8(kCaptions[section]);
  }
  // Tells the views that all content changed; this is needed after each change because the model
  // keeps no copy.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  const TBlackEntries& entries_;
};

TCustBlackListPanel::TCustBlackListPanel(TCustBlackListEnv env, TCustBlackListHost host, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), host_(std::move(host)), alive_(std::make_shared<bool>(true)) {
  setObjectName(QStringLiteral("CustBlackListPanel"));
  TCustBlackListServices services;
  services.StartRequest = [this](const std::string& numbers, const std::string& operation) {
    StartRequest(numbers, operation);
  };
  services.RunOnDatabase = [this](std::function<void(db::Connection&)> work, std::function<void()> done) {
    RunOnDatabase(std::move(work), std::move(done));
  };
  // Prefixes and NoRightText are read once here, so later login changes do not reach AddNumber's
  // checks; MaySend, by contrast, reads the login on every send.
  const T3GInfo login = env_.Login ? env_.Login() : T3GInfo{};
  services.Prefixes = TOperatorPrefixes::FromLogin(login);
  services.MaySend = [this] { return !env_.Login || env_.Login().HasModule2 != "N"; };
  services.NoRightText = NoRightText(env_.Settings ? env_.Settings() : TServerSettings{});
  services.SendToGroupPage = [this](const std::string& numbers) {
    if (host_.SendToGroupPage) host_.SendToGroupPage(numbers);
  };
  services.PersonalSend = [this](const std::vector<TImportDataInfo>& rows) {
    if (host_.PersonalSend) host_.PersonalSend(this, rows);
  };
  // The controller must exist before the model, which is built over its Displayed list.
  controller_ = std::make_unique<TCustBlackList>(std::move(services), static_cast<TCustBlackListView&>(*this));
  // Naming and file work use separate runners, both built on env_.WindowThread.
  names_ = std::make_unique<TOffThreadCheck>(*env_.WindowThread, nullptr);
  files_ = std::make_unique<TOffThreadCheck>(*env_.WindowThread, nullptr);

  auto button = [this](const char* name, const char* caption, const char* hint = nullptr) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    if (hint) b->setToolTip(QString::fromUtf8(hint));
    b->setAutoDefault(false);
    return b;
  };
  grpBlackList = new QGroupBox(QStringLiteral("企业黑名单"), this);
  grpBlackList->setObjectName(QStringLiteral("grpBlackList"));

  btnRefBlack = button("btnRefBlack", "刷新");
  btnAddBlack = button("btnAddBlack", "增加");
  btnImportBlack = button("btnImportBlack", "导入", "黑名单导入");
  btnSaveBlack = button("btnSaveBlack", "另存", "表另存为");
  btnsendsms = button("btnsendsms", "发送");
  btnPersonSend = button("btnPersonSend", "个性化发送");
  btnUp = button("btnUp", "上传");
  btnDown = button("btnDown", "下载");
  // The sending and exchange buttons are created and connected but start hidden.
  for (QPushButton* hidden : {btnsendsms, btnPersonSend, btnUp, btnDown}) hidden->hide();
  auto* tools = new QHBoxLayout;
  tools->setSpacing(2);
  for (QPushButton* b : {btnRefBlack, btnAddBlack, btnImportBlack, btnSaveBlack, btnsendsms, btnPersonSend, btnUp,
                         btnDown}) {
    tools->addWidget(b);
  }
  tools->addStretch();

  pnlAddBlack = new QWidget(grpBlackList);
  pnlAddBlack->setObjectName(QStringLiteral("pnlAddBlack"));
  // Closed, it takes no room (0 pixels high); open, 24.
  pnlAddBlack->setFixedHeight(24);
  pnlAddBlack->hide();
  edtAddBlack = new QLineEdit(pnlAddBlack);
  edtAddBlack->setObjectName(QStringLiteral("edtAddBlack"));
  edtAddBlack->setMaxLength(11);
  // The filter catches Return and Enter in this entry so they add the number.
  edtAddBlack->installEventFilter(this);
  btnAddEdt = new QPushButton(QStringLiteral("添加"), pnlAddBlack);
  btnAddEdt->setObjectName(QStringLiteral("btnAddEdt"));
  btnAddEdt->setToolTip(QStringLiteral("添加黑名单号码"));
  btnAddEdt->setAutoDefault(false);
  auto* add_row = new QHBoxLayout(pnlAddBlack);
  add_row->setContentsMargins(0, 0, 0, 0);
  add_row->addWidget(edtAddBlack, 1);
  add_row->addWidget(btnAddEdt);

  edtCsutFilter = new QLineEdit(grpBlackList);
  edtCsutFilter->setObjectName(QStringLiteral("edtCsutFilter"));
  edtCsutFilter->setPlaceholderText(QStringLiteral("号码或姓名"));
  btnCustFilter = new QPushButton(QStringLiteral("查询"), grpBlackList);
  btnCustFilter->setObjectName(QStringLiteral("btnCustFilter"));
  btnCustFilter->setToolTip(QStringLiteral("查询指定条件的客户"));
  btnCustFilter->setAutoDefault(false);
  auto* filter_row = new QHBoxLayout;
  filter_row->addWidget(edtCsutFilter, 1);
  filter_row->addWidget(btnCustFilter);

  model_ = new TCustBlackListModel(controller_->Displayed(), this);
  ListNum = new QTableView(grpBlackList);
  ListNum->setObjectName(QStringLiteral("ListNum"));
  ListNum->setModel(model_);
  ListNum->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListNum->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListNum->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListNum->verticalHeader()->hide();
  ListNum->verticalHeader()->setDefaultSectionSize(20);
  ListNum->setShowGrid(false);
  ListNum->horizontalHeader()->setMinimumSectionSize(4);
  ListNum->horizontalHeader()->setStretchLastSection(true);
  ListNum->setContextMenuPolicy(Qt::CustomContextMenu);
  ListNum->setAcceptDrops(true);
  ListNum->viewport()->setAcceptDrops(true);
  // Drag and drop events for an item view arrive at its viewport, so the same eventFilter checks
  // them there.
  ListNum->viewport()->installEventFilter(this);

  lblBlackInfo = new QLabel(grpBlackList);
  lblBlackInfo->setObjectName(QStringLiteral("lblBlackInfo"));
  lblBlackInfo->setStyleSheet(QStringLiteral("color: #b00000"));

  pnlDownload = new QWidget(grpBlackList);
  pnlDownload->setObjectName(QStringLiteral("pnlDownload"));
  lbRestore = new QLabel(QStringLiteral("<a href=\"restore\">恢复本地备份数据</a>"), pnlDownload);
  lbRestore->setObjectName(QStringLiteral("lbRestore"));
  auto* download_row = new QHBoxLayout(pnlDownload);
  download_row->setContentsMargins(0, 0, 0, 0);
  download_row->addWidget(new QLabel(QStringLiteral("如果下载后数据有问题："), pnlDownload));
  download_row->addWidget(lbRestore);
  download_row->addStretch();
  pnlDownload->hide();

  auto* inner = new QVBoxLayout(grpBlackList);
  inner->setSpacing(3);
  inner->addWidget(pnlAddBlack);
  inner->addLayout(filter_row);
  inner->addWidget(ListNum, 1);
  inner->addWidget(lblBlackInfo);
  inner->addWidget(pnlDownload);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(tools);
  layout->addWidget(grpBlackList, 1);

  popList = new QMenu(this);
  popRefBlack = popList->addAction(QStringLiteral("刷新"));
  popRefBlack->setObjectName(QStringLiteral("popRefBlack"));
  popAddBlack = popList->addAction(QStringLiteral("添加黑名单"));
  popAddBlack->setObjectName(QStringLiteral("popAddBlack"));
  popdelsel = popList->addAction(QStringLiteral("删除选中黑名单"));
  popdelsel->setObjectName(QStringLiteral("popdelsel"));

  connect(btnRefBlack, &QPushButton::clicked, this, [this] { Query(); });
  connect(popRefBlack, &QAction::triggered, this, [this] { Query(); });
  // The toolbar button toggles the add row, while the menu entry only opens it.
  connect(btnAddBlack, &QPushButton::clicked, this, [this] { ToggleAddRow(); });
  connect(popAddBlack, &QAction::triggered, this, [this] { OpenAddRow(); });
  connect(btnAddEdt, &QPushButton::clicked, this, [this] { controller_->AddNumber(edtAddBlack->text().toStdString()); });
  connect(popdelsel, &QAction::triggered, this, [this] { DeleteSelected(); });
  connect(btnImportBlack, &QPushButton::clicked, this, [this] { Import(); });
  connect(btnSaveBlack, &QPushButton::clicked, this, [this] { Export(); });
  connect(btnCustFilter, &QPushButton::clicked, this,
          [this] { controller_->SetFilter(edtCsutFilter->text().toStdString()); });
  // The filter is applied on every keystroke, and again when the button is clicked.
  connect(edtCsutFilter, &QLineEdit::textChanged, this,
          [this](const QString& text) { controller_->SetFilter(text.toStdString()); });
  connect(ListNum, &QTableView::clicked, this, [this] { lblBlackInfo->clear(); });
  connect(ListNum, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popList->popup(ListNum->viewport()->mapToGlobal(at)); });
  connect(btnsendsms, &QPushButton::clicked, this, [this] { controller_->SendDisplayed(); });
  connect(btnPersonSend, &QPushButton::clicked, this, [this] { controller_->PersonalSendDisplayed(); });
  connect(btnUp, &QPushButton::clicked, this, [this] { Upload(); });
  connect(btnDown, &QPushButton::clicked, this, [this] { Download(); });
  connect(lbRestore, &QLabel::linkActivated, this, [this] { Restore(); });
  // Sets the column widths and caption for the empty list before any query has run.
  ListChanged();
}

TCustBlackListPanel::~TCustBlackListPanel() {
  *alive_ = false;
  if (env_.Client) {
    env_.Client->SetOnQueried(nullptr);
    env_.Client->SetOnAdded(nullptr);
    env_.Client->SetOnDeleted(nullptr);
    env_.Client->SetOnFailed(nullptr);
  }
  // The runners go before the controller, whose methods their completion callbacks call.
  files_.reset();
  names_.reset();
  // The list's model reads the controller's list: both go before the
  // widgets, which still ask the model while they are taken down.
  ListNum->setModel(nullptr);
  delete model_;
  model_ = nullptr;
  controller_.reset();
}

// --- The client

void TCustBlackListPanel::Query() { controller_->Query(); }

void TCustBlackListPanel::StartRequest(const std::string& numbers, const std::string& operation) {
  // An env_.StartRequest hook replaces the client entirely. With neither a hook nor a client, the
  // request fails at once and Ready shows kBlackFailed.
  if (env_.StartRequest) {
    env_.StartRequest(numbers, operation);
    return;
  }
  TSMSBlackList* client = env_.Client;
  if (!client) {
    controller_->Failed();
    return;
  }
  // Each answer holds the panel's token: one that arrives after the panel
  // is gone reaches nothing.
  std::weak_ptr<bool> alive = alive_;
  auto live = [alive] {
    auto held = alive.lock();
    return held && *held;
  };
  // Only the callback for this operation is installed and the other two cleared, so an answer of
  // another kind is dropped; OnFailed is replaced on every request.
  client->SetOnQueried(nullptr);
  client->SetOnAdded(nullptr);
  client->SetOnDeleted(nullptr);
  if (operation == "query") {
    client->SetOnQueried([this, live](const std::vector<std::string>& list) {
      if (live()) controller_->Queried(list);
    });
  } else if (operation == "add") {
    client->SetOnAdded([this, live](const std::string& list) {
      if (live()) controller_->Added(list);
    });
  } else {
    client->SetOnDeleted([this, live](const std::string& list) {
      if (live()) controller_->Deleted(list);
    });
  }
  client->SetOnFailed([this, live] {
    if (live()) controller_->Failed();
  });
  client->Start(numbers, operation);
}

void TCustBlackListPanel::RunOnDatabase(std::function<void(db::Connection&)> work, std::function<void()> done) {
  TDataM* data = env_.Data;
  // The bool result only fits Run's signature; done ignores it and hands control back to the
  // controller.
  names_->Run<bool>(
      {},
      std::function<bool(std::stop_token)>([data, work = std::move(work)](std::stop_token) {
        db::Connection db;
        try {
          db = data->OpenWorkerConnection();
        } catch (const db::Error&) {
          // Closed, it names nothing: the numbers are shown unnamed.
        }
        work(db);
        return true;
      }),
      std::function<void(bool)>([done = std::move(done)](bool) { done(); }));
}

// --- The view

void TCustBlackListPanel::ListChanged() {
  // The model must be reset before the view reads again, because it keeps no copy of the list.
  model_->Reset();
  // A reset gives the columns their default widths again.
  ListNum->setColumnWidth(0, 4);
  ListNum->setColumnWidth(1, 100);
  grpBlackList->setTitle(Q(controller_->Caption()));
}

void TCustBlackListPanel::ShowState(bool busy, const std::string& info) {
  // While busy, the list and its menu actions are disabled. The toolbar buttons stay enabled, and
  // the controller's busy_ flag drops their extra requests.
  ListNum->setEnabled(!busy);
  for (QAction* action : {popRefBlack, popAddBlack, popdelsel}) action->setEnabled(!busy);
  lblBlackInfo->setText(Q(info));
}

void TCustBlackListPanel::Alert(const std::string& text) { MsgBox(Q(text), 0, kMsgIconWarning, 0, this); }

void TCustBlackListPanel::Inform(const std::string& text) { MsgBox(Q(text), 0, kMsgIconInformation, 0, this); }

bool TCustBlackListPanel::Ask(const std::string& text, int preset) {
  // True only when MsgBox returns 1; preset is passed through unchanged.
  return MsgBox(Q(text), preset, kMsgIconQuestion, 0, this) == 1;
}

void TCustBlackListPanel::FocusAddEntry() {
  edtAddBlack->selectAll();
  edtAddBlack->setFocus();
}

// isHidden rather than isVisible, so the answer holds even while the panel itself is not shown.
bool TCustBlackListPanel::AddRowOpen() const { return !pnlAddBlack->isHidden(); }

void TCustBlackListPanel::ToggleAddRow() {
  if (AddRowOpen()) {
    pnlAddBlack->hide();
  } else {
    OpenAddRow();
  }
}

void TCustBlackListPanel::OpenAddRow() {
  pnlAddBlack->show();
  FocusAddEntry();
}

void TCustBlackListPanel::DeleteSelected() {
  std::vector<int> rows;
  for (const QModelIndex& index : ListNum->selectionModel()->selectedRows()) rows.push_back(index.row());
  // Sorted ascending so that DeleteRows, which walks the rows from the end, goes from the last row
  // to the first.
  std::sort(rows.begin(), rows.end());
  controller_->DeleteRows(rows);
}

bool TCustBlackListPanel::eventFilter(QObject* watched, QEvent* event) {
  // Return or Enter in the add entry submits the number and is consumed. On the viewport, drag
  // enter and move are accepted only for customer-row data of a size AcceptsDrag allows while no
  // request runs. A drop repeats these checks except the busy one and passes the rows' numbers to
  // DropCustomers; Start then ignores the request if one is running. The drag events are always
  // consumed, so the view's own drop handling never runs.
  if (watched == edtAddBlack && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      controller_->AddNumber(edtAddBlack->text().toStdString());
      return true;
    }
  } else if (watched == ListNum->viewport()) {
    auto rows_of = [](const QMimeData* mime) -> std::optional<std::vector<TCustomerDragRow>> {
      if (!mime || !mime->hasFormat(kCustomerRowsMime)) return std::nullopt;
      return ReadCustomerRows(mime->data(kCustomerRowsMime).toStdString());
    };
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      const auto rows = rows_of(drag->mimeData());
      if (rows && TCustBlackList::AcceptsDrag(rows->size()) && !controller_->Busy()) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      const auto rows = rows_of(drop->mimeData());
      if (!rows || !TCustBlackList::AcceptsDrag(rows->size())) return true;
      std::vector<std::string> numbers;
      for (const TCustomerDragRow& row : *rows) numbers.push_back(row.PhoneNum);
      drop->acceptProposedAction();
      controller_->DropCustomers(numbers);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- Files

void TCustBlackListPanel::Import() {
  // An env hook can replace the file dialog; an empty path means the user cancelled.
  const std::string path =
      env_.ChooseImportFile
          ? env_.ChooseImportFile(this)
          : QFileDialog::getOpenFileName(this, QStringLiteral("黑名单导入"), {}, QString::fromUtf8(kTextFilter))
                .toStdString();
  if (path.empty()) return;
  // The prefixes come from the login at the moment of the click, unlike the ones fixed in the
  // constructor.
  const TOperatorPrefixes prefixes = TOperatorPrefixes::FromLogin(env_.Login ? env_.Login() : T3GInfo{});
  files_->Run<ImportRead>(
      {},
      std::function<ImportRead(std::stop_token)>([path, prefixes](std::stop_token) {
        ImportRead read;
        try {
          // Any exception from reading or counting becomes error, which is shown instead of the
          // question.
          read.import = CountBlackImport(ReadTextFile(path), prefixes);
        } catch (const std::exception& e) {
          read.error = e.what();
        }
        return read;
      }),
      std::function<void(ImportRead)>([this](ImportRead read) {
        if (!read.error.empty()) {
          Alert(read.error);
          return;
        }
        controller_->ImportCounted(read.import);
      }));
}

void TCustBlackListPanel::Export() {
  // An empty displayed list leaves nothing to save.
  if (controller_->Displayed().size() == 0) return;
  const std::string path =
      env_.ChooseExportFile
          ? env_.ChooseExportFile(this)
          : QFileDialog::getSaveFileName(this, QStringLiteral("表另存为"), QStringLiteral("黑名单号码列表.txt"),
                                         QString::fromUtf8(kTextFilter))
                .toStdString();
  if (path.empty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool started = files_->Run<bool>(
      {}, std::function<bool(std::stop_token)>([path, text = BlackExportText(controller_->Displayed().Items())](
              std::stop_token) {
        return WriteWhole(path, text);
      }),
      std::function<void(bool)>([this, path](bool written) {
        QApplication::restoreOverrideCursor();
        if (written) {
          Inform(kBlackExported);
        } else {
          Alert("保存失败: " + path);
        }
      }));
  // The completion callback restores the cursor; when Run does not start the work, it is restored
  // here instead.
  if (!started) QApplication::restoreOverrideCursor();
}

// --- The exchange of the customer database

bool TCustBlackListPanel::DatabaseFree() {
  // When the host sets no DatabaseInUse hook, the database counts as free.
  if (host_.DatabaseInUse && host_.DatabaseInUse()) {
    Alert(kExchangeBusy);
    return false;
  }
  return true;
}

void TCustBlackListPanel::Upload() {
  TDataM& data = *env_.Data;
  int customers = 0;
  try {
    // The query is limited to one row, so only emptiness is tested; a failed query leaves 0, which
    // also means nothing to upload.
    customers = data.GetSQLRecordCount("select id from t_PhoneList limit 1");
  } catch (const db::Error&) {
  }
  if (customers == 0) {
    Alert(kUploadEmpty);
    return;
  }
  if (!Ask(kUploadConfirm, 3)) return;
  const T3GInfo login = env_.Login ? env_.Login() : T3GInfo{};
  const TServerSettings settings = env_.Settings ? env_.Settings() : TServerSettings{};
  bool sent = false;
  // An exception from imaging or sending counts as failure. Success backs up the local database,
  // and failure asks the host to show its root and reload groups.
  try {
    const std::string image = CustomerDbImage(data);
    RunWhileBusy(this, QStringLiteral("正在上传客户资料,请稍候..."), [&] {
      sent = SendCustomerDbImage(image, settings, login.JIDLocal, login.JID, env_.Exchange);
    });
  } catch (const std::exception&) {
    sent = false;
  }
  if (sent) {
    BackupCustomerDb(data);
    Inform(kUploadDone);
  } else {
    if (host_.ShowRootAndReloadGroups) host_.ShowRootAndReloadGroups();
    Alert(kUploadFailed);
  }
}

void TCustBlackListPanel::Download() {
  // A failed or thrown fetch leaves checked empty and ends in kDownloadFailed. The host reloads
  // its groups whether or not the install worked, and customer data is flagged as changed only on
  // success.
  if (!DatabaseFree() || !Ask(kDownloadConfirm, 3)) return;
  TDataM& data = *env_.Data;
  const T3GInfo login = env_.Login ? env_.Login() : T3GInfo{};
  const TServerSettings settings = env_.Settings ? env_.Settings() : TServerSettings{};
  std::string checked;
  try {
    RunWhileBusy(this, QStringLiteral("正在下载客户资料,请稍候..."), [&] {
      checked = FetchCustomerDb(data.UserDir(), settings, login.JIDLocal, login.JID, env_.Exchange);
    });
  } catch (const std::exception&) {
    checked.clear();
  }
  bool installed = false;
  if (!checked.empty()) {
    // Work may have begun while the file came.
    if (host_.DatabaseInUse && host_.DatabaseInUse()) {
      // The fetched file is thrown away, not kept for a later attempt.
      DiscardCustomerDb(checked);
      Alert(kExchangeBusy);
      return;
    }
    // The host's database work stops before the file replaces the database.
    if (host_.StopDatabaseWork) host_.StopDatabaseWork();
    installed = InstallCustomerDb(data, checked);
  }
  if (host_.ShowRootAndReloadGroups) host_.ShowRootAndReloadGroups();
  if (installed) {
    Inform(kDownloadDone);
    if (env_.CustomerDataChanged) env_.CustomerDataChanged();
  } else {
    Alert(kDownloadFailed);
  }
}

void TCustBlackListPanel::Restore() {
  if (!DatabaseFree() || !Ask(kRestoreConfirm, 3)) return;
  TDataM& data = *env_.Data;
  std::error_code ec;
  // With the error_code overload, a filesystem error yields false rather than an exception, so it
  // too reports kRestoreMissing.
  if (!std::filesystem::exists(data.UserDir() + kCustomerBackupName, ec)) {
    Alert(kRestoreMissing);
    return;
  }
  if (host_.StopDatabaseWork) host_.StopDatabaseWork();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The restore runs on the window thread under a wait cursor, after the host's database work has
  // been stopped.
  const bool restored = RestoreCustomerDb(data);
  QApplication::restoreOverrideCursor();
  if (host_.ShowRootAndReloadGroups) host_.ShowRootAndReloadGroups();
  if (restored) {
    Inform(kRestoreDone);
    if (env_.CustomerDataChanged) env_.CustomerDataChanged();
  } else {
    Alert(kRestoreFailed);
  }
}

}  // namespace quillon
