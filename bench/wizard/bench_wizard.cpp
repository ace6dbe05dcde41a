// bench_wizard [runs]: how long Meridel's window takes to be ready - the
// process start, the Qt application, the skin "Skin/Default.skn" beside
// the programs loaded and the wizard's skinned frame composed, the window
// still hidden as the start creates it - measured from starting a process
// until it reports the wizard ready, over `runs` starts (10 when not
// given). Beside it, in the same run, the start of a process that shows an
// empty Qt window. Goal: the wizard's median at most twice the empty
// window's. Windows render on the offscreen platform unless QT_QPA_PLATFORM
// says otherwise.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bench_support.h"
#include "updater/wizard.h"

namespace {

using Clock = std::chrono::steady_clock;

void Report() { ::write(STDOUT_FILENO, "ready\n", 6); }

int ChildWizard(int argc, char** argv) {
  QApplication application(argc, argv);
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  quillon::updater::TWizardModel model;
  quillon::updater::TWizardOptions options;
  options.SkinFile = bin / "Skin" / "Default.skn";
  options.WebSite = "https://quillon.example/";
  quillon::updater::TdlgWizard wizard(model, options);
  if (!wizard.Skinned()) return 3;
  Report();
  return 0;
}

int ChildEmptyWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(474, 318);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 3;
  Report();
  return 0;
}

// Starts this program in `mode` and returns the milliseconds until it
// reported; -1 when it failed or took longer than 20 s.
double TimeStart(const char* mode) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::execl("/proc/self/exe", "bench_wizard", mode, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(pipe_fds[1]);
  pollfd pfd{pipe_fds[0], POLLIN, 0};
  char buffer[16] = {};
  double ms = -1;
  if (::poll(&pfd, 1, 20000) == 1 && ::read(pipe_fds[0], buffer, sizeof buffer) > 0 &&
      std::strncmp(buffer, "ready", 5) == 0) {
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  ::close(pipe_fds[0]);
  if (ms < 0) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child-wizard") == 0) return ChildWizard(1, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--child-empty") == 0) return ChildEmptyWindow(1, argv);
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 10;
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  std::vector<double> wizard, empty;
  for (int i = 0; i < runs; ++i) {
    const double w = TimeStart("--child-wizard");
    const double e = TimeStart("--child-empty");
    if (w < 0 || e < 0) {
      std::fprintf(stderr, "bench_wizard: run %d failed (wizard %.1f ms, empty window %.1f ms)\n", i + 1, w, e);
      return 1;
    }
    wizard.push_back(w);
    empty.push_back(e);
  }
  const double wm = quillon::bench::Median(wizard), em = quillon::bench::Median(empty);
  const auto [wmin, wmax] = std::minmax_element(wizard.begin(), wizard.end());
  const auto [emin, emax] = std::minmax_element(empty.begin(), empty.end());
  std::printf("start to ready, %d runs (%s platform)\n", runs, std::getenv("QT_QPA_PLATFORM"));
  std::printf("  Meridel's wizard (skin loaded, frame composed, hidden): median %7.1f ms  (min %.1f, max %.1f)\n",
              wm, *wmin, *wmax);
  std::printf("  empty Qt window shown:                                  median %7.1f ms  (min %.1f, max %.1f)\n",
              em, *emin, *emax);
  std::printf("  goal: wizard at most twice the empty window (%.1f ms): %s\n", 2 * em,
              wm <= 2 * em ? "met" : "NOT met");
  return wm <= 2 * em ? 0 : 1;
}
