// A bounded multi-producer, multi-consumer queue that can be closed: the
// hand-over between threads and tasks (audio chunks, protocol results).
//
// Copies of a BoundedQueue share one queue. Every member is thread-safe.
// Coroutine waits (async_*) resume on the awaiting coroutine's executor, never
// inside the call that made them ready, so a producer on a foreign thread can
// call try_push safely. Thread waits (pop_until, push_until) block the caller.
// Deadlines are measured on the Clock passed in, so VirtualClock drives them.
//
// close() ends the queue: pushes fail from then on, waiting pushers get
// Closed (their values are dropped), and consumers drain what is left before
// they get Closed. Close explicitly: a waiter parked on a queue that is never
// closed and whose handles are all gone is never woken.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/clock.hpp"
#include "runtime/detail/waiter.hpp"
#include "runtime/wait_result.hpp"

namespace qv::runtime {

enum class PushStatus { Ok, Full, Closed };

template <class T>
class BoundedQueue {
 public:
  // capacity 0 is treated as 1.
  explicit BoundedQueue(std::size_t capacity) : core_(std::make_shared<Core>(capacity == 0 ? 1 : capacity)) {}

  // Never blocks.
  PushStatus try_push(T value) {
    std::unique_lock lock(core_->mutex);
    if (core_->closed) return PushStatus::Closed;
    if (auto w = core_->take_pop_waiter()) {
      lock.unlock();
      detail::disarm(*w);
      w->complete(WaitResult<T>(std::move(value)));
      return PushStatus::Ok;
    }
    if (core_->items.size() >= core_->capacity) return PushStatus::Full;
    core_->items.push_back(std::move(value));
    return PushStatus::Ok;
  }

  // Waits for room. True when accepted; false when the queue was (or got)
  // closed first, in which case the value is dropped.
  boost::asio::awaitable<bool> async_push(T value) {
    auto start = [core = core_, v = std::move(value)](detail::Completion<WaitResult<Ready>> c) mutable {
      Core::start_push(core, std::move(v), std::move(c), nullptr, std::nullopt);
    };
    auto op = detail::suspend_until_complete<WaitResult<Ready>>(std::move(start));
    auto r = co_await std::move(op);
    co_return r.has_value();
  }

  // Blocking push for threads: waits for room until `deadline` on `clock`.
  WaitResult<Ready> push_until(T value, Clock& clock, SteadyTime deadline) {
    return detail::block_until_complete<WaitResult<Ready>>(
        [&](detail::Completion<WaitResult<Ready>> c) {
          Core::start_push(core_, std::move(value), std::move(c), &clock, deadline);
        });
  }

  std::optional<T> try_pop() {
    std::unique_lock lock(core_->mutex);
    if (core_->items.empty()) return std::nullopt;
    std::shared_ptr<PushWaiter> refill;
    T value = core_->take_front(refill);
    lock.unlock();
    Core::finish_push(refill);
    return value;
  }

  // The next value; Closed once the queue is closed and drained.
  boost::asio::awaitable<WaitResult<T>> async_pop() {
    if (auto v = try_pop()) co_return std::move(*v);
    auto start = [core = core_](detail::Completion<WaitResult<T>> c) mutable {
      Core::start_pop(core, std::move(c), nullptr, std::nullopt);
    };
    auto op = detail::suspend_until_complete<WaitResult<T>>(std::move(start));
    co_return co_await std::move(op);
  }

  // As async_pop, or Timeout when `deadline` on `clock` passes first.
  boost::asio::awaitable<WaitResult<T>> async_pop_until(Clock& clock, SteadyTime deadline) {
    if (auto v = try_pop()) co_return std::move(*v);
    auto start = [core = core_, clock = &clock, deadline](detail::Completion<WaitResult<T>> c) mutable {
      Core::start_pop(core, std::move(c), clock, deadline);
    };
    auto op = detail::suspend_until_complete<WaitResult<T>>(std::move(start));
    co_return co_await std::move(op);
  }
  boost::asio::awaitable<WaitResult<T>> async_pop_for(Clock& clock, Duration timeout) {
    return async_pop_until(clock, clock.now_steady() + timeout);
  }

  // Blocking pops for threads.
  WaitResult<T> pop_until(Clock& clock, SteadyTime deadline) {
    return detail::block_until_complete<WaitResult<T>>(
        [&](detail::Completion<WaitResult<T>> c) { Core::start_pop(core_, std::move(c), &clock, deadline); });
  }
  WaitResult<T> pop_for(Clock& clock, Duration timeout) { return pop_until(clock, clock.now_steady() + timeout); }

  void close() {
    std::deque<std::shared_ptr<PopWaiter>> pops;
    std::deque<std::shared_ptr<PushWaiter>> pushes;
    {
      std::lock_guard lock(core_->mutex);
      core_->closed = true;
      pops.swap(core_->pop_waiters);
      pushes.swap(core_->push_waiters);
      for (auto& w : pops) w->done = true;
      for (auto& w : pushes) w->done = true;
    }
    for (auto& w : pops) {
      detail::disarm(*w);
      w->complete(std::unexpected(WaitError::Closed));
    }
    for (auto& w : pushes) {
      detail::disarm(*w);
      w->value.reset();
      w->complete(std::unexpected(WaitError::Closed));
    }
  }

  bool is_closed() const {
    std::lock_guard lock(core_->mutex);
    return core_->closed;
  }
  std::size_t size() const {
    std::lock_guard lock(core_->mutex);
    return core_->items.size();
  }
  std::size_t capacity() const { return core_->capacity; }

 private:
  using PopWaiter = detail::Waiter<WaitResult<T>>;
  struct PushWaiter : detail::Waiter<WaitResult<Ready>> {
    PushWaiter(detail::Completion<WaitResult<Ready>> c, T v)
        : detail::Waiter<WaitResult<Ready>>(std::move(c)), value(std::move(v)) {}
    std::optional<T> value;
  };

  struct Core {
    explicit Core(std::size_t cap) : capacity(cap) {}

    mutable std::mutex mutex;
    const std::size_t capacity;
    std::deque<T> items;
    bool closed = false;
    // Pop waiters exist only while `items` is empty; push waiters only while full.
    std::deque<std::shared_ptr<PopWaiter>> pop_waiters;
    std::deque<std::shared_ptr<PushWaiter>> push_waiters;

    // Under the mutex: the first pop waiter, removed and marked done.
    std::shared_ptr<PopWaiter> take_pop_waiter() {
      if (pop_waiters.empty()) return nullptr;
      auto w = std::move(pop_waiters.front());
      pop_waiters.pop_front();
      w->done = true;
      return w;
    }

    // Under the mutex, items non-empty: the front value; the freed place goes
    // to the first waiting pusher, returned in `refill` for completion.
    T take_front(std::shared_ptr<PushWaiter>& refill) {
      T value = std::move(items.front());
      items.pop_front();
      if (!push_waiters.empty()) {
        refill = std::move(push_waiters.front());
        push_waiters.pop_front();
        refill->done = true;
        items.push_back(std::move(*refill->value));
        refill->value.reset();
      }
      return value;
    }

    static void finish_push(const std::shared_ptr<PushWaiter>& w) {
      if (!w) return;
      detail::disarm(*w);
      w->complete(Ready{});
    }

    static void start_pop(const std::shared_ptr<Core>& core, detail::Completion<WaitResult<T>> c, Clock* clock,
                          std::optional<SteadyTime> deadline) {
      std::unique_lock lock(core->mutex);
      if (!core->items.empty()) {
        std::shared_ptr<PushWaiter> refill;
        T value = core->take_front(refill);
        lock.unlock();
        finish_push(refill);
        c(std::move(value));
        return;
      }
      if (core->closed) {
        lock.unlock();
        c(std::unexpected(WaitError::Closed));
        return;
      }
      if (deadline && clock->now_steady() >= *deadline) {
        lock.unlock();
        c(std::unexpected(WaitError::Timeout));
        return;
      }
      auto w = std::make_shared<PopWaiter>(std::move(c));
      core->pop_waiters.push_back(w);
      if (deadline) {
        w->clock = clock;
        w->timer = clock->schedule_at(*deadline, [core, w] { expire(core, core->pop_waiters, w); });
      }
    }

    static void start_push(const std::shared_ptr<Core>& core, T value, detail::Completion<WaitResult<Ready>> c,
                           Clock* clock, std::optional<SteadyTime> deadline) {
      std::unique_lock lock(core->mutex);
      if (core->closed) {
        lock.unlock();
        c(std::unexpected(WaitError::Closed));
        return;
      }
      if (auto w = core->take_pop_waiter()) {
        lock.unlock();
        detail::disarm(*w);
        w->complete(WaitResult<T>(std::move(value)));
        c(Ready{});
        return;
      }
      if (core->items.size() < core->capacity) {
        core->items.push_back(std::move(value));
        lock.unlock();
        c(Ready{});
        return;
      }
      if (deadline && clock->now_steady() >= *deadline) {
        lock.unlock();
        c(std::unexpected(WaitError::Timeout));
        return;
      }
      auto w = std::make_shared<PushWaiter>(std::move(c), std::move(value));
      core->push_waiters.push_back(w);
      if (deadline) {
        w->clock = clock;
        w->timer = clock->schedule_at(*deadline, [core, w] { expire(core, core->push_waiters, w); });
      }
    }

    // Deadline timer body: times the waiter out unless something else
    // completed it first.
    template <class W>
    static void expire(const std::shared_ptr<Core>& core, std::deque<std::shared_ptr<W>>& list,
                       const std::shared_ptr<W>& w) {
      {
        std::lock_guard lock(core->mutex);
        if (w->done) return;
        w->done = true;
        std::erase(list, w);
      }
      w->complete(std::unexpected(WaitError::Timeout));
    }
  };

  std::shared_ptr<Core> core_;
};

}  // namespace qv::runtime
