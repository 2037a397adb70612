// Sleeps and polls on virtual time, named threads, the claim guard.
#include <future>

#include <gtest/gtest.h>

#include "runtime/cas_guard.hpp"
#include "runtime/named_thread.hpp"
#include "runtime/timed_wait.hpp"
#include "runtime/virtual_clock.hpp"
#include "test_helpers.hpp"

namespace qv::runtime {
namespace {

using std::chrono::milliseconds;
using test::run_until;
using test::spawn;

TEST(TimedWait, AsyncSleepEndsExactlyAtTheVirtualDeadline) {
  boost::asio::io_context io;
  VirtualClock clock;
  auto woke = spawn<bool>(io, [&]() -> boost::asio::awaitable<bool> {
    co_await async_sleep_for(clock, milliseconds(250));
    co_return true;
  });
  io.poll();
  clock.advance_ms(249);
  io.poll();
  EXPECT_FALSE(woke->has_value());
  clock.advance_ms(1);
  EXPECT_TRUE(run_until(io, [&] { return woke->has_value(); }));
}

TEST(TimedWait, PollChecksEveryIntervalUntilTrueOrDeadline) {
  boost::asio::io_context io;
  VirtualClock clock;
  const auto start = clock.now_steady();
  int checks = 0;
  auto became = spawn<bool>(io, [&] {
    return async_poll_until(clock, start + milliseconds(100), milliseconds(30), [&] {
      ++checks;
      return clock.now_steady() - start >= milliseconds(60);
    });
  });
  for (int i = 0; i < 10 && !became->has_value(); ++i) {
    io.poll();
    clock.advance_ms(10);
  }
  ASSERT_TRUE(run_until(io, [&] { return became->has_value(); }));
  EXPECT_TRUE(**became);
  EXPECT_EQ(checks, 3);  // at 0, 30 and 60 ms

  // The thread form gives up at the deadline.
  auto gave_up = std::async(std::launch::async,
                            [&] { return poll_until(clock, clock.now_steady() + milliseconds(50), milliseconds(20), [] { return false; }); });
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clock.wait_for_pending(1, std::chrono::seconds(2)));
    clock.advance_ms(20);
  }
  ASSERT_EQ(gave_up.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_FALSE(gave_up.get());
}

TEST(NamedThread, OsNameKeepsShortNamesAndCutsLongOnesAtACharacter) {
  EXPECT_EQ(os_thread_name("keyboard-monitor"), "keyboard-monito");
  EXPECT_EQ(os_thread_name("audio-capture-init"), "audio-capture-i");
  EXPECT_EQ(os_thread_name("qv-timer"), "qv-timer");
  EXPECT_EQ(os_thread_name("exactly-15-byte"), "exactly-15-byte");
  EXPECT_EQ(os_thread_name("abcdefghijklmn\xC3\xA9"), "abcdefghijklmn");  // 'é' would straddle byte 15
  EXPECT_EQ(os_thread_name(""), "");
}

TEST(NamedThread, NameIsSetBeforeTheBodyRuns) {
  std::promise<std::string> seen;
  auto t = start_named_thread("recording-context-capture", [&] { seen.set_value(current_thread_name()); });
  ASSERT_TRUE(t.has_value());
  auto f = seen.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(f.get(), "recording-conte");
  t->join();
}

TEST(CasGuard, SecondClaimFailsUntilTheFirstIsReleased) {
  std::atomic<bool> flag{false};
  {
    auto first = CasGuard::try_claim(flag);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(CasGuard::try_claim(flag).has_value());
    CasGuard moved = std::move(*first);
    first.reset();  // the moved-from guard releases nothing
    EXPECT_TRUE(flag.load());
  }
  EXPECT_FALSE(flag.load());
  auto again = CasGuard::try_claim(flag);
  ASSERT_TRUE(again.has_value());
  again->release();
  EXPECT_FALSE(flag.load());
  EXPECT_TRUE(CasGuard::try_claim(flag).has_value());
}

TEST(CasGuard, ExactlyOneOfManyConcurrentClaimsWins) {
  std::atomic<bool> flag{false};
  std::atomic<int> winners{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  std::vector<std::optional<CasGuard>> held(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      held[i] = CasGuard::try_claim(flag);
      if (held[i]) ++winners;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

}  // namespace
}  // namespace qv::runtime

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/blocking_call.hpp"
#include "runtime/io_runtime.hpp"
#include "support/log_capture.hpp"

namespace qv::runtime {
namespace {

// A pool job that throws must not end the program: the waiter gets an answer
// (Closed, or the caller's "unknown") and the exception is in the log once.
TEST(BlockingPool, AJobThatThrowsIsLoggedAndItsWaiterAnswered) {
  qv::test::LogCapture logs;
  IoRuntime rt(1);  // one thread: the jobs run in the order given
  std::promise<WaitResult<int>> got;
  std::promise<int> unknown;
  BlockingRunner run = [&rt](std::function<void()> f) { rt.run_blocking(std::move(f)); };
  boost::asio::co_spawn(
      rt.executor(),
      [&]() -> boost::asio::awaitable<void> {
        auto a = call_on_pool(run, []() -> int { throw std::runtime_error("bad name"); });
        got.set_value(co_await std::move(a));
        auto b = call_on_pool_or(run, []() -> int { throw 7; }, -1);
        unknown.set_value(co_await std::move(b));
      },
      boost::asio::detached);
  auto first = got.get_future();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(first.get(), std::unexpected(WaitError::Closed));
  auto second = unknown.get_future();
  ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(second.get(), -1);
  EXPECT_EQ(logs.count("Blocking call failed: bad name"), 1);
  EXPECT_EQ(logs.count("Blocking call failed: unknown exception"), 1);

  // A bare job that throws leaves the pool serving the next one.
  rt.run_blocking([] { throw std::logic_error("job broke"); });
  std::promise<void> next;
  rt.run_blocking([&] { next.set_value(); });
  EXPECT_EQ(next.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(logs.count("Blocking job failed: job broke"), 1);
}

// A task the runtime will never resume is destroyed by shutdown(), while what
// its locals refer to is still there: an owner that shuts the runtime down
// first may then go, and nothing of the task touches it afterwards.
TEST(IoRuntimeShutdown, DestroysTheTasksItWillNeverResume) {
  struct Owner {
    std::atomic<bool> busy{false};
  };
  struct Busy {
    std::atomic<bool>& flag;
    ~Busy() { flag.store(false); }
  };
  auto owner = std::make_unique<Owner>();
  IoRuntime rt(1);
  std::promise<void> waiting;
  boost::asio::co_spawn(
      rt.executor(),
      [&, &busy = owner->busy]() -> boost::asio::awaitable<void> {
        busy.store(true);
        Busy guard{busy};
        boost::asio::steady_timer never(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
        waiting.set_value();
        co_await never.async_wait(boost::asio::use_awaitable);
      },
      boost::asio::detached);
  ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  rt.shutdown();
  EXPECT_FALSE(owner->busy.load()) << "the task still held its guard after shutdown";
  owner.reset();  // the task is gone: nothing of it may touch the owner now
}

}  // namespace
}  // namespace qv::runtime

#include "runtime/bounded_queue.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/real_clock.hpp"

namespace qv::runtime {
namespace {

using Suspension = std::function<boost::asio::awaitable<void>(Clock&, OneShot<int>&, BoundedQueue<int>&)>;

// The same for a task suspended in a wait of the runtime's own primitives,
// which the clock's timer list or the primitive holds, not the io context (a
// start sleeping on the clock, or waiting for the microphone's answer, when
// the user quits). shutdown() ends it while the owner of its guard is there;
// the owner then goes before the primitives, the clock and the runtime do.
TEST(IoRuntimeShutdown, DestroysTheTasksSuspendedOnTheClockOrAPrimitive) {
  const std::vector<std::pair<std::string, Suspension>> cases = {
      {"sleeping in a loop", [](Clock& clock, OneShot<int>&, BoundedQueue<int>&) -> boost::asio::awaitable<void> {
         for (;;) {
           auto sleep = async_sleep_for(clock, milliseconds(10));
           co_await std::move(sleep);
         }
       }},
      {"sleeping long", [](Clock& clock, OneShot<int>&, BoundedQueue<int>&) -> boost::asio::awaitable<void> {
         auto sleep = async_sleep_for(clock, std::chrono::hours(1));
         co_await std::move(sleep);
       }},
      {"waiting for an answer", [](Clock&, OneShot<int>& answer, BoundedQueue<int>&) -> boost::asio::awaitable<void> {
         auto wait = answer.async_wait();
         (void)co_await std::move(wait);
       }},
      {"waiting for a value", [](Clock&, OneShot<int>&, BoundedQueue<int>& values) -> boost::asio::awaitable<void> {
         auto pop = values.async_pop();
         (void)co_await std::move(pop);
       }},
      {"waiting for a value until a deadline",
       [](Clock& clock, OneShot<int>&, BoundedQueue<int>& values) -> boost::asio::awaitable<void> {
         auto pop = values.async_pop_for(clock, std::chrono::hours(1));
         (void)co_await std::move(pop);
       }},
  };
  struct Owner {
    std::atomic<bool> starting{false};
  };
  for (const auto& [name, suspend] : cases) {
    auto owner = std::make_unique<Owner>();
    {
      IoRuntime rt(1);
      RealClock clock;
      OneShot<int> answer;
      BoundedQueue<int> values(1);
      std::promise<void> suspending;
      boost::asio::co_spawn(
          rt.executor(),
          [&, &starting = owner->starting, suspend = suspend]() -> boost::asio::awaitable<void> {
            const auto guard = CasGuard::try_claim(starting);
            suspending.set_value();
            auto wait = suspend(clock, answer, values);
            co_await std::move(wait);
          },
          boost::asio::detached);
      ASSERT_EQ(suspending.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready) << name;
      rt.shutdown();
      EXPECT_FALSE(owner->starting.load()) << name << ": the task still held its guard after shutdown";
      owner.reset();
    }  // nothing of the task may touch the owner from here on
  }
}

}  // namespace
}  // namespace qv::runtime
