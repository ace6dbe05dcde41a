// bench_app [runs]: how long the program takes from its start to the main
// window on the screen - the process start, the configuration, the login
// dialog with a login against the provider simulator, the account
// information, the databases opened - measured as the time from starting a
// process until it reports its window shown, the median of `runs` starts
// (10 when not given). The process is start_probe_quillon, the main program
// with a login dialog that logs in by itself: it loads what quillon loads,
// and the simulator runs here.
//
// Beside it, in turns in the same run, two plain Qt Widgets programs that
// link nothing of ours: start_probe_label_window, a window with a label and
// a button in Chinese at the default font, which is the least any program
// with such a window pays (fontconfig, Qt's font database, glyphs of
// Chinese text), and start_probe_empty_window, an empty window that draws
// no text. Goal: at most 1.5 times the label window's time. The empty
// window's time is printed for reference only: no window with text can
// start as fast. Windows render on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/demo_home.h"
#include "platform/temp_dir.h"
#include "tools/provider_sim/simulator.h"
#include "support/bench_support.h"

int main(int argc, char** argv) {
  int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 10;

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

  const std::string program = installed + "/start_probe_quillon";
  const std::string label_window = installed + "/start_probe_label_window";
  const std::string empty_window = installed + "/start_probe_empty_window";
  runs = std::max(runs, quillon::bench::kMinRuns);
  // The three in turns, so that a change of the machine's load falls on
  // each of them.
  bool ok = true;
  std::vector<double> ours, label, empty;
  const auto start = [&](const std::string& path, std::vector<double>& into) {
    const double ms = quillon::bench::MsUntilProgramSays(path, {}, "shown");
    ok = ms >= 0 && ok;
    into.push_back(ms);
  };
  for (int i = 0; i < runs; ++i) {
    start(program, ours);
    start(label_window, label);
    start(empty_window, empty);
  }
  if (!ok) {
    std::fprintf(stderr, "bench_app: a start failed\n");
    return 1;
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
  const double ours_ms = quillon::bench::Median(ours), label_ms = quillon::bench::Median(label),
               empty_ms = quillon::bench::Median(empty);
  std::printf("start to window shown, %d runs each (%s platform)\n", runs, std::getenv("QT_QPA_PLATFORM"));
  std::printf("for reference, a plain Qt Widgets program's empty window without text (a process): %.2f ms; "
              "quillon takes %.2f times as long, the label window %.2f times\n",
              empty_ms, ours_ms / empty_ms, label_ms / empty_ms);
  quillon::bench::Verdicts verdicts;
  verdicts.TimeRatio("quillon: configuration, login against the simulator, databases, main window (a process)",
                     ours_ms, "a plain Qt Widgets program's window with a Chinese label and button (a process)",
                     label_ms, 1.5);
  return verdicts.ExitStatus();
}
