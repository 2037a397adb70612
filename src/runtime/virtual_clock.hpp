// A clock for tests: time stands still until the test calls advance, which
// runs the due timers in order (by due instant, then scheduling order) on the
// calling thread, moving now_steady() to each timer's instant as it fires.
// Threads blocked in sleep_until wake when time passes their deadline.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "runtime/clock.hpp"

namespace qv::runtime {

class VirtualClock final : public Clock {
 public:
  // Steady time starts at an arbitrary fixed instant; wall time at `system_start`.
  explicit VirtualClock(SystemTime system_start = SystemTime(std::chrono::seconds(1'767'225'600)));

  SteadyTime now_steady() const override;
  SystemTime now_system() const override;
  TimerId schedule_at(SteadyTime when, TimerCallback fn) override;
  bool cancel(TimerId id) override;
  void sleep_until(SteadyTime when) override;

  // Moves time forward by `d` (or to `when`), firing every timer due by then.
  // Timers scheduled by a callback fire in the same call when they fall due
  // within it. Calls to advance are serialised; callbacks must not advance.
  void advance(Duration d);
  void advance_to(SteadyTime when);
  // Convenience for tests: advance by whole milliseconds.
  void advance_ms(std::int64_t ms) { advance(std::chrono::milliseconds(ms)); }

  std::size_t pending_timers() const;
  // Blocks (real time, at most `limit`) until at least `n` timers are pending.
  // Lets a test wait for another thread to start its timed wait before
  // advancing. True when reached.
  bool wait_for_pending(std::size_t n, std::chrono::milliseconds limit) const;

 private:
  void run_until(SteadyTime target);  // caller holds advance_mutex_
  TimerId add_timer(SteadyTime when, TimerCallback fn);  // caller holds mutex_

  const SystemTime system_start_;
  const SteadyTime steady_start_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::mutex advance_mutex_;
  SteadyTime now_;
  std::map<std::pair<SteadyTime, TimerId>, TimerCallback> timers_;
  std::map<TimerId, SteadyTime> due_of_;
  TimerId next_id_ = 1;
};

}  // namespace qv::runtime
