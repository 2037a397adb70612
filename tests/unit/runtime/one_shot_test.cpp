#include "runtime/one_shot.hpp"

#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/named_thread.hpp"
#include "runtime/virtual_clock.hpp"
#include "test_helpers.hpp"

namespace qv::runtime {
namespace {

using std::chrono::milliseconds;
using test::run_until;
using test::spawn;

TEST(OneShot, ValueIsSetOnceAndTakenOnce) {
  VirtualClock clock;
  OneShot<std::string> slot;
  EXPECT_TRUE(slot.set("first"));
  EXPECT_FALSE(slot.set("second"));
  EXPECT_TRUE(slot.was_set());
  EXPECT_EQ(slot.wait_for(clock, milliseconds(0)), "first");
  EXPECT_EQ(slot.wait_for(clock, milliseconds(0)), std::unexpected(WaitError::Closed));
  EXPECT_EQ(slot.try_take(), std::nullopt);
  EXPECT_TRUE(slot.was_set());
}

TEST(OneShot, CarriesMoveOnlyValues) {
  boost::asio::io_context io;
  OneShot<std::unique_ptr<int>> slot;
  auto got = spawn<WaitResult<std::unique_ptr<int>>>(io, [&] { return slot.async_wait(); });
  io.poll();
  EXPECT_TRUE(slot.set(std::make_unique<int>(4)));
  ASSERT_TRUE(run_until(io, [&] { return got->has_value(); }));
  EXPECT_EQ(*(**got).value(), 4);
}

TEST(OneShot, AwaitingTaskGetsTheValueFromAThread) {
  boost::asio::io_context io;
  OneShot<int> slot;
  auto got = spawn<WaitResult<int>>(io, [&] { return slot.async_wait(); });
  io.poll();
  EXPECT_FALSE(got->has_value());
  // The sender moves into a named thread, as capture initialisation does.
  auto thread = start_named_thread("one-shot-test", [sender = OneShotSender<int>(slot)]() mutable { sender.set(42); });
  ASSERT_TRUE(thread.has_value());
  thread->join();
  ASSERT_TRUE(run_until(io, [&] { return got->has_value(); }));
  EXPECT_EQ(**got, 42);
}

TEST(OneShot, SenderGoneWithoutValueClosesTheSlot) {
  boost::asio::io_context io;
  OneShot<int> slot;
  auto got = spawn<WaitResult<int>>(io, [&] { return slot.async_wait(); });
  io.poll();
  std::thread([sender = OneShotSender<int>(slot)] {}).join();
  ASSERT_TRUE(run_until(io, [&] { return got->has_value(); }));
  EXPECT_EQ(**got, std::unexpected(WaitError::Closed));
  EXPECT_EQ(to_string(WaitError::Closed), "channel closed");
  EXPECT_FALSE(slot.set(1));
}

TEST(OneShot, ValueSetBeforeTheSenderEndsSurvivesIt) {
  OneShot<int> slot;
  {
    OneShotSender<int> sender(slot);
    OneShotSender<int> moved(std::move(sender));  // the moved-from sender closes nothing
    EXPECT_TRUE(moved.set(5));
  }
  EXPECT_EQ(slot.try_take(), 5);
}

TEST(OneShot, TimedWaitsTimeOutOnVirtualTimeAndTheValueStaysForLater) {
  boost::asio::io_context io;
  VirtualClock clock;
  OneShot<int> slot;
  auto got = spawn<WaitResult<int>>(io, [&] { return slot.async_wait_for(clock, milliseconds(200)); });
  io.poll();
  auto blocked = std::async(std::launch::async, [&] { return slot.wait_for(clock, milliseconds(300)); });
  ASSERT_TRUE(clock.wait_for_pending(2, std::chrono::seconds(2)));
  clock.advance_ms(200);
  ASSERT_TRUE(run_until(io, [&] { return got->has_value(); }));
  EXPECT_EQ(**got, std::unexpected(WaitError::Timeout));
  EXPECT_EQ(blocked.wait_for(milliseconds(10)), std::future_status::timeout);
  clock.advance_ms(100);
  ASSERT_EQ(blocked.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(blocked.get(), std::unexpected(WaitError::Timeout));
  EXPECT_TRUE(slot.set(3));
  EXPECT_EQ(slot.wait_for(clock, milliseconds(1)), 3);
}

TEST(OneShot, CloseWakesABlockedThread) {
  VirtualClock clock;
  OneShot<int> slot;
  auto blocked = std::async(std::launch::async, [&] { return slot.wait_for(clock, std::chrono::seconds(60)); });
  ASSERT_TRUE(clock.wait_for_pending(1, std::chrono::seconds(2)));
  slot.close();
  ASSERT_EQ(blocked.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(blocked.get(), std::unexpected(WaitError::Closed));
  EXPECT_EQ(clock.pending_timers(), 0u);
}

}  // namespace
}  // namespace qv::runtime
