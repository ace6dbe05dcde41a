// quillon-reader: reads one outside file for the programs beside it, which
// start it for each request (platform::RunReader) so that a fault of the
// libraries that parse such files ends this process and not theirs.
//
//   quillon-reader <request> <path> [<arguments>...]
//
// The reply goes to standard output, and the exit status is 0, also for a
// file that cannot be read (the reply then holds the message). Anything
// else (a wrong request, memory running out) exits with a failure.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/mdb_child.h"
#include "core/sheet/xls_child.h"

namespace {

using namespace quillon;

std::optional<std::size_t> Number(std::string_view text) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

// The reply to the request; nullopt when there is no such request.
std::optional<std::string> Run(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string_view request = args[0];
  if (request == sheet::kXlsNamesRequest && args.size() == 2) return sheet::XlsNamesReply(args[1]);
  if (request == sheet::kXlsSheetRequest && args.size() == 5) {
    const auto index = Number(args[2]), cells = Number(args[3]), bytes = Number(args[4]);
    if (!index || !cells || !bytes) return std::nullopt;
    return sheet::XlsSheetReply(args[1], *index, *cells, *bytes);
  }
  if (request == kMdbTablesRequest && args.size() == 2) return MdbTablesReply(args[1]);
  if (request == kMdbRowsRequest && args.size() == 4) {
    const auto width = Number(args[3]);
    if (!width) return std::nullopt;
    return MdbRowsReply(args[1], args[2], *width);
  }
  return std::nullopt;
}

bool WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The program that asked is the only one that wants the reply: when it
  // ends, a reader that hangs on a damaged file ends too.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> reply;
  try {
    reply = Run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillon-reader: %s\n", e.what());
    return 1;
  }
  if (!reply) {
    std::fprintf(stderr, "usage: quillon-reader xls-names|xls-sheet|mdb-tables|mdb-rows <file> [...]\n");
    return 2;
  }
  return WriteAll(*reply) ? 0 : 1;
}
