// bench_wizard [runs]: how long Meridel's window takes to be ready - the
// process start, the Qt application, the skin "Skin/Default.skn" beside
// the programs loaded and the wizard's skinned frame composed, the window
// still hidden as the start creates it - measured from starting a process
// until it reports the wizard ready. Beside it, in turns, the start of a
// process that shows an empty Qt window. Each figure is the median of
// `runs` starts (10 when not given, at least 5). Goal: the wizard at most
// twice the empty window. Windows render on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise. Exit status 1 when the goal is missed.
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

double TimeStart(const char* mode) { return quillon::bench::MsUntilChildSays(mode, "ready"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child-wizard") == 0) return ChildWizard(1, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--child-empty") == 0) return ChildEmptyWindow(1, argv);
  const int runs = std::max(argc >= 2 ? std::atoi(argv[1]) : 10, quillon::bench::kMinRuns);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // Interleaved, so that a change of the machine's load falls on both.
  std::vector<double> wizard, empty;
  for (int i = 0; i < runs; ++i) {
    const double w = TimeStart("--child-wizard");
    const double e = TimeStart("--child-empty");
    if (w < 0 || e < 0) {
      std::fprintf(stderr, "bench_wizard: run %d failed (wizard %.1f ms, empty window %.1f ms)\n", i + 1, w, e);
      return 2;
    }
    wizard.push_back(w);
    empty.push_back(e);
  }
  std::printf("start to ready, medians of %d runs (%s platform)\n", runs, std::getenv("QT_QPA_PLATFORM"));
  quillon::bench::Verdicts verdicts;
  verdicts.TimeRatio("Meridel's wizard ready (skin loaded, frame composed, hidden)", quillon::bench::Median(wizard),
                     "empty Qt window shown", quillon::bench::Median(empty), 2.0);
  return verdicts.ExitStatus();
}
