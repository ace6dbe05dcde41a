// A record that one thread writes while others read it: every access holds
// the record's lock, and readers take a copy (a snapshot) to work with.
#pragma once

#include <mutex>
#include <utility>

namespace quillon {

template <typename T>
class Shared {
 public:
  Shared() = default;
  explicit Shared(T value) : value_(std::move(value)) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  T Snapshot() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard guard(lock_);
    value_ = std::move(value);
  }
  // Runs fn(T&) under the lock: several fields change together.
  template <typename Fn>
  decltype(auto) Update(Fn&& fn) {
    std::lock_guard guard(lock_);
    return std::forward<Fn>(fn)(value_);
  }
  // Runs fn(const T&) under the lock: reads a field or two without a copy.
  template <typename Fn>
  decltype(auto) Read(Fn&& fn) const {
    std::lock_guard guard(lock_);
    return std::forward<Fn>(fn)(std::as_const(value_));
  }

 private:
  mutable std::mutex lock_;
  T value_{};
};

}  // namespace quillon
