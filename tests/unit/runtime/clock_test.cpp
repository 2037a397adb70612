#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/real_clock.hpp"
#include "runtime/virtual_clock.hpp"

namespace qv::runtime {
namespace {

using std::chrono::milliseconds;

TEST(VirtualClock, TimersFireInDueThenSchedulingOrder) {
  VirtualClock clock;
  const auto t0 = clock.now_steady();
  std::vector<std::string> fired;
  std::vector<milliseconds> seen_at;
  auto note = [&](std::string name) {
    return [&, name] {
      fired.push_back(name);
      seen_at.push_back(std::chrono::duration_cast<milliseconds>(clock.now_steady() - t0));
    };
  };
  clock.schedule_at(t0 + milliseconds(30), note("c"));
  clock.schedule_at(t0 + milliseconds(10), note("a1"));
  clock.schedule_at(t0 + milliseconds(10), note("a2"));
  const auto cancelled = clock.schedule_at(t0 + milliseconds(20), note("never"));
  // A callback that schedules a timer still inside the advanced span.
  clock.schedule_at(t0 + milliseconds(15), [&] { clock.schedule_at(t0 + milliseconds(25), note("chained")); });
  EXPECT_TRUE(clock.cancel(cancelled));
  EXPECT_FALSE(clock.cancel(cancelled));

  clock.advance_ms(29);
  EXPECT_EQ(fired, (std::vector<std::string>{"a1", "a2", "chained"}));
  EXPECT_EQ(seen_at, (std::vector<milliseconds>{milliseconds(10), milliseconds(10), milliseconds(25)}));
  EXPECT_EQ(clock.now_steady() - t0, milliseconds(29));
  EXPECT_EQ(clock.pending_timers(), 1u);

  clock.advance_ms(1);
  EXPECT_EQ(fired.back(), "c");
  EXPECT_EQ(clock.pending_timers(), 0u);
}

TEST(VirtualClock, WallTimeMovesWithSteadyTime) {
  VirtualClock clock(SystemTime(milliseconds(1'000'000)));
  EXPECT_EQ(unix_millis(clock), 1'000'000u);
  clock.advance_ms(1500);
  EXPECT_EQ(unix_millis(clock), 1'001'500u);
  VirtualClock before_epoch(SystemTime(milliseconds(-5)));
  EXPECT_EQ(unix_millis(before_epoch), 0u);
}

TEST(VirtualClock, SleepingThreadWakesWhenTimePasses) {
  VirtualClock clock;
  const auto wake_at = clock.now_steady() + milliseconds(100);
  auto sleeper = std::async(std::launch::async, [&] { clock.sleep_until(wake_at); });
  ASSERT_TRUE(clock.wait_for_pending(1, std::chrono::seconds(10))) << "the sleeper never went to sleep";
  clock.advance_ms(99);
  EXPECT_EQ(sleeper.wait_for(milliseconds(20)), std::future_status::timeout);
  clock.advance_ms(1);
  EXPECT_EQ(sleeper.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  clock.sleep_until(wake_at);  // already passed: returns at once
  EXPECT_EQ(clock.pending_timers(), 0u);
}

// Time passing while a thread is on its way into sleep_until: between its
// look at the time and its wake-up timer. Many rounds, with the advance
// landing at varying moments of the sleeper's call.
TEST(VirtualClock, SleeperWakesWhenTimePassesAsItGoesToSleep) {
  VirtualClock clock;
  const auto start = clock.now_steady();
  constexpr int kRounds = 3000;
  std::atomic<int> go{0}, woke{0};
  std::atomic<bool> stop{false};
  std::atomic<int> spins{0};  // a delay of varying length before each advance
  std::thread sleeper([&] {
    for (int r = 1;; ++r) {
      while (go.load() < r && !stop.load()) std::this_thread::yield();
      if (stop.load()) return;
      clock.sleep_until(start + milliseconds(r));
      woke.store(r);
    }
  });
  int stuck_in = 0;
  for (int r = 1; r <= kRounds && stuck_in == 0; ++r) {
    go.store(r);
    for (int spin = 0; spin < r % 64; ++spin) spins.fetch_add(1, std::memory_order_relaxed);
    clock.advance_to(start + milliseconds(r));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (woke.load() < r && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    if (woke.load() < r) stuck_in = r;
  }
  stop.store(true);
  if (stuck_in != 0) clock.advance_to(start + milliseconds(stuck_in));  // runs the wake-up it missed
  sleeper.join();
  EXPECT_EQ(stuck_in, 0) << "time passed its deadline and the sleeper slept on";
}

TEST(RealClock, RunsDueTimersOnItsThreadAndHonoursCancel) {
  RealClock clock;
  std::promise<void> fired;
  std::atomic<bool> cancelled_ran{false};
  const auto cancelled = clock.schedule_after(milliseconds(5), [&] { cancelled_ran = true; });
  EXPECT_TRUE(clock.cancel(cancelled));
  clock.schedule_after(milliseconds(10), [&] { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_FALSE(cancelled_ran);
}

}  // namespace
}  // namespace qv::runtime
