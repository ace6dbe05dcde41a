#include "app/program.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_window.h"
#include "core/config/app_context.h"
#include "gui/qt_dispatcher.h"
#include "platform/close_signals.h"

namespace quillon {

TLoginServices ProviderLoginServices(AppContext&, Dispatcher&) {
  return {};
}

int RunProgram(int argc, char** argv, const TProgramHooks& hooks) {
  QApplication application(argc, argv);  // takes its own options out of argv
  AppContext context;

  std::vector<std::string> args(argv + 1, argv + argc);
  const TCommandLine command_line = ReadCommandLine(args);
  context.SetLoginState(command_line.Login);
  context.ExcelHandOffMode().Set(command_line.HandOffMode);

  QtDispatcher dispatcher;
  TfrmQuillon::Options options;
  options.Services = hooks.Services ? *hooks.Services : ProviderLoginServices(context, dispatcher);
  options.OnLoginShown = hooks.OnLoginShown;
  TfrmQuillon window(context, dispatcher, std::move(options));

  // SIGTERM and its kind ask the program to close, as the close button does.
  platform::CloseSignalPipe close_signals;
  QSocketNotifier close_requests(close_signals.ReadFd(), QSocketNotifier::Read);
  QObject::connect(&close_requests, &QSocketNotifier::activated, &window, [&] {
    close_signals.Take();
    window.RequestClose();
  });

  if (!window.StartUp(command_line.Error)) return 0;
  window.show();
  if (hooks.OnMainShown) QTimer::singleShot(0, &window, [&] { hooks.OnMainShown(window); });
  return application.exec();
}

}  // namespace quillon
