// Runs a reader of an outside file in the reader program (reader/), so
// that a fault of the library that parses it (a read past a buffer, a
// stray write, an endless loop) stays there and reaches the caller as an
// error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/isolated_run.h"

namespace quillon::access_internal {

// The reader's reply: '+' and what the request wrote, or '!' and the
// message of what it threw.
class ChildError : public std::runtime_error {
 public:
  ChildError(const std::string& message, bool from_work) : std::runtime_error(message), from_work_(from_work) {}
  // The request threw (rather than crashed).
  bool FromWork() const { return from_work_; }

 private:
  bool from_work_;
};

// What the request wrote; a message that it threw comes back as a
// ChildError with that message. A run that failed (the reader crashed, ran
// past its time limit, wrote more than its limit, or is missing) or was
// stopped gives a ChildError with `failure`.
std::string ReplyOf(const platform::TIsolatedRun& run, const std::string& failure);

// ReplyOf the reader program run with `request`.
std::string RunInChild(const std::vector<std::string>& request, std::chrono::milliseconds time_limit,
                       std::size_t max_output, const std::string& failure, std::stop_token stop = {});

// Length-prefixed texts and counts, as the reader hands them over.
inline void PutCount(std::string& out, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(n >> (8 * i) & 0xFF);
}

inline void PutText(std::string& out, std::string_view text) {
  PutCount(out, text.size());
  out.append(text);
}

// Throw std::runtime_error when the bytes end first.
inline std::uint64_t TakeCount(std::string_view in, std::size_t& pos) {
  if (in.size() - pos < 8) throw std::runtime_error("the reader's reply ends early");
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(in[pos + static_cast<std::size_t>(i)]);
  pos += 8;
  return n;
}

inline std::string TakeText(std::string_view in, std::size_t& pos) {
  const std::uint64_t n = TakeCount(in, pos);
  if (in.size() - pos < n) throw std::runtime_error("the reader's reply ends early");
  std::string text(in.substr(pos, n));
  pos += n;
  return text;
}

}  // namespace quillon::access_internal
