#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <future>
#include <optional>
#include <set>

#include "app/account_lock.h"
#include "app/links.h"
#include "app/login_dialog.h"
#include "app/start_up.h"
#include "core/account/account_threads.h"
#include "core/config/app_context.h"
#include "core/config/error_log.h"
#include "core/config/program_info.h"
#include "core/config/server_config.h"
#include "core/config/strings.h"
#include "core/db/customer_password.h"
#include "core/db/customer_table.h"
#include "core/db/data_module.h"
#include "core/db/sent_journal.h"
#include "core/db/user_files.h"
#include "core/send/send_status.h"
#include "core/services/local_time.h"
#include "gui/grid_layout.h"
#include "gui/input_box.h"
#include "gui/msg_box.h"
#include "platform/local_channel.h"
#include "platform/private_file.h"
#include "platform/runtime_dir.h"

namespace quillon {
namespace {

// The maker's web site behind the picture in the button bar.
constexpr const char* kMakerWebSite = "http://www.quillon.example/";
constexpr const char* kProductName = "Quillon";
constexpr const char* kServicePaused = "运营服务商（中移动）暂停此功能，不便之处，敬请谅解！";
constexpr const char* kMmsPaused =
    "为保证亚运环境和谐，接运营商通知，彩信暂停使用，重启用时间另行通知，给您带来的不便，敬请谅解！";

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// How often a close request that waits for a dialog looks again.
constexpr int kPendingCloseRetryMs = 100;

// Closes the modal windows from the top down: each gets the answer its
// close button gives (cancel, no).
void CloseModalWindows() {
  QWidget* previous = nullptr;
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (modal == previous) break;  // it would not close
    previous = modal;
    modal->close();
  }
}

// Clears a flag when the scope ends, however it ends.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};

enum class TBalanceMark { kWarning, kOk };

// The balance line's marks are drawn here rather than taken from the
// style's icons: those are image files, and the first image a process
// reads without naming its format makes Qt load every image-format plugin
// (and the libraries behind them) to ask each whether it knows the file,
// on the main window's way to the screen.
QLabel* BalanceMarkLabel(TBalanceMark mark, QWidget* parent) {
  const qreal ratio = parent->devicePixelRatioF();
  QPixmap pixmap(QSize(16, 16) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (mark == TBalanceMark::kWarning) {
      // An amber triangle with an exclamation mark.
      p.setPen(QPen(QColor(0xb2, 0x7b, 0x00), 1.0));
      p.setBrush(QColor(0xff, 0xc1, 0x07));
      p.drawPolygon(QPolygonF{QPointF(8, 1.5), QPointF(14.8, 14.5), QPointF(1.2, 14.5)});
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x3a, 0x2a, 0x00));
      p.drawRoundedRect(QRectF(7.15, 5.2, 1.7, 5.3), 0.8, 0.8);
      p.drawEllipse(QPointF(8, 12.4), 1.0, 1.0);
    } else {
      // A green disc with a tick.
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x2e, 0x9d, 0x3e));
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF{QPointF(4.6, 8.3), QPointF(7.0, 10.7), QPointF(11.4, 5.6)});
    }
  }
  auto* label = new QLabel(parent);
  label->setPixmap(pixmap);
  return label;
}

// How long an accepted sender may take to deliver its frame.
constexpr std::chrono::milliseconds kChannelReadWait{500};

std::string TodayText() {
  const TLocalTime now = LocalNow();
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", now.Year, now.Month, now.Day);
  return text;
}

}  // namespace

struct TfrmQuillon::Channel {
  platform::TChannelListener Listener;
  QSocketNotifier* Notifier;
  // The notifier goes before the socket it watches is closed.
  ~Channel() { delete Notifier; }
};

TfrmQuillon::TfrmQuillon(AppContext& context, Dispatcher& dispatcher, Options options)
    : context_(context),
      dispatcher_(dispatcher),
      options_(std::move(options)),
      program_dir_(options_.ProgramDir.empty() ? context.ProgramDir() : options_.ProgramDir) {
  setObjectName(QStringLiteral("frmQuillon"));
  setWindowTitle(Q(kProductName));

  // The button bar.
  pnlLogo = new QWidget(this);
  pnlLogo->setObjectName(QStringLiteral("pnlLogo"));
  pnlLogo->setAttribute(Qt::WA_StyledBackground);
  pnlLogo->setStyleSheet(QStringLiteral(
      "#pnlLogo { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a90d9, stop:1 #1d5fa8); }"));
  auto* bar = new QHBoxLayout(pnlLogo);
  bar->setContentsMargins(8, 6, 8, 6);
  for (const TModuleButtonInfo& info : ModuleButtons()) {
    auto* button = new QPushButton(Q(info.Caption), pnlLogo);
    button->setObjectName(QString::fromLatin1(info.Name));
    button->setMinimumSize(88, 40);
    button->setVisible(info.Visible);
    bar->addWidget(button);
  }
  bar->addStretch(1);
  btnSend = Button("btnSend");
  btnPerSend = Button("btnPerSend");
  btnCustMgr = Button("btnCustMgr");
  btnHistory = Button("btnHistory");
  btnMyAccount = Button("btnMyAccount");
  btnSMSMarket = Button("btnSMSMarket");
  btnOnline = Button("btnOnline");
  btnPresent = Button("btnPresent");
  btnClose = Button("btnClose");
  btnMyOption = Button("btnMyOption");
  btnSystem = Button("btnSystem");
  btnMMSSend = Button("btnMMSSend");
  btnWapPush = Button("btnWapPush");
  btnCustBirth = Button("btnCustBirth");
  // Placed by hand at the right end: it shows only while it clears the
  // exit button.
  imgAbout = new QLabel(pnlLogo);
  imgAbout->setObjectName(QStringLiteral("imgAbout"));
  imgAbout->setCursor(Qt::PointingHandCursor);
  imgAbout->hide();
  pnlLogo->installEventFilter(this);
  imgAbout->installEventFilter(this);

  for (const TModuleButtonInfo& info : ModuleButtons()) {
    QPushButton* button = Button(info.Name);
    const int module = info.Module;
    if (button == btnClose) {
      connect(button, &QPushButton::clicked, this, [this] { close(); });
    } else if (button == btnMMSSend) {
      connect(button, &QPushButton::clicked, this, [this] { OnMmsButton(); });
    } else if (button == btnWapPush) {
      connect(button, &QPushButton::clicked, this, [this] { OnWapPushButton(); });
    } else if (button == btnOnline) {
      connect(button, &QPushButton::clicked, this, [this] {
        if (switching_ || !pages_[kModuleOnline].Open) return;
        FlagGuard guard(switching_);
        HighlightModuleButton(kModuleOnline);  // the current module stays
        pages_[kModuleOnline].Open();
      });
    } else {
      connect(button, &QPushButton::clicked, this, [this, module] { OnModuleButton(module); });
    }
  }

  // The pages: one panel per module page, and the start page that shows
  // until a module is chosen.
  NotebookSms = new QStackedWidget(this);
  NotebookSms->setObjectName(QStringLiteral("NotebookSms"));
  auto* start = new QLabel(QStringLiteral("欢迎您使用Quillon"), NotebookSms);
  start->setObjectName(QStringLiteral("pageStart"));
  start->setAlignment(Qt::AlignCenter);
  start->setStyleSheet(QStringLiteral("color: #1d5fa8; font-size: 22px;"));
  NotebookSms->addWidget(start);
  std::map<std::string, QWidget*> by_name;
  for (int id = 0; id < kModuleCount; ++id) {
    const TModuleInfo* info = FindModule(id);
    if (!info->Panel) continue;
    QWidget*& panel = by_name[info->Panel];
    if (!panel) {
      panel = new QWidget(NotebookSms);
      panel->setObjectName(QString::fromLatin1(info->Panel));
      auto* dock = new QVBoxLayout(panel);
      dock->setContentsMargins(0, 0, 0, 0);
      NotebookSms->addWidget(panel);
    }
    panels_[id] = panel;
  }

  // The bottom line.
  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("pnlBottom"));
  bottom->setAttribute(Qt::WA_StyledBackground);
  bottom->setStyleSheet(QStringLiteral("#pnlBottom { background: #dde6f0; border-top: 1px solid #b8c6d6; }"));
  auto* status = new QHBoxLayout(bottom);
  status->setContentsMargins(8, 2, 8, 2);
  imgBalance = BalanceMarkLabel(TBalanceMark::kWarning, bottom);
  imgBalanceOK = BalanceMarkLabel(TBalanceMark::kOk, bottom);
  lbBalanceInfo = new QLabel(QStringLiteral("正在获取余额,请稍候..."), bottom);
  lbButtomInfo = new QLabel(bottom);
  lbButtomInfo->hide();
  lbVersion = new QLabel(bottom);
  status->addWidget(imgBalance);
  status->addWidget(imgBalanceOK);
  status->addWidget(lbBalanceInfo, 1);
  status->addWidget(lbButtomInfo);
  status->addWidget(lbVersion);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnlLogo);
  layout->addWidget(NotebookSms, 1);
  layout->addWidget(bottom);

  resize(980, 680);
  setMinimumSize(800, 570);
  UpdateButtons();

  Timer1 = new QTimer(this);
  TimerNotify = new QTimer(this);
  TimerSMSStatus = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  TimerNotify->setObjectName(QStringLiteral("TimerNotify"));
  TimerSMSStatus->setObjectName(QStringLiteral("TimerSMSStatus"));
  timers_ = std::make_unique<TMainTimers>(TimerServices(), options_.Intervals);
  connect(Timer1, &QTimer::timeout, this, [this] { timers_->OnTimer1(); });
  connect(TimerNotify, &QTimer::timeout, this, [this] { timers_->OnTimerNotify(); });
  connect(TimerSMSStatus, &QTimer::timeout, this, [this] { timers_->OnTimerSMSStatus(); });
}

TfrmQuillon::~TfrmQuillon() {
  // Pages that go with the window drop their tokens with no count left.
  *alive_ = nullptr;
  channel_.reset();
  if (!closed_) {
    ClosePages();
    if (notice_hooks_.CloseNotices) notice_hooks_.CloseNotices();
  }
}

QWidget* TfrmQuillon::Form(int module) const {
  auto it = forms_.find(Panel(module));
  return it == forms_.end() ? nullptr : it->second;
}

TMainTimers::Services TfrmQuillon::TimerServices() {
  TMainTimers::Services s;
  s.Today = TodayText;
  s.ReadUserConfig = [this](std::string_view section, std::string_view key) {
    const std::string dir = context_.LoginState().Read([](const T3GInfo& l) { return l.UserDir; });
    return TUserFiles(dir).ReadUserConfig(section, key);
  };
  auto timer = [this](TMainTimer t) {
    switch (t) {
      case TMainTimer::kTimer1: return Timer1;
      case TMainTimer::kTimerNotify: return TimerNotify;
      case TMainTimer::kTimerSMSStatus: break;
    }
    return TimerSMSStatus;
  };
  s.StartTimer = [timer](TMainTimer t, std::chrono::milliseconds interval) {
    QTimer* qt = timer(t);
    qt->setInterval(interval);
    qt->start();
  };
  s.StopTimer = [timer](TMainTimer t) { timer(t)->stop(); };
  s.SetBalanceText = [this](const std::string& text) { lbBalanceInfo->setText(Q(text)); };
  s.BalanceText = [this] { return lbBalanceInfo->text().toStdString(); };
  s.ShowBalanceIcon = [this](bool good) { ShowBalanceIcon(good); };
  // The start's timer gives the navigation free, but never from under a
  // send that a quick user began before it fired: that send holds it until
  // its checks and its job have ended.
  s.SetNavigationEnabled = [this](bool on) {
    if (!on || !page_holds_navigation_) SetNavigationEnabled(on);
  };
  s.NavigationEnabled = [this] { return NavigationEnabled(); };
  s.HandOffsHeld = [this] { return HandOffsHeld(); };
  s.ShowContentLimits = [this] { ShowContentLimits(); };
  s.HasSendRights = [this] {
    return context_.LoginState().Read(
        [](const T3GInfo& l) { return !l.Module2Account.empty() || !l.Module22Account.empty(); });
  };
  s.NoRightsText = [this] {
    const TServerSettings settings = context_.ServerSettings().Snapshot();
    return NoRightsText(settings.ServicePhone, settings.ServiceWebsite);
  };
  s.StartBalanceThread = [this](std::function<void(const TUserBalance&)> done) {
    if (options_.AccountThreads) options_.AccountThreads->StartBalanceThread(std::move(done));
  };
  s.StartDayNoticeThread = [this](std::function<void()> done) {
    if (options_.AccountThreads) {
      options_.AccountThreads->StartDayNoticeThread([done = std::move(done)](const TNoticeInfo&) { done(); });
    }
  };
  s.StartUpdateChecker = [this] {
    if (options_.Services.StartUpdateCheck) options_.Services.StartUpdateCheck();
  };
  // Without the send engine there is nothing to follow up.
  s.StatusRefreshing = [this] {
    TSMSSendStatus* status = context_.Find<TSMSSendStatus>();
    return !status || status->Refreshing();
  };
  s.StatusSending = [this] {
    TSMSSendStatus* status = context_.Find<TSMSSendStatus>();
    return !status || status->Sending();
  };
  s.HasUndealtTasks = [this] {
    TSMSSendStatus* status = context_.Find<TSMSSendStatus>();
    return status && status->HasUndealtTasks();
  };
  s.StartStatusQuery = [this] {
    TSMSSendStatus* status = context_.Find<TSMSSendStatus>();
    status->SetOnQueryDone([this] { OnStatusQueryDone(); });
    status->StartQuery();
  };
  s.ShowAssistant = [this] {
    if (notice_hooks_.ShowAssistant) notice_hooks_.ShowAssistant(this);
  };
  s.ShowLowBalanceNotice = [this](const std::string& text) {
    if (notice_hooks_.ShowLowBalanceNotice) notice_hooks_.ShowLowBalanceNotice(this, text);
  };
  s.ShowDayNotice = [this] {
    if (notice_hooks_.ShowDayNotice) notice_hooks_.ShowDayNotice(this);
  };
  s.ClearPersonalSendList = [this] {
    const TModulePage& page = pages_[kModulePersonal];
    if (QWidget* form = Form(kModulePersonal); form && page.ClearSendList) page.ClearSendList(form);
  };
  s.HandOffToGroupSend = [this](const std::string& numbers, const std::string& content) {
    return HandOffToGroupSend(numbers, content);
  };
  s.HandOffToPersonalSend = [this](const std::string& rows) { return HandOffToPersonalSend(rows); };
  s.HandOffMode = [this] { return context_.ExcelHandOffMode().Snapshot(); };
  s.SetHandOffMode = [this](const std::string& mode) { context_.ExcelHandOffMode().Set(mode); };
  s.HandOffFile = std::filesystem::path(program_dir_) / kHandOffFileName;
  s.Minimized = [this] { return isMinimized(); };
  s.ShowMaximized = [this] { showMaximized(); };
  s.BringForward = [this](bool maximize) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (maximize) showMaximized();
    else show();
    raise();
    activateWindow();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    show();
  };
  s.LoginRun = [this] { return context_.LoginState().Read([](const T3GInfo& l) { return l.NoCommandLine == 1; }); };
  s.RequestClose = [this] { RequestClose(); };
  s.MsgBox = [this](const std::string& text) { MsgBox(Q(text), 0, kMsgIconWarning, 0, this); };
  s.AskYesNo = [this](const std::string& text) {
    return MsgBox(Q(text), kMsgPresetYesNo, kMsgIconQuestion, 0, this) == kMsgFirstButton;
  };
  return s;
}

QPushButton* TfrmQuillon::Button(const char* name) const {
  return pnlLogo->findChild<QPushButton*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

QWidget* TfrmQuillon::Panel(int module) const {
  auto it = panels_.find(module);
  return it == panels_.end() ? nullptr : it->second;
}

std::string TfrmQuillon::GridLayoutPath() const {
  return context_.LoginState().Read([](const T3GInfo& l) { return l.UserDir; }) + kGridLayoutFileName;
}

// ----------------------------------------------------------------- start-up

bool TfrmQuillon::StartUp(const std::string& command_line_error) {
  // A close request that came while a message of the start-up was up ends
  // the start as a cancelled login does.
  if (!LoadConfiguration() || close_requested_) return false;
  if (!Login(command_line_error) || close_requested_) return false;

  T3GInfo login = context_.LoginState().Snapshot();
  const bool command_line_run = login.NoCommandLine == 0;
  CompleteLoginState(login, command_line_run ? nullptr : &login_results_, program_dir_);
  platform::MakePrivateFolder(login.UserDir);  // the user's data is his alone
  const std::string user_name = login.UserName;
  context_.SetLoginState(std::move(login));
  // After the login state is complete, so that the worker's results are
  // not overwritten by it.
  if (command_line_run && options_.Services.StartAccountInfo) options_.Services.StartAccountInfo([](bool) {});

  imgBalance->show();
  imgBalanceOK->hide();
  setWindowTitle(Q(std::string(kProductName) + "-" + user_name));
  OpenDatabases();
  LoadCustomerPasswordState();
  StartJournalFold();

  QPixmap about(Q(program_dir_ + "Images/About.jpg"));
  if (!about.isNull()) {
    imgAbout->setPixmap(about.scaledToHeight(pnlLogo->sizeHint().height() - 4, Qt::SmoothTransformation));
    imgAbout->resize(imgAbout->pixmap().size());
  }
  PlaceAboutImage();
  if (options_.Listen) StartListening(lock_dir_);
  return !close_requested_;
}

bool TfrmQuillon::LoadConfiguration() {
  platform::MakePrivateFolder(program_dir_ + "Data");
  TServerSettings settings = context_.ServerSettings().Snapshot();
  const ServerConfigResult result = LoadServerConfigFile(program_dir_ + kServerConfigFileName, settings);
  context_.ServerSettings().Set(std::move(settings));
  if (result.ok()) return true;
  WriteErrorLog(result.message);
  if (result.status == ServerConfigResult::Status::kUnreadable) {
    MsgBox(QStringLiteral("无法读取服务器配置，程序无法登录。\n") + Q(result.message), 0, kMsgIconError);
    return false;
  }
  MsgBox(QStringLiteral("服务器配置已损坏，将使用默认设置。\n") + Q(result.message), 0, kMsgIconWarning);
  return true;
}

bool TfrmQuillon::Login(const std::string& command_line_error) {
  // The user reads what went wrong in Chinese; the system's own words
  // follow for whoever helps him.
  auto lock_failed = [](const std::exception& e) {
    WriteErrorLog(std::string("账户锁定失败: ") + e.what());
    MsgBox(Q(kAccountLockFailed) + QStringLiteral("。\n") + Q(e.what()), 0, kMsgIconError);
  };
  std::filesystem::path lock_dir = options_.LockDir;
  if (lock_dir.empty()) {
    try {
      lock_dir = platform::RuntimeDir();
    } catch (const std::exception& e) {
      lock_failed(e);
      return false;
    }
  }
  lock_dir_ = lock_dir;

  const T3GInfo login = context_.LoginState().Snapshot();
  if (login.NoCommandLine == 1) {
    TLoginSetup setup;
    setup.ProgramDir = program_dir_;
    setup.HistoryPath = program_dir_ + "Data/SMSOrel.ini";
    setup.LockDir = lock_dir;
    setup.OnUserKnown = [this](const std::string& user_dir) { StartOpeningDatabases(user_dir); };
    TfrmSMSLogin dialog(context_, dispatcher_, options_.Services, setup);
    if (!command_line_error.empty()) dialog.ShowLoginMessage(command_line_error, true);
    if (options_.OnLoginShown) QTimer::singleShot(0, &dialog, [this, &dialog] { options_.OnLoginShown(dialog); });
    const int result = dialog.exec();
    if (result != QDialog::Accepted) return false;
    login_results_ = dialog.Controller().Results();
    account_lock_ = dialog.Controller().TakeAccountLock();
    return true;
  }

  // The add-in started this program for an account; another program may
  // work with it already.
  try {
    account_lock_ = TryLockAccount(lock_dir, login.JID);
  } catch (const std::exception& e) {
    lock_failed(e);
    return false;
  }
  if (!account_lock_) {
    MsgBox(Q(kAccountAlreadyOpen));
    return false;
  }
  return true;
}

struct TfrmQuillon::DatabaseOpening {
  struct Opened {
    std::unique_ptr<TDataM> data;
    DbResult result;
  };
  std::string user_dir;
  std::future<Opened> opened;

  static Opened Open(const std::string& user_dir, const std::string& program_dir) {
    Opened o{std::make_unique<TDataM>(user_dir, program_dir), {}};
    o.result = o.data->StartDatabases();
    try {
      FixGroupOper(o.data->ASQLite3DB());
    } catch (const std::exception&) {
      // a group left without its operator value changes nothing else
    }
    return o;
  }
};

void TfrmQuillon::StartOpeningDatabases(const std::string& user_dir) {
  // A second try of the login may name another user; the first opening
  // ends before the next begins, and its connections close.
  if (database_opening_ && database_opening_->user_dir == user_dir) return;
  database_opening_.reset();
  auto opening = std::make_unique<DatabaseOpening>();
  opening->user_dir = user_dir;
  opening->opened = std::async(std::launch::async, &DatabaseOpening::Open, user_dir, program_dir_);
  database_opening_ = std::move(opening);
}

void TfrmQuillon::OpenDatabases() {
  const T3GInfo login = context_.LoginState().Snapshot();
  // What the login dialog began opening for this user passes to the window
  // thread here and stays with it; a login from the command line has
  // begun nothing, and an opening for another user closes first.
  std::unique_ptr<DatabaseOpening> opening = std::move(database_opening_);
  if (opening && opening->user_dir != login.UserDir) opening.reset();
  DatabaseOpening::Opened opened =
      opening ? opening->opened.get() : DatabaseOpening::Open(login.UserDir, program_dir_);
  data_module_ = std::move(opened.data);
  const DbResult& result = opened.result;
  if (!result) {
    WriteErrorLog("数据库: " + result.error);
    MsgBox(QStringLiteral("数据库打开失败：\n") + Q(result.error), 0, kMsgIconError, 0, this);
  }
}

void TfrmQuillon::StartJournalFold() {
  if (!data_module_) return;
  const std::string user_dir = context_.LoginState().Read([](const T3GInfo& l) { return l.UserDir; });
  journal_fold_ = std::jthread([data = data_module_.get(), user_dir](std::stop_token stop) {
    try {
      db::Connection db = data->OpenWorkerConnection();
      db.InterruptOn(stop);
      FoldLeftJournals(db, user_dir, stop);
    } catch (const std::exception& e) {
      if (!stop.stop_requested()) WriteErrorLog(std::string("发送记录: 启动时无法整理发送记录（") + e.what() + "）");
    }
  });
}

void TfrmQuillon::LoadCustomerPasswordState() {
  const std::string key = MakeCipherKey(context_.ServerSettings().Snapshot());
  const TCustomerPassword stored = LoadCustomerPassword(data_module_->ASQLite3DB(), key);
  context_.Log().AddSecret(stored.Password);
  context_.LoginState().Update([&](T3GInfo& l) {
    l.CustDataPasswordOn = stored.On ? 1 : 0;
    l.CustDataPassword = stored.Password;
  });
}

// ----------------------------------------------------------------- modules

void TfrmQuillon::RegisterPage(int module, TModulePage page) {
  if (!FindModule(module)) return;
  pages_[static_cast<size_t>(module)] = std::move(page);
  UpdateButtons();
}

bool TfrmQuillon::HasPage(int module) const {
  const TModuleInfo* info = FindModule(module);
  if (!info) return false;
  const TModulePage& page = pages_[static_cast<size_t>(module)];
  return info->Panel ? static_cast<bool>(page.Create) : static_cast<bool>(page.Open);
}

void TfrmQuillon::UpdateButtons() {
  for (const TModuleButtonInfo& info : ModuleButtons()) {
    QPushButton* button = Button(info.Name);
    if (button == btnClose || button == btnMMSSend) continue;  // always answer
    if (button == btnWapPush) {
      // Without the service the button explains why.
      const bool service = context_.LoginState().Read([](const T3GInfo& l) { return l.WapPushService != 0; });
      button->setEnabled(!service || HasPage(kModuleWapPush));
      continue;
    }
    button->setEnabled(HasPage(info.Module));
  }
}

void TfrmQuillon::OnModuleButton(int module) {
  if (switching_) return;
  HighlightModuleButton(module);
  if (!SwitchModule(module)) HighlightModuleButton(current_module_);
}

void TfrmQuillon::OnMmsButton() {
  const bool service = context_.LoginState().Read([](const T3GInfo& l) { return l.MMSService != 0; });
  MsgBox(Q(service ? kMmsPaused : kServicePaused), 0, kMsgIconWarning, 0, this);
}

void TfrmQuillon::OnWapPushButton() {
  const bool service = context_.LoginState().Read([](const T3GInfo& l) { return l.WapPushService != 0; });
  if (service) OnModuleButton(kModuleWapPush);
  else MsgBox(Q(kServicePaused), 0, kMsgIconWarning, 0, this);
}

namespace {

// A panel's own line over what it shows while its page is made and shown:
// the address book takes a moment, and the window says why it waits.
class TPanelCaption {
 public:
  TPanelCaption(QWidget* panel, const QString& text) : label_(new QLabel(text, panel)) {
    label_->setObjectName(QStringLiteral("lbPanelCaption"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setAutoFillBackground(true);
    label_->setGeometry(panel->rect());
    label_->raise();
    label_->show();
    label_->repaint();
  }
  ~TPanelCaption() { delete label_; }
  TPanelCaption(const TPanelCaption&) = delete;
  TPanelCaption& operator=(const TPanelCaption&) = delete;

 private:
  QLabel* label_;
};

}  // namespace

bool TfrmQuillon::SwitchModule(int module) {
  if (module == current_module_ || switching_ || !NavigationEnabled()) return false;
  const TModuleInfo* info = FindModule(module);
  if (!info || !info->Panel || !HasPage(module)) return false;
  bool shown = false;
  {
    FlagGuard guard(switching_);
    shown = ShowModule(module, *info);
  }
  // Numbers kept because a page could not open during this switch (the
  // address book's password was being asked) land now that it has ended,
  // shown or refused: they do not wait for the user's next click on some
  // other module, and turn it into the send page.
  if (timers_ && timers_->HandOffWaiting()) QTimer::singleShot(0, this, [this] { timers_->NavigationEnabled(); });
  return shown;
}

bool TfrmQuillon::ShowModule(int module, const TModuleInfo& info) {
  if (module == kModuleCustomers && !AskCustomerPassword()) return false;

  QWidget* panel = panels_.at(module);
  std::optional<TPanelCaption> caption;
  if (module == kModuleCustomers) {
    NotebookSms->setCurrentWidget(panel);
    caption.emplace(panel, QStringLiteral("正在加载客户信息,请稍候..."));
  }
  const TModulePage& page = pages_[static_cast<size_t>(module)];
  QWidget*& form = forms_[panel];
  if (!form) {
    form = page.Create(panel);
    if (!form) {
      forms_.erase(panel);
      return false;
    }
    panel->layout()->addWidget(form);
  }
  NotebookSms->setCurrentWidget(panel);
  if (page.Show) page.Show(form);
  if (info.BottomWord) lbButtomInfo->setText(QStringLiteral("当前选择：") + Q(info.BottomWord));
  current_module_ = module;
  return true;
}

bool TfrmQuillon::AskCustomerPassword() {
  const T3GInfo login = context_.LoginState().Snapshot();
  if (!login.CustDataPasswordOn) return true;
  QString answer;
  if (!InputBox(QStringLiteral("客户管理访问密码"), QStringLiteral("请输入密码："), answer, 0, true, this)) return false;
  if (answer.isEmpty() || answer.toStdString() != login.CustDataPassword) {
    MsgBox(QStringLiteral("您输入的密码不正确！"), 0, kMsgIconWarning, 0, this);
    return false;
  }
  return true;
}

void TfrmQuillon::HighlightModuleButton(int module) {
  const TModuleInfo* info = FindModule(module);
  const bool highlights = info && module != kModuleReceive && module != kModuleImport;
  // Only an enabled caption is coloured: a button without its page, or the
  // whole bar while a send runs, keeps the style's disabled look.
  for (const TModuleButtonInfo& b : ModuleButtons()) {
    const bool on = highlights && b.Module == module;
    Button(b.Name)->setStyleSheet(on ? QStringLiteral("QPushButton:enabled { color: blue; }")
                                     : QStringLiteral("QPushButton:enabled { color: black; }"));
  }
}

void TfrmQuillon::SetNavigationEnabled(bool enabled) {
  page_holds_navigation_ = !enabled;
  pnlLogo->setEnabled(enabled);
  for (const auto& [module, panel] : panels_) {
    if (FindModule(module)->Locked) panel->setEnabled(enabled);
  }
  // A hand-off that waited for the send lands once whoever gave the
  // navigation back has finished its own work.
  if (enabled && timers_) QTimer::singleShot(0, this, [this] { timers_->NavigationEnabled(); });
}

bool TfrmQuillon::NavigationEnabled() const { return pnlLogo->isEnabled(); }

void TfrmQuillon::RefreshBalance() { timers_->RefreshBalance(); }

void TfrmQuillon::StartBalanceCheck() { timers_->StartBalanceCheck(); }

void TfrmQuillon::ShowBalanceIcon(bool good) {
  imgBalanceOK->setVisible(good);
  imgBalance->setVisible(!good);
}

bool TfrmQuillon::HandOffToGroupSend(const std::string& numbers, const std::string& content) {
  HighlightModuleButton(kModuleGroupSend);
  // A page that is not in view (the switch refused) takes nothing.
  const bool shown = current_module_ == kModuleGroupSend || SwitchModule(kModuleGroupSend);
  QWidget* form = Form(kModuleGroupSend);
  const TModulePage& page = pages_[kModuleGroupSend];
  if (!shown || !form || !page.HandOff) {
    HighlightModuleButton(current_module_);
    return false;
  }
  lbButtomInfo->setText(QStringLiteral("当前选择：短信发送"));
  page.HandOff(form, std::string(Trim(NumbersToLines(numbers))), std::string(Trim(content)));
  return true;
}

THandOffHold TfrmQuillon::HoldHandOffs() {
  ++hand_off_holds_;
  std::weak_ptr<TfrmQuillon*> alive = alive_;
  return THandOffHold(new int(0), [alive](int* token) {
    delete token;
    const auto window = alive.lock();
    if (!window || !*window) return;
    TfrmQuillon* self = *window;
    // The last token: the hand-offs that waited land once the work that
    // held them has finished its own step.
    if (--self->hand_off_holds_ == 0 && self->timers_) {
      QTimer::singleShot(0, self, [self] { self->timers_->NavigationEnabled(); });
    }
  });
}

bool TfrmQuillon::HandOffToPersonalSend(const std::string& rows) {
  HighlightModuleButton(kModulePersonal);
  const bool shown = current_module_ == kModulePersonal || SwitchModule(kModulePersonal);
  const TModulePage& page = pages_[kModulePersonal];
  QWidget* form = Form(kModulePersonal);
  if (!shown || !form || !page.LoadExcelText || !page.LoadExcelText(form, rows)) {
    HighlightModuleButton(current_module_);
    return false;
  }
  return true;
}

void TfrmQuillon::OnStatusQueryDone() {
  const TModulePage& page = pages_[kModuleHistory];
  if (QWidget* form = Form(kModuleHistory); form && current_module_ == kModuleHistory && page.ReloadHistory) {
    page.ReloadHistory(form);
  }
}

void TfrmQuillon::HandleMessage(std::uint32_t message, std::int64_t wparam, std::int64_t lparam) {
  timers_->OnMessage(message, wparam, lparam);
}

std::filesystem::path TfrmQuillon::ChannelPath() const { return channel_ ? channel_->Listener.Path() : std::filesystem::path(); }

void TfrmQuillon::StartListening(const std::filesystem::path& lock_dir) {
  const std::string jid = context_.LoginState().Read([](const T3GInfo& l) { return l.JID; });
  try {
    auto listener =
        platform::TChannelListener::Listen(platform::ChannelSocketPathIn(lock_dir, platform::MainWindowChannelName(jid)));
    if (!listener) {
      WriteErrorLog("消息通道: 已有另一个程序在监听 " + jid);
      return;
    }
    auto* notifier = new QSocketNotifier(listener->Fd(), QSocketNotifier::Read, this);
    channel_.reset(new Channel{std::move(*listener), notifier});
    connect(notifier, &QSocketNotifier::activated, this, [this] { OnChannelReadable(); });
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("消息通道: ") + e.what());
  }
}

void TfrmQuillon::OnChannelReadable() {
  if (!channel_) return;
  std::optional<platform::TChannelPeer> peer = channel_->Listener.Accept(std::chrono::milliseconds(0));
  if (!peer) return;
  platform::TChannelFrame frame;
  if (!peer->Read(frame, kChannelReadWait)) return;
  peer->Answer(1);
  // Handled from the event loop: a message box of the handling must not
  // run inside the notifier's signal.
  QTimer::singleShot(0, this, [this, frame] { HandleMessage(frame.Message, frame.WParam, frame.LParam); });
}

void TfrmQuillon::ShowContentLimits() {
  for (const auto& [module, panel] : panels_) {
    const TModulePage& page = pages_[static_cast<size_t>(module)];
    auto form = forms_.find(panel);
    if (page.ShowContentLimit && form != forms_.end() && form->second) page.ShowContentLimit(form->second);
  }
}

// ----------------------------------------------------------------- showing and closing

void TfrmQuillon::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (first_show_done_) return;
  first_show_done_ = true;
  lbVersion->setText(QStringLiteral("版本：") + Q(GetVersionText(program_dir_)));
  if (SwitchModule(kModuleGroupSend)) HighlightModuleButton(kModuleGroupSend);
  PlaceAboutImage();
  timers_->WindowShown();
}

void TfrmQuillon::RequestClose() {
  if (asking_ || closed_) return;
  if (!first_show_done_) {
    // Still starting: the login dialog and any message of the start-up get
    // their negative answer, and the start ends.
    close_requested_ = true;
    CloseModalWindows();
    return;
  }
  if (QApplication::activeModalWidget()) {
    // A page waits in its dialog for the answer; freeing the pages under
    // it would pull its own code away. Ask once the dialog is answered.
    if (close_pending_) return;
    close_pending_ = true;
    QTimer::singleShot(kPendingCloseRetryMs, this, [this] {
      close_pending_ = false;
      RequestClose();
    });
    return;
  }
  close();
}

bool TfrmQuillon::CloseQuery() {
  if (asking_) return false;
  FlagGuard guard(asking_);
  auto& flags = context_.flags();
  const bool command_line_run = context_.LoginState().Read([](const T3GInfo& l) { return l.NoCommandLine == 0; });
  const TCloseDecision decision = DecideClose(flags.ExcelImportRunning.load(),
                                              flags.GroupSendRunning.load() || flags.AgentSendRunning.load(),
                                              command_line_run);
  switch (decision.kind) {
    case TCloseDecision::Kind::kRefuse:
      MsgBox(Q(decision.Text), 0, kMsgIconWarning, 0, this);
      return false;
    case TCloseDecision::Kind::kAsk:
      // "取消", Escape and the close button keep the window.
      return MsgBox(Q(decision.Text), 1, kMsgIconQuestion, 0, this) == 1;
    case TCloseDecision::Kind::kClose:
      return true;
  }
  return false;
}

void TfrmQuillon::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  hide();
  // The start's fold of what dead sends left stops where it is: its
  // journals stay for the next start, and the window's end does not wait
  // for the rest.
  journal_fold_.request_stop();
  timers_->WindowClosed();
  channel_.reset();
  // A balance still on its way is not waited for, and reaches no timer or
  // notice of a closed window.
  if (options_.AccountThreads) options_.AccountThreads->StopBalanceThread();
  if (options_.Services.StopUpdateCheck) options_.Services.StopUpdateCheck();
  ClosePages();
  if (notice_hooks_.CloseNotices) notice_hooks_.CloseNotices();
  closed_ = true;
  event->accept();
}

void TfrmQuillon::ClosePages() {
  for (int module : ModuleCloseOrder()) {
    QWidget* panel = Panel(module);
    auto it = forms_.find(panel);
    if (it == forms_.end()) continue;
    const TModulePage& page = pages_[static_cast<size_t>(module)];
    if (page.Close) page.Close(it->second);
    delete it->second;
    forms_.erase(it);
  }
}

bool TfrmQuillon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pnlLogo && event->type() == QEvent::Resize) PlaceAboutImage();
  // Where no browser starts, the box with the address to copy says so.
  if (watched == imgAbout && event->type() == QEvent::MouseButtonRelease) {
    OpenWebLinkOrTell(kMakerWebSite, this, options_.OpenLink);
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmQuillon::PlaceAboutImage() {
  if (imgAbout->pixmap().isNull()) return;
  const int left = pnlLogo->width() - imgAbout->width() - 8;
  imgAbout->move(left, (pnlLogo->height() - imgAbout->height()) / 2);
  imgAbout->setVisible(left >= btnClose->geometry().right() + 1);
}

}  // namespace quillon
