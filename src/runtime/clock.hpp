// Time as the program sees it. Everything that waits or timestamps goes through
// a Clock, so tests substitute VirtualClock and advance time instead of
// sleeping, and integration tests can scale timings.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace qv::runtime {

using SteadyTime = std::chrono::steady_clock::time_point;
using SystemTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::steady_clock::duration;
using TimerId = std::uint64_t;
using TimerCallback = std::move_only_function<void()>;

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic instant, for durations and deadlines.
  virtual SteadyTime now_steady() const = 0;
  // Wall-clock instant, for timestamps that leave the process.
  virtual SystemTime now_system() const = 0;

  // Runs `fn` once, at or after `when`, on a thread the clock owns (RealClock:
  // its timer thread; VirtualClock: the thread calling advance). Never runs
  // `fn` inside this call. Timers due at the same instant run in the order
  // they were scheduled. `fn` must be short and must not block: it completes
  // a wait or posts work elsewhere. The clock holds none of its locks while
  // `fn` runs, so `fn` may schedule or cancel timers.
  virtual TimerId schedule_at(SteadyTime when, TimerCallback fn) = 0;
  // Removes a pending timer. True when it was removed before running; false
  // when it already ran, is running, or never existed.
  virtual bool cancel(TimerId id) = 0;

  // Blocks the calling thread until now_steady() >= when.
  virtual void sleep_until(SteadyTime when) = 0;

  TimerId schedule_after(Duration delay, TimerCallback fn) { return schedule_at(now_steady() + delay, std::move(fn)); }
  void sleep_for(Duration d) { sleep_until(now_steady() + d); }
};

// Milliseconds since the Unix epoch of the clock's wall time (0 before it).
std::uint64_t unix_millis(const Clock& clock);

}  // namespace qv::runtime
