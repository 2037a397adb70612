// Runs coroutines on a test-owned io_context and reports their results.
#pragma once

#include <memory>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace qv::runtime::test {

// Starts `make()`'s awaitable; the returned slot is filled when it finishes.
template <class T, class Make>
std::shared_ptr<std::optional<T>> spawn(boost::asio::io_context& io, Make make) {
  auto out = std::make_shared<std::optional<T>>();
  boost::asio::co_spawn(
      io, [out, make = std::move(make)]() mutable -> boost::asio::awaitable<void> { out->emplace(co_await make()); },
      boost::asio::detached);
  return out;
}

// Runs ready handlers until `done` or `limit` of real time has passed.
template <class Pred>
bool run_until(boost::asio::io_context& io, Pred done, std::chrono::seconds limit_after = std::chrono::seconds(10)) {
  const auto limit = std::chrono::steady_clock::now() + limit_after;
  while (!done() && std::chrono::steady_clock::now() < limit) {
    io.restart();
    io.run_one_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace qv::runtime::test
