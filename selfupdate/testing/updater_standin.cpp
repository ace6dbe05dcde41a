// Stands in for the updater in Tessel's tests: appends its arguments (the
// shared quoting rule, one line a start) to the file named by
// $QUILLON_STANDIN_RECORD, then, unless its last argument is "1" (the
// restarted run), waits until it is told to stop.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* record = std::getenv("QUILLON_STANDIN_RECORD")) {
    std::ofstream(record, std::ios::app) << quillon::platform::JoinCommandLine(args) << "\n";
  }
  if (!args.empty() && args.back() == "1") return 0;
  for (;;) ::pause();
}
