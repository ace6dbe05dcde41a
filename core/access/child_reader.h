// Runs a reader of an outside file in a child process, so that a fault of
// the library that parses it (a read past a buffer, a stray write, an
// endless loop) stays there and reaches the caller as an error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace quillon::access_internal {

// What `work` writes to `out` comes back; an exception that `work` throws
// comes back as a ChildError with its message. A child that crashes, runs
// past `time_limit` or writes more than `max_output` bytes gives a
// ChildError with `failure`.
class ChildError : public std::runtime_error {
 public:
  ChildError(const std::string& message, bool from_work) : std::runtime_error(message), from_work_(from_work) {}
  // The work threw (rather than crashed).
  bool FromWork() const { return from_work_; }

 private:
  bool from_work_;
};

// A stop request ends the child too (a ChildError with `failure`).
std::string RunInChild(const std::function<void(std::string& out)>& work, std::chrono::milliseconds time_limit,
                       std::size_t max_output, const std::string& failure, std::stop_token stop = {});

// Length-prefixed texts and counts, as the child hands them over.
void PutText(std::string& out, std::string_view text);
void PutCount(std::string& out, std::uint64_t n);
// Throw std::runtime_error when the bytes end first.
std::string TakeText(std::string_view in, std::size_t& pos);
std::uint64_t TakeCount(std::string_view in, std::size_t& pos);

}  // namespace quillon::access_internal
