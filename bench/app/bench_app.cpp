// bench_app [runs]: how long the program takes from its start to the main
// window on the screen - the process start, the configuration, the login
// dialog with a login against the provider simulator, the account
// information, the databases opened - measured as the time from starting a
// process until it reports its window shown, over `runs` starts (10 when
// not given). Beside it, in the same run, the start of a process that shows
// an empty Qt window, the floor any Qt program pays. Windows render on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/program.h"
#include "platform/temp_dir.h"
#include "tools/provider_sim/simulator.h"
#include "support/bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Tells the parent that the window is on the screen.
void ReportShown(QWidget& window) {
  if (!QTest::qWaitForWindowExposed(&window)) std::_Exit(3);
  ::write(STDOUT_FILENO, "shown\n", 6);
}

int ChildProgram(int argc, char** argv) {
  quillon::TProgramHooks hooks;
  hooks.OnLoginShown = [](quillon::TfrmSMSLogin& dialog) {
    dialog.cboUserName->setCurrentText(QStringLiteral("demo"));
    dialog.edtUserPwd->setText(QStringLiteral("demo123"));
    dialog.OKBtn->click();
  };
  hooks.OnMainShown = [](quillon::TfrmQuillon& window) {
    ReportShown(window);
    QCoreApplication::exit(0);
  };
  return quillon::RunProgram(argc, argv, hooks);
}

int ChildEmptyWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(980, 680);
  window.show();
  ReportShown(window);
  return 0;
}

double TimeStart(const char* mode) { return quillon::bench::MsUntilChildSays(mode, "shown"); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child-program") == 0) return ChildProgram(1, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--child-empty") == 0) return ChildEmptyWindow(1, argv);
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 10;

  quillon::sim::ProviderSimulator simulator;
  simulator.Start();
  quillon::platform::TempDir home("bench-app-home"), runtime("bench-app-runtime");
  std::string error;
  const std::string installed = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  if (!quillon::PrepareProgramFolder(home.path().string() + "/", simulator.Settings(), installed, &error)) {
    std::fprintf(stderr, "bench_app: %s\n", error.c_str());
    return 1;
  }
  ::setenv("QUILLON_HOME", home.path().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  std::vector<double> program, empty;
  for (int i = 0; i < runs; ++i) {
    const double p = TimeStart("--child-program");
    const double e = TimeStart("--child-empty");
    if (p < 0 || e < 0) {
      std::fprintf(stderr, "bench_app: run %d failed (program %.1f ms, empty window %.1f ms)\n", i + 1, p, e);
      return 1;
    }
    program.push_back(p);
    empty.push_back(e);
  }
  // Every start logged in and fetched the account information for real.
  int logins = 0, account_infos = 0;
  for (const auto& call : simulator.Calls()) {
    logins += call.Operation == "GetUserInfo" && call.AnsweredCode.value_or(0) == 11;
    account_infos += call.ActionCode == 250;
  }
  if (logins != runs || account_infos != runs) {
    std::fprintf(stderr, "bench_app: %d logins and %d account-information calls for %d starts\n", logins,
                 account_infos, runs);
    return 1;
  }
  const auto [pmin, pmax] = std::minmax_element(program.begin(), program.end());
  const auto [emin, emax] = std::minmax_element(empty.begin(), empty.end());
  std::printf("start to window shown, %d runs (%s platform)\n", runs, std::getenv("QT_QPA_PLATFORM"));
  std::printf("  quillon (configuration, login against the simulator, databases): median %7.1f ms  (min %.1f, max %.1f)\n",
              Median(program), *pmin, *pmax);
  std::printf("  empty Qt window:                                                  median %7.1f ms  (min %.1f, max %.1f)\n",
              Median(empty), *emin, *emax);
  std::printf("  goal: quillon under 1500 ms median: %s\n", Median(program) < 1500 ? "met" : "NOT met");
  return 0;
}
