// A slot that receives one value, once: the answer of a thread to the task
// that started it (for example the result of capture initialisation).
//
// Copies of a OneShot share one slot. Every member is thread-safe. The value
// goes to exactly one consumer: the first waiter, or a later wait or try_take.
// Once it has been taken, and once the slot is closed without a value, every
// wait answers Closed. Closing after a value was set leaves the value
// takeable, so a sender that sets and then goes away loses nothing.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/clock.hpp"
#include "runtime/detail/waiter.hpp"
#include "runtime/wait_result.hpp"

namespace qv::runtime {

template <class T>
class OneShot {
 public:
  OneShot() : core_(std::make_shared<Core>()) {}

  // Stores the value or hands it to a waiting consumer. False (and the value
  // is dropped) when a value was already set or the slot was closed.
  bool set(T value) {
    std::unique_lock lock(core_->mutex);
    if (core_->state != State::Empty) return false;
    if (!core_->waiters.empty()) {
      auto w = std::move(core_->waiters.front());
      core_->waiters.pop_front();
      w->done = true;
      core_->delivered = true;
      auto others = core_->finish_locked();
      lock.unlock();
      detail::disarm(*w);
      w->complete(std::move(value));
      Core::fail_all(others);
      return true;
    }
    core_->value.emplace(std::move(value));
    core_->state = State::Set;
    return true;
  }

  // No value will come: waiters get Closed. Does nothing once a value was set.
  void close() {
    std::unique_lock lock(core_->mutex);
    if (core_->state != State::Empty) return;
    auto waiters = core_->finish_locked();
    lock.unlock();
    Core::fail_all(waiters);
  }

  // True once set was accepted (whether or not the value was taken since).
  bool was_set() const {
    std::lock_guard lock(core_->mutex);
    return core_->state == State::Set || core_->delivered;
  }

  std::optional<T> try_take() {
    std::lock_guard lock(core_->mutex);
    return core_->take_locked();
  }

  boost::asio::awaitable<WaitResult<T>> async_wait() { return async_wait_impl(nullptr, std::nullopt); }
  boost::asio::awaitable<WaitResult<T>> async_wait_until(Clock& clock, SteadyTime deadline) {
    return async_wait_impl(&clock, deadline);
  }
  boost::asio::awaitable<WaitResult<T>> async_wait_for(Clock& clock, Duration timeout) {
    return async_wait_impl(&clock, clock.now_steady() + timeout);
  }

  // Blocking waits for threads.
  WaitResult<T> wait_until(Clock& clock, SteadyTime deadline) {
    return detail::block_until_complete<WaitResult<T>>(
        [&](detail::Completion<WaitResult<T>> c) { Core::start_wait(core_, std::move(c), &clock, deadline); });
  }
  WaitResult<T> wait_for(Clock& clock, Duration timeout) { return wait_until(clock, clock.now_steady() + timeout); }

 private:
  enum class State { Empty, Set, Finished };  // Finished: taken, or closed without a value
  using W = detail::Waiter<WaitResult<T>>;

  boost::asio::awaitable<WaitResult<T>> async_wait_impl(Clock* clock, std::optional<SteadyTime> deadline) {
    return detail::suspend_until_complete<WaitResult<T>>(
        [core = core_, clock, deadline](detail::Completion<WaitResult<T>> c) mutable {
          Core::start_wait(core, std::move(c), clock, deadline);
        });
  }

  struct Core {
    mutable std::mutex mutex;
    State state = State::Empty;
    bool delivered = false;
    std::optional<T> value;
    std::deque<std::shared_ptr<W>> waiters;

    std::optional<T> take_locked() {
      if (state != State::Set) return std::nullopt;
      std::optional<T> out = std::move(value);
      value.reset();
      state = State::Finished;
      delivered = true;
      return out;
    }

    // Under the mutex: ends the slot and returns the remaining waiters, marked done.
    std::deque<std::shared_ptr<W>> finish_locked() {
      state = State::Finished;
      std::deque<std::shared_ptr<W>> out;
      out.swap(waiters);
      for (auto& w : out) w->done = true;
      return out;
    }

    static void fail_all(std::deque<std::shared_ptr<W>>& waiters) {
      for (auto& w : waiters) {
        detail::disarm(*w);
        w->complete(std::unexpected(WaitError::Closed));
      }
    }

    static void start_wait(const std::shared_ptr<Core>& core, detail::Completion<WaitResult<T>> c, Clock* clock,
                           std::optional<SteadyTime> deadline) {
      std::unique_lock lock(core->mutex);
      if (auto v = core->take_locked()) {
        lock.unlock();
        c(std::move(*v));
        return;
      }
      if (core->state == State::Finished) {
        lock.unlock();
        c(std::unexpected(WaitError::Closed));
        return;
      }
      if (deadline && clock->now_steady() >= *deadline) {
        lock.unlock();
        c(std::unexpected(WaitError::Timeout));
        return;
      }
      auto w = std::make_shared<W>(std::move(c));
      core->waiters.push_back(w);
      if (deadline) {
        w->clock = clock;
        w->timer = clock->schedule_at(*deadline, [core, w] {
          {
            std::lock_guard lock(core->mutex);
            if (w->done) return;
            w->done = true;
            std::erase(core->waiters, w);
          }
          w->complete(std::unexpected(WaitError::Timeout));
        });
      }
    }
  };

  std::shared_ptr<Core> core_;
};

// The producing side as an owner: closes the slot when destroyed without
// having set it, so a thread that ends early (or throws) still wakes the
// waiter with Closed.
template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(OneShot<T> slot) : slot_(std::move(slot)) {}
  OneShotSender(OneShotSender&& other) noexcept : slot_(std::exchange(other.slot_, std::nullopt)) {}
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      if (slot_) slot_->close();
      slot_ = std::exchange(other.slot_, std::nullopt);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() {
    if (slot_) slot_->close();
  }

  bool set(T value) { return slot_ && slot_->set(std::move(value)); }

 private:
  std::optional<OneShot<T>> slot_;
};

}  // namespace qv::runtime
