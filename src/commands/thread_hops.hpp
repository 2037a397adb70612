// Running a piece of work on the shell's main thread or on the blocking pool
// from a task, and awaiting its answer without holding the task's thread.
//
// Threading: call from the runtime, never on the thread that has to run the
// work (the wait would block it).
// Failure: when the work is dropped unrun (the loop or pool has ended) the
// answer is `dropped`; on the pool, an exception thrown by the work answers
// `failed(what)`.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "platform/shell.hpp"
#include "runtime/one_shot.hpp"

namespace qv::commands {

namespace detail {
template <class T>
struct Slot {
  runtime::OneShot<T> answer;
  ~Slot() { answer.close(); }  // dropped unrun: the waiter ends
};
}  // namespace detail

template <class T, class Fn>
boost::asio::awaitable<T> on_main_thread(platform::Shell& shell, Fn fn, T dropped) {
  auto slot = std::make_shared<detail::Slot<T>>();
  runtime::OneShot<T> answer = slot->answer;
  shell.post([slot = std::move(slot), fn = std::move(fn)]() mutable { slot->answer.set(fn()); });
  auto r = co_await answer.async_wait();
  if (r) co_return std::move(*r);
  co_return std::move(dropped);
}

template <class T, class Fn, class Failed>
boost::asio::awaitable<T> on_blocking_pool(const std::function<void(std::function<void()>)>& run_blocking, Fn fn,
                                           Failed failed, T dropped) {
  auto slot = std::make_shared<detail::Slot<T>>();
  runtime::OneShot<T> answer = slot->answer;
  run_blocking([slot = std::move(slot), fn = std::move(fn), failed]() mutable {
    try {
      slot->answer.set(fn());
    } catch (const std::exception& e) {
      slot->answer.set(failed(e.what()));
    }
  });
  auto r = co_await answer.async_wait();
  if (r) co_return std::move(*r);
  co_return std::move(dropped);
}

}  // namespace qv::commands
