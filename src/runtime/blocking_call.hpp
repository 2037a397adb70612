// Awaiting a blocking call from a coroutine: the call is handed to the
// blocking-work pool and the coroutine resumes on its own executor with the
// answer, so the io thread never waits on the desktop or a child process.
//
// Threading: the call runs on a pool thread; the awaiting coroutine resumes on
// its executor. Lifetime: whatever the call refers to must outlive it, also
// when the waiter gave up at its deadline (the call still runs to its end).
// Failure: a pool that drops the call unrun (shutting down) answers Closed;
// so does a call that throws, after its exception was logged.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"
#include "runtime/job_guard.hpp"
#include "runtime/one_shot.hpp"

namespace qv::runtime {

// Hands work to a pool without waiting for it.
using BlockingRunner = std::function<void(std::function<void()>)>;

namespace detail {
// Closes the slot when the call is dropped unrun or throws, so the waiter ends.
template <class T>
struct PoolReply {
  OneShot<T> slot;
  ~PoolReply() { slot.close(); }
};

template <class F, class T>
OneShot<T> start_on_pool(const BlockingRunner& run, F call) {
  auto reply = std::make_shared<PoolReply<T>>();
  OneShot<T> slot = reply->slot;
  run([reply = std::move(reply), call = std::move(call)]() mutable {
    std::optional<T> answer;
    if (run_guarded("Blocking call", [&] { answer.emplace(call()); })) reply->slot.set(std::move(*answer));
  });
  return slot;
}
}  // namespace detail

// The call's answer, or Closed when the pool dropped it.
template <class F, class T = std::invoke_result_t<F&>>
boost::asio::awaitable<WaitResult<T>> call_on_pool(const BlockingRunner& run, F call) {
  auto slot = detail::start_on_pool<F, T>(run, std::move(call));
  auto answer = co_await slot.async_wait();
  co_return answer;
}

// The call's answer, or `unknown` when the pool dropped it.
template <class F, class T = std::invoke_result_t<F&>>
boost::asio::awaitable<T> call_on_pool_or(const BlockingRunner& run, F call, T unknown = T{}) {
  auto answer = co_await call_on_pool(run, std::move(call));
  if (answer) co_return std::move(*answer);
  co_return std::move(unknown);
}

// The same, giving up after `limit` on `clock` (Timeout); the call itself is
// not interrupted and its late answer is dropped.
template <class F, class T = std::invoke_result_t<F&>>
boost::asio::awaitable<WaitResult<T>> call_on_pool_within(const BlockingRunner& run, Clock& clock, Duration limit,
                                                          F call) {
  auto slot = detail::start_on_pool<F, T>(run, std::move(call));
  auto answer = co_await slot.async_wait_for(clock, limit);
  co_return answer;
}

}  // namespace qv::runtime
