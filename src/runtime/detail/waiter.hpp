// Shared machinery of the waiting primitives. A wait is a Waiter kept in its
// primitive's list under the primitive's mutex; exactly one of "a value came",
// "closed" or "the deadline timer fired" marks it done and completes it,
// always after the primitive's mutex is released.
//
// Completion is a plain callback, so one implementation serves coroutines
// (the callback posts the coroutine's handler to its executor) and threads
// (the callback fills a slot the blocked thread waits on).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/clock.hpp"
#include "runtime/detail/pending_waits.hpp"

namespace qv::runtime::detail {

template <class R>
using Completion = std::move_only_function<void(R)>;

template <class R>
struct Waiter {
  explicit Waiter(Completion<R> c) : complete(std::move(c)) {}
  bool done = false;          // guarded by the primitive's mutex
  Completion<R> complete;     // called once, with no primitive lock held
  Clock* clock = nullptr;     // set when a deadline timer is armed
  TimerId timer = 0;
};

// Cancels the waiter's deadline timer, if any. Call after marking it done.
template <class R>
void disarm(Waiter<R>& w) {
  if (w.clock != nullptr) w.clock->cancel(w.timer);
}

// Suspends the calling coroutine until `start(completion)` or whoever it hands
// the completion to calls it. The result is delivered through the coroutine's
// executor (never inline on the caller of the completion), and the executor
// counts as busy while the wait is pending. When the executor's context shuts
// down first, the coroutine is destroyed then (see pending_waits.hpp) and the
// completion, called or dropped later, does nothing.
//
// Not a coroutine itself, and callers bind its result to a local before
// co_await: g++ 12 may destroy the captures of a temporary inside a co_await
// expression twice.
template <class R, class Start>
boost::asio::awaitable<R> suspend_until_complete(Start start) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(R)>(
      [](auto handler, Start start) {
        auto work = boost::asio::prefer(boost::asio::get_associated_executor(handler, boost::asio::system_executor()),
                                        boost::asio::execution::outstanding_work.tracked);
        auto& context = boost::asio::query(work, boost::asio::execution::context);
        using Wait = SuspendedWait<R, decltype(handler), decltype(work)>;
        auto wait = std::make_unique<Wait>(boost::asio::use_service<PendingWaits>(context).registry(),
                                           std::move(handler), std::move(work));
        start(Completion<R>([wait = std::move(wait)](R r) { wait->resume(std::move(r)); }));
      },
      boost::asio::use_awaitable, std::move(start));
}

// Blocks the calling thread until the completion handed to `start` is called.
template <class R, class Start>
R block_until_complete(Start start) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<R> result;
  };
  auto slot = std::make_shared<Slot>();
  start(Completion<R>([slot](R r) {
    {
      std::lock_guard lock(slot->mutex);
      slot->result.emplace(std::move(r));
    }
    slot->cv.notify_all();
  }));
  std::unique_lock lock(slot->mutex);
  slot->cv.wait(lock, [&] { return slot->result.has_value(); });
  return std::move(*slot->result);
}

}  // namespace qv::runtime::detail
