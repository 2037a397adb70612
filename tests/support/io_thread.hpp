// An io_context running on its own thread, for tests of coroutine code, and a
// bounded way to run one coroutine on it and take its result.
#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "protocol/coro.hpp"
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace qv::test {

class IoThread {
 public:
  IoThread() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~IoThread() { stop(); }
  // Stops the thread but keeps the io_context, so that handlers still held
  // elsewhere (a clock's pending timers) can be destroyed safely before it.
  void stop() {
    if (!thread_.joinable()) return;
    work_.reset();
    io_.stop();
    thread_.join();
  }
  boost::asio::io_context& io() { return io_; }
  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs the coroutine on the io thread; absent when it did not finish in time.
  template <class T>
  std::optional<T> run(boost::asio::awaitable<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    // Through a promise: Boost 1.74's use_future needs a default-constructible T.
    auto promise = std::make_shared<std::promise<T>>();
    auto fut = promise->get_future();
    boost::asio::co_spawn(
        io_,
        [promise, t = std::move(task)]() mutable -> boost::asio::awaitable<void> {
          try {
            promise->set_value(co_await std::move(t));
          } catch (...) {
            promise->set_exception(std::current_exception());
          }
        },
        boost::asio::detached);
    if (fut.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return fut.get();
  }
  bool run(boost::asio::awaitable<void> task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto fut = boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future);
    if (fut.wait_for(timeout) != std::future_status::ready) return false;
    fut.get();
    return true;
  }
  void spawn(boost::asio::awaitable<void> task) {
    boost::asio::co_spawn(io_, std::move(task), [](std::exception_ptr) {});
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace qv::test
