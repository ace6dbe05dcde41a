#include "app/program.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTimer>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/config/command_line.h"
#include "core/db/user_files.h"
#include "core/services/http_client.h"
#include "core/services/local_time.h"
#include "core/services/portal_links.h"
#include "web/web_environment.h"
#include "web/web_views.h"
#include "app/main_window.h"
#include "app/program_pages.h"
#include "core/account/account_threads.h"
#include "core/config/app_context.h"
#include "core/db/data_module.h"
#include "core/config/paths.h"
#include "core/send/blacklist.h"
#include "core/send/send_mgr.h"
#include "core/send/send_status.h"
#include "core/services/update_checker.h"
#include "core/services/update_journal.h"
#include "core/services/web_auth.h"
#include "gui/qt_dispatcher.h"
#include "gui/qt_translations.h"
#include "platform/close_signals.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "core/config/error_log.h"

namespace quillon {

TLoginServices ProviderLoginServices(AppContext& context, TAccountThreads& threads) {
  TLoginServices services;
  services.CheckLogin = [&context](const TLoginRequest& request) {
    TServerSettings settings = context.ServerSettings().Snapshot();
    settings.VDS3rdURL = request.ServiceURL;
    TSoapTimeouts timeouts = kIdentityTimeouts;
    timeouts.Stop = request.Stop;
    const TWebAuthResult result = TSMSWebAuth::CheckLogin(settings, request.LoginName, request.Password, timeouts);
    const TUserInfo& u = result.UserInfo;
    TLoginCheck check;
    check.Ok = result.Success;
    check.Message = result.Message;
    check.Results = {u.LoginName, u.Password,       u.JID,      u.UserID,         u.AccountID,      u.Module2Account,
                     u.Module2Password, u.PID,     u.UserName, u.Module22Account, u.Module22Password};
    return check;
  };
  services.StartAccountInfo = [&threads](AccountInfoDone done) { threads.StartOtherInfoThread(std::move(done)); };
  services.StartUpdateCheck = [] { StartUpdateChecker(ProgramDir()); };
  services.StopUpdateCheck = [] { StopUpdateChecker(); };
  return services;
}

void InstallWebPages(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  TWebEnvironment web;
  web.dispatcher = &dispatcher;
  web.TrustedOrigins = [&context] { return ConfiguredTrustedOrigins(context.ServerSettings().Snapshot()); };
  SetWebEnvironment(std::move(web));

  // The material window belongs to the MMS page: any other module closes it.
  QObject::connect(window.NotebookSms, &QStackedWidget::currentChanged, &window, [&window] {
    if (window.NotebookSms->currentWidget() != window.Panel(kModuleMms) && WebViewsLoaded()) {
      WebViews().CloseMMSMoreWindow();
    }
  });

  TNoticeHooks hooks = window.NoticeHooks();
  hooks.ShowAssistant = [&context](QWidget* owner) {
    const T3GInfo login = context.LoginState().Snapshot();
    TAssistantServices s;
    s.Url = TPortalLinks(context.ServerSettings().Snapshot()).GetAssistantPageURL(login.PID);
    s.Today = [] { return FormatDateTime(LocalNow()).substr(0, 10); };
    s.SaveChoice = [user_dir = login.UserDir](const std::string& value) {
      TUserFiles(user_dir).WriteUserConfig("3GAssistant", "Assistant", value);
    };
    try {
      WebViews().ShowAssistant(owner, std::move(s));
    } catch (const platform::TModuleError& e) {
      WriteErrorLog(std::string("每日助手: ") + e.what());
    }
  };
  // The provider's windows go with the main window: one left open would
  // keep the program running after it.
  hooks.CloseNotices = [close_notices = std::move(hooks.CloseNotices)] {
    if (close_notices) close_notices();
    if (WebViewsLoaded()) WebViews().CloseWindows();
  };
  window.SetNoticeHooks(std::move(hooks));
}

int RunProgram(int argc, char** argv, const TProgramHooks& hooks) {
  // The way to the first window allocates some ten megabytes in thousands
  // of pieces; mapped at once, they cost no page fault each (which in a
  // virtual machine is most of the start's time).
  platform::ReserveStartHeap(std::size_t{10} << 20);
  // Before anything uses the program's files: an update killed part-way is
  // finished or undone.
  RecoverInterruptedUpdate(ProgramDir());
  // Qt WebEngine comes later, from a module (web_views.h), and draws with
  // an OpenGL context shared with the application's: the application makes
  // it only when asked before it is made.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);  // takes its own options out of argv
  InstallQtTranslations();
  AppContext context;

  std::vector<std::string> args(argv + 1, argv + argc);
  const TCommandLine command_line = ReadCommandLine(args);
  context.SetLoginState(command_line.Login);
  context.ExcelHandOffMode().Set(command_line.HandOffMode);

  // The dispatcher outlives everything that posts to it. The workers read
  // the window's database, so they are stopped and joined before the
  // window goes.
  QtDispatcher dispatcher;
  // The send engine's process-wide objects post to the dispatcher: they end
  // before it, after the window that uses them.
  struct ServicesEndBeforeDispatcher {
    AppContext& context;
    ~ServicesEndBeforeDispatcher() { context.EndServices(); }
  } services_end{context};
  auto& send_manager = context.Emplace<TSendTaskThreadMgr>(dispatcher);
  context.Emplace<TSMSSendStatus>(MakeSendEnv(context), send_manager);
  context.Emplace<TSMSBlackList>(MakeSendEnv(context), dispatcher);
  TfrmQuillon* main_window = nullptr;
  std::optional<TAccountThreads> account_threads(std::in_place, MakeAccountEnv(context, dispatcher, [&main_window] {
    if (!main_window || !main_window->DataModule()) throw std::runtime_error("the user database is not open yet");
    return main_window->DataModule()->OpenWorkerConnection();
  }));
  TfrmQuillon::Options options;
  options.Services = hooks.Services ? *hooks.Services : ProviderLoginServices(context, *account_threads);
  options.OnLoginShown = hooks.OnLoginShown;
  options.AccountThreads = &*account_threads;
  if (hooks.Intervals) options.Intervals = *hooks.Intervals;
  // However the program ends, with or without a login, no download is
  // left running into the exit.
  struct StopUpdateCheckAtEnd {
    std::function<void()> stop;
    ~StopUpdateCheckAtEnd() {
      if (stop) stop();
    }
  } stop_update_check_at_end{options.Services.StopUpdateCheck};
  TfrmQuillon window(context, dispatcher, std::move(options));
  main_window = &window;
  struct WorkersEndFirst {
    std::optional<TAccountThreads>& threads;
    ~WorkersEndFirst() { threads.reset(); }
  } workers_end_first{account_threads};
  RegisterProgramPages(window, context, dispatcher);
  window.SetNoticeHooks(ProgramNoticeHooks(window, context, *account_threads));
  InstallWebPages(window, context, dispatcher);

  // SIGTERM and its kind ask the program to close, as the close button does.
  platform::CloseSignalPipe close_signals;
  QSocketNotifier close_requests(close_signals.ReadFd(), QSocketNotifier::Read);
  QObject::connect(&close_requests, &QSocketNotifier::activated, &window, [&] {
    close_signals.Take();
    window.RequestClose();
  });

  // The login's request needs the HTTP module: it is opened while the
  // login dialog is made and shown. Not earlier: the opening holds the
  // loader's lock, and the making of the application and of the window
  // load Qt's plugins, which would wait for it.
  THttpTransportPreload http_preload;
  if (!window.StartUp(command_line.Error)) return 0;
  window.show();
  if (hooks.OnMainShown) QTimer::singleShot(0, &window, [&] { hooks.OnMainShown(window); });
  return application.exec();
}

}  // namespace quillon
