// A bounded FIFO with close for the connection's outgoing frames. Unlike
// runtime::BoundedQueue, several of these can share one `Signal`, which lets
// the writer wait on the text and audio queues at once.
//
// Coroutine members (`async_push`, `async_pop`) must run on the single io
// thread that owns the executor; `try_push`, `try_pop`, `pop_for`, `close` and
// `size` are safe from any thread. Waiters are woken through a `Signal`, which
// several queues may share so that one task can wait on all of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "protocol/coro.hpp"
#include "runtime/bounded_queue.hpp"
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qv::protocol {

class Signal : public std::enable_shared_from_this<Signal> {
 public:
  explicit Signal(boost::asio::any_io_executor executor)
      : timer_(executor, std::chrono::steady_clock::time_point::max()) {}

  // Wakes every waiter (coroutines through the io thread, threads at once).
  void notify() {
    asio_post_cancel();
    cv_.notify_all();
  }
  // Completes at the next notify after the call (the caller checks its
  // condition before waiting; notifications run on the io thread after it).
  boost::asio::awaitable<void> wait() {
    boost::system::error_code ec;
    co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }

  std::mutex mutex;
  std::condition_variable cv_;

 private:
  void asio_post_cancel() {
    boost::asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
  }
  boost::asio::steady_timer timer_;
};

template <class T>
class AsyncQueue {
 public:
  AsyncQueue(std::size_t capacity, std::shared_ptr<Signal> signal) : capacity_(capacity), signal_(std::move(signal)) {}
  AsyncQueue(std::size_t capacity, boost::asio::any_io_executor executor)
      : AsyncQueue(capacity, std::make_shared<Signal>(executor)) {}

  // Never waits.
  runtime::PushStatus try_push(T item) {
    {
      std::lock_guard lock(signal_->mutex);
      if (closed_) return runtime::PushStatus::Closed;
      if (items_.size() >= capacity_) return runtime::PushStatus::Full;
      items_.push_back(std::move(item));
    }
    signal_->notify();
    return runtime::PushStatus::Ok;
  }

  // Waits for room; false when the queue is (or becomes) closed.
  boost::asio::awaitable<bool> async_push(T item) {
    for (;;) {
      {
        std::lock_guard lock(signal_->mutex);
        if (closed_) co_return false;
        if (items_.size() < capacity_) {
          items_.push_back(std::move(item));
          break;
        }
      }
      co_await signal_->wait();
    }
    signal_->notify();
    co_return true;
  }

  std::optional<T> try_pop() {
    std::optional<T> out;
    {
      std::lock_guard lock(signal_->mutex);
      if (items_.empty()) return std::nullopt;
      out = std::move(items_.front());
      items_.pop_front();
    }
    signal_->notify();
    return out;
  }

  // Waits for an item; absent once closed and drained.
  boost::asio::awaitable<std::optional<T>> async_pop() {
    for (;;) {
      if (auto item = try_pop()) co_return item;
      {
        std::lock_guard lock(signal_->mutex);
        if (closed_ && items_.empty()) co_return std::nullopt;
        if (!items_.empty()) continue;
      }
      co_await signal_->wait();
    }
  }

  // Blocking pop for threads other than the io thread.
  template <class Rep, class Period>
  std::optional<T> pop_for(std::chrono::duration<Rep, Period> timeout) {
    std::optional<T> out;
    {
      std::unique_lock lock(signal_->mutex);
      signal_->cv_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_; });
      if (items_.empty()) return std::nullopt;
      out = std::move(items_.front());
      items_.pop_front();
    }
    signal_->notify();
    return out;
  }

  // Items already queued can still be popped.
  void close() {
    {
      std::lock_guard lock(signal_->mutex);
      closed_ = true;
    }
    signal_->notify();
  }
  bool closed() const {
    std::lock_guard lock(signal_->mutex);
    return closed_;
  }
  bool closed_and_empty() const {
    std::lock_guard lock(signal_->mutex);
    return closed_ && items_.empty();
  }
  std::size_t size() const {
    std::lock_guard lock(signal_->mutex);
    return items_.size();
  }
  std::size_t capacity() const { return capacity_; }
  const std::shared_ptr<Signal>& signal() const { return signal_; }

 private:
  std::size_t capacity_;
  std::shared_ptr<Signal> signal_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace qv::protocol
