// Meridel: the online updater. Another program starts it with the command
// line that updater/pub_var.h describes.
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config/paths.h"
#include "gui/qt_dispatcher.h"
#include "updater/start.h"
#include "updater/start_ui.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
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
  return quillon::updater::RunUpdater(args, quillon::ProgramDir(), file_name, parts);
}
