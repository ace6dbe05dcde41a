/*
 * Turns one run of the reader program into its reply. RunInChild starts the run, and ReplyOf reads
 * the first output byte as a status: '+' for a reply, '!' for a message the request threw.
 */
#include "child_reader.h"

#include <utility>

namespace quillon::access_internal {

std::string ReplyOf(const platform::TIsolatedRun& run, const std::string& failure) {
  // A run that did not finish, or wrote nothing, has no status byte to read.
  if (run.outcome != platform::TIsolatedRun::Outcome::kDone || run.output.empty()) throw ChildError(failure, false);
  if (run.output[0] == '!') throw ChildError(run.output.substr(1), true);
  // Any other first byte means the output is not a reply of the reader.
  if (run.output[0] != '+') throw ChildError(failure, false);
  return run.output.substr(1);
}

std::string RunInChild(const std::vector<std::string>& request, std::chrono::milliseconds time_limit,
                       std::size_t max_output, const std::string& failure, std::stop_token stop) {
  return ReplyOf(platform::RunReader(request, time_limit, max_output, std::move(stop)), failure);
}

}  // namespace quillon::access_internal
