// Sleeping and bounded polling on a Clock, for coroutines and for threads.
// Boost 1.74 has no cancellation, so a wait for "an event or a deadline" is
// either a primitive's own *_until member or a poll of a condition here.
#pragma once

#include <algorithm>
#include <chrono>

#include "runtime/clock.hpp"
#include "runtime/detail/waiter.hpp"
#include "runtime/wait_result.hpp"

namespace qv::runtime {

// Resumes the coroutine (on its own executor) once `when` has passed on `clock`.
inline boost::asio::awaitable<void> async_sleep_until(Clock& clock, SteadyTime when) {
  if (clock.now_steady() >= when) co_return;
  auto start = [clock = &clock, when](detail::Completion<Ready> c) mutable {
    clock->schedule_at(when, [c = std::move(c)]() mutable { c(Ready{}); });
  };
  auto op = detail::suspend_until_complete<Ready>(std::move(start));
  co_await std::move(op);
}

inline boost::asio::awaitable<void> async_sleep_for(Clock& clock, Duration d) {
  return async_sleep_until(clock, clock.now_steady() + d);
}

// Checks `done()` at once and then every `interval` until it is true or
// `deadline` has passed; true when it became true. `done` is called on the
// coroutine's executor.
template <class Pred>
boost::asio::awaitable<bool> async_poll_until(Clock& clock, SteadyTime deadline, Duration interval, Pred done) {
  for (;;) {
    if (done()) co_return true;
    const auto now = clock.now_steady();
    if (now >= deadline) co_return false;
    auto sleep = async_sleep_until(clock, std::min(now + interval, deadline));
    co_await std::move(sleep);
  }
}

// The same for threads: blocks the caller between checks.
template <class Pred>
bool poll_until(Clock& clock, SteadyTime deadline, Duration interval, Pred done) {
  for (;;) {
    if (done()) return true;
    const auto now = clock.now_steady();
    if (now >= deadline) return false;
    clock.sleep_until(std::min(now + interval, deadline));
  }
}

// Whole milliseconds of a duration, as log lines and time-outs report them.
inline std::uint64_t to_millis(Duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace qv::runtime
