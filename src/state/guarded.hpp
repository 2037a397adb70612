// One value behind its own reader-writer lock: any number of readers or one
// writer. Locks are held only while a value is copied in or out (or while a
// short function given to with_read/with_write runs), never across a wait.
// A replaced value is destroyed after the lock is released.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace qv::state {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T get() const {
    std::shared_lock lock(mutex_);
    return value_;
  }

  // The old value dies after the lock is released.
  void set(T value) { (void)exchange(std::move(value)); }

  // Replaces the value and returns the previous one.
  T exchange(T value) {
    std::unique_lock lock(mutex_);
    return std::exchange(value_, std::move(value));
  }

  // Leaves a default value behind ("take it out").
  T take() { return exchange(T{}); }

  template <class F>
  decltype(auto) with_read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(static_cast<const T&>(value_));
  }

  template <class F>
  decltype(auto) with_write(F&& f) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  // A read lock held for as long as the view lives; for readers that must
  // hold several members at once in a fixed order (the snapshot).
  class ReadView {
   public:
    explicit ReadView(const Guarded& g) : lock_(g.mutex_), value_(g.value_) {}
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

   private:
    std::shared_lock<std::shared_mutex> lock_;
    const T& value_;
  };
  ReadView read() const { return ReadView(*this); }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

}  // namespace qv::state
