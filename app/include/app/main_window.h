// The main window "Quillon-<user name>": its creation is the start-up of a
// logged-in user (login, folders, configuration, databases); it hosts the
// pages of the modules, switches between them with the button bar, locks
// the navigation while a send runs and asks before it closes.
#pragma once

#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/login_service.h"
#include "app/main_timers.h"
#include "app/module_table.h"
#include "pages/send_hold.h"
#include "platform/file_lock.h"

class QLabel;
class QSocketNotifier;
class QTimer;
class QPushButton;
class QStackedWidget;

namespace quillon {

class AppContext;
class Dispatcher;
class TAccountThreads;
class TDataM;
class TfrmSMSLogin;

// What a module shows. Pages of later work plug in here; the button of a
// module without a page stays disabled.
struct TModulePage {
  // Makes the page's form inside `panel` on the first switch to the module
  // (the window docks it to fill the panel).
  std::function<QWidget*(QWidget* panel)> Create;
  // Runs at every switch to the module, after the form exists.
  std::function<void(QWidget* page)> Show;
  // Runs when the main window closes, before the form is freed: the page
  // stores what it keeps between runs (a grid layout, say).
  std::function<void(QWidget* page)> Close;
  // For a module without a page (the online service): runs instead of a
  // switch.
  std::function<void()> Open;
  // Runs once, some time after the window was first shown, when the form
  // exists: the account's message length is known by then.
  std::function<void(QWidget* page)> ShowContentLimit;
  // Hand-offs into the page (the add-in's Excel selection, the notices):
  // numbers and content for a send page, rows for the personalised page
  // (false when the page could not take them).
  std::function<void(QWidget* page, const std::string& numbers, const std::string& content)> HandOff;
  std::function<bool(QWidget* page, const std::string& rows)> LoadExcelText;
  // The personalised page empties its send list.
  std::function<void(QWidget* page)> ClearSendList;
  // The history page reads its list again (after a status query).
  std::function<void(QWidget* page)> ReloadHistory;
};

// The notice windows of later work; an empty one does nothing.
struct TNoticeHooks {
  std::function<void(QWidget* window)> ShowAssistant;
  std::function<void(QWidget* window, const std::string& text)> ShowLowBalanceNotice;
  std::function<void(QWidget* window)> ShowDayNotice;
  // The window closes: the notices still up go.
  std::function<void()> CloseNotices;
};

class TfrmQuillon : public QWidget {
 public:
  struct Options {
    std::string ProgramDir;          // empty: the context's program folder
    std::filesystem::path LockDir;   // empty: the runtime folder
    TLoginServices Services;
    // Runs when the login dialog is up (the start-up bench and tests drive
    // it from here).
    std::function<void(TfrmSMSLogin&)> OnLoginShown;
    // The balance and day-notice workers (none: no balance is asked for).
    TAccountThreads* AccountThreads = nullptr;
    TMainTimerIntervals Intervals;
    // Listen for the messages of other programs once logged in.
    bool Listen = true;
    // Opens the about picture's web site in the desktop's browser; false
    // when it did not open (none: OpenWebLink).
    std::function<bool(std::string_view url)> OpenLink;
  };

  // `dispatcher` must outlive the window.
  TfrmQuillon(AppContext& context, Dispatcher& dispatcher, Options options);
  ~TfrmQuillon() override;

  // The start-up, in order: the data folder; the server configuration (a
  // missing or unreadable one is shown and ends the start); the login
  // dialog, or the command line's login; the login state and user folder;
  // the databases. `command_line_error` (the command line could not be
  // used) is shown in the login dialog. False when nobody logged in or a
  // close request came meanwhile: the program then ends without a message
  // loop.
  bool StartUp(const std::string& command_line_error = {});

  // Plugs a page into a module (before the window is shown); its button
  // becomes usable.
  void RegisterPage(int module, TModulePage page);
  bool HasPage(int module) const;

  // Shows a module's page. Nothing happens for the current module, for a
  // module without a page, while the navigation is locked (a send runs:
  // its page stays in view) and while another switch runs; false then, and
  // when the address book's password was not given.
  bool SwitchModule(int module);
  // The module's button(s) blue, every other black.
  void HighlightModuleButton(int module);
  int CurrentModule() const { return current_module_; }

  // Off while a send runs: the button bar and the panels of every module
  // but marketing and birthday sends.
  void SetNavigationEnabled(bool enabled);
  bool NavigationEnabled() const;
  // Asks the provider for the balance again (after a send, or when a send
  // was refused for its balance).
  void RefreshBalance();
  void StartBalanceCheck();
  void ShowBalanceIcon(bool good);
  void SetNoticeHooks(TNoticeHooks hooks) { notice_hooks_ = std::move(hooks); }
  const TNoticeHooks& NoticeHooks() const { return notice_hooks_; }
  // A hand-off from a notice, the address book, the add-in or the command
  // line: it lands now, or once a send that is checked or runs has ended.
  void HandOff(THandOff hand_off) { timers_->HandOff(std::move(hand_off)); }
  // Where a hand-off lands: the group-send page with the numbers (","
  // separated) one to a line, the personalised page with the rows. Each is
  // false when no page took it (its module has no page, or the switch to it
  // was refused).
  bool HandOffToGroupSend(const std::string& numbers, const std::string& content);
  bool HandOffToPersonalSend(const std::string& rows);
  // A page's own work that reads its list or form and writes it back holds
  // the hand-offs with the token it gets here; they land once the last
  // token is gone.
  THandOffHold HoldHandOffs();
  bool HandOffsHeld() const { return hand_off_holds_ > 0; }
  // A message of another program (or of the balance worker's kind).
  void HandleMessage(std::uint32_t message, std::int64_t wparam, std::int64_t lparam);
  TMainTimers& Timers() { return *timers_; }
  // Where the window listens once logged in; empty before.
  std::filesystem::path ChannelPath() const;

  // A close request from outside (SIGTERM, another program). During the
  // start-up, the login dialog and the start-up's messages get their
  // negative answer and StartUp returns false. Once the window is shown it
  // closes through its close query, asked as soon as no dialog is up.
  void RequestClose();

  TDataM* DataModule() const { return data_module_.get(); }
  const std::string& ProgramFolder() const { return program_dir_; }
  // The user folder's "QuillonGrid.ini", where grids keep their layout.
  std::string GridLayoutPath() const;
  QPushButton* Button(const char* name) const;
  QWidget* Panel(int module) const;

  QWidget* pnlLogo;
  QPushButton* btnSend;
  QPushButton* btnPerSend;
  QPushButton* btnCustMgr;
  QPushButton* btnHistory;
  QPushButton* btnMyAccount;
  QPushButton* btnSMSMarket;
  QPushButton* btnOnline;
  QPushButton* btnPresent;
  QPushButton* btnClose;
  QPushButton* btnMyOption;
  QPushButton* btnSystem;
  QPushButton* btnMMSSend;
  QPushButton* btnWapPush;
  QPushButton* btnCustBirth;
  QLabel* imgAbout;
  QStackedWidget* NotebookSms;
  QLabel* lbBalanceInfo;
  QLabel* imgBalance;
  QLabel* imgBalanceOK;
  QLabel* lbVersion;
  QLabel* lbButtomInfo;
  QTimer* Timer1;
  QTimer* TimerNotify;
  QTimer* TimerSMSStatus;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool LoadConfiguration();
  bool Login(const std::string& command_line_error);
  void OpenDatabases();
  // Opens the user's databases on a worker from the moment the login names
  // the user, while the account information is still fetched.
  void StartOpeningDatabases(const std::string& user_dir);
  // The address book's password, as the user database keeps it.
  void LoadCustomerPasswordState();
  void StartJournalFold();
  void OnModuleButton(int module);
  void OnMmsButton();
  void OnWapPushButton();
  // SwitchModule's work once the switch has begun.
  bool ShowModule(int module, const TModuleInfo& info);
  bool AskCustomerPassword();
  bool CloseQuery();
  void ClosePages();
  void UpdateButtons();
  void PlaceAboutImage();
  void ShowContentLimits();
  TMainTimers::Services TimerServices();
  void OnStatusQueryDone();
  void StartListening(const std::filesystem::path& lock_dir);
  void OnChannelReadable();
  QWidget* Form(int module) const;

  AppContext& context_;
  Dispatcher& dispatcher_;
  Options options_;
  std::string program_dir_;
  std::optional<platform::FileLock> account_lock_;
  std::filesystem::path lock_dir_;
  std::unique_ptr<TMainTimers> timers_;
  TNoticeHooks notice_hooks_;
  struct Channel;
  std::unique_ptr<Channel> channel_;
  std::unique_ptr<TDataM> data_module_;
  struct DatabaseOpening;
  std::unique_ptr<DatabaseOpening> database_opening_;
  // Folds what sends that died left in their journals into their records
  // (FoldLeftJournals); it reads the user's send lists, so not on the
  // window thread. Ends before the databases close.
  std::jthread journal_fold_;
  TLoginResults login_results_;
  std::array<TModulePage, kModuleCount> pages_;
  std::map<QWidget*, QWidget*> forms_;  // panel -> its page's form
  std::map<int, QWidget*> panels_;
  int current_module_ = -1;  // none until the first switch
  bool switching_ = false;
  // A send took the navigation away (SetNavigationEnabled(false)) and has
  // not given it back: the start's timer leaves it off.
  bool page_holds_navigation_ = false;
  // The tokens of HoldHandOffs that live; `alive_` tells a token dropped
  // after the window that there is no count to give back.
  int hand_off_holds_ = 0;
  std::shared_ptr<TfrmQuillon*> alive_ = std::make_shared<TfrmQuillon*>(this);
  bool first_show_done_ = false;
  bool asking_ = false;
  bool closed_ = false;
  bool close_requested_ = false;  // during the start-up
  bool close_pending_ = false;    // waiting for a dialog to be answered
};

}  // namespace quillon
