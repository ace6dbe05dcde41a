// Meridel: the online updater. Another program starts it with the command
// line that updater/pub_var.h describes.
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/paths.h"
#include "gui/qt_dispatcher.h"
#include "gui/qt_translations.h"
#include "updater/self_update.h"
#include "updater/start.h"
#include "updater/start_ui.h"
#include "updater/update_thread.h"
#include "updater/wizard.h"

// The program file of Tessel, linked in when the updater was built.
extern "C" const unsigned char meridel_tessel[];
extern "C" const unsigned long meridel_tessel_size;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quillon::InstallQtTranslations();
  std::vector<std::string> args(argv, argv + argc);

  std::error_code ec;
  std::string file_name = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  if (ec || file_name.empty()) file_name = "Meridel";

  quillon::updater::TUpdaterParts parts;
  parts.ShowError = quillon::updater::ShowStartError;
  parts.SetTitle = [](const std::string& title) {
    QApplication::setApplicationDisplayName(QString::fromStdString(title));
  };
  parts.RunLoop = [] { QApplication::exec(); };
  quillon::QtDispatcher window;
  parts.Window = &window;
  quillon::updater::THandOffParts hand_off;
  hand_off.TesselBytes = std::string_view(reinterpret_cast<const char*>(meridel_tessel), meridel_tessel_size);
  parts.CallTessel = [&hand_off](quillon::updater::TUpdatePubVar& values, quillon::updater::TUpdateLog& log) {
    quillon::updater::CallTessel(values, log, hand_off);
  };
  parts.StartAfterRun = [](quillon::updater::TUpdatePubVar& values, quillon::updater::TUpdateLog& log) {
    quillon::updater::RunAfterUpdate(values, log);
  };
  quillon::updater::TWizardFactory wizards;
  parts.Wizards = &wizards;
  // The run ends the program, also after the wizard closed: it stops at its
  // next step, and the window thread serves it until then.
  QApplication::setQuitOnLastWindowClosed(false);
  quillon::updater::TUpdateWorkerFactory workers([] { QApplication::quit(); }, hand_off);
  parts.Workers = &workers;
  return quillon::updater::RunUpdater(args, quillon::ProgramDir(), file_name, parts);
}
