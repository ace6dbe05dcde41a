#include "child_reader.h"

#include <stdexcept>
#include <utility>

#include "platform/isolated_run.h"

namespace quillon::access_internal {

void PutCount(std::string& out, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(n >> (8 * i) & 0xFF);
}

void PutText(std::string& out, std::string_view text) {
  PutCount(out, text.size());
  out.append(text);
}

std::uint64_t TakeCount(std::string_view in, std::size_t& pos) {
  if (in.size() - pos < 8) throw std::runtime_error("the reader's reply ends early");
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(in[pos + static_cast<std::size_t>(i)]);
  pos += 8;
  return n;
}

std::string TakeText(std::string_view in, std::size_t& pos) {
  const std::uint64_t n = TakeCount(in, pos);
  if (in.size() - pos < n) throw std::runtime_error("the reader's reply ends early");
  std::string text(in.substr(pos, n));
  pos += n;
  return text;
}

// The child's reply: '+' and what the work wrote, or '!' and the message
// of what it threw.
std::string RunInChild(const std::function<void(std::string& out)>& work, std::chrono::milliseconds time_limit,
                       std::size_t max_output, const std::string& failure, std::stop_token stop) {
  const platform::TIsolatedRun run = platform::RunIsolated(
      [&work](std::string& out) {
        out.push_back('+');  // the child's `out` starts empty
        try {
          work(out);
        } catch (const std::exception& e) {
          out = '!' + std::string(e.what());
        }
      },
      time_limit, max_output, std::move(stop));
  if (run.outcome != platform::TIsolatedRun::Outcome::kDone || run.output.empty()) throw ChildError(failure, false);
  if (run.output[0] == '!') throw ChildError(run.output.substr(1), true);
  return run.output.substr(1);
}

}  // namespace quillon::access_internal
