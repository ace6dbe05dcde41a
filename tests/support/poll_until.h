// For tests that wait on another thread: poll for what the test looks for
// until a deadline generous enough for a loaded machine, rather than sleep
// for a guess of how long the other thread takes.
#pragma once

#include <chrono>
#include <thread>

namespace quillon::testing_support {

// Checks `done` every few milliseconds; false when `timeout` passes first.
template <typename Done>
bool PollUntil(Done&& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quillon::testing_support
