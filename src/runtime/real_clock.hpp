// The operating system's clocks, with one timer thread ("qv-timer") that runs
// the scheduled callbacks. Timers still pending when the clock is destroyed
// are dropped without running, so the clock must outlive every wait on it.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "runtime/clock.hpp"

namespace qv::runtime {

class RealClock final : public Clock {
 public:
  RealClock();
  ~RealClock() override;
  RealClock(const RealClock&) = delete;
  RealClock& operator=(const RealClock&) = delete;

  SteadyTime now_steady() const override;
  SystemTime now_system() const override;
  TimerId schedule_at(SteadyTime when, TimerCallback fn) override;
  bool cancel(TimerId id) override;
  void sleep_until(SteadyTime when) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  // Keyed by (due, id): ids grow, so equal due times keep scheduling order.
  std::map<std::pair<SteadyTime, TimerId>, TimerCallback> timers_;
  std::map<TimerId, SteadyTime> due_of_;
  TimerId next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qv::runtime
