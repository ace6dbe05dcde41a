// How the personalised send, the MMS send and the blacklist client hand a result to the
// window thread and wait for it, without deadlocking against a window
// thread that is busy stopping them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/ui/dispatcher.h"

namespace quillon::detail {

// How long the caller looks for the window's answer before it sleeps. A
// window thread that is free answers within some tens of microseconds; a
// wake-up costs as much again, once per entry of a send.
inline constexpr std::chrono::microseconds kAnswerSpin{200};

// Runs `fn` on the window thread and waits until it ran or `stop` is
// requested; true when it ran and no stop came. A closure still queued when
// the stop comes does nothing, so what it would reach may be gone by then.
// `meanwhile`, when set, runs on the calling thread before the wait.
inline bool RunOnWindow(Dispatcher& dispatcher, const std::stop_token& stop, std::function<void()> fn,
                        const std::function<void()>& meanwhile = {}) {
  struct Done {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::atomic<bool> ran{false};  // set under the mutex, so that the wait below sees it
  };
  auto done = std::make_shared<Done>();
  dispatcher.Post([done, stop, fn = std::move(fn)] {
    if (!stop.stop_requested()) fn();
    {
      std::lock_guard lock(done->mutex);
      done->ran.store(true, std::memory_order_release);
    }
    done->cv.notify_all();
  });
  if (meanwhile) meanwhile();
  const auto spin_until = std::chrono::steady_clock::now() + kAnswerSpin;
  while (!done->ran.load(std::memory_order_acquire) && !stop.stop_requested() &&
         std::chrono::steady_clock::now() < spin_until) {
    std::this_thread::yield();
  }
  std::unique_lock lock(done->mutex);
  return done->cv.wait(lock, stop, [&] { return done->ran.load(std::memory_order_relaxed); }) &&
         !stop.stop_requested();
}

// Waits `pause`; false when a stop request ended the wait early.
inline bool PauseUnlessStopped(const std::stop_token& stop, std::chrono::milliseconds pause) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait_for(lock, stop, pause, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace quillon::detail
