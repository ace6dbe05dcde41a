/*
 * Implements QueueDispatcher, in which workers hand closures to the owning thread through one
 * mutex-guarded deque. Post appends to the deque and wakes any waiter. Invoke from a worker posts
 * a wrapper and blocks until the owner drains the queue with RunPending or RunUntil, so a worker's
 * Invoke waits on the owner.
 */
#include "core/ui/dispatcher.h"

#include <future>

namespace quillon {

void QueueDispatcher::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  ready_.notify_all();
}

void QueueDispatcher::Invoke(std::function<void()> fn) {
  if (std::this_thread::get_id() == owner_) {
    fn();
    return;
  }
  std::promise<void> ran;
  auto finished = ran.get_future();
  // Capturing by reference holds because finished.get() keeps this frame alive until the wrapper
  // has run; an exception from fn is rethrown there, on the calling thread.
  Post([&] {
    try {
      fn();
      ran.set_value();
    } catch (...) {
      ran.set_exception(std::current_exception());
    }
  });
  finished.get();
}

int QueueDispatcher::RunPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock and running outside it lets a closure Post without deadlocking on
    // mutex_; what it posts runs on the next call.
    batch.swap(queue_);
  }
  for (auto& fn : batch) fn();
  return static_cast<int>(batch.size());
}

bool QueueDispatcher::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    RunPending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // `done` may turn true without anything being queued (a worker setting
    // a flag), so wake up now and then to look again.
    std::unique_lock lock(mutex_);
    // Returns as soon as something is queued, otherwise after at most 5 ms.
    ready_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
  }
}

}  // namespace quillon
