#include "runtime/bounded_queue.hpp"

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/real_clock.hpp"
#include "runtime/virtual_clock.hpp"
#include "test_helpers.hpp"

namespace qv::runtime {
namespace {

using std::chrono::milliseconds;
using test::run_until;
using test::spawn;

TEST(BoundedQueue, TryPushIsBoundedFifoAndRefusedAfterClose) {
  BoundedQueue<int> q(2);
  EXPECT_EQ(q.try_push(1), PushStatus::Ok);
  EXPECT_EQ(q.try_push(2), PushStatus::Ok);
  EXPECT_EQ(q.try_push(3), PushStatus::Full);
  EXPECT_EQ(q.try_pop(), 1);
  EXPECT_EQ(q.try_push(4), PushStatus::Ok);
  q.close();
  EXPECT_EQ(q.try_push(5), PushStatus::Closed);
  // What was queued before the close is still delivered, then Closed.
  VirtualClock clock;
  EXPECT_EQ(q.pop_for(clock, milliseconds(0)), 2);
  EXPECT_EQ(q.pop_for(clock, milliseconds(0)), 4);
  EXPECT_EQ(q.pop_for(clock, milliseconds(0)), std::unexpected(WaitError::Closed));
}

TEST(BoundedQueue, AsyncPopResumesOnItsExecutorWhenAForeignThreadPushes) {
  boost::asio::io_context io;
  BoundedQueue<std::string> q(4);
  std::thread::id consumer_thread;
  auto got = spawn<WaitResult<std::string>>(io, [&]() -> boost::asio::awaitable<WaitResult<std::string>> {
    auto r = co_await q.async_pop();
    consumer_thread = std::this_thread::get_id();
    co_return r;
  });
  io.poll();
  EXPECT_FALSE(got->has_value());  // parked: nothing queued yet
  std::thread producer([&] { EXPECT_EQ(q.try_push("hello"), PushStatus::Ok); });
  producer.join();
  ASSERT_TRUE(run_until(io, [&] { return got->has_value(); }));
  EXPECT_EQ(**got, "hello");
  EXPECT_EQ(consumer_thread, std::this_thread::get_id());
}

TEST(BoundedQueue, AsyncPopUntilTimesOutOnVirtualTime) {
  boost::asio::io_context io;
  VirtualClock clock;
  BoundedQueue<int> q(1);
  auto got = spawn<WaitResult<int>>(io, [&] { return q.async_pop_for(clock, milliseconds(500)); });
  io.poll();
  clock.advance_ms(499);
  io.poll();
  EXPECT_FALSE(got->has_value());
  clock.advance_ms(1);
  ASSERT_TRUE(run_until(io, [&] { return got->has_value(); }));
  EXPECT_EQ(**got, std::unexpected(WaitError::Timeout));
  // The timed-out waiter is gone: a later push stays queued for the next pop.
  EXPECT_EQ(q.try_push(7), PushStatus::Ok);
  EXPECT_EQ(q.size(), 1u);
}

TEST(BoundedQueue, ValueBeforeDeadlineDisarmsTheTimer) {
  boost::asio::io_context io;
  VirtualClock clock;
  BoundedQueue<int> q(1);
  auto got = spawn<WaitResult<int>>(io, [&] { return q.async_pop_for(clock, milliseconds(500)); });
  io.poll();
  EXPECT_EQ(clock.pending_timers(), 1u);
  EXPECT_EQ(q.try_push(9), PushStatus::Ok);
  ASSERT_TRUE(run_until(io, [&] { return got->has_value(); }));
  EXPECT_EQ(**got, 9);
  EXPECT_EQ(clock.pending_timers(), 0u);
}

TEST(BoundedQueue, AsyncPushWaitsForRoomAndKeepsOrder) {
  boost::asio::io_context io;
  BoundedQueue<int> q(1);
  ASSERT_EQ(q.try_push(1), PushStatus::Ok);
  auto pushed = spawn<bool>(io, [&] { return q.async_push(2); });
  io.poll();
  EXPECT_FALSE(pushed->has_value());
  EXPECT_EQ(q.try_pop(), 1);  // frees the place; the waiting value moves in
  ASSERT_TRUE(run_until(io, [&] { return pushed->has_value(); }));
  EXPECT_TRUE(**pushed);
  EXPECT_EQ(q.try_pop(), 2);
}

TEST(BoundedQueue, CloseWakesEveryWaiter) {
  boost::asio::io_context io;
  BoundedQueue<int> empty(1);
  BoundedQueue<int> full(1);
  ASSERT_EQ(full.try_push(1), PushStatus::Ok);
  auto pop1 = spawn<WaitResult<int>>(io, [&] { return empty.async_pop(); });
  auto pop2 = spawn<WaitResult<int>>(io, [&] { return empty.async_pop(); });
  auto push = spawn<bool>(io, [&] { return full.async_push(2); });
  io.poll();
  VirtualClock clock;
  auto blocked = std::async(std::launch::async, [&] { return empty.pop_for(clock, std::chrono::seconds(10)); });
  ASSERT_TRUE(clock.wait_for_pending(1, std::chrono::seconds(2)));  // the thread is parked
  empty.close();
  full.close();
  ASSERT_TRUE(run_until(io, [&] { return pop1->has_value() && pop2->has_value() && push->has_value(); }));
  EXPECT_EQ(**pop1, std::unexpected(WaitError::Closed));
  EXPECT_EQ(**pop2, std::unexpected(WaitError::Closed));
  EXPECT_FALSE(**push);
  ASSERT_EQ(blocked.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(blocked.get(), std::unexpected(WaitError::Closed));
  EXPECT_EQ(full.try_pop(), 1);  // the accepted value survives the close
}

TEST(BoundedQueue, BlockingWaitsFollowVirtualTime) {
  VirtualClock clock;
  BoundedQueue<int> q(1);
  auto pop = std::async(std::launch::async, [&] { return q.pop_for(clock, milliseconds(100)); });
  ASSERT_TRUE(clock.wait_for_pending(1, std::chrono::seconds(2)));
  clock.advance_ms(100);
  ASSERT_EQ(pop.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(pop.get(), std::unexpected(WaitError::Timeout));

  ASSERT_EQ(q.try_push(1), PushStatus::Ok);
  auto push = std::async(std::launch::async, [&] { return q.push_until(2, clock, clock.now_steady() + milliseconds(50)); });
  ASSERT_TRUE(clock.wait_for_pending(1, std::chrono::seconds(2)));
  clock.advance_ms(50);
  ASSERT_EQ(push.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(push.get(), std::unexpected(WaitError::Timeout));
  EXPECT_EQ(q.try_pop(), 1);
  EXPECT_EQ(q.try_pop(), std::nullopt);
}

TEST(BoundedQueue, CarriesMoveOnlyValues) {
  boost::asio::io_context io;
  VirtualClock clock;
  BoundedQueue<std::unique_ptr<int>> q(2);
  auto got = spawn<WaitResult<std::unique_ptr<int>>>(io, [&] { return q.async_pop(); });
  io.poll();
  ASSERT_EQ(q.try_push(std::make_unique<int>(1)), PushStatus::Ok);
  ASSERT_TRUE(run_until(io, [&] { return got->has_value(); }));
  EXPECT_EQ(*(**got).value(), 1);
  ASSERT_TRUE(q.push_until(std::make_unique<int>(2), clock, clock.now_steady()).has_value());
  EXPECT_EQ(**q.pop_for(clock, milliseconds(0)), 2);
}

// Many producers on their own threads, one consumer task: nothing is lost,
// nothing duplicated, each producer's values stay in order.
TEST(BoundedQueue, ConcurrentProducersLoseNothing) {
  constexpr int kProducers = 4;
  constexpr int kEach = 500;
  boost::asio::io_context io;
  RealClock clock;
  BoundedQueue<std::pair<int, int>> q(8);
  auto received = std::make_shared<std::vector<std::pair<int, int>>>();
  auto done = spawn<bool>(io, [&]() -> boost::asio::awaitable<bool> {
    for (;;) {
      auto r = co_await q.async_pop();
      if (!r) co_return true;
      received->push_back(*r);
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(q.push_until({p, i}, clock, clock.now_steady() + std::chrono::seconds(5)).has_value());
      }
    });
  }
  std::thread closer([&] {
    for (auto& t : producers) t.join();
    q.close();
  });
  const bool finished = run_until(io, [&] { return done->has_value(); });
  closer.join();
  ASSERT_TRUE(finished);
  ASSERT_EQ(received->size(), static_cast<std::size_t>(kProducers * kEach));
  std::vector<int> next(kProducers, 0);
  for (auto [p, i] : *received) EXPECT_EQ(i, next[p]++);
}

}  // namespace
}  // namespace qv::runtime
