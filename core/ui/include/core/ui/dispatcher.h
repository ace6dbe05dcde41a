// How worker threads hand results to the window thread.
//
// Core code never touches a window: a worker posts a closure through the
// Dispatcher it was given, and the window layer decides how the closure
// reaches its thread (queued calls in the Qt program, a drained queue in
// tests and tools).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillon {

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // Runs `fn` on the window thread later; returns at once.
  virtual void Post(std::function<void()> fn) = 0;
  // Runs `fn` on the window thread and returns when it has run. Called on
  // the window thread itself, it runs `fn` at once.
  virtual void Invoke(std::function<void()> fn) = 0;
};

// Runs everything at once on the calling thread. For code that has no
// window thread (command-line tools, simple tests).
class InlineDispatcher final : public Dispatcher {
 public:
  void Post(std::function<void()> fn) override { fn(); }
  void Invoke(std::function<void()> fn) override { fn(); }
};

// A queue that the thread which created it drains. Tests use it to run
// worker callbacks where the window thread would, and to wait for them.
class QueueDispatcher final : public Dispatcher {
 public:
  QueueDispatcher() : owner_(std::this_thread::get_id()) {}

  void Post(std::function<void()> fn) override;
  void Invoke(std::function<void()> fn) override;

  // Runs what is queued now; returns how many closures ran.
  int RunPending();
  // Runs queued closures until `done()` holds or `timeout` passes; returns
  // whether `done()` held.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  const std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace quillon
