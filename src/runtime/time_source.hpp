// Time as the capture and self-check code see it: a monotonic now and a
// blocking sleep, so tests can substitute a simulated clock that also drives
// the simulated microphones. Thread-safe.
#pragma once

#include <chrono>

#include "runtime/clock.hpp"

namespace qv::runtime {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual SteadyTime now() const = 0;
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
};

// The real steady clock and thread sleep.
TimeSource& system_time_source();

}  // namespace qv::runtime
